#pragma once

// Modal windows of the editors run through ExecModal instead of
// QDialog::exec, so that a widget test can drive a window that a button
// opens deep inside another window's handler.
//
// Usage (tests): QueueModalDriver([](QDialog& d) { ...fill, click...;
// return d.result(); }); the next ExecModal shows the window, hands it to the
// driver instead of running a modal loop, and returns what the driver
// returns. Drivers queue up, one per window, in the order given. Without a
// queued driver ExecModal is QDialog::exec. UI thread only.

#include <QDialog>

#include <functional>

namespace qx {

using ModalDriver = std::function<int(QDialog&)>;

void QueueModalDriver(ModalDriver driver);
// Whether drivers are still waiting (a test checks that every one was used).
bool HasQueuedModalDrivers();
void ClearModalDrivers();

int ExecModal(QDialog& dialog);

} // namespace qx
