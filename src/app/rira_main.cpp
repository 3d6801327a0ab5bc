// rira: the companion program. Started by quorvix with
//   rira <mode> <pid> <command line> <product id> <restart argument>
// it waits until process <pid> has ended and then starts the program again
// with the saved command line (each argument double-quoted, inner quotes
// doubled), adding the restart argument ("/auto") when the line lacks it.
// Mode 0 is a plain restart; an update (mode 1, 2) restarts the installed
// build as it is, since updates are installed by the system's package tools.

#include "core/privatefiles.h"
#include "core/restart.h"
#include "qx_version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended process whose parent has not reaped it yet still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && close + 2 < line.size() && line[close + 2] == 'Z')
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The program it starts inherits the mask.
    qx::MakeNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args[1] == QLatin1String("--version")) {
        std::printf("rira %s\n", QX_VERSION);
        return 0;
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: rira <mode> <pid> <command line> [product id] [restart argument]\n");
        return 2;
    }
    bool ok = false;
    const qint64 pid = args[2].toLongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "rira: not a process id: %s\n", qPrintable(args[2]));
        return 2;
    }
    QStringList command = qx::SplitCommandLine(args[3]);
    if (command.isEmpty()) {
        std::fprintf(stderr, "rira: empty command line\n");
        return 2;
    }
    const QString restartArg = args.size() > 5 ? args[5].trimmed() : QString();

    // The program ends its message loop before it starts us; give it a
    // generous while to close its databases, then start regardless.
    QElapsedTimer waited;
    waited.start();
    while (processAlive(pid) && waited.elapsed() < 120000)
        QThread::msleep(100);

    const QString program = command.takeFirst();
    if (!restartArg.isEmpty() && !command.contains(restartArg))
        command << restartArg;
    if (!QProcess::startDetached(program, command)) {
        std::fprintf(stderr, "rira: cannot start %s\n", qPrintable(program));
        return 1;
    }
    return 0;
}
