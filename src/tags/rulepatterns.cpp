/*
 * Turns tag-language rule text into regular expressions and applies them. Rule text is escaped and
 * its line-break runs become \s+. Markers such as <%var%>, <%content%>, <%title%> and
 * <%itemdataN%> are swapped for lazy groups. The match helpers compile through CompileRule and
 * give an empty result when RanToEnd shows the search was cut short. Named blocks
 * <@name@>…<@/name@> are read with the same helpers. CheckMarkerUse reports a misplaced marker as
 * a 1-based position and length, and MakeMarker builds marker text.
 */
#include "tags/rulepatterns.h"

#include "tags/regexutil.h"
#include "text/pump.h"

#include <algorithm>
#include <array>

namespace qx {

namespace {

// Named groups of a marker rule in the order their pairs are reported.
constexpr std::array<const char16_t*, 13> kNamedGroups
    = {u"fileid", u"title", u"litpic", u"content", u"itemdata1", u"itemdata2", u"itemdata3", u"itemdata4",
        u"itemdata5", u"itemdata6", u"itemdata7", u"itemdata8", u"itemdata9"};

// markerOf(u"title") gives "<%title%>".
QString markerOf(QStringView name)
{
    return QStringLiteral("<%") + name + QStringLiteral("%>");
}

// namedCapture(u"title") gives "(?<title>[\s\S]*?)", a lazy group that also spans line breaks.
QString namedCapture(QStringView name)
{
    return QStringLiteral("(?<") + name + QStringLiteral(">[\\s\\S]*?)");
}

// Position (0-based) and length of the first match, or {-1, 0}.
std::pair<qsizetype, qsizetype> firstMatchSpan(
    const QString& pattern, const QString& text, bool ignoreCase = true)
{
    // An invalid pattern and a missing match both give {-1, 0}.
    const QRegularExpression re = CompileRule(pattern, ignoreCase);
    if (!re.isValid())
        return {-1, 0};
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {-1, 0};
    return {m.capturedStart(0), m.capturedLength(0)};
}

} // namespace

// Replaces non-overlapping hits from left to right, resuming the search after each replaced
// needle, so replacement text is never searched. "aaa" with needle "aa" and replacement "a" gives
// "aa". An empty needle or no hit returns the text unchanged.
QString ReplaceText(const QString& text, QStringView needle, QStringView replacement, bool noCase)
{
    if (needle.isEmpty())
        return text;
    auto find = [&](qsizetype from) {
        return noCase ? IndexOfNoCase(text, needle, from) : text.indexOf(needle, from);
    };
    qsizetype at = find(0);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size() + std::max<qsizetype>(0, replacement.size() - needle.size()) * 4);
    qsizetype done = 0;
    while (at >= 0) {
        out += QStringView(text).mid(done, at - done);
        out += replacement;
        done = at + needle.size();
        at = find(done);
    }
    out += QStringView(text).mid(done);
    return out;
}

QString EscapeRuleText(const QString& text, bool wildcard)
{
    // Escaping each special character in turn, backslash first, is the same as
    // prefixing every special character in a single pass: the later steps only
    // ever insert backslashes, which none of them touches again.
    static const QString specials = QStringLiteral("\\[]^$.|?*+(){}");
    QString out;
    out.reserve(text.size() + text.size() / 8 + 8);
    // Every special character gets a backslash, so "a.b" becomes "a\.b". '<', '%', '>' and '@' are
    // not special, so markers pass through for the later substitutions.
    for (QChar c : text) {
        if (specials.contains(c))
            out += u'\\';
        out += c;
    }
    // "*" becomes "(.*)" and "?" becomes "(.)", but a doubled one stands for the literal
    // character. "a**b" goes to "a\*\*b", then "a(.*)(.*)b", then "a\*b".
    if (wildcard) {
        out = ReplaceText(out, u"\\*", u"(.*)", false);
        out = ReplaceText(out, u"\\?", u"(.)", false);
        out = ReplaceText(out, u"(.*)(.*)", u"\\*", false);
        out = ReplaceText(out, u"(.)(.)", u"\\?", false);
    }
    return out;
}

