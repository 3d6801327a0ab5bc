#include "support/phpserver.h"

#include "support/proxyservers.h"

#include <QStandardPaths>

namespace qx::test {

PhpServer::~PhpServer()
{
    stop();
}

QString PhpServer::start(const QString& root, int port, const QProcessEnvironment& env)
{
    stop();
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty())
        return QStringLiteral("php-cli is missing: run scripts/setup");
    // A port of 0 or below asks for a free one. FreeLocalPort returns 0 when it finds none, and
    // the next check catches that.
    m_port = port > 0 ? port : FreeLocalPort();
    if (m_port <= 0)
        return QStringLiteral("no free local port");
    m_php.setProcessEnvironment(env);
    m_php.setProcessChannelMode(QProcess::MergedChannels);
    m_php.start(
        php, {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-t"), root});
    if (!m_php.waitForStarted(5000))
        return QStringLiteral("php did not start: ") + m_php.errorString();
    if (!WaitForLocalPort(m_port, 5000))
        return QStringLiteral("php does not answer on port %1: ").arg(m_port)
            + QString::fromLocal8Bit(m_php.readAll());
    return {};
}

void PhpServer::stop()
{
    if (m_php.state() == QProcess::NotRunning)
        return;
    m_php.terminate();
    if (!m_php.waitForFinished(3000)) {
        m_php.kill();
        m_php.waitForFinished(3000);
    }
}

} // namespace qx::test
