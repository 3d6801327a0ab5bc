#pragma once

// --list: the plans of a program folder as plain lines, for servers where no
// plan tree can be looked at. Reads the configuration and the rule health of
// the article list (it may run while the program works in the same folder),
// except in a fresh folder, where it first makes the demo plan as any first
// start does (core/demoplan.h).

#include "core/commandline.h"

namespace qx {

// Prints a header and one line per plan: id, group, name, whether it is
// ticked (the remembered selection that --once runs) and its rule health
// (core/planhealth.h), separated by tabs, ordered by group and id. 0 on success, 1 when qx.sdb cannot be
// read.
int RunPlanList(const CommandLine& cl);

} // namespace qx
