/*
 * Keeps the main event loop live during long work and turns second delays into milliseconds
 * clamped to the int range.
 */
#include "text/pump.h"

#include <QCoreApplication>
#include <QThread>

#include <limits>

namespace qx {

void PumpMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int SecondsToMs(long long seconds)
{
    // Integer division makes this 2147483, the largest count whose milliseconds still fit in an
    // int.
    constexpr long long kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    if (seconds <= 0)
        return 0;
    if (seconds > kMaxSeconds)
        return std::numeric_limits<int>::max();
    return static_cast<int>(seconds * 1000);
}

} // namespace qx