QString PrepareRulePattern(const QString& rule)
{
    const QString escaped = EscapeRuleText(rule, false);
    auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\f' || u == u'\n' || u == u'\r' || u == u'\v';
    };
    QString out;
    out.reserve(escaped.size());
    // Each run of form feeds, line feeds, carriage returns and vertical tabs becomes one "\s+".
    // "a\r\n\r\nb" gives "a\s+b"; spaces and tabs stay literal.
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (!isBreak(escaped.at(i))) {
            out += escaped.at(i);
            continue;
        }
        while (i + 1 < escaped.size() && isBreak(escaped.at(i + 1)))
            ++i;
        out += QStringLiteral("\\s+");
    }
    return out;
}

QString ExpandVarMarker(const QString& pattern)
{
    return ReplaceText(pattern, u"<%var%>", kLazyAny, true);
}

QString MakeContentPattern(const QString& rule)
{
    // Escaping runs before the markers are replaced, so the regex syntax they bring in is not
    // escaped.
    return ReplaceText(ExpandVarMarker(PrepareRulePattern(rule)), u"<%content%>", kLazyCapture, true);
}

QString AnchorLazyEnds(const QString& pattern)
{
    const QStringView lazy(kLazyAny);
    const QStringView capture(kLazyCapture);
    QString out = pattern;
    // A lazy piece at the very end would match nothing; the appended $ makes it run to the end of
    // the text. A leading one is tied to the start with ^.
    if (out.endsWith(lazy) || out.endsWith(capture))
        out += u'$';
    if (out.startsWith(lazy) || out.startsWith(capture))
        out.prepend(u'^');
    return out;
}

QString MakeNamedPattern(const QString& rule)
{
    // <%itemdata%> becomes the same group as <%itemdata1%>; markers are found ignoring case.
    QString p = ExpandVarMarker(PrepareRulePattern(rule));
    for (const char16_t* name : {u"fileid", u"title", u"litpic", u"content"})
        p = ReplaceText(p, markerOf(name), namedCapture(name), true);
    p = ReplaceText(p, u"<%itemdata%>", namedCapture(u"itemdata1"), true);
    for (int k = 1; k <= 9; ++k) {
        const QString name = QStringLiteral("itemdata") + QString::number(k);
        p = ReplaceText(p, markerOf(name), namedCapture(name), true);
    }
    return AnchorLazyEnds(p);
}

QString MatchFirstGroup(const QString& pattern, const QString& text, bool anchor)
{
    // An empty pattern or text gives "", as does a pattern with no capture group, since group 1 is
    // the result.
    if (pattern.isEmpty() || text.isEmpty())
        return {};
    const QRegularExpression re = CompileRule(anchor ? AnchorLazyEnds(pattern) : pattern);
    if (!re.isValid() || re.captureCount() < 1)
        return {};
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString MatchAllFirstGroups(
    const QString& pattern, const QString& text, const QString& separator, bool anchor)
{
    if (pattern.isEmpty() || IsBlank(text))
        return {};
    // Group 1 of every match is joined with the separator: "a" and "b" with ", " give "a, b". A
    // search cut short by the match limit gives "".
    const QRegularExpression re = CompileRule(anchor ? AnchorLazyEnds(pattern) : pattern);
    if (!re.isValid() || re.captureCount() < 1)
        return {};
    QString out;
    bool first = true;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!first)
            out += separator;
        out += m.capturedView(1);
        first = false;
    }
    return RanToEnd(it) ? out : QString();
}

Tregarray MatchAllGroups(const QString& pattern, const QString& text, bool allMatches)
{
    // Each row is the whole match followed by every group, with groups that did not take part left
    // empty. With allMatches false, the first row returns without the RanToEnd check.
    Tregarray rows;
    if (pattern.isEmpty() || IsBlank(text))
        return rows;
    const QRegularExpression re = CompileRule(pattern);
    if (!re.isValid())
        return rows;
    const int groups = re.captureCount();
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QStringList row;
        row.reserve(groups + 1);
        for (int g = 0; g <= groups; ++g)
            row.append(m.captured(g));
        rows.append(std::move(row));
        PumpMessages();
        if (!allMatches)
            return rows;
    }
    return RanToEnd(it) ? rows : Tregarray();
}

