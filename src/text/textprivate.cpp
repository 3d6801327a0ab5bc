/*
 * Per-thread compiled regexes keyed by pattern address, ASCII-only lowercasing and code point
 * appending, for this module's other files.
 */
#include "text/textprivate.h"

#include <QHash>

namespace qx::textprivate {

const QRegularExpression& cachedRegex(const char16_t* pattern, bool caseless)
{
    // Keyed by the pointer, not the text, so equal patterns at two addresses compile twice; index
    // 1 holds caseless expressions. Each thread owns its maps, so no lock is taken.
    thread_local QHash<quintptr, QRegularExpression> cache[2];
    QHash<quintptr, QRegularExpression>& map = cache[caseless ? 1 : 0];
    const quintptr key = reinterpret_cast<quintptr>(pattern);
    auto it = map.find(key);
    if (it == map.end()) {
        QRegularExpression::PatternOptions opts = QRegularExpression::NoPatternOption;
        if (caseless)
            opts |= QRegularExpression::CaseInsensitiveOption;
        QRegularExpression rx(QString::fromUtf16(pattern), opts);
        rx.optimize();
        it = map.insert(key, rx);
    }
    return *it;
}

QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return out;
}

bool appendCodePoint(QString& out, quint32 code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    // Above U+FFFF a surrogate pair is needed; fromUcs4 writes both units, e.g. U+1F600 becomes
    // D83D DE00.
    if (code > 0xFFFF) {
        const char32_t c = code;
        out.append(QString::fromUcs4(&c, 1));
    } else {
        out.append(QChar(char16_t(code)));
    }
    return true;
}

} // namespace qx::textprivate
