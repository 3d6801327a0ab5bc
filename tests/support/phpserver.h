#pragma once

// PHP's built-in web server on 127.0.0.1, for the tests that run the
// reference interface script or the demo's target: started on a folder,
// stopped (terminated, then killed) when the object goes or stop() is called.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace qx::test {

class PhpServer {
public:
    PhpServer() = default;
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;

    // Serves root on port (0: a free one) with the given environment and
    // waits until it accepts connections. An empty string when it is up,
    // else why not (PHP missing, or what it printed).
    QString start(const QString& root, int port = 0,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    void stop();
    int port() const { return m_port; }

private:
    QProcess m_php;
    int m_port = 0;
};

} // namespace qx::test
