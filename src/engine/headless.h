#pragma once

// The headless runner: the program without a window, for servers. It runs
// the same start-up checks as the window (texts on standard error), prints
// the work record to standard output as it is written, and ends on SIGINT or
// SIGTERM after saving its state, exiting 0; a failed start exits non-zero.

#include "core/commandline.h"

#include <QStringList>

namespace qx {

// Needs a QCoreApplication. `args` is the full command line (program first),
// handed to the companion on a restart.
int RunHeadless(const CommandLine& cl, const QStringList& args);

} // namespace qx
