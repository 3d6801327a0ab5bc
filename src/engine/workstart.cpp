/*
 * Opens both databases, seeds the demo plan, then loads base settings, configuration, ini
 * translation settings and transfer settings in that order, so each step reads what the one before
 * filled.
 */
#include "engine/workstart.h"

#include "core/datamodule.h"
#include "core/demoplan.h"
#include "core/loaders.h"
#include "engine/translationini.h"
#include "net/transfer.h"

namespace qx {

void LoadWorkSettings(DataModule& dm)
{
    loadbase(dm, BaseSettings());
    initconfig(dm, BaseSettings(), ProcessState());
    ApplyTranslationIni(ProcessState().inipathname);
    // Derived from the base settings, so it must follow loadbase.
    SetTransferSettings(TransferSettings::fromBase(BaseSettings()));
}

bool StartWork(DataModule& dm)
{
    if (!dm.openBase() || !dm.openData())
        return false;
    // Before the settings are read: seeding ticks the demo plan.
    SeedDemoOnFirstRun(dm);
    LoadWorkSettings(dm);
    NoteDemoTarget(dm);
    return true;
}

} // namespace qx
