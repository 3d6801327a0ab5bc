#pragma once

#include "core/commandline.h"

#include <QStringList>

namespace qx {

// The windowed program: launcher, start-up checks, main window, message loop,
// and the companion launch when a restart was armed. Needs a QApplication.
int RunWindow(const CommandLine& cl, const QStringList& args);

} // namespace qx
