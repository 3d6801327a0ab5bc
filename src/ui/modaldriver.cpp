/*
 * Keeps a FIFO of test drivers for modal windows. ExecModal consumes the front driver for each
 * dialog, or falls back to exec when the queue is empty.
 */
#include "ui/modaldriver.h"

#include <deque>

namespace qx {
namespace {
std::deque<ModalDriver>& drivers()
{
    static std::deque<ModalDriver> queue;
    return queue;
}
} // namespace

void QueueModalDriver(ModalDriver driver)
{
    drivers().push_back(std::move(driver));
}

bool HasQueuedModalDrivers()
{
    return !drivers().empty();
}

void ClearModalDrivers()
{
    drivers().clear();
}

int ExecModal(QDialog& dialog)
{
    if (drivers().empty())
        return dialog.exec();
    // The driver is popped before it runs, so a dialog it opens itself takes the next driver.
    const ModalDriver driver = std::move(drivers().front());
    drivers().pop_front();
    // A driver that never accepts the dialog and returns d.result() reports Rejected.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    const int result = driver(dialog);
    dialog.hide();
    return result;
}

} // namespace qx
