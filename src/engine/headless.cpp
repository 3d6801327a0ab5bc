#include "engine/headless.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/planhealth.h"
#include "core/platform.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "core/startup.h"
#include "core/uiport.h"
#include "engine/controller.h"
#include "engine/headlessview.h"
#include "engine/workstart.h"
#include "net/transfer.h"
#include "text/pump.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qx {
namespace {

int g_signalFd[2] = {-1, -1};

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

bool keptWhenQuiet(Pane pane, const QString& text)
{
    if (pane != Pane::Info)
        return false;
    const QStringView t = QStringView(text).trimmed();
    return t.startsWith(u"状态：") || t.startsWith(u"警告：") || t.startsWith(u"错误：");
}

// Headless, a message box becomes a line on standard error and a question
// is answered "no": nobody is there to answer it.
class PrintingPort final : public UiPort {
public:
    void showMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    bool ask(const QString& text) override
    {
        std::fprintf(stderr, "%s (否)\n", qUtf8Printable(text));
        return false;
    }
    void setStatus(int, const QString&) override { }
    void setProgress(qint64, qint64) override { }
};

// One turn of every ticked plan, counted against its daily limit: the list
// stage, then each pending article with the plan's delay between them, up
// to the plan's `postnum` publications. 0 when every plan could run.
int runOnce(WorkController& controller, WorkStages& stages, HeadlessView& view)
{
    int rc = 0;
    for (const PlanNode& node : view.planNodes()) {
        if (!node.ticked)
            continue;
        if (StopRequested() && controller.isAutomatic())
            break;
        if (!controller.plandayaction(node.id)) {
            WorkState(QStringLiteral("本方案今日执行数已经完成"), PaneColor::Blue, Gap::Before);
            continue;
        }
        controller.startTurn(node.id, true);
        controller.begin();
        stages.workcjlist(controller.stageRun());
        if (controller.stopped()) {
            controller.end();
            rc = 3;
            break;
        }
        TRDataPlan plan;
        loadplan(controller.data(), node.id, plan);
        bool stuck = false;
        for (QString next = controller.nextArticleId(); !next.isEmpty(); next = controller.nextArticleId()) {
            stages.workfile(controller.stageRun(), QString());
            if (controller.stopped() || controller.planFinished())
                break;
            // An article that could not get a verdict stays unprocessed; taking
            // it again at once would only repeat the failure.
            if (controller.nextArticleId() == next) {
                stuck = true;
                break;
            }
            if (plan.plandelay > 0 && !controller.nextArticleId().isEmpty()
                && !WaitPumping(SecondsToMs(plan.plandelay)))
                break;
        }
        const bool interrupted = controller.stopped();
        // The end of the plan's turn: a change of its rule health gets its line.
        if (!interrupted)
            ReportHealthChange(controller.data(), node.id);
        controller.end();
        if (interrupted || stuck) {
            rc = 3;
            if (interrupted)
                break;
        }
    }
    return rc;
}

} // namespace

int RunHeadless(const CommandLine& cl, const QStringList& args, WorkStages& stages)
{
    StderrReporter reporter;
    reporter.setPanelText(QString::fromUtf8(kStartingText));

    DataModule dm(cl.programDir);
    InstanceLock lock;
    const StartupOutcome started = RunStartupChecks(dm, lock, reporter);
    if (!started.ok)
        return 1;

    // With --quiet the printer reads a model that gets only the work
    // record's states, warnings and errors; the panes themselves (and so
    // the run log) keep every line.
    PaneModel quietModel;
    if (cl.quiet) {
        QObject::connect(&Panes(), &PaneModel::lineAppended, &quietModel,
            [&quietModel](Pane pane, const QString& text, PaneColor color) {
                if (keptWhenQuiet(pane, text))
                    quietModel.write(pane, text, color);
            });
    }
    PanePrinter printer(cl.quiet ? quietModel : Panes(), stdout, ::isatty(STDOUT_FILENO) != 0);
    PrintingPort port;
    SetUi(&port);

    // Signals only write a byte and set the stop request; the event loop
    // picks the byte up and quits once the running step has ended.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0) {
        std::fprintf(stderr, "cannot set up signal handling\n");
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    bool signalled = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&notifier, &signalled] {
        notifier.setEnabled(false);
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalFd[1], &c, 1);
        signalled = true;
        QCoreApplication::quit();
    });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (!StartWork(dm)) {
        std::fprintf(stderr, "数据库连接失败，无法启动\n");
        return 1;
    }

    HeadlessView view(dm);
    WorkController controller(dm, view, stages);

    // The plans to tick: --plans, else those ticked when the program last closed.
    const QList<int> wanted = cl.plans.isEmpty() ? SplitPlanIds(BaseSettings().recplansel) : cl.plans;
    int rc = 0;
    for (int id : wanted) {
        if (!view.hasPlan(id)) {
            std::fprintf(stderr, "方案 %d 不存在\n", id);
            rc = 2;
            continue;
        }
        // The window shows no plan outside a group, so it cannot be ticked there either.
        if (!view.inTree(id)) {
            std::fprintf(stderr, "方案 %d 不在任何方案分组中，不能运行\n", id);
            rc = 2;
            continue;
        }
        if (chkplan(dm, id, 0))
            view.setPlanTicked(id, true);
        else
            rc = 2;
    }

    WritePane(Pane::Info, QStringLiteral("状态：Quorvix3 无窗口模式已启动，程序文件夹 %1").arg(cl.programDir),
        PaneColor::Blue);

    const auto ticked = [&view] {
        for (const PlanNode& node : view.planNodes())
            if (node.ticked)
                return true;
        return false;
    };
    if (cl.once && !ticked()) {
        // A turn of nothing would end "successfully" and silently.
        if (rc == 0)
            std::fprintf(stderr, "没有勾选任何方案：请用 --plans 指定方案编号（quorvix --list 列出方案）\n");
        rc = 2;
    } else if (cl.once) {
        const int turn = runOnce(controller, stages, view);
        if (rc == 0)
            rc = turn;
    } else {
        if (cl.autoStart || BaseSettings().isauto)
            controller.autoStart();
        controller.start();
        QCoreApplication::exec();
        controller.stopTimer();
        rc = 0;
    }

    controller.saveState();
    WritePane(Pane::Info, QStringLiteral("状态：Quorvix3 已停止"), PaneColor::Blue);
    std::fflush(stdout);
    SetUi(nullptr);
    dm.closeData();
    dm.closeBase();
    if (Restart().armed)
        LaunchCompanion(
            cl.programDir, Restart().mode, QString::fromLatin1(kProductId), Restart().argument, args);
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    return rc;
}

} // namespace qx
