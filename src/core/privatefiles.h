#pragma once

// The program folder holds secrets in plain files: passwords and cookies in
// qx.sdb, the article list in data.sdb, window and run state in Quorvix.ini,
// and what was sent to the target sites in the run logs. They are kept
// readable by their owner only.
//
// Usage: each executable calls MakeNewFilesPrivate() first thing in main();
// start-up calls RepairPrivateModes() for the program folder, so that files
// made by an older build or copied in with loose modes are closed again.

#include <QString>

namespace qx {

// Sets the process's file mode creation mask to 077: every file and folder
// the process (and any child it starts) creates is private to the user.
void MakeNewFilesPrivate();

// Sets mode 0600 on qx.sdb, data.sdb with its -wal, -shm and -journal files
// and Quorvix.ini, and 0700 on the log folder "log" with 0600 on the files
// directly in it, where they exist in `programDir`. Symbolic links are left
// alone, so a link cannot turn the repair onto another file. Errors are
// ignored: a file that cannot be changed keeps its mode.
void RepairPrivateModes(const QString& programDir);

} // namespace qx
