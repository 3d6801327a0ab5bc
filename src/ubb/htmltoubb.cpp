#include "ubb/htmltoubb.h"

#include "text/htmlsanitizer.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace qx::ubb {
namespace {

using Re = QRegularExpression;

// Every pattern here ignores letter case; "\s", "\d" and "\w" stay ASCII
// because Unicode properties are not switched on. The in-pattern match limit
// ends runaway backtracking on hostile markup (thousands of unclosed
// "<style" or "<td" openings) while staying well above what one match over a
// few megabytes of real markup needs.
Re rx(const char* pattern)
{
    Re re(QString(QStringLiteral("(*LIMIT_MATCH=20000000)") + QString::fromLatin1(pattern)),
        Re::CaseInsensitiveOption);
    re.optimize();
    return re;
}

const QString kCrLf = QStringLiteral("\r\n");

// Trimming and "blank" tests treat every control character and the space as
// white, as the rest of the program does for posted values.
bool isTrimChar(QChar c)
{
    return c.unicode() <= 0x20;
}

bool isBlankText(QStringView v)
{
    return std::all_of(v.begin(), v.end(), isTrimChar);
}

QString trimmedText(QStringView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isTrimChar(v[b]))
        ++b;
    while (e > b && isTrimChar(v[e - 1]))
        --e;
    return v.mid(b, e - b).toString();
}

// Separates a tag name from its attributes.
bool isTagBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\f';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Element names are ASCII; folding only A-Z keeps look-alike letters such as
// the Kelvin sign from matching "k".
bool startsWithAscii(QStringView hay, qsizetype at, QStringView lowerNeedle)
{
    if (at < 0 || at + lowerNeedle.size() > hay.size())
        return false;
    for (qsizetype i = 0; i < lowerNeedle.size(); ++i) {
        if (asciiLower(hay[at + i].unicode()) != lowerNeedle[i].unicode())
            return false;
    }
    return true;
}

// First position in [from, to) where the lower-case ASCII needle starts, or -1.
qsizetype findAscii(QStringView hay, QStringView lowerNeedle, qsizetype from, qsizetype to)
{
    const char16_t first = lowerNeedle[0].unicode();
    const qsizetype last = to - lowerNeedle.size();
    for (qsizetype i = std::max<qsizetype>(from, 0); i <= last; ++i) {
        if (asciiLower(hay[i].unicode()) == first && startsWithAscii(hay, i, lowerNeedle))
            return i;
    }
    return -1;
}

std::vector<qsizetype> findAllAscii(QStringView hay, QStringView lowerNeedle)
{
    std::vector<qsizetype> hits;
    qsizetype at = findAscii(hay, lowerNeedle, 0, hay.size());
    while (at >= 0) {
        hits.push_back(at);
        at = findAscii(hay, lowerNeedle, at + 1, hay.size());
    }
    return hits;
}

bool equalsAscii(QStringView text, QStringView lowerName)
{
    return text.size() == lowerName.size() && startsWithAscii(text, 0, lowerName);
}

// "$n" in a replacement stands for group n; a group that took no part is empty.
QString expand(QStringView tmpl, const QRegularExpressionMatch& m)
{
    QString out;
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const char16_t c = tmpl[i].unicode();
        if (c == u'$' && i + 1 < tmpl.size() && tmpl[i + 1] >= u'0' && tmpl[i + 1] <= u'9') {
            out += m.capturedView(tmpl[i + 1].unicode() - u'0');
            ++i;
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Replaces every match, left to right. A pattern that failed to compile, or
// a search that ran into the match limit, leaves the rest of the text as is.
template <typename Produce> QString replaceEach(const QString& s, const Re& re, Produce&& produce)
{
    if (!re.isValid())
        return s;
    QRegularExpressionMatchIterator it = re.globalMatch(s);
    if (!it.hasNext())
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        out += produce(m);
        last = m.capturedEnd();
    }
    out += QStringView(s).mid(last);
    return out;
}

QString replaceAll(const QString& s, const Re& re, const QString& tmpl)
{
    return replaceEach(s, re, [&tmpl](const QRegularExpressionMatch& m) { return expand(tmpl, m); });
}

// "Replace that tag, every occurrence of the same text": each distinct tag
// text is replaced wherever it occurs, in the order the texts were first
// matched. Tags of this kind contain exactly one ">", at their end, so two
// occurrences can only overlap when one is a tail of the other inside a
// single match; there the text matched first wins, as it would when each text
// is replaced all over the document in turn. Doing it in one pass keeps the
// work linear however many different tags a page has.
template <typename Compute>
QString replaceTagOccurrences(const QString& s, const Re& re, QStringView lowerLead, Compute&& compute)
{
    if (!re.isValid())
        return s;
    struct Hit {
        qsizetype start;
        qsizetype end;
        int index;
    };
    QHash<QString, int> indexOf;
    QStringList replacements;
    std::vector<Hit> hits;
    QRegularExpressionMatchIterator it = re.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(0);
        auto found = indexOf.constFind(text);
        int index = 0;
        if (found == indexOf.constEnd()) {
            index = int(replacements.size());
            indexOf.insert(text, index);
            replacements.append(compute(m));
        } else {
            index = *found;
        }
        hits.push_back({m.capturedStart(), m.capturedEnd(), index});
    }
    if (hits.empty())
        return s;

    // Only hostile markup nests openings inside a tag; looking at a few of
    // them keeps such input from costing quadratic time.
    constexpr int kInnerCandidates = 8;
    QString out;
    out.reserve(s.size());
    qsizetype last = 0;
    for (const Hit& hit : hits) {
        qsizetype winnerStart = hit.start;
        int winner = hit.index;
        qsizetype at = hit.start;
        for (int n = 0; n < kInnerCandidates; ++n) {
            at = findAscii(s, lowerLead, at + 1, hit.end);
            if (at < 0)
                break;
            const auto found = indexOf.constFind(s.mid(at, hit.end - at));
            if (found != indexOf.constEnd() && *found < winner) {
                winner = *found;
                winnerStart = at;
            }
        }
        out += QStringView(s).mid(last, winnerStart - last);
        out += replacements.at(winner);
        last = hit.end;
    }
    out += QStringView(s).mid(last);
    return out;
}

