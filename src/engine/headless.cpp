#include "engine/headless.h"

#include "core/datamodule.h"
#include "core/panes.h"
#include "core/platform.h"
#include "core/restart.h"
#include "core/startup.h"
#include "text/pump.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qx {
namespace {

int g_signalFd[2] = { -1, -1 };

void onSignal(int)
{
    StopRequest().store(true);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd[0], &c, 1);
}

class StderrReporter final : public StartupReporter {
public:
    void setPanelText(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    void showMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
};

} // namespace

int RunHeadless(const CommandLine& cl, const QStringList& args)
{
    StderrReporter reporter;
    reporter.setPanelText(QString::fromUtf8(kStartingText));

    DataModule dm(cl.programDir);
    InstanceLock lock;
    const StartupOutcome started = RunStartupChecks(dm, lock, reporter);
    if (!started.ok)
        return 1;

    PanePrinter printer(Panes(), stdout, ::isatty(STDOUT_FILENO) != 0);

    // Signals only write a byte; the event loop picks it up and quits.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0) {
        std::fprintf(stderr, "cannot set up signal handling\n");
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&notifier] {
        notifier.setEnabled(false);
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalFd[1], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!dm.openBase() || !dm.openData()) {
        std::fprintf(stderr, "数据库连接失败，无法启动\n");
        return 1;
    }
    WritePane(Pane::Info, QStringLiteral("状态：Quorvix3 无窗口模式已启动，程序文件夹 %1").arg(cl.programDir),
        PaneColor::Blue);

    const int rc = QCoreApplication::exec();

    WritePane(Pane::Info, QStringLiteral("状态：Quorvix3 已停止"), PaneColor::Blue);
    dm.closeData();
    dm.closeBase();
    if (Restart().armed)
        LaunchCompanion(cl.programDir, 0, QString::fromLatin1(kProductId), Restart().argument, args);
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    return rc;
}

} // namespace qx
