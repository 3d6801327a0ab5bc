#pragma once

// A throw-away certificate authority and a server certificate for
// 127.0.0.1 / localhost, made with the openssl command line in a folder of
// the caller's choice. Use caFile() as the client's trust store and
// certFile()/keyFile() for an HTTPS test server.

#include <QString>

namespace qx::test {

class TestCa {
public:
    // Creates the files in `folder`; ok() tells whether openssl succeeded
    // and error() what went wrong.
    explicit TestCa(const QString& folder);

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString caFile() const { return m_folder + QStringLiteral("/ca.crt"); }
    QString certFile() const { return m_folder + QStringLiteral("/server.crt"); }
    QString keyFile() const { return m_folder + QStringLiteral("/server.key"); }

private:
    bool openssl(const QStringList& args);

    QString m_folder;
    bool m_ok = false;
    QString m_error;
};

} // namespace qx::test
