/*
 * Trimming, whitespace, quoting and ASCII case-insensitive search helpers. ContainsNoCase wraps
 * IndexOfNoCase, and ContainsAnyEntry runs it once per entry.
 */
#include "text/textutil.h"

#include "text/textprivate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qx {

using namespace textprivate;

namespace {
bool trimmable(QChar c)
{
    // Up to U+0020 covers every ASCII control character and the space; U+3000 is the ideographic
    // space.
    return c.unicode() <= 0x20 || c.unicode() == 0x3000;
}
} // namespace

QString FullTrim(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && trimmable(text.at(b)))
        ++b;
    while (e > b && trimmable(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

QString NormalizeSpaces(const QString& text)
{
    // Only ASCII whitespace collapses (space, tab, line feed, vertical tab,
    // form feed, carriage return); an ideographic space is turned into a
    // space afterwards, one for one, and every other Unicode space is kept.
    // The result is the article list's title key, so this must not drift.
    auto asciiSpace
        = [](QChar c) { return c.unicode() == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r'); };
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        // A run of any mix, e.g. "a \t\n b", gives "a b": only its first character emits a space.
        if (asciiSpace(c)) {
            if (!inRun)
                out.append(QLatin1Char(' '));
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    out.replace(QChar(0x3000), QLatin1Char(' '));
    // Also one for one: "&nbsp;&nbsp;" gives two spaces.
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    return out;
}

QString SqlQuote(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return out;
}

QString RemoveNulChars(const QString& text)
{
    QString out = text;
    out.remove(QChar(0));
    return out;
}

void SplitFixed(const QString& text, int size, QStringList& list)
{
    if (size <= 0)
        return;
    qsizetype i = 0;
    // "abcde" with size 2 gives "ab", "cd", "e"; "abcd" gives "ab", "cd", "".
    for (; i + size <= text.size(); i += size)
        list.append(text.mid(i, size));
    // A length that is a multiple of the size still ends with a (empty) piece.
    list.append(text.mid(i));
}

qint64 CeilPositive(double x)
{
    if (!std::isfinite(x))
        return 0;
    // A qint64 tops out near 9.22e18, so values past ±9e18 saturate.
    constexpr double limit = 9.0e18;
    if (x >= limit)
        return std::numeric_limits<qint64>::max();
    if (x <= -limit)
        return std::numeric_limits<qint64>::min();
    // trunc goes toward zero, so only a positive fraction rounds up: 2.3 gives 3, -2.7 gives -2,
    // 5.0 gives 5.
    const double ip = std::trunc(x);
    auto result = static_cast<qint64>(ip);
    if (x - ip > 0)
        ++result;
    return result;
}

bool IsBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x20; });
}

QString TrimControl(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

qsizetype IndexOfNoCase(const QString& text, QStringView needle, qsizetype from)
{
    // An empty needle matches at from itself while from is at most the text's size.
    if (needle.isEmpty())
        return from <= text.size() ? from : -1;
    auto fold = [](char16_t u) -> char16_t { return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u; };
    const qsizetype n = needle.size();
    const char16_t first = fold(needle.at(0).unicode());
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* nd = reinterpret_cast<const char16_t*>(needle.data());
    // A negative from starts at 0; i + n <= size keeps t[i + k] inside the text.
    for (qsizetype i = std::max<qsizetype>(from, 0); i + n <= text.size(); ++i) {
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

bool ContainsNoCase(const QString& text, QStringView needle)
{
    return IndexOfNoCase(text, needle) >= 0;
}

bool ContainsAnyEntry(const QString& text, const QString& list)
{
    // Entries split on any whitespace; "<%space%>" then restores a blank inside one, so
    // "new<%space%>york" searches for "new york".
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry.replace(QStringLiteral("<%space%>"), QStringLiteral(" "), Qt::CaseInsensitive);
        if (ContainsNoCase(text, entry))
            return true;
    }
    return false;
}

} // namespace qx
