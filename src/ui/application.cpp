/*
 * Starts the program and keeps its event loop running when exceptions are thrown. QxApplication
 * catches any exception thrown while an event is delivered and writes it in red to the Info pane.
 * RunWindow runs startup in order: it shows the launcher, runs the startup checks while holding an
 * instance lock, then starts the work. Next it builds the main window and runs the event loop.
 * Afterwards it closes the data module and launches the companion if a restart was requested.
 */
#include "ui/application.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/platform.h"
#include "core/restart.h"
#include "engine/controller.h"
#include "engine/defaultstages.h"
#include "engine/workstart.h"
#include "ui/frm_start.h"
#include "ui/frm_work.h"
#include "ui/inputbehaviour.h"
#include "ui/menuwindows.h"

#include <QFileInfo>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace qx {
namespace {

QString demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates the result with malloc, so it is freed below; when status is not
    // zero, the raw mangled name is used instead.
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromUtf8(status == 0 && text ? text : name);
    std::free(text);
    return out;
}

QString& applicationTitle()
{
    static QString title = QStringLiteral("Quorvix3");
    return title;
}

} // namespace

void SetApplicationTitle(const QString& title)
{
    applicationTitle() = title;
}

QString ApplicationTitle()
{
    return applicationTitle();
}

QxApplication::QxApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

QString EscapedErrorText(const char* className, const char* message)
{
    return QStringLiteral("错误：(") + QString::fromUtf8(className) + QStringLiteral(")")
        + QString::fromUtf8(message);
}

bool QxApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        // Handling the exception here keeps the event loop running; returning false reports the
        // event as not handled.
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        WritePane(Pane::Info, EscapedErrorText(qUtf8Printable(demangled(typeid(e).name())), e.what()),
            PaneColor::Red);
    } catch (...) {
        WritePane(Pane::Info, EscapedErrorText("unknown", ""), PaneColor::Red);
    }
    return false;
}

int RunWindow(const CommandLine& cl, const QStringList& args)
{
    InstallHintTimings();
    SetApplicationTitle(QStringLiteral("Quorvix3"));
    // The loop ends only through the closed signal connected below, so hiding the launcher or
    // starting in the tray does not quit it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Clearing the restart request here means only a request made during this run launches the
    // companion afterwards.
    Restart() = {};

    auto launcher = std::make_unique<TFrm_start>();
    launcher->show();
    launcher->repaint();
    // Lets the launcher paint before the startup work below takes over this thread.
    QApplication::processEvents();

    auto dm = std::make_unique<DataModule>(cl.programDir);
    InstanceLock lock;
    const StartupOutcome started = RunStartupChecks(*dm, lock, *launcher);
    if (!started.ok)
        return 1;

    if (!StartWork(*dm)) {
        launcher->showMessage(QStringLiteral("数据库连接失败，无法启动"));
        return 1;
    }
    const auto stages = MakeDefaultStages();
    WorkController controller(*dm, *stages);
    WorkWindowOptions options;
    options.productver = started.productver;
    options.arguments = args;
    if (!args.isEmpty())
        options.exeName = QFileInfo(args.first()).fileName();
    int rc = 0;
    {
        TFrm_work window(*dm, Panes(), controller, options);
        RegisterMenuWindows(window, *dm);
        QObject::connect(&window, &TFrm_work::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        launcher->hide();
        // Starting in the tray needs a tray to come back from.
        if (!BaseSettings().ismini || !QSystemTrayIcon::isSystemTrayAvailable())
            window.show();
        launcher.reset();
        window.start();
        rc = QApplication::exec();
    }

    // The window's scope has already ended, so it is destroyed before the data is closed.
    dm->closeData();
    dm->closeBase();
    dm.reset();
    if (Restart().armed)
        LaunchCompanion(
            cl.programDir, Restart().mode, QString::fromLatin1(kProductId), Restart().argument, args);
    return rc;
}

} // namespace qx
