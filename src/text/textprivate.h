#pragma once

// Helpers shared by the .cpp files of this module only; not part of its
// interface.

#include <QRegularExpression>
#include <QString>

namespace qx::textprivate {

// A compiled expression for a fixed pattern, kept per thread so that hot
// routines do not recompile. The pattern must outlive the program (a literal).
const QRegularExpression& cachedRegex(const char16_t* pattern, bool caseless = true);

// ASCII-only lower case (A-Z folded, everything else kept).
QString asciiLower(const QString& text);

inline bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

inline int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return u - 'A' + 10;
}

// Appends the code point as one or two UTF-16 units; false (nothing
// appended) for 0, surrogates and values above U+10FFFF.
bool appendCodePoint(QString& out, quint32 code);

} // namespace qx::textprivate
