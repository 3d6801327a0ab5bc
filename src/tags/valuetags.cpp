/*
 * Implements value markers and tidy replacements. Random draws come from the shared engine through
 * randomBetween64. The replace forms collect every match with allMatches and rebuild the text in
 * replaceMatches, while insertAtRandom hides markup behind numbered placeholders before it picks
 * gaps. References are substituted by SubstituteOnce in a single left-to-right pass, which
 * ExpandReferencesLast uses to keep page values out of a template's own expansion. Failures give
 * back the input or an empty string.
 */
#include "tags/valuetags.h"

#include "tags/regexutil.h"
#include "tags/rulepatterns.h"
#include "text/pump.h"
#include "text/random.h"

#include <QLocale>

#include <algorithm>
#include <optional>
#include <random>

namespace qx {

namespace {

qint64 randomBetween64(qint64 lo, qint64 hi)
{
    if (hi < lo)
        std::swap(lo, hi);
    // Both ends are inclusive; reversed bounds are swapped, so (5, 2) draws from 2 to 5.
    return std::uniform_int_distribution<qint64>(lo, hi)(RandomEngine());
}

bool readInteger(const QString& text, qint64& out)
{
    bool ok = false;
    out = TrimControl(text).toLongLong(&ok);
    return ok;
}

bool readDecimal(const QString& text, double& out)
{
    // Fixed to "." whatever the system locale: rules are shared between machines.
    bool ok = false;
    out = QLocale::c().toDouble(TrimControl(text), &ok);
    return ok;
}

// The replacement of the replace forms: backslashes literal, "#$#" a literal
// dollar, "$1" … "$9" group references.
QString escapeReplacement(const QString& replacement)
{
    // Backslashes are doubled before the dollar token becomes "\$", so the backslash it adds is
    // not doubled in turn: "a\b#$#1" becomes "a\\b\$1".
    return ReplaceText(ReplaceText(replacement, u"\\", u"\\\\", false), u"#$#", u"\\$", false);
}

// Every match in text order; nothing when a match call failed part-way.
std::optional<QList<QRegularExpressionMatch>> allMatches(const QRegularExpression& re, const QString& text)
{
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext())
        matches.append(it.next());
    if (!RanToEnd(it))
        return std::nullopt;
    return matches;
}

// Text with the chosen matches replaced, each by its own random-marker draw.
QString replaceMatches(const QString& value, const QList<QRegularExpressionMatch>& matches,
    const QList<bool>& chosen, const QString& replacement)
{
    QString out;
    qsizetype done = 0;
    // Matches must be in text order, and `chosen` must be as long as `matches`. A match left out
    // lies in a copied span and stays as it was. The replacement is expanded again for each match,
    // so each one draws its random markers anew.
    for (qsizetype k = 0; k < matches.size(); ++k) {
        if (!chosen[k])
            continue;
        const QRegularExpressionMatch& m = matches[k];
        out += QStringView(value).mid(done, m.capturedStart(0) - done);
        AppendReplacement(out, escapeReplacement(ExpandRandomMarkers(replacement)), m);
        done = m.capturedEnd(0);
    }
    out += QStringView(value).mid(done);
    return out;
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Inserts the replacement at n random gaps of the value, never inside markup
// or between two digits.
QString insertAtRandom(const QString& value, qsizetype n, const QString& replacement)
{
    // The link alternative comes first, so a whole `<a …>…</a>` element with its inner tags is
    // hidden as one piece.
    static const QString markupPattern = QStringLiteral("<a[\\s\\S]*?<\\/a>|<[\\s\\S]*?>");
    const QRegularExpression markup = CompileRule(markupPattern);
    if (!markup.isValid())
        return value;

    // Protect markup: each tag (a whole link element counts as one) becomes a
    // numbered placeholder "<k>", so the gap rules below see it as one tag.
    QString text;
    QStringList kept;
    QList<std::pair<qsizetype, qsizetype>> placeholders; // start and length in `text`
    qsizetype done = 0;
    qsizetype hidden = 0;
    const auto tags = allMatches(markup, value);
    if (!tags)
        return value;
    for (const QRegularExpressionMatch& m : *tags) {
        text += QStringView(value).mid(done, m.capturedStart(0) - done);
        // Placeholder characters are counted in `hidden`, so n is capped by the visible
        // characters: "<b>12</b>" becomes "<1>12<2>", length 8, hidden 6, so at most 2 insertions.
        const QString placeholder = u'<' + QString::number(kept.size() + 1) + u'>';
        placeholders.append({text.size(), placeholder.size()});
        text += placeholder;
        hidden += placeholder.size();
        kept.append(m.captured(0));
        done = m.capturedEnd(0);
    }
    text += QStringView(value).mid(done);
    const qsizetype length = text.size();
    n = std::min(n, length - hidden);
    if (n <= 0)
        return value;

    // Group references mean nothing here: there is no match to refer to.
    QString rep = IsBlank(replacement)
        ? replacement
        : ReplacePattern(replacement, QStringLiteral("\\$\\d"), QString(), false, true, true);
    // This runs after the references are removed. "$#" is no reference, so "#$#1" survives that
    // step and ends as "$1".
    rep = ReplaceText(rep, u"#$#", u"$", false);

    // Gap j (1 … length + 1) lies before character j. A gap is refused when it
    // lies between two digits or inside a tag (the last "<" before it is not
    // yet closed), and then moves right until one is accepted. The first
    // accepted gap at or after each j is computed once, right to left, so a
    // long run of digits costs nothing per draw.
    QList<qsizetype> accepted(length + 2);
    {
        QList<bool> insideTag(length + 2, false);
        qsizetype lastOpen = -1;
        qsizetype lastClose = -1;
        // insideTag[j] is set before character j is read, so the gaps just before "<" and just
        // after ">" count as outside. Placeholders are tags too, so no gap falls inside one.
        for (qsizetype j = 1; j <= length + 1; ++j) {
            insideTag[j] = lastOpen > lastClose;
            if (j <= length) {
                if (text.at(j - 1) == u'<')
                    lastOpen = j - 1;
                else if (text.at(j - 1) == u'>')
                    lastClose = j - 1;
            }
        }
        // The end gap is always accepted, so every chain of refusals stops there, and gap 1 is
        // never refused. For "a12b", gap 3 lies between the digits and maps to gap 4.
        accepted[length + 1] = length + 1;
        for (qsizetype j = length; j >= 1; --j) {
            const bool refused
                = j > 1 && (insideTag[j] || (isDigit(text.at(j - 2)) && isDigit(text.at(j - 1))));
            accepted[j] = refused ? accepted[j + 1] : j;
        }
    }
    QList<qsizetype> gaps;
    gaps.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        PumpMessages();
        // Draws are independent, so two can land on one gap and put the replacement in twice
        // there. Sorting then lets the result be built left to right.
        const qsizetype j = qsizetype(randomBetween64(1, qint64(length) + 1));
        gaps.append(accepted[j]);
    }
    std::sort(gaps.begin(), gaps.end());

    // Build the result from the placeholder text, putting the protected markup
    // back by position (a replacement that itself holds "<1>" stays as written).
    QString out;
    out.reserve(value.size() + n * rep.size());
    qsizetype nextPlaceholder = 0;
    // Copies text[from, to), swapping each placeholder back for its markup. nextPlaceholder only
    // moves forward, which holds because the calls cover ascending ranges. Since no accepted gap
    // lies inside a placeholder, a placeholder that starts before `to` also ends by it.
    auto appendText = [&](qsizetype from, qsizetype to) {
        qsizetype at = from;
        while (at < to) {
            if (nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder].first < to) {
                const auto [start, len] = placeholders[nextPlaceholder];
                out += QStringView(text).mid(at, start - at);
                out += kept[nextPlaceholder];
                at = start + len;
                ++nextPlaceholder;
            } else {
                out += QStringView(text).mid(at, to - at);
                at = to;
            }
        }
    };
    qsizetype from = 0;
    for (qsizetype gap : gaps) {
        // Gap j lies before index j - 1 of `text`; each insertion draws its random markers afresh.
        appendText(from, gap - 1);
        out += ExpandRandomMarkers(rep);
        from = gap - 1;
    }
    appendText(from, length);
    return out;
}

} // namespace

