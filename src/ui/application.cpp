#include "ui/application.h"

#include "core/datamodule.h"
#include "core/panes.h"
#include "core/platform.h"
#include "core/restart.h"
#include "ui/frm_start.h"
#include "ui/frm_work.h"

#include <QApplication>

#include <memory>

namespace qx {

int RunWindow(const CommandLine& cl, const QStringList& args)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvix3"));
    Restart() = {};

    auto launcher = std::make_unique<TFrm_start>();
    launcher->show();
    launcher->repaint();
    QApplication::processEvents();

    auto dm = std::make_unique<DataModule>(cl.programDir);
    InstanceLock lock;
    const StartupOutcome started = RunStartupChecks(*dm, lock, *launcher);
    if (!started.ok)
        return 1;

    dm->openBase();
    dm->openData();
    TFrm_work window(Panes());
    launcher->hide();
    window.show();
    launcher.reset();
    const int rc = QApplication::exec();

    dm.reset();
    if (Restart().armed)
        LaunchCompanion(cl.programDir, 0, QString::fromLatin1(kProductId), Restart().argument, args);
    return rc;
}

} // namespace qx
