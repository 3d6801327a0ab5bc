#pragma once

// "--backup FILE" and "--restore FILE" of the command line: the window's
// backup and restore for servers without a display, with the same checks.
// Exit codes: 0 done, 2 bad input (the message says why), 1 when the
// configuration could not be written or the program runs in the folder.

#include "core/commandline.h"

namespace qx {

// Needs a QCoreApplication. Messages go to standard error, the outcome to
// standard output.
int RunConfigFileCommand(const CommandLine& cl);

} // namespace qx