// Each marker is replaced at its first remaining occurrence in `out`, so identical markers are
// replaced one after another, each with its own draw. A comma list picks one non-empty piece,
// which may itself be a range: "<%r=1-3,a-c%>" can pick "a-c" and then give "b". Any other piece
// is written as its trimmed text, as is a range whose ends are neither both integers nor both
// single characters.
QString ExpandRandomMarkers(const QString& text)
{
    if (!ContainsNoCase(text, u"<%r="))
        return text;
    const Tregarray matches = MatchAllGroups(QStringLiteral("<%r=([\\s\\S]*?)%>"), text, true);
    QString out = text;
    for (const QStringList& m : matches) {
        if (m.size() < 2)
            continue;
        QString p = TrimControl(m[1]);
        if (p.contains(u',')) {
            const QStringList pieces = p.split(u',', Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                p = pieces[RandomBelow(int(pieces.size()))];
        }
        if (p.contains(u'-')) {
            const QStringList pieces = p.split(u'-', Qt::SkipEmptyParts);
            if (pieces.size() == 2) {
                const QString a = TrimControl(pieces[0]);
                const QString b = TrimControl(pieces[1]);
                qint64 lo = 0;
                qint64 hi = 0;
                if (readInteger(a, lo) && readInteger(b, hi))
                    p = QString::number(randomBetween64(std::min(lo, hi), std::max(lo, hi)));
                else if (a.size() == 1 && b.size() == 1)
                    p = QChar(char16_t(randomBetween64(
                        std::min(a[0].unicode(), b[0].unicode()), std::max(a[0].unicode(), b[0].unicode()))));
            }
        }
        const qsizetype at = out.indexOf(m[0]);
        if (at >= 0)
            out.replace(at, m[0].size(), p);
    }
    return out;
}

// Only the first marker is read. Plain items must equal the value exactly, with letter case and
// spaces counting. A range compares C-locale decimals when all three parse, else code points when
// all three are single characters. With "<%eq!=1-10,abc%>", "7.5" and "abc" are kept and "abd"
// gets the replacement.
QString KeepIfListed(const QString& value, const QString& find, const QString& replacement)
{
    if (!ContainsNoCase(find, u"<%eq!="))
        return value;
    const QString list = TrimControl(MatchFirstGroup(QStringLiteral("<%eq!=([\\s\\S]*?)%>"), find, true));
    if (list.isEmpty())
        return value;
    const QStringList items = list.split(u',', Qt::SkipEmptyParts);
    for (const QString& item : items) {
        if (!item.contains(u'-')) {
            if (item == value)
                return value;
            continue;
        }
        const QStringList pieces = item.split(u'-', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            continue;
        const QString low = TrimControl(pieces[0]);
        const QString high = TrimControl(pieces[1]);
        double l = 0;
        double h = 0;
        double v = 0;
        if (readDecimal(low, l) && readDecimal(high, h) && readDecimal(value, v)) {
            if (v >= std::min(l, h) && v <= std::max(l, h))
                return value;
        } else if (low.size() == 1 && high.size() == 1 && value.size() == 1) {
            const char16_t c = value[0].unicode();
            if (c >= std::min(low[0].unicode(), high[0].unicode())
                && c <= std::max(low[0].unicode(), high[0].unicode()))
                return value;
        }
    }
    return replacement;
}

// An empty replacement always gives an empty value, and `<%null%>` or `<%var%>` give the
// replacement as is. A find that is exactly one itemdata marker, also found in the replacement,
// gives the replacement with all itemdata markers removed: "<%itemdata1%>" with "[<%itemdata1%>]"
// gives "[]". Any other find gives an empty value.
QString FillEmptyValue(const QString& find, const QString& replacement)
{
    if (replacement.isEmpty())
        return {};
    if (find == u"<%null%>" || find == u"<%var%>")
        return replacement;
    const QString marker = MatchFirstGroup(QStringLiteral("(<%itemdata[\\s\\S]*?%>)"), find, true);
    if (!marker.isEmpty() && marker == find && ContainsNoCase(replacement, marker)) {
        return ReplacePattern(
            replacement, QStringLiteral("<%itemdata[\\s\\S]*?%>"), QString(), false, true, true);
    }
    return {};
}

QString ReplaceAtRandom(const QString& value, const QString& find, const QString& replacement)
{
    if (!ContainsNoCase(find, u"<%p")) {
        const QRegularExpression re = CompileRule(find);
        // An empty or uncompilable pattern empties the value, as does a match that failed
        // part-way.
        if (find.isEmpty() || !re.isValid())
            return {};
        const auto matches = allMatches(re, value);
        if (!matches)
            return {};
        return replaceMatches(value, *matches, QList<bool>(matches->size(), true), replacement);
    }

    // "3" gives 3, and an unreadable count gives 1. "2-5" draws from 2 to 5; an unreadable second
    // end gives the first, and an unreadable first end gives 0, which leaves the value alone. A
    // range that does not split into two pieces keeps 1.
    qint64 n = 1;
    const QString count = MatchFirstGroup(QStringLiteral("<%p=([\\s\\S]*?)%>"), find, true);
    if (!count.contains(u'-')) {
        if (!readInteger(count, n))
            n = 1;
    } else {
        const QStringList pieces = count.split(u'-', Qt::SkipEmptyParts);
        if (pieces.size() == 2) {
            qint64 first = 0;
            qint64 second = 0;
            if (!readInteger(pieces[0], first))
                n = 0;
            else if (readInteger(pieces[1], second))
                n = randomBetween64(std::min(first, second), std::max(first, second));
            else
                n = first;
        }
    }
    if (n <= 0)
        return value;
    const QString rest
        = ReplacePattern(find, QStringLiteral("<%p=[\\s\\S]*?%>"), QString(), false, true, true);
    // A find that was only the count marker inserts the replacement instead, with n capped at the
    // number of gaps, length + 1.
    if (rest.isEmpty())
        return insertAtRandom(value, qsizetype(std::min<qint64>(n, value.size() + 1)), replacement);

    const QRegularExpression re = CompileRule(rest);
    // Here a failed pattern or match leaves the value unchanged.
    if (!re.isValid())
        return value;
    const auto found = allMatches(re, value);
    if (!found)
        return value;
    const QList<QRegularExpressionMatch>& matches = *found;
    const qsizetype total = matches.size();
    QList<bool> chosen(total, true);
    if (n < total) {
        // Walk the matches, taking each with chance 1/(b+1); once the skipped
        // ones leave no room to skip more, every remaining match is taken, so
        // exactly n are replaced.
        const qint64 b = total / n;
        qint64 skipped = 0;
        qint64 taken = 0;
        for (qsizetype k = 0; k < total; ++k) {
            if (taken >= n) {
                chosen[k] = false;
            } else if (skipped >= total - n || randomBetween64(0, b) == 1) {
                ++taken;
            } else {
                chosen[k] = false;
                ++skipped;
            }
        }
    }
    return replaceMatches(value, matches, chosen, replacement);
}

// Only items with a non-empty title whose reference occurs in the text are used. For
// "a#-^-#b#-0-#c" the part after the mark is "b#-0-#c"; page index 1 gives "c" and index 2 gives
// "". A value without separators is used whole.
QString ExpandDataReferences(const TRDataFile& record, const QString& text, int pageIndex)
{
    if (!ContainsNoCase(text, u"<["))
        return text;
    TemplateValues values;
    for (const TRParaItem& item : record.userparas) {
        const QString title = TrimControl(item.title);
        if (title.isEmpty())
            continue;
        const QString marker = QStringLiteral("<[") + title + QStringLiteral("]>");
        if (!ContainsNoCase(text, marker))
            continue;
        QString v = item.value;
        const qsizetype mark = v.lastIndexOf(QStringView(kPaginationMark));
        if (mark >= 0)
            v = v.mid(mark + QStringView(kPaginationMark).size());
        if (v.contains(QStringView(kContentSeparator))) {
            const QStringList pieces = v.split(QStringView(kContentSeparator).toString());
            v = (pageIndex >= 0 && pageIndex < pieces.size()) ? pieces[pageIndex] : QString();
        }
        values.append({marker, v});
    }
    return SubstituteOnce(text, values);
}

// Any other kind gives an empty list; the extra-information fields are named blocks of
// `listparas`.
TemplateValues ListReferenceValues(const TRDataFile& record, const QString& kind)
{
    auto reference
        = [](const QString& name) -> QString { return QStringLiteral("<[") + name + QStringLiteral("]>"); };
    TemplateValues values;
    if (kind == u"zl") {
        const std::pair<const char16_t*, QString> fields[] = {
            {u"列表网址", record.listlink},
            {u"文章网址", record.link},
            {u"标题", record.listtitle},
            {u"缩略图", record.litpic},
            {u"附加信息1", ReadNamedBlock(QStringLiteral("附加信息1"), record.listparas)},
            {u"附加信息2", ReadNamedBlock(QStringLiteral("附加信息2"), record.listparas)},
            {u"附加信息3", ReadNamedBlock(QStringLiteral("附加信息3"), record.listparas)},
        };
        for (const auto& [name, value] : fields)
            values.append({reference(QString::fromUtf16(name)), value});
    } else if (kind == u"para") {
        for (const TRParaItem& item : record.userparas) {
            const QString title = TrimControl(item.title);
            if (!title.isEmpty())
                values.append({reference(title), item.value});
        }
    }
    return values;
}

void ExpandListReferences(const TRDataFile& record, QString& text, const QString& kind)
{
    if (!ContainsNoCase(text, u"<["))
        return;
    text = SubstituteOnce(text, ListReferenceValues(record, kind));
}

// next[k] holds the next position of marker k at or after `done`, or -1. Each round takes the
// leftmost marker, with ties going to the lower k because the comparison is strict. It copies the
// text up to that marker and then the marker's value. It then searches again only for markers now
// before `done`. Empty markers stay at -1, so they never match.
QString SubstituteOnce(const QString& text, const TemplateValues& values)
{
    QList<qsizetype> next(values.size(), -1);
    for (qsizetype k = 0; k < values.size(); ++k) {
        if (!values[k].first.isEmpty())
            next[k] = IndexOfNoCase(text, values[k].first);
    }
    QString out;
    qsizetype done = 0;
    bool replaced = false;
    while (true) {
        qsizetype best = -1;
        for (qsizetype k = 0; k < values.size(); ++k) {
            if (next[k] >= 0 && (best < 0 || next[k] < next[best]))
                best = k;
        }
        if (best < 0)
            break;
        out += QStringView(text).mid(done, next[best] - done);
        out += values[best].second;
        done = next[best] + values[best].first.size();
        replaced = true;
        for (qsizetype k = 0; k < values.size(); ++k) {
            if (next[k] >= 0 && next[k] < done)
                next[k] = IndexOfNoCase(text, values[k].first, done);
        }
    }
    if (!replaced)
        return text;
    out += QStringView(text).mid(done);
    return out;
}

QString ExpandReferencesLast(const QString& text, const TemplateValues& values,
    const std::function<QString(const QString&)>& expand,
    const std::function<QString(const QString&)>& literal)
{
    // Noncharacters: never part of a rule, so the placeholders cannot meet
    // the template's own text.
    constexpr char16_t kOpen = 0xFDD0;
    constexpr char16_t kClose = 0xFDD1;
    QString held = text;
    // Both placeholder characters are removed from the input, so only the placeholders made below
    // contain them.
    held.remove(QChar(kOpen));
    held.remove(QChar(kClose));
    TemplateValues holds;
    TemplateValues puts;
    for (const auto& [marker, value] : values) {
        if (marker.isEmpty() || IndexOfNoCase(held, marker) < 0)
            continue;
        // Only markers present in the text get a placeholder: the open character, an index, then
        // the close character. `expand` must leave such text intact for the values to go back in.
        const QString placeholder = QChar(kOpen) + QString::number(holds.size()) + QChar(kClose);
        holds.append({marker, placeholder});
        puts.append({placeholder, literal ? literal(value) : value});
    }
    return SubstituteOnce(expand(SubstituteOnce(held, holds)), puts);
}

QString RemoveSeparators(const QString& text)
{
    return ReplaceText(ReplaceText(text, kContentSeparator, u"", false), kPaginationMark, u"", false);
}

} // namespace qx