bool isPositiveNumber(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    return ok && v > 0;
}

// --- Table, cell and image tags -------------------------------------------

QString tableTag(const QString& attrs)
{
    static const Re widthAttr = rx(R"(width=(["']?)(\d{1,4}%?)(\1))");
    static const Re widthStyle = rx(R"(width\s?:\s?(\d{1,4})([px|%]))");
    static const Re background
        = rx(R"((?:background|background-color|bgcolor)[:=]\s*(["']?))"
             R"(((rgb\(\d{1,3}%?,\s*\d{1,3}%?,\s*\d{1,3}%?\))|(#[0-9a-fA-F]{3,6})|([a-zA-Z]{1,20}))(\1))");
    QString width = widthAttr.match(attrs).captured(2);
    if (width.isEmpty())
        width = widthStyle.match(attrs).captured(1);
    const QString back = background.match(attrs).captured(2);
    if (!back.isEmpty()) {
        if (width.isEmpty())
            width = QStringLiteral("98%");
        return QStringLiteral("[table=") + width + QLatin1Char(',') + back + QLatin1Char(']');
    }
    if (!width.isEmpty())
        return QStringLiteral("[table=") + width + QLatin1Char(']');
    return QStringLiteral("[table]");
}

QString cellTag(const QString& attrs)
{
    static const Re colspanAttr = rx(R"(colspan=(["']?)(\d{1,2})(\1))");
    static const Re rowspanAttr = rx(R"(rowspan=(["']?)(\d{1,2})(\1))");
    static const Re widthAttr = rx(R"(width=(["']?)(\d{1,4}%?)(\1))");
    QString colspan = colspanAttr.match(attrs).captured(2);
    if (colspan.isEmpty())
        colspan = QStringLiteral("1");
    QString rowspan = rowspanAttr.match(attrs).captured(2);
    if (rowspan.isEmpty())
        rowspan = QStringLiteral("1");
    const QString width = widthAttr.match(attrs).captured(2);
    const QString spans = colspan + QLatin1Char(',') + rowspan;
    if (!width.isEmpty() && width != QLatin1String("0") && width != QLatin1String("100%"))
        return QStringLiteral("[td=") + spans + QLatin1Char(',') + width + QLatin1Char(']');
    if (colspan != QLatin1String("1") || rowspan != QLatin1String("1"))
        return QStringLiteral("[td=") + spans + QLatin1Char(']');
    return QStringLiteral("[td]");
}

QString imageTag(const QString& tag)
{
    static const Re source = rx(R"(src=(["']?)([\s\S]+?)(\1)(\s|/>|>))");
    static const Re widthStyle = rx(R"(width\s?:\s?(\d{1,4})px)");
    static const Re heightStyle = rx(R"(height\s?:\s?(\d{1,4})px)");
    static const Re widthAttr = rx(R"(width=(["']?)(\d+)(\1))");
    static const Re heightAttr = rx(R"(height=(["']?)(\d+)(\1))");
    const QString src = source.match(tag).captured(2);
    if (src.isEmpty() || !IsAllowedUrl(src))
        return {};
    QString width = widthStyle.match(tag).captured(1);
    QString height = heightStyle.match(tag).captured(1);
    if (width.isEmpty() || height.isEmpty()) {
        width = widthAttr.match(tag).captured(2);
        height = heightAttr.match(tag).captured(2);
    }
    if (isPositiveNumber(width) && isPositiveNumber(height))
        return QStringLiteral("[img=") + width + QLatin1Char(',') + height + QLatin1Char(']') + src
            + QStringLiteral("[/img]");
    return QStringLiteral("[img]") + src + QStringLiteral("[/img]");
}

// --- Headings ----------------------------------------------------------------

// "<h([0-9]+)[^>]*>([\s\S]*)<\/h\1>" replaced by "[size=$1]$2[/size]" + CR LF.
// Worked out directly rather than by the pattern: its greedy body with a back
// reference makes the matcher rescan the whole rest of the text for every
// unclosed heading, which the match limit does not count. The result is the
// pattern's own: the opening tag ends at the first ">" after the digits; the
// longest prefix of the digits that has a closing tag after that ">" is taken
// (the digits give back one at a time), and the body runs to the last such
// closing tag.
// The heading number is bounded: `[0-9]+` is read as `[0-9]{1,4}`, so extra
// digits of an opening tag fall to its attributes and a closing tag with more
// digits closes nothing. Real headings have one digit; a run of millions
// would otherwise cost a trie node per digit.
constexpr qsizetype kMaxHeadingDigits = 4;

QString convertHeadings(const QString& s)
{
    const QStringView v(s);
    // A trie of the digits of every closing "</hN>", each node holding the
    // position of the last closing tag with exactly those digits.
    struct Node {
        std::array<int, 10> next;
        qsizetype lastClose = -1;
        Node() { next.fill(-1); }
    };
    std::vector<Node> trie(1);
    for (qsizetype at = findAscii(v, u"</h", 0, v.size()); at >= 0;
         at = findAscii(v, u"</h", at + 1, v.size())) {
        qsizetype q = at + 3;
        while (q < v.size() && v[q] >= u'0' && v[q] <= u'9')
            ++q;
        if (q == at + 3 || q - (at + 3) > kMaxHeadingDigits || q >= v.size() || v[q] != u'>')
            continue;
        int node = 0;
        for (qsizetype k = at + 3; k < q; ++k) {
            const int d = v[k].unicode() - u'0';
            if (trie[node].next[d] < 0) {
                trie[node].next[d] = int(trie.size());
                trie.emplace_back();
            }
            node = trie[node].next[d];
        }
        trie[node].lastClose = at;
    }
    if (trie.size() == 1)
        return s;

    QString out;
    qsizetype last = 0;
    qsizetype pos = 0;
    qsizetype knownGt = -1; // first ">" after the previous candidate's digits
    while (true) {
        const qsizetype p = findAscii(v, u"<h", pos, v.size());
        if (p < 0)
            break;
        qsizetype digitsEnd = p + 2;
        while (digitsEnd < v.size() && v[digitsEnd] >= u'0' && v[digitsEnd] <= u'9')
            ++digitsEnd;
        if (digitsEnd == p + 2) {
            pos = p + 1;
            continue;
        }
        qsizetype gt = knownGt;
        if (gt < digitsEnd)
            gt = s.indexOf(QLatin1Char('>'), digitsEnd);
        if (gt < 0)
            break;
        knownGt = gt;
        qsizetype close = -1;
        qsizetype digits = 0;
        int node = 0;
        const qsizetype digitsShown = std::min(digitsEnd, p + 2 + kMaxHeadingDigits);
        for (qsizetype k = p + 2; k < digitsShown; ++k) {
            node = trie[node].next[v[k].unicode() - u'0'];
            if (node < 0)
                break;
            if (trie[node].lastClose > gt) {
                close = trie[node].lastClose;
                digits = k + 1 - (p + 2);
            }
        }
        if (close < 0) {
            pos = p + 1;
            continue;
        }
        const QStringView number = v.mid(p + 2, digits);
        out += v.mid(last, p - last);
        out += QStringLiteral("[size=") + number + QLatin1Char(']');
        out += v.mid(gt + 1, close - gt - 1);
        out += QStringLiteral("[/size]") + kCrLf;
        last = pos = close + 3 + digits + 1;
    }
    if (last == 0)
        return s;
    out += v.mid(last);
    return out;
}

// --- Attribute readers and style rules ---------------------------------------

QString readAttribute(const QString& attrs, const Re& reader)
{
    return reader.match(attrs).captured(3);
}

const Re& hrefReader()
{
    static const Re re = rx(R"(href(\s+?)?\=(\s+?)?[\"']?([\s\S]+?)([\"']|$|>))");
    return re;
}

const Re& alignReader()
{
    static const Re re = rx(R"(align(\s+?)?\=(\s+?)?[\"']?([\s\S]+?)([\"']|$|>))");
    return re;
}

const Re& styleReader()
{
    static const Re re = rx(R"(style(\s+?)?\=(\s+?)?[\"']?([\s\S]+?)([\"']|$|>))");
    return re;
}

// The font element's own attributes: the value runs to the matching quote
// when it starts with one, else to the next blank.
QString readFontAttribute(QStringView attrs, QStringView lowerKey)
{
    const qsizetype at = findAscii(attrs, lowerKey, 0, attrs.size());
    if (at < 0)
        return {};
    qsizetype b = at + lowerKey.size();
    qsizetype e = b;
    if (b < attrs.size() && (attrs[b] == u'"' || attrs[b] == u'\'')) {
        const QChar quote = attrs[b];
        ++b;
        e = b;
        while (e < attrs.size() && attrs[e] != quote)
            ++e;
    } else {
        while (e < attrs.size() && !isTagBlank(attrs[e]))
            ++e;
    }
    return trimmedText(attrs.mid(b, e - b));
}

struct StyleRule {
    const char16_t* tag;
    bool hasValue;
    Re re;
};

const std::vector<StyleRule>& styleRules()
{
    static const std::vector<StyleRule> rules = {
        {u"align", true, rx(R"(text-align:\s*(left|center|right);?)")},
        {u"float", true, rx(R"(float:\s*(left|right);?)")},
        {u"color", true, rx(R"(^(?:\s|)color:\s*([^;]+);?)")},
        {u"font", true, rx(R"(font-family:\s*([^;]+);?)")},
        {u"size", true, rx(R"(font-size:\s*(\d+(\.\d+)?(px|pt|in|cm|mm|pc|em|ex|%|));?)")},
        {u"b", false, rx(R"(font-weight:\s*(bold);?)")},
        {u"i", false, rx(R"(font-style:\s*(italic);?)")},
        {u"u", false, rx(R"(text-decoration:\s*(underline);?)")},
    };
    return rules;
}

QString rgbToHex(const QString& style)
{
    static const Re rgb = rx(R"(^(?:\s|)color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\)(;?))");
    return replaceEach(style, rgb, [](const QRegularExpressionMatch& m) -> QString {
        QString hex = QStringLiteral("color:#");
        for (int g = 1; g <= 3; ++g) {
            bool ok = false;
            const qulonglong n = m.captured(g).toULongLong(&ok);
            if (!ok)
                return m.captured(0);
            hex += QString::number(n, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        }
        return hex + m.captured(4);
    });
}

// Adds the style tags of the element's style attribute: opening tags to the
// end of open, closing tags to the front of close.
void applyStyleRules(const QString& attrs, QString& open, QString& close)
{
    const QString raw = readAttribute(attrs, styleReader());
    if (raw.isEmpty())
        return;
    const QString style = rgbToHex(raw);
    QString opens;
    QString closes;
    for (const StyleRule& rule : styleRules()) {
        const QRegularExpressionMatch m = rule.re.match(style);
        if (!m.hasMatch())
            continue;
        const QString value = m.captured(1);
        if (value.isEmpty())
            return;
        const QString tag = QString::fromUtf16(rule.tag);
        if (rule.hasValue)
            opens += QLatin1Char('[') + tag + QLatin1Char('=') + value + QLatin1Char(']');
        else
            opens += QLatin1Char('[') + tag + QLatin1Char(']');
        closes.prepend(QStringLiteral("[/") + tag + QLatin1Char(']'));
    }
    open += opens;
    close.prepend(closes);
}

// --- Element walk -------------------------------------------------------------

enum class Handler { Simple, Link, Font, DivPSpan };

struct ElementKind {
    const char16_t* name;
    Handler handler;
    const char16_t* ubbTag;
};

// What a handler makes of one element: either a finished text, or a prefix
// and suffix around the inner text walked again for the same element.
struct Action {
    bool walkInner = false;
    bool trimInner = false;
    QString text;
    QString prefix;
    QString suffix;
};

bool startsWithAsciiLower(const QString& text, QStringView lowerPrefix)
{
    return startsWithAscii(text, 0, lowerPrefix);
}

Action handle(const ElementKind& kind, const QString& attrs, QStringView inner)
{
    Action a;
    switch (kind.handler) {
    case Handler::Simple:
        if (isBlankText(inner))
            return a;
        a.walkInner = true;
        a.prefix = QLatin1Char('[') + QString::fromUtf16(kind.ubbTag) + QLatin1Char(']');
        a.suffix = QStringLiteral("[/") + QString::fromUtf16(kind.ubbTag) + QLatin1Char(']');
        return a;
    case Handler::Link: {
        if (isBlankText(inner))
            return a;
        const QString href = readAttribute(attrs, hrefReader());
        // A link that would run script (any scheme but http, https, ftp and
        // mailto, however it is spelt) keeps only its text.
        if (!IsAllowedUrl(href)) {
            a.walkInner = true;
            a.trimInner = true;
            return a;
        }
        if (startsWithAsciiLower(href, u"mailto:")) {
            a.text = QStringLiteral("[email=") + QStringView(href).mid(7) + QLatin1Char(']') + inner
                + QStringLiteral("[/email]");
            return a;
        }
        a.walkInner = true;
        a.trimInner = true;
        a.prefix = QStringLiteral("[url=") + href + QLatin1Char(']');
        a.suffix = QStringLiteral("[/url]");
        return a;
    }
    case Handler::Font: {
        static const std::array<std::array<const char16_t*, 2>, 3> fontAttrs = {{
            {u"face=", u"font"},
            {u"size=", u"size"},
            {u"color=", u"color"},
        }};
        for (const auto& [key, tag] : fontAttrs) {
            const QString value = readFontAttribute(attrs, key);
            if (value.isEmpty())
                continue;
            const QString t = QString::fromUtf16(tag);
            a.prefix += QLatin1Char('[') + t + QLatin1Char('=') + value + QLatin1Char(']');
            a.suffix.prepend(QStringLiteral("[/") + t + QLatin1Char(']'));
        }
        applyStyleRules(attrs, a.prefix, a.suffix);
        a.walkInner = true;
        return a;
    }
    case Handler::DivPSpan: {
        if (isBlankText(inner)) {
            a.text = kCrLf;
            return a;
        }
        applyStyleRules(attrs, a.prefix, a.suffix);
        const QStringView name(kind.name);
        if (name == u"div" || name == u"p") {
            const QString align = readAttribute(attrs, alignReader());
            if (equalsAscii(align, u"left") || equalsAscii(align, u"center")
                || equalsAscii(align, u"right")) {
                a.prefix.prepend(QStringLiteral("[align=") + align + QLatin1Char(']'));
                a.suffix += QStringLiteral("[/align]");
            } else {
                a.suffix += kCrLf;
            }
        }
        a.walkInner = true;
        return a;
    }
    }
    return a;
}

// Walks the text for one element name, replacing each element by its
// handler's result. Nested elements of the same name are handled by walking
// the inner text again; that happens on an explicit stack, so nesting depth
// costs memory, not call depth.
//
// The closing tag of an opening tag is found by counting: starting with the
// first "</name>" after the opening tag, every further "<name" (plain text)
// before the current closing tag moves on to the next closing tag. That is
// the first closing tag at which the running count (openings minus closings
// after the opening tag) drops below zero, so it is looked up from a
// precomputed "next smaller prefix count" table instead of being counted
// again for every element.
class ElementWalk {
public:
    ElementWalk(const QString& s, const ElementKind& kind)
        : m_s(s)
        , m_kind(kind)
        , m_name(QString::fromUtf16(kind.name))
        , m_open(QLatin1Char('<') + m_name)
        , m_close(QStringLiteral("</") + m_name + QLatin1Char('>'))
    {
        m_opens = findAllAscii(m_s, m_open);
        m_closes = findAllAscii(m_s, m_close);
        // Openings and closings never start at the same position.
        m_events.reserve(m_opens.size() + m_closes.size());
        std::merge(
            m_opens.begin(), m_opens.end(), m_closes.begin(), m_closes.end(), std::back_inserter(m_events));
        const std::size_t n = m_events.size();
        std::vector<int> count(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            const bool isOpen = std::binary_search(m_opens.begin(), m_opens.end(), m_events[k]);
            count[k + 1] = count[k] + (isOpen ? 1 : -1);
        }
        m_nextSmaller.assign(n + 1, -1);
        std::vector<int> stack;
        for (std::size_t k = n + 1; k-- > 0;) {
            while (!stack.empty() && count[std::size_t(stack.back())] >= count[k])
                stack.pop_back();
            m_nextSmaller[k] = stack.empty() ? -1 : stack.back();
            stack.push_back(int(k));
        }
    }

    QString run()
    {
        if (m_opens.empty() || m_closes.empty())
            return m_s;
        struct Frame {
            qsizetype pos;
            qsizetype end;
            QString suffix;
            qsizetype mark;
            bool trim;
            bool ownsStrip;
        };
        m_out.reserve(m_s.size());
        std::vector<Frame> frames;
        frames.push_back({0, m_s.size(), {}, 0, false, false});
        while (!frames.empty()) {
            Frame& f = frames.back();
            bool finished = false;
            while (true) {
                const auto oi = std::lower_bound(m_opens.begin(), m_opens.end(), f.pos);
                if (oi == m_opens.end() || *oi + m_open.size() > f.end) {
                    finished = true;
                    break;
                }
                const qsizetype o = *oi;
                qsizetype gt = -1;
                qsizetype nameEnd = -1;
                char16_t quote = 0;
                for (qsizetype q = o + 1; q < f.end; ++q) {
                    const char16_t c = m_s[q].unicode();
                    if (nameEnd < 0 && (c == u'=' || isTagBlank(QChar(c))))
                        nameEnd = q;
                    if (quote) {
                        if (c == quote)
                            quote = 0;
                    } else if (c == u'"' || c == u'\'') {
                        quote = c;
                    } else if (c == u'>') {
                        gt = q;
                        break;
                    }
                }
                if (gt < 0) {
                    finished = true;
                    break;
                }
                if (nameEnd < 0)
                    nameEnd = gt;
                if (!equalsAscii(QStringView(m_s).mid(o + 1, nameEnd - o - 1), m_name)) {
                    put(QStringView(m_s).mid(f.pos, gt + 1 - f.pos));
                    f.pos = gt + 1;
                    continue;
                }
                const qsizetype close = closingTag(gt, f.end);
                if (close == kWalkEnds) {
                    finished = true;
                    break;
                }
                if (close == kSkip) {
                    put(QStringView(m_s).mid(f.pos, gt + 1 - f.pos));
                    f.pos = gt + 1;
                    continue;
                }
                put(QStringView(m_s).mid(f.pos, o - f.pos));
                const QString attrs = m_s.mid(nameEnd, gt - nameEnd);
                Action a = handle(m_kind, attrs, QStringView(m_s).mid(gt + 1, close - gt - 1));
                f.pos = close + m_close.size();
                if (!a.walkInner) {
                    put(a.text);
                    continue;
                }
                put(a.prefix);
                Frame child{gt + 1, close, std::move(a.suffix), m_out.size(), a.trimInner, false};
                if (child.trim && !m_strip) {
                    m_strip = true;
                    child.ownsStrip = true;
                }
                frames.push_back(std::move(child)); // f is no longer valid
                break;
            }
            if (!finished)
                continue;
            Frame done = std::move(frames.back());
            frames.pop_back();
            put(QStringView(m_s).mid(done.pos, done.end - done.pos));
            if (done.trim) {
                while (m_out.size() > done.mark && isTrimChar(m_out.back()))
                    m_out.chop(1);
            }
            if (done.ownsStrip)
                m_strip = false;
            put(done.suffix);
        }
        return m_out;
    }

private:
    static constexpr qsizetype kWalkEnds = -1;
    static constexpr qsizetype kSkip = -2;

    // The closing tag for an opening tag ending at gt, inside a walk over text
    // that ends at end.
    qsizetype closingTag(qsizetype gt, qsizetype end) const
    {
        const auto ci = std::upper_bound(m_closes.begin(), m_closes.end(), gt);
        if (ci == m_closes.end() || *ci + m_close.size() > end)
            return kWalkEnds;
        const auto ei = std::upper_bound(m_events.begin(), m_events.end(), gt);
        const int drop = m_nextSmaller[std::size_t(ei - m_events.begin())];
        if (drop < 0)
            return kSkip;
        const qsizetype close = m_events[std::size_t(drop - 1)];
        return close + m_close.size() <= end ? close : kSkip;
    }

    // Output goes through here so that a trimmed inner text loses its leading
    // white space however many pieces it is built from.
    void put(QStringView piece)
    {
        if (m_strip) {
            qsizetype k = 0;
            while (k < piece.size() && isTrimChar(piece[k]))
                ++k;
            piece = piece.mid(k);
            if (piece.isEmpty())
                return;
            m_strip = false;
        }
        m_out += piece;
    }

    const QString& m_s;
    const ElementKind& m_kind;
    const QString m_name;
    const QString m_open;
    const QString m_close;
    std::vector<qsizetype> m_opens;
    std::vector<qsizetype> m_closes;
    std::vector<qsizetype> m_events;
    std::vector<int> m_nextSmaller;
    QString m_out;
    bool m_strip = false;
};

QString insertBreakBeforeParagraphs(const QString& s)
{
    const std::vector<qsizetype> hits = findAllAscii(s, u"<p");
    if (hits.empty())
        return s;
    QString out;
    out.reserve(s.size() + qsizetype(hits.size()) * 2);
    qsizetype last = 0;
    for (qsizetype at : hits) {
        out += QStringView(s).mid(last, at - last);
        out += kCrLf;
        last = at;
    }
    out += QStringView(s).mid(last);
    return out;
}

} // namespace

QString Convert(const QString& html)
{
    if (html.size() <= 2 || !html.contains(QLatin1Char('<')))
        return html;

    static const std::array<Re, 6> blocks = {
        rx(R"(<style[\s\S]*?<\/style>)"),
        rx(R"(<script[\s\S]*?<\/script>)"),
        rx(R"(<noscript[\s\S]*?<\/noscript>)"),
        rx(R"(<select[\s\S]*?<\/select>)"),
        rx(R"(<object[\s\S]*?<\/object>)"),
        rx(R"(<!--[\s\S]*?-->)"),
    };
    static const std::array<Re, 3> quotedAttrs = {
        rx(R"( on[a-zA-Z]{3,16}\s*?=\s*?"[\s\S]*?")"),
        rx(R"( style\s*?=\s*?"[\s\S]*?")"),
        rx(R"( class\s*?=\s*?"[\s\S]*?")"),
    };
    static const Re blankEntity = rx(R"(&((#(32|127|160|173))|shy|nbsp);)");
    static const Re lineBreak = rx(R"(<br[^\>]*>)");
    static const Re tableWithAttrs = rx(R"(<table([^>]*(width|background|background-color|bgcolor)[^>]*)>)");
    static const Re tableOpen = rx(R"(<table[^>]*>)");
    static const Re rowWithBackground
        = rx(R"(<tr[^>]*(?:background|background-color|bgcolor)[:=]\s*(["']?)([\(\)%,#\w]+)(\1)[^>]*>)");
    static const Re rowOpen = rx(R"(<tr[^>]*>)");
    static const Re alignedCell
        = rx(R"((<t[dh]([^>]*(left|center|right)[^>]*)>)\s*([\s\S]+?)\s*(<\/t[dh]>))");
    static const Re cellWithAttrs = rx(R"(<t[dh]([^>]*(width|colspan|rowspan)[^>]*)>)");
    static const Re cellOpen = rx(R"(<t[dh][^>]*>)");
    static const Re cellClose = rx(R"(<\/t[dh]>)");
    static const Re rowClose = rx(R"(<\/tr>)");
    static const Re tableClose = rx(R"(<\/table>)");
    static const Re rule = rx(R"(<hr[^>]*>)");
    static const Re image = rx(R"(<img([^>]*src[^>]*)>)");
    static const Re namedAnchor = rx(R"(<a\s+?name=(["']?)(.+?)(\1)[\s\S]*?>([\s\S]*?)<\/a>)");
    static const Re quoteBlock
        = rx(R"(<div[^>]*quote[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)");
    static const Re codeBlock
        = rx(R"(<div[^>]*blockcode[^>]*><blockquote>([\s\S]*?)<\/blockquote><\/div>([\s\S]*?)(<br[^>]*>)?)");
    static const Re orderedList = rx(R"(<ol[^>]*>([\s\S]*?)<\/ol>)");
    static const Re unorderedList = rx(R"(<ul[^>]*>([\s\S]*?)<\/ul>)");
    static const Re listItem = rx(R"(<li[^>]*>([\s\S]*?)<\/li>)");
    static const Re anyTag = rx(R"(<[\/\!]*?[^<>]*?>)");

    static const std::array<ElementKind, 12> elements = {{
        {u"b", Handler::Simple, u"b"},
        {u"strong", Handler::Simple, u"b"},
        {u"i", Handler::Simple, u"i"},
        {u"em", Handler::Simple, u"i"},
        {u"u", Handler::Simple, u"u"},
        {u"strike", Handler::Simple, u"s"},
        {u"a", Handler::Link, u""},
        {u"font", Handler::Font, u""},
        {u"blockquote", Handler::Simple, u"indent"},
        {u"div", Handler::DivPSpan, u""},
        {u"p", Handler::DivPSpan, u""},
        {u"span", Handler::DivPSpan, u""},
    }};

    const QString none;
    const QString blank = QStringLiteral(" ");
    QString s = html;
    for (const Re& re : blocks)
        s = replaceAll(s, re, none);
    for (const Re& re : quotedAttrs)
        s = replaceAll(s, re, none);
    s = trimmedText(replaceAll(s, blankEntity, blank));
    s = replaceAll(s, lineBreak, kCrLf);
    s = insertBreakBeforeParagraphs(s);

    s = replaceTagOccurrences(s, tableWithAttrs, u"<table",
        [](const QRegularExpressionMatch& m) { return tableTag(m.captured(1)); });
    s = replaceAll(s, tableOpen, QStringLiteral("[table]"));
    s = replaceAll(s, rowWithBackground, QStringLiteral("[tr=$2]"));
    s = replaceAll(s, rowOpen, QStringLiteral("[tr]"));
    s = replaceAll(s, alignedCell, QStringLiteral("$1[align=$3]$4[/align]$5"));
    s = replaceEach(
        s, cellWithAttrs, [](const QRegularExpressionMatch& m) { return cellTag(m.captured(1)); });
    s = replaceAll(s, cellOpen, QStringLiteral("[td]"));
    s = replaceAll(s, cellClose, QStringLiteral("[/td]"));
    s = replaceAll(s, rowClose, QStringLiteral("[/tr]"));
    s = replaceAll(s, tableClose, QStringLiteral("[/table]"));

    s = convertHeadings(s);
    s = replaceAll(s, rule, QStringLiteral("[hr]"));
    s = replaceTagOccurrences(
        s, image, u"<img", [](const QRegularExpressionMatch& m) { return imageTag(m.captured(0)); });
    s = replaceAll(s, namedAnchor, QStringLiteral("$4"));
    s = replaceAll(s, quoteBlock, QStringLiteral("[quote]$1[/quote]"));
    s = replaceAll(s, codeBlock, QStringLiteral("[code]$1[/code]"));
    s = replaceAll(s, orderedList, QStringLiteral("[list]$1[/list]"));
    s = replaceAll(s, unorderedList, QStringLiteral("[list]$1[/list]"));
    s = replaceAll(s, listItem, QStringLiteral("[*]$1"));

    for (const ElementKind& kind : elements)
        s = ElementWalk(s, kind).run();

    s = replaceAll(s, anyTag, none);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return s;
}

namespace {

// The next place of a fixed text at or after a position that only grows:
// each search starts where the last one ended, so a text full of openers
// without a closer is still searched once.
class NextOf {
public:
    NextOf(const QString& text, QString needle)
        : m_text(text)
        , m_needle(std::move(needle))
    {
    }
    qsizetype from(qsizetype at)
    {
        if (m_found == -1 || m_found >= at)
            return m_found;
        m_found = m_text.indexOf(m_needle, at, Qt::CaseInsensitive);
        return m_found;
    }

private:
    const QString& m_text;
    QString m_needle;
    qsizetype m_found = -2; // not searched yet
};

// Tags whose argument or content forum software turns into a link, an image
// or an embedded object.
bool isAddressTag(const QString& name)
{
    static const std::array<const char*, 19> tags = {"url", "link", "img", "image", "email", "flash", "swf",
        "media", "audio", "video", "mp3", "music", "wmv", "wma", "rm", "ra", "iframe", "embed", "qt"};
    return std::any_of(tags.begin(), tags.end(), [&](const char* t) { return name == QLatin1String(t); });
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// An argument as forum software reads it: blanks, the "=" and quotes around it
// are not part of the address.
QString argumentAddress(QStringView arg)
{
    arg = arg.trimmed();
    if (arg.startsWith(QLatin1Char('=')))
        arg = arg.mid(1).trimmed();
    while (arg.size() >= 1 && (arg.front() == QLatin1Char('"') || arg.front() == QLatin1Char('\'')))
        arg = arg.mid(1);
    while (arg.size() >= 1 && (arg.back() == QLatin1Char('"') || arg.back() == QLatin1Char('\'')))
        arg.chop(1);
    return arg.toString();
}

} // namespace

QString DisarmAddresses(const QString& ubb)
{
    if (!ubb.contains(QLatin1Char('[')))
        return ubb;
    const qsizetype n = ubb.size();
    NextOf nextClose(ubb, QStringLiteral("]"));
    std::map<QString, NextOf> closers;
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = ubb.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            out.append(QStringView(ubb).mid(i));
            break;
        }
        out.append(QStringView(ubb).mid(i, open - i + 1));
        i = open + 1;
        qsizetype p = i;
        while (p < n && p - i < 8 && isLetter(ubb.at(p)))
            ++p;
        if (p == i || p >= n)
            continue;
        const QString name = QStringView(ubb).mid(i, p - i).toString().toLower();
        const QChar after = ubb.at(p);
        if (!isAddressTag(name)
            || !(after == QLatin1Char(']') || after == QLatin1Char('=') || after.isSpace()))
            continue;
        const qsizetype close = nextClose.from(p);
        if (close < 0)
            continue;
        out.append(QStringView(ubb).mid(i, p - i)); // the name as written
        const QString arg = argumentAddress(QStringView(ubb).mid(p, close - p));
        if (after != QLatin1Char(']') && !IsAllowedUrl(arg))
            out.append(u"=#");
        else
            out.append(QStringView(ubb).mid(p, close - p));
        out.append(QLatin1Char(']'));
        i = close + 1;
        // "[url=address]text[/url]" has its address in the argument; "[url]
        // address[/url]" and "[img=w,h]address[/img]" in the content.
        const bool textContent = !arg.isEmpty()
            && (name == QLatin1String("url") || name == QLatin1String("link")
                || name == QLatin1String("email"));
        if (textContent)
            continue;
        auto it = closers.find(name);
        if (it == closers.end())
            it = closers.emplace(name, NextOf(ubb, QStringLiteral("[/") + name)).first;
        // Without its closing tag it is no tag to forum software either.
        const qsizetype end = it->second.from(i);
        if (end >= 0 && !IsAllowedUrl(ubb.mid(i, end - i)))
            i = end; // the content goes; its closing tag stays
    }
    return out;
}

} // namespace qx::ubb
