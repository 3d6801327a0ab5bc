#include "support/testca.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace qx::test {

TestCa::TestCa(const QString& folder)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + ext.fileName();
        return;
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    ext.close();
    const QString f = folder + QLatin1Char('/');
    m_ok = openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Quorvix Test CA"),
               QStringLiteral("-keyout"), f + QStringLiteral("ca.key"), QStringLiteral("-out"), caFile()})
        && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
            QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), f + QStringLiteral("server.csr")})
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
            f + QStringLiteral("server.csr"), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
            f + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-extfile"), f + QStringLiteral("server.ext"),
            QStringLiteral("-out"), certFile()});
}

// posix_spawn rather than QProcess: ThreadSanitizer's runtime cannot follow
// the fork QProcess makes in a process that already runs threads.
bool TestCa::openssl(const QStringList& args)
{
    const QByteArray errors = QFile::encodeName(m_folder + QStringLiteral("/openssl.err"));
    // The byte arrays own the argument text and argv only points into them, so owned must outlive
    // the spawn call. argv ends with the null pointer the spawn functions require.
    std::vector<QByteArray> owned{QByteArrayLiteral("openssl")};
    for (const QString& a : args)
        owned.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard input and output go to /dev/null, and standard error goes to openssl.err, which is
    // read back only when the run fails.
    posix_spawn_file_actions_addopen(&actions, 2, errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    QFile err(QString::fromLocal8Bit(errors));
    // A spawn failure reports its error number as text. A run that started but failed reports what
    // openssl wrote to standard error.
    const QString detail = spawned != 0 ? QString::fromLocal8Bit(strerror(spawned))
        : err.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(err.readAll())
                                        : QString();
    m_error = QStringLiteral("openssl ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") + detail;
    return false;
}

} // namespace qx::test
