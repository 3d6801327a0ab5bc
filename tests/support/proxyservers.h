#pragma once

// Proxy servers for tests, each a real program bound to 127.0.0.1 on a free
// port and stopped with the object:
//   TestSocksProxy  microsocks, SOCKS5, with a login when user is given;
//   TestHttpProxy   tinyproxy, an HTTP proxy that also tunnels CONNECT to
//                   any port; its log tells which requests went through it.

#include <QProcess>
#include <QString>

namespace qx::test {

// A port on 127.0.0.1 that nothing listens on right now.
int FreeLocalPort();
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForLocalPort(int port, int timeoutMs);

class TestSocksProxy {
public:
    explicit TestSocksProxy(const QString& user = QString(), const QString& password = QString());
    ~TestSocksProxy();
    TestSocksProxy(const TestSocksProxy&) = delete;
    TestSocksProxy& operator=(const TestSocksProxy&) = delete;

    bool start();
    int port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QString m_user;
    QString m_password;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

class TestHttpProxy {
public:
    // `folder` receives the configuration and the log.
    explicit TestHttpProxy(const QString& folder);
    ~TestHttpProxy();
    TestHttpProxy(const TestHttpProxy&) = delete;
    TestHttpProxy& operator=(const TestHttpProxy&) = delete;

    bool start();
    int port() const { return m_port; }
    QString error() const { return m_error; }
    // The proxy's log so far (one line per event, requests included).
    QString log() const;

private:
    QString m_folder;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace qx::test
