#include "app/windowlibrary.h"

#include <QFile>

#include <cstdio>

#include <dlfcn.h>

namespace qx {

namespace {

using WindowEntry = int (*)(int argc, char** argv, const char* exeDir);

int cannotOpen(const QString& why)
{
    std::fprintf(stderr,
        "quorvix: the window cannot be opened: %s\n"
        "quorvix: --headless runs the program without a window\n",
        qUtf8Printable(why));
    return 1;
}

} // namespace

int RunWindowLibrary(int argc, char** argv, const QString& exeDir)
{
    const QString file = exeDir + QStringLiteral("/" QX_WINDOW_LIBRARY);
    // Every symbol bound now: a library the window needs that is missing
    // shows here, not as a crash once the window is up.
    void* library = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return cannotOpen(QString::fromLocal8Bit(::dlerror()));
    const auto entry = reinterpret_cast<WindowEntry>(::dlsym(library, "qx_run_window"));
    if (entry == nullptr)
        return cannotOpen(file + QStringLiteral(" has no window in it"));
    // The library stays loaded: the window's objects are torn down by the
    // time the entry returns, but atexit handlers of its libraries are not.
    return entry(argc, argv, QFile::encodeName(exeDir).constData());
}

} // namespace qx