Tregpara MatchNamedMarkers(const QString& rule, const QString& text, bool allMatches)
{
    Tregpara rows;
    if (rule.isEmpty() || IsBlank(text))
        return rows;
    const QRegularExpression re = CompileRule(MakeNamedPattern(rule));
    if (!re.isValid())
        return rows;
    const int groups = re.captureCount();
    if (groups < 1)
        return rows;

    // The names whose marker the rule uses, with their group numbers, in report order.
    struct Slot {
        QString name;
        int group;
    };
    QList<Slot> wanted;
    // A name's index in namedCaptureGroups() is its group number, because entry 0 stands for the
    // whole match. group > 0 drops names that are absent (-1).
    const QStringList groupNames = re.namedCaptureGroups();
    for (const char16_t* name : kNamedGroups) {
        const QString n = QString::fromUtf16(name);
        bool used = ContainsNoCase(rule, markerOf(n));
        if (!used && n == u"itemdata1")
            used = ContainsNoCase(rule, u"<%itemdata%>");
        const int group = int(groupNames.indexOf(n));
        if (used && group > 0)
            wanted.append({n, group});
    }

    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Rows are sized to the group count and filled from the front in kNamedGroups order,
        // skipping groups that did not take part; the rest stay default. A rule
        // "<%content%>x<%title%>" gives [title, content].
        QList<Tsubpara> row(groups);
        qsizetype filled = 0;
        for (const Slot& slot : wanted) {
            if (m.capturedStart(slot.group) < 0 || filled >= row.size())
                continue;
            row[filled++] = Tsubpara{slot.name, m.captured(slot.group)};
        }
        rows.append(std::move(row));
        PumpMessages();
        if (!allMatches)
            return rows;
    }
    return RanToEnd(it) ? rows : Tregpara();
}

bool IsPatternMatch(const QString& pattern, const QString& text, bool ignoreCase)
{
    if (IsBlank(pattern) || IsBlank(text))
        return false;
    const QRegularExpression re = CompileRule(pattern, ignoreCase);
    return re.isValid() && re.match(text).hasMatch();
}

QString ReplacePattern(const QString& text, const QString& pattern, const QString& replacement,
    bool keepDollars, bool ignoreCase, bool allMatches)
{
    // A blank pattern or text gives "", not the text.
    if (IsBlank(pattern) || IsBlank(text))
        return {};
    // Backslashes are doubled before the $ escaping, so the backslash added before each $ is not
    // doubled again. Take "a\b$1": with keepDollars false the output is "a\b$1" literally; with it
    // true, "a\b" is followed by group 1.
    QString rep = ReplaceText(replacement, u"\\", u"\\\\", false);
    if (!keepDollars)
        rep = ReplaceText(rep, u"$", u"\\$", false);
    const QRegularExpression re = CompileRule(pattern, ignoreCase);
    if (!re.isValid())
        return {};
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(done, m.capturedStart(0) - done);
        AppendReplacement(out, rep, m);
        done = m.capturedEnd(0);
        // Without allMatches only the first match is replaced and the rest is copied. No match
        // returns the text unchanged.
        if (!allMatches)
            break;
    }
    if (allMatches && !RanToEnd(it))
        return {};
    out += QStringView(text).mid(done);
    return out;
}

