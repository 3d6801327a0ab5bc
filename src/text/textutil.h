#pragma once

// Small text helpers every stage uses. Plain functions, no state, never throw.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qx {

// Removes leading and trailing characters up to U+0020 and ideographic
// spaces (U+3000).
QString FullTrim(const QString& text);

// Every run of ASCII whitespace becomes one space; then every U+3000 and
// every "&nbsp;" (any letter case) becomes a space as well, one for one.
// Other Unicode spaces (U+00A0, U+2003, ...) are kept.
QString NormalizeSpaces(const QString& text);

// Doubles every "'" for SQL literals built by hand. Prefer bound parameters.
QString SqlQuote(const QString& text);

// Removes every U+0000 (lines bound for a message pane).
QString RemoveNulChars(const QString& text);

// Appends the text to `list` in pieces of `size` characters; the last piece
// may be shorter, and a final empty piece is appended when the length is a
// multiple of `size`. Nothing is appended when size <= 0.
void SplitFixed(const QString& text, int size, QStringList& list);

// The integer part of x, plus 1 when x has a positive fraction.
qint64 CeilPositive(double x);

// True when any blank-separated entry of `list` occurs in `text`, ASCII
// letter case ignored. "<%space%>" inside an entry stands for a blank:
// ContainsAnyEntry(ext, ".jpg .jpeg .gif .bmp .png").
bool ContainsAnyEntry(const QString& text, const QString& list);

// Blank: nothing but characters up to U+0020.
bool IsBlank(const QString& text);
// Trims characters up to U+0020 at both ends (FullTrim also trims U+3000).
QString TrimControl(const QString& text);

// Position of `needle` in `text` from `from`, with only the ASCII letters
// A-Z folded, as keyword and marker checks require (every other character
// must match exactly); -1 when absent.
qsizetype IndexOfNoCase(const QString& text, QStringView needle, qsizetype from = 0);
bool ContainsNoCase(const QString& text, QStringView needle);

} // namespace qx
