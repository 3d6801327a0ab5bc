#pragma once

// Decoders for character references and escapes found in cut-out page text
// and links. A reference whose code cannot be converted (0, above U+10FFFF,
// a lone surrogate) is left as it is. Codes above U+FFFF are written as a
// surrogate pair.

#include <QString>

namespace qx {

// "&#xHHHH;" (2-4 hex digits) and "&#DDDDDD;" (1-6 decimal digits), then the
// named references when an "&" is left.
QString DecodeNumericEntities(const QString& text);

// The 252 HTML 4.01 names; "&nbsp;" gives an ordinary space. Letter case counts.
QString DecodeNamedEntities(const QString& text);

// "\uHHHH" (any letter case).
QString DecodeUnicodeEscapes(const QString& text);

// "%uHHHH" and "\uHHHH", then numeric and named references (items marked
// for decoding).
QString DecodeEscapes(const QString& text);

} // namespace qx