void ConvertItemdataReplace(QString& find, QString& replacement)
{
    // When find uses no itemdata marker, every itemdata marker is removed from the replacement.
    if (!ContainsNoCase(find, u"<%itemdata")) {
        if (ContainsNoCase(replacement, u"<%itemdata"))
            replacement = ReplacePattern(
                replacement, QStringLiteral("<%itemdata[\\s\\S]*?%>"), QString(), false, true, true);
        return;
    }
    find = ReplaceText(find, u"<%itemdata%>", u"<%itemdata1%>", true);
    // Each $ already present becomes #$#, so the $k inserted below are the only $ directly
    // followed by a digit.
    replacement = ReplaceText(replacement, u"$", u"#$#", false);
    replacement = ReplaceText(replacement, u"<%itemdata%>", u"<%itemdata1%>", true);

    struct Found {
        qsizetype pos;
        QString marker;
    };
    QList<Found> found;
    for (int k = 1; k <= 9; ++k) {
        const QString marker = QStringLiteral("<%itemdata") + QString::number(k) + QStringLiteral("%>");
        const qsizetype pos = IndexOfNoCase(find, marker);
        if (pos >= 0)
            found.append({pos, marker});
    }
    // Markers are numbered by their position in find: with find "<%itemdata3%>x<%itemdata1%>",
    // replacement "<%itemdata1%>-<%itemdata3%>" becomes "$2-$1". Only the first occurrence of each
    // marker in find is counted.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.pos < b.pos; });
    for (qsizetype k = 0; k < found.size(); ++k)
        replacement = ReplaceText(replacement, found[k].marker, QString(u'$' + QString::number(k + 1)), true);

    for (int k = 1; k <= 9; ++k) {
        const QString marker = QStringLiteral("<%itemdata") + QString::number(k) + QStringLiteral("%>");
        find = ReplaceText(find, marker, kLazyCapture, true);
    }
}

QString ReadBlockName(const QString& text)
{
    return MatchFirstGroup(QStringLiteral("<@([\\s\\S]*?)@>"), text, true);
}

QString ReadNamedBlock(const QString& name, const QString& text)
{
    // The name is escaped so its special characters match literally. The opener and closer must
    // carry the same name, found ignoring case.
    const QString n = PrepareRulePattern(name);
    const QString pattern
        = QStringLiteral("<@") + n + QStringLiteral("@>([\\s\\S]*?)<@/") + n + QStringLiteral("@>");
    return MatchFirstGroup(pattern, text, true);
}

void SplitNamedBlocks(const QString& text, QStringList& names, QStringList& contents)
{
    names.clear();
    contents.clear();
    if (!text.contains(u"<@"))
        return;
    // Blocks are usually stored one per line; the separator makes the split
    // independent of the line breaks between them.
    const QString separated = ReplacePattern(text, QStringLiteral("<@/([\\s\\S]*?)@>[\\n\\r]*?<@"),
        QStringLiteral("<@/$1@><%~%><@"), true, true, true);
    // "<@a@>x<@/a@>\r\n<@b@>y<@/b@>" becomes "<@a@>x<@/a@><%~%><@b@>y<@/b@>" and splits into two
    // pieces.
    const QStringList pieces = separated.split(QStringLiteral("<%~%>"), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString raw = ReadBlockName(piece);
        // The trimmed name is stored, but the raw name is used to find the content. Pieces without
        // a name are skipped.
        const QString name = TrimControl(raw);
        if (name.isEmpty())
            continue;
        names.append(name);
        contents.append(ReadNamedBlock(raw, piece));
    }
}

