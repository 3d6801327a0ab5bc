// The window part of quorvix: a library the program loads only when it opens
// the window, so that Widgets (and WebEngine where the build has it) stay out
// of the headless runner and the command-line verbs. The program has already
// handled everything it can without a window; this takes the same command
// line, parses it the same way and runs the window to the end.

#include "core/commandline.h"
#include "ui/application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QString>
#include <QStringList>

extern "C" Q_DECL_EXPORT int qx_run_window(int argc, char** argv, const char* exeDir)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qx::CommandLine cl = qx::ParseCommandLine(args, QString::fromLocal8Bit(exeDir));
    // QApplication keeps a reference to the count for as long as it lives.
    int count = argc;
    qx::QxApplication app(count, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvix3"));
    // The window and the tray icon take it from here; the desktop's icons
    // are rendered from the same SVG.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/io.quorvix.Quorvix3.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.quorvix.Quorvix3"));
    return qx::RunWindow(cl, args);
}
