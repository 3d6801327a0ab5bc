#pragma once

// Date and time markers `<[time=format]>` in replacement texts, list addresses
// and path settings.
//
// Usage: callers pass the time to write, normally qx::Now(). FormatTime
// replaces every code everywhere in the format, in a fixed order, letter case
// counting; so a word such as "today" is changed too ("d" and "y" are codes),
// as users of the rule language know and expect.

#include <QDateTime>
#include <QString>

namespace qx {

// Codes: u (seconds since 1970 of the local time taken as is), yyyy yy y,
// mm m, dd d, hh h, ii i, ss s; Chinese YYYY YY Y, M D H I S; W (星期日 …)
// and w (Sunday …).
QString FormatTime(const QString& format, const QDateTime& when);

// Every `<[time=format]>` (marker in any letter case) replaced by FormatTime
// of its trimmed format.
QString ExpandTimeMarkers(const QString& text, const QDateTime& when);

} // namespace qx
