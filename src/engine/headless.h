#pragma once

// The headless runner: the program without a window, for servers. It runs
// the same start-up checks as the window (texts on standard error), prints
// the work record to standard output as it is written, and ends on SIGINT or
// SIGTERM after saving its state, exiting 0; a failed start exits non-zero.

#include "core/commandline.h"
#include "engine/stages.h"

#include <QStringList>

namespace qx {

// Needs a QCoreApplication. `args` is the full command line (program first),
// handed to the companion on a restart. Plans are ticked from --plans or the
// remembered selection; /auto (or the base setting isauto) starts automatic
// work, --once runs one turn of every ticked plan and returns: 0 when all
// could run, 2 when a plan could not run (its message on standard error),
// 3 when the turn was interrupted.
int RunHeadless(const CommandLine& cl, const QStringList& args, WorkStages& stages);

} // namespace qx
