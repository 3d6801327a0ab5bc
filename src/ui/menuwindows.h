#pragma once

// The windows the main menu opens, registered on the main window: the four
// editors, base settings, import and backup, and the lock window.

namespace qx {

class DataModule;
class TFrm_work;

void RegisterMenuWindows(TFrm_work& window, DataModule& dm);

} // namespace qx
