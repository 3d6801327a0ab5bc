#pragma once

// The command line's rule proposals: `--extract ADDRESS --json` prints what
// one article page gives (title, body HTML and text, the body's anchors);
// `--propose LIST [--article ADDRESS] [--out FILE]` writes the rule text of
// a proposed collection rule, which --import reads.
//
// Usage: with a QCoreApplication alive, RunProposeCommand(cl) when
// cl.extractAddress or cl.proposeList is set. Pages are fetched with the
// program's HTTP client under the base settings of the program folder (user
// agent, proxy, time-outs, reply limit); an address naming a local file is
// read from disk, a .gz file unpacked. Results go to standard output (or the
// --out file), messages to standard error. Returns the exit code: 0 done,
// 1 the program folder could not be used, 2 a page could not be read or no
// proposal could be made (the reason is printed).

#include "core/commandline.h"

namespace qx {

int RunProposeCommand(const CommandLine& cl);

} // namespace qx
