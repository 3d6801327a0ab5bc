#pragma once

// The size a user gave one of the editors' small windows comes back the next
// time it opens: it is kept in Quorvix.ini, section "show", as
// <name>Width and <name>Height. Without an ini path in the process state
// (tests, early start-up) nothing is read or written.
//
// Usage: KeepWindowSize(this, "textedit") at the end of the constructor;
// the size is written whenever the window hides.

class QString;
class QWidget;

namespace qx {

void KeepWindowSize(QWidget* window, const QString& name);

// Moves a shown window (and shrinks it when it is larger) so that its frame
// lies in the free area of its screen.
void KeepOnScreen(QWidget* window);

} // namespace qx
