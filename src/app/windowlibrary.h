#pragma once

#include <QString>

namespace qx {

// Loads the window library from the executable's folder and runs the window
// with the program's command line. When the library cannot be loaded (not
// installed, or a library it needs is missing) it says so on stderr, points
// to --headless and returns 1.
int RunWindowLibrary(int argc, char** argv, const QString& exeDir);

} // namespace qx
