#pragma once

#include "core/commandline.h"

#include <QApplication>
#include <QStringList>

namespace qx {

// The program's application object. Whatever escapes an event handler ends
// up here instead of ending the program: it is written to the work record
// as "错误：(" + class + ")" + message, in red.
class QxApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QxApplication)

public:
    QxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The work-record line for an escaped exception.
QString EscapedErrorText(const char* className, const char* message);

// The application's own title ("Quorvix3", or the current plan's name before
// it). Windows shows it on the taskbar; a Linux desktop names each window by
// its own caption, so the title is only kept here. It is never handed to Qt as
// the display name: the X11 and Wayland platforms append that name to every
// window caption ("提示 — Quorvix3").
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The windowed program: launcher, start-up checks, main window, message loop,
// and the companion launch when a restart was armed. Needs a QApplication
// (a QxApplication for the error handler).
int RunWindow(const CommandLine& cl, const QStringList& args);

} // namespace qx
