/*
 * Renders `<[time=format]>` markers. ExpandTimeMarkers finds each one and passes its trimmed
 * format to FormatTime. FormatTime swaps every time code in the format for a value from a table
 * built from the given date and time, including Chinese numerals and weekday names.
 */
#include "tags/timemarkers.h"

#include "tags/regexutil.h"
#include "tags/rulepatterns.h"

namespace qx {

namespace {

constexpr const char16_t* kChineseDigits[]
    = {u"零", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九"};

QString chineseDigits(const QString& decimal)
{
    QString out;
    for (QChar c : decimal) {
        const char16_t u = c.unicode();
        // Only ASCII digits are mapped, by index into the digit table, and anything else is
        // copied, so "2024" becomes 二零二四.
        out += (u >= u'0' && u <= u'9') ? QString::fromUtf16(kChineseDigits[u - u'0']) : QString(c);
    }
    return out;
}

// 0 to 59 as spoken: 十, 十三, 二十, 二十三.
QString chineseNumber(int n)
{
    // Outside 0 to 99 the plain decimal is returned. 10 gives 十 (no leading digit below 20), 23
    // gives 二十三 and 30 gives 三十.
    if (n < 0 || n > 99)
        return QString::number(n);
    if (n < 10)
        return QString::fromUtf16(kChineseDigits[n]);
    QString out;
    if (n >= 20)
        out += QString::fromUtf16(kChineseDigits[n / 10]);
    out += u'十';
    if (n % 10 != 0)
        out += QString::fromUtf16(kChineseDigits[n % 10]);
    return out;
}

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString FormatTime(const QString& format, const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    // The local wall-clock time read as if it were UTC: no zone conversion.
    const qint64 unix = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const QString year = QString::number(date.year());
    // The double modulo keeps the two-digit year non-negative before year 1: year -5 gives -5,
    // then 95.
    const QString yearTwo = two(((date.year() % 100) + 100) % 100);
    static const char16_t* const weekChinese[]
        = {u"星期日", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};
    static const char16_t* const weekEnglish[]
        = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    const int weekday = date.dayOfWeek() % 7; // Qt: Monday 1 … Sunday 7

    // Each code is replaced across the whole running text in this order. A longer code therefore
    // comes before its shorter forms ("yyyy", "yy", "y"). The weekday names, whose letters include
    // codes, are written last so that nothing rewrites them.
    const std::pair<const char16_t*, QString> codes[] = {
        {u"u", QString::number(unix)},
        {u"yyyy", year},
        {u"yy", yearTwo},
        {u"y", year},
        {u"mm", two(date.month())},
        {u"m", QString::number(date.month())},
        {u"dd", two(date.day())},
        {u"d", QString::number(date.day())},
        {u"hh", two(time.hour())},
        {u"h", QString::number(time.hour())},
        {u"ii", two(time.minute())},
        {u"i", QString::number(time.minute())},
        {u"ss", two(time.second())},
        {u"s", QString::number(time.second())},
        {u"YYYY", chineseDigits(year)},
        {u"YY", chineseDigits(yearTwo)},
        {u"Y", chineseDigits(year)},
        {u"M", chineseNumber(date.month())},
        {u"D", chineseNumber(date.day())},
        {u"H", chineseNumber(time.hour())},
        {u"I", chineseNumber(time.minute())},
        {u"S", chineseNumber(time.second())},
        {u"W", QString::fromUtf16(weekChinese[weekday])},
        {u"w", QString::fromUtf16(weekEnglish[weekday])},
    };
    QString out = format;
    for (const auto& [code, value] : codes)
        out = ReplaceText(out, QStringView(code), value, false);
    return out;
}

QString ExpandTimeMarkers(const QString& text, const QDateTime& when)
{
    if (!ContainsNoCase(text, u"<[time="))
        return text;
    const QRegularExpression re = CompileRule(QStringLiteral("<\\[time=([\\s\\S]*?)\\]>"));
    if (!re.isValid())
        return text;
    QString out = text;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // ReplaceText changes every copy of this marker text at once, so a repeated marker is
        // already gone when its later match comes up.
        out = ReplaceText(out, m.capturedView(0), FormatTime(TrimControl(m.captured(1)), when), false);
    }
    return out;
}

} // namespace qx
