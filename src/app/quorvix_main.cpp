// quorvix: the window where a display exists, the headless runner otherwise
// or when asked for. See qx::UsageText() for the options.

#include "app/allocator.h"
#include "app/windowlibrary.h"
#include "core/commandline.h"
#include "core/configcli.h"
#include "core/liststats.h"
#include "core/planhealth.h"
#include "core/planlist.h"
#include "core/privatefiles.h"
#include "engine/defaultstages.h"
#include "engine/headless.h"
#include "engine/proposecli.h"
#include "engine/trialrun.h"
#include "qx_version.h"
#include "ruletext/ruletextcli.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

QStringList rawArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    qx::KeepPageBuffersInHeap();
    // Every local time conversion (each time stamp of the work record) makes
    // the C library stat /etc/localtime again when TZ is unset, to notice a
    // changed zone; named once here it is read once. A zone changed while
    // the program runs takes effect at its next start.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Everything written from here on (databases, ini, logs) is private.
    qx::MakeNewFilesPrivate();
    const QStringList args = rawArguments(argc, argv);
    // The executable's folder is the default program folder; /proc gives it
    // before any application object exists.
    const QString exeDir
        = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    qx::CommandLine cl = qx::ParseCommandLine(args, exeDir);
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "quorvix: %s\n%s", qUtf8Printable(cl.error), qUtf8Printable(qx::UsageText()));
        return 2;
    }
    if (cl.help) {
        std::printf("%s", qUtf8Printable(qx::UsageText()));
        return 0;
    }
    if (cl.version) {
        std::printf("quorvix %s\n", QX_VERSION);
        return 0;
    }
    if (const QString why = qx::CheckProgramFolder(cl.programDir); !why.isEmpty()) {
        std::fprintf(stderr, "quorvix: %s\n", qUtf8Printable(why));
        return 1;
    }
    if (cl.list) {
        QCoreApplication app(argc, argv);
        return qx::RunPlanList(cl);
    }
    if (cl.trialPlan > 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quorvix3"));
        return qx::RunTrialCommand(cl);
    }
    if (cl.health) {
        QCoreApplication app(argc, argv);
        return qx::RunHealthReport(cl.programDir, cl.json);
    }
    if (cl.stats) {
        QCoreApplication app(argc, argv);
        return qx::RunStatsReport(
            cl.programDir, cl.statsDays > 0 ? cl.statsDays : qx::kDefaultStatsDays, cl.json);
    }
    if (!cl.importFile.isEmpty() || !cl.exportKind.isEmpty()) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quorvix3"));
        return qx::RunRuleTextCommand(cl);
    }
    if (!cl.extractAddress.isEmpty() || !cl.proposeList.isEmpty()) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quorvix3"));
        return qx::RunProposeCommand(cl);
    }
    if (!cl.backupFile.isEmpty() || !cl.restoreFile.isEmpty()) {
        QCoreApplication app(argc, argv);
        return qx::RunConfigFileCommand(cl);
    }
    if (!cl.headless && !haveDisplay()) {
        std::fprintf(stderr, "quorvix: no display; running headless\n");
        cl.headless = true;
    }

    if (cl.headless) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quorvix3"));
        const auto stages = qx::MakeDefaultStages();
        return qx::RunHeadless(cl, args, *stages);
    }
    // Widgets and the browser are mapped only from here on.
    return qx::RunWindowLibrary(argc, argv, exeDir);
}
