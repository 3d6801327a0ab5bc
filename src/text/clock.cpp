/*
 * Keeps an optional fixed time behind one mutex. Now() returns that time when it is set and the
 * real local time otherwise. AdvanceClock moves only a set time, and TimeStamp formats Now().
 */
#include "text/clock.h"

#include <mutex>
#include <optional>

namespace qx {
namespace {
std::mutex g_clockMutex;
std::optional<QDateTime> g_fixed;
} // namespace

QDateTime Now()
{
    std::lock_guard lock(g_clockMutex);
    return g_fixed ? *g_fixed : QDateTime::currentDateTime();
}

void SetClock(const QDateTime& fixed)
{
    std::lock_guard lock(g_clockMutex);
    g_fixed = fixed;
}

void AdvanceClock(qint64 seconds)
{
    std::lock_guard lock(g_clockMutex);
    if (g_fixed)
        g_fixed = g_fixed->addSecs(seconds);
}

void ResetClock()
{
    std::lock_guard lock(g_clockMutex);
    g_fixed.reset();
}

QString TimeStamp()
{
    return Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace qx
