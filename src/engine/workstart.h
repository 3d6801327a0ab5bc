#pragma once

// The one start-up path of a run, shared by the main window and the headless
// runner once the start-up checks have passed: both databases open, the demo
// plan of a fresh program folder, then the
// base settings, the process state (configuration), the translation services'
// settings of the ini file and the transfer settings the base settings imply,
// in that order. After it the program makes its WorkController and hands it to
// whoever shows it. User-interface thread only.

namespace qx {

class DataModule;

// Loads the settings a run reads throughout; the databases must be open.
void LoadWorkSettings(DataModule& dm);

// Opens both databases, seeds the demo plan in a fresh program folder, and
// loads the settings. False when a database cannot be opened; nothing is
// loaded then.
bool StartWork(DataModule& dm);

} // namespace qx
