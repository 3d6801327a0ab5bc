#pragma once

// The lines of the multi-line fields of rules and settings. Plain functions,
// no state, never throw.

#include <QString>
#include <QStringList>

namespace qx {

// A line ends at CR LF, LF or a lone CR; a final line break ends the last
// line rather than starting an empty one, so "" gives no lines and
// "a\r\n\r\n" gives "a" and "". Blanks inside lines are kept.
QStringList SplitLines(const QString& text);

// Trims characters up to U+0020 at the end only.
QString TrimRight(const QString& text);

} // namespace qx
