#pragma once

// A real FTP server (pyftpdlib, run with /usr/bin/python3) on 127.0.0.1 and
// a free port, serving `root` to one user. Supports passive (EPSV/PASV) and
// active (PORT/EPRT) data connections. With dropAfterBytes > 0 the first
// upload that has received that many bytes loses its connection. Behaviour
// asks for further misbehaviours (see ftpserver.py).
//
// The server is started with posix_spawn rather than QProcess: QProcess
// starts children through clone(), which ThreadSanitizer's runtime cannot
// follow (it aborts on an internal check), and the FTP tests are the ones
// that run under it.

#include <QString>

#include <sys/types.h>

namespace qx::test {

class TestFtpServer {
public:
    struct Behaviour {
        qint64 dropAfterBytes = 0;
        bool refuseActive = false; // PORT and EPRT refused
        bool stallUploads = false; // upload data never read
        // Explicit FTPS required with this certificate and key (PEM files);
        // empty: plain FTP.
        QString tlsCert;
        QString tlsKey;
    };
    // A server that drops the first upload after that many bytes (0: never).
    static Behaviour dropping(qint64 dropAfterBytes)
    {
        Behaviour b;
        b.dropAfterBytes = dropAfterBytes;
        return b;
    }

    TestFtpServer(
        const QString& root, const QString& user, const QString& password, qint64 dropAfterBytes = 0);
    TestFtpServer(
        const QString& root, const QString& user, const QString& password, const Behaviour& behaviour);
    ~TestFtpServer();
    TestFtpServer(const TestFtpServer&) = delete;
    TestFtpServer& operator=(const TestFtpServer&) = delete;

    bool start();
    void stop();
    int port() const { return m_port; }
    QString error() const { return m_error; }
    // Control connections the server has accepted so far.
    int connections() const;

private:
    QString m_root;
    QString m_user;
    QString m_password;
    Behaviour m_behaviour;
    QString m_log;
    QString m_output; // the server's standard output and error
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_error;
};

} // namespace qx::test
