#pragma once

// How the engine speaks to the person in front of it without knowing whether
// there is a window: message boxes, questions, status text and progress. The
// main window installs a port that shows dialogs and the status bar; the
// headless runner installs one that prints. Until one is installed, messages
// go to standard error and questions answer no.

#include <QString>

namespace qx {

class UiPort {
public:
    virtual ~UiPort() = default;
    // A modal "提示" message.
    virtual void showMessage(const QString& text) = 0;
    // A "询问" question with Yes and No; true for Yes.
    virtual bool ask(const QString& text) = 0;
    // Status bar text (panel 0 or 1).
    virtual void setStatus(int panel, const QString& text) = 0;
    // Progress of a transfer: `total` 0 hides the bar.
    virtual void setProgress(qint64 done, qint64 total) = 0;
};

UiPort& Ui();
// Installs `port` (not owned; nullptr restores the default) and returns the previous one.
UiPort* SetUi(UiPort* port);

} // namespace qx
