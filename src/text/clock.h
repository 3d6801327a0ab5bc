#pragma once

// The one clock of the program. Timetables, daily limits, log names and
// rollover read the time here, so tests can set it instead of waiting.

#include <QDateTime>

namespace qx {

// Local date and time: the real clock, or the time a test has set.
QDateTime Now();

// Makes Now() return `fixed` until ResetClock(); `fixed` may then be moved
// forward with AdvanceClock().
void SetClock(const QDateTime& fixed);
void AdvanceClock(qint64 seconds);
void ResetClock();

// Now() as the panes and the run log show a moment: "yyyy-MM-dd HH:mm:ss".
QString TimeStamp();

} // namespace qx
