/*
 * Runs the Python FTP helper script as a child process, passing it the root, the credentials, a
 * log path and the Behaviour flags as arguments. start() removes the old log and output files,
 * spawns the script with its output sent to a file, then polls that file until a "PORT n" line
 * appears and records n. stop() sends SIGTERM and escalates to SIGKILL after five seconds; the
 * destructor calls it. connections() reads the log the script writes.
 */
#include "support/ftpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace qx::test {

TestFtpServer::TestFtpServer(
    const QString& root, const QString& user, const QString& password, qint64 dropAfterBytes)
    : TestFtpServer(root, user, password, dropping(dropAfterBytes))
{
}

// The log and output files sit in root's parent directory, so that directory must be writable.
TestFtpServer::TestFtpServer(
    const QString& root, const QString& user, const QString& password, const Behaviour& behaviour)
    : m_root(root)
    , m_user(user)
    , m_password(password)
    , m_behaviour(behaviour)
    , m_log(root + QStringLiteral("/../ftp-connections.log"))
    , m_output(root + QStringLiteral("/../ftp-server.out"))
{
}

TestFtpServer::~TestFtpServer()
{
    stop();
}

bool TestFtpServer::start()
{
    // Clearing both first keeps a previous run's PORT line or log entries from being read as this
    // run's.
    QFile::remove(m_log);
    QFile::remove(m_output);
    // Debian's python has pyftpdlib; another python3 first on PATH may not.
    QStringList arguments{QStringLiteral("/usr/bin/python3"),
        QStringLiteral(QX_SOURCE_DIR "/tests/support/ftpserver.py"), QStringLiteral("--root"), m_root,
        QStringLiteral("--user"), m_user, QStringLiteral("--password"), m_password, QStringLiteral("--log"),
        m_log, QStringLiteral("--drop-after"), QString::number(m_behaviour.dropAfterBytes)};
    if (m_behaviour.refuseActive)
        arguments << QStringLiteral("--refuse-active");
    if (m_behaviour.stallUploads)
        arguments << QStringLiteral("--stall");
    if (!m_behaviour.tlsCert.isEmpty())
        arguments << QStringLiteral("--tls") << m_behaviour.tlsCert << m_behaviour.tlsKey;
    // encoded owns the bytes that argv points into, so it must outlive the posix_spawn call.
    std::vector<QByteArray> encoded;
    for (const QString& a : arguments)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Output goes to a file, not a pipe: nobody drains a pipe while a test
    // runs, and a full one would stall the server.
    const QByteArray output = QFile::encodeName(m_output);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to the same file, so a startup error is included in m_error.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        m_error
            = QStringLiteral("cannot start /usr/bin/python3: ") + QString::fromLocal8Bit(strerror(spawned));
        return false;
    }

    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains('\n') && waited.elapsed() < 15000) {
        int status = 0;
        // The child exited before announcing a port; clearing m_pid stops stop() from signalling a
        // reaped process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        QThread::msleep(20);
        QFile f(m_output);
        if (f.open(QIODevice::ReadOnly))
            out = f.readAll();
    }
    // The file is read again because the last read in the loop may predate the child's final
    // output.
    if (!out.startsWith("PORT ")) {
        QFile f(m_output);
        if (f.open(QIODevice::ReadOnly))
            out = f.readAll();
        m_error = QStringLiteral("the FTP server did not start: ") + QString::fromLocal8Bit(out);
        stop();
        return false;
    }
    // For "PORT 2121\n", indexOf gives 9, so mid(5, 4) yields "2121".
    m_port = out.mid(5, out.indexOf('\n') - 5).trimmed().toInt();
    return m_port > 0;
}

void TestFtpServer::stop()
{
    if (m_pid <= 0)
        return;
    // As QProcess::terminate() then kill(): five seconds to end cleanly.
    kill(m_pid, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    // waitpid returns 0 while the child still runs; its pid or -1 ends the loop.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 5000) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    m_pid = -1;
}

int TestFtpServer::connections() const
{
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Counts every occurrence of "CONNECT" in the log; a missing log counts as 0.
    return static_cast<int>(f.readAll().count("CONNECT"));
}

} // namespace qx::test
