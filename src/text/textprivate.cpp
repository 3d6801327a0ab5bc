#include "text/textprivate.h"

#include <QHash>

namespace qx::textprivate {

const QRegularExpression& cachedRegex(const char16_t* pattern, bool caseless)
{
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

QString trimLow(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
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

qsizetype indexOfAsciiCaseless(const QString& text, const QString& needle, qsizetype from)
{
    if (needle.isEmpty())
        return from <= text.size() ? from : -1;
    auto fold = [](char16_t u) -> char16_t { return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u; };
    const qsizetype n = needle.size();
    const char16_t first = fold(needle.at(0).unicode());
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* nd = reinterpret_cast<const char16_t*>(needle.constData());
    for (qsizetype i = from; i + n <= text.size(); ++i) {
        if (fold(t[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && fold(t[i + k]) == fold(nd[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

bool appendCodePoint(QString& out, quint32 code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    if (code > 0xFFFF) {
        const char32_t c = code;
        out.append(QString::fromUcs4(&c, 1));
    } else {
        out.append(QChar(char16_t(code)));
    }
    return true;
}

} // namespace qx::textprivate
