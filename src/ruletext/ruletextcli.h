#pragma once

// The command line's rule texts: `--import FILE` and `--export KIND ID`, for
// servers without a window.
//
// Usage: with a QCoreApplication alive, RunRuleTextCommand(cl) when
// cl.importFile or cl.exportKind is set. It runs the start-up checks (one copy
// per program folder, schema current), then imports or exports; results go to
// standard output, messages to standard error. Returns the exit code: 0 done,
// 1 the program folder could not be used, 2 bad input (nothing imported).

#include "core/commandline.h"

namespace qx {

int RunRuleTextCommand(const CommandLine& cl);

} // namespace qx