TPosMsg CheckMarkerUse(const QString& text, int kind)
{
    TPosMsg result;
    // Stores a 1-based X and length Y, and returns whether the position was a real hit.
    auto fault = [&](qsizetype pos, qsizetype len) {
        result.X = int(pos + 1);
        result.Y = int(len);
        return pos >= 0;
    };
    auto byPattern = [&](const QString& pattern, const QString& subject) {
        const auto [pos, len] = firstMatchSpan(pattern, subject);
        return pos >= 0 && fault(pos, len);
    };

    // For kinds 0, 1 and 3, the first span caught by either nesting pattern is reported before any
    // other check.
    if (kind == 0 || kind == 1 || kind == 3) {
        if (byPattern(QStringLiteral("(<%[^(?:%>)]*?<%)"), text))
            return result;
        if (byPattern(QStringLiteral("(%>[^(?:<%)]*?%>)"), text))
            return result;
    }
    if (kind == 0) {
        // Kind 0 reports two touching markers, "%><%", with length 4.
        const qsizetype pos = text.indexOf(u"%><%");
        if (pos >= 0)
            fault(pos, 4);
        return result;
    }
    if (kind == 1) {
        // Digits after itemdata become 1. The length stays the same, so positions found in the
        // copy line up with text. An empty copy falls back to text.
        const QString copy = ReplacePattern(
            text, QStringLiteral("<%itemdata\\d%>"), QStringLiteral("<%itemdata1%>"), false, true, true);
        const QString subject = copy.isEmpty() ? text : copy;
        const std::pair<const char16_t*, int> pairs[] = {
            {u"<%var%><%var%>", 14},
            {u"<%itemdata1%><%itemdata1%>", 26},
            {u"<%var%><%itemdata1%>", 20},
            {u"<%itemdata1%><%var%>", 20},
        };
        for (const auto& [needle, len] : pairs) {
            const qsizetype pos = IndexOfNoCase(subject, QStringView(needle));
            if (pos >= 0) {
                fault(pos, len);
                return result;
            }
        }
        const QString trimmed = TrimControl(text);
        // An <%eq…%> marker must be the whole trimmed text. With no closing "%>", the fault runs
        // from "<%eq" to the end; otherwise any other text around it marks the marker.
        const qsizetype eq = IndexOfNoCase(text, u"<%eq");
        if (eq >= 0) {
            const auto [pos, len] = firstMatchSpan(QStringLiteral("<%eq[\\s\\S]*?%>"), text);
            if (pos < 0) {
                fault(eq, text.size() - eq);
                return result;
            }
            if (trimmed != QStringView(text).mid(pos, len)) {
                fault(pos, len);
                return result;
            }
        }
        const qsizetype null = IndexOfNoCase(text, u"<%null%>");
        // <%null%> must also stand alone; it is reported with length 0.
        if (null >= 0 && trimmed.compare(u"<%null%>", Qt::CaseInsensitive) != 0)
            fault(null, 0);
        return result;
    }
    if (kind == 2) {
        if (byPattern(QStringLiteral("(<\\[[^(?:\\]>)]*?<\\[)"), text))
            return result;
        byPattern(QStringLiteral("(\\]>[^(?:<\\[)]*?\\]>)"), text);
        return result;
    }
    if (kind == 3) {
        // Kind 3 allows one sub-loop marker. A second one marks the first whole marker, or its
        // 4-character opener, and sets Msg, the only place Msg is set.
        const qsizetype first = IndexOfNoCase(text, u"<%l=");
        if (first >= 0 && IndexOfNoCase(text, u"<%l=", first + 1) >= 0) {
            const auto [pos, len] = firstMatchSpan(QStringLiteral("<%l=[\\s\\S]*?%>"), text);
            if (pos >= 0)
                fault(pos, len);
            else
                fault(first, 4);
            result.Msg = QStringLiteral("，不能重复使用子循环");
        }
    }
    return result;
}

QString MakeMarker(const QString& parameter, const QString& kind)
{
    // The parameter is trimmed. An empty one, or a kind other than those below, compared
    // case-sensitively, gives "". ("step", " noloop,1,9,1,1 ") gives "<%s=noloop,1,9,1,1%>".
    const QString p = TrimControl(parameter);
    if (p.isEmpty())
        return {};
    if (kind == u"data")
        return QStringLiteral("<[") + p + QStringLiteral("]>");
    if (kind == u"time")
        return QStringLiteral("<[time=") + p + QStringLiteral("]>");
    if (kind == u"noeq")
        return QStringLiteral("<%eq!=") + p + QStringLiteral("%>");
    if (kind == u"random")
        return QStringLiteral("<%r=") + p + QStringLiteral("%>");
    if (kind == u"randompos")
        return QStringLiteral("<%p=") + p + QStringLiteral("%>");
    if (kind == u"step")
        return QStringLiteral("<%s=") + p + QStringLiteral("%>");
    if (kind == u"steploop")
        return QStringLiteral("<%l=") + p + QStringLiteral("%>");
    return {};
}

} // namespace qx
