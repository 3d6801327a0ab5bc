#pragma once

// The windows the main menu opens, registered on the main window: the four
// editors, the rule wizard, base settings, import and backup, and the lock
// window.

namespace qx {

class DataModule;
class TFrm_work;

void RegisterMenuWindows(TFrm_work& window, DataModule& dm);

// Opens the collection rule editor on the rule `id` and runs the rule test of
// its list, as after the wizard made the rule. False when the menu's guards
// refused the editor.
bool OpenRuleInCjEditor(TFrm_work& window, int id);

} // namespace qx
