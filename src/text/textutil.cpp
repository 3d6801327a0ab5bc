#include "text/textutil.h"

#include "text/textprivate.h"

#include <cmath>
#include <limits>

namespace qx {

using namespace textprivate;

namespace {
bool trimmable(QChar c)
{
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
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!inRun)
                out.append(QLatin1Char(' '));
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    out.replace(QChar(0x3000), QLatin1Char(' '));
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
    for (; i + size <= text.size(); i += size)
        list.append(text.mid(i, size));
    // A length that is a multiple of the size still ends with a (empty) piece.
    list.append(text.mid(i));
}

qint64 CeilPositive(double x)
{
    if (!std::isfinite(x))
        return 0;
    constexpr double limit = 9.0e18;
    if (x >= limit)
        return std::numeric_limits<qint64>::max();
    if (x <= -limit)
        return std::numeric_limits<qint64>::min();
    const double ip = std::trunc(x);
    auto result = static_cast<qint64>(ip);
    if (x - ip > 0)
        ++result;
    return result;
}

bool ContainsAsciiCaseless(const QString& text, const QString& needle)
{
    return indexOfAsciiCaseless(text, needle) >= 0;
}

bool ContainsAnyEntry(const QString& text, const QString& list)
{
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry.replace(QStringLiteral("<%space%>"), QStringLiteral(" "), Qt::CaseInsensitive);
        if (ContainsAsciiCaseless(text, entry))
            return true;
    }
    return false;
}

} // namespace qx
