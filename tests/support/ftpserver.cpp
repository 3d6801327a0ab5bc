#include "support/ftpserver.h"

#include <QFile>

namespace qx::test {

TestFtpServer::TestFtpServer(
    const QString& root, const QString& user, const QString& password, qint64 dropAfterBytes)
    : TestFtpServer(root, user, password, Behaviour{dropAfterBytes})
{
}

TestFtpServer::TestFtpServer(
    const QString& root, const QString& user, const QString& password, const Behaviour& behaviour)
    : m_root(root)
    , m_user(user)
    , m_password(password)
    , m_behaviour(behaviour)
    , m_log(root + QStringLiteral("/../ftp-connections.log"))
{
}

TestFtpServer::~TestFtpServer()
{
    stop();
}

bool TestFtpServer::start()
{
    QFile::remove(m_log);
    // Debian's python has pyftpdlib; another python3 first on PATH may not.
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    QStringList arguments{QStringLiteral(QX_SOURCE_DIR "/tests/support/ftpserver.py"),
        QStringLiteral("--root"), m_root, QStringLiteral("--user"), m_user, QStringLiteral("--password"),
        m_password, QStringLiteral("--log"), m_log, QStringLiteral("--drop-after"),
        QString::number(m_behaviour.dropAfterBytes)};
    if (m_behaviour.refuseActive)
        arguments << QStringLiteral("--refuse-active");
    if (m_behaviour.stallUploads)
        arguments << QStringLiteral("--stall");
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start /usr/bin/python3: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    while (!out.contains('\n') && m_process.state() == QProcess::Running) {
        if (!m_process.waitForReadyRead(15000))
            break;
        out += m_process.readAllStandardOutput();
    }
    if (!out.startsWith("PORT ")) {
        m_error = QStringLiteral("the FTP server did not start: ") + QString::fromLocal8Bit(out)
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    }
    m_port = out.mid(5).trimmed().toInt();
    return m_port > 0;
}

void TestFtpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

int TestFtpServer::connections() const
{
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(f.readAll().count("CONNECT"));
}

} // namespace qx::test
