#include "extract/extract.h"

#include "extract/htmldoc.h"
#include "tags/rulepatterns.h"
#include "text/urls.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>

#include <algorithm>
#include <cmath>

namespace qx::extract {

QString Anchors::rule() const
{
    if (isEmpty())
        return {};
    return start + QStringLiteral("<%content%>") + end;
}

QString CutWithRule(const QString& rule, const QString& html)
{
    if (rule.isEmpty() || html.isEmpty())
        return {};
    return MatchFirstGroup(MakeContentPattern(rule), html, true);
}

namespace {

// Whitespace runs that hold a line break become one CR LF: in a rule a line
// break matches any whitespace run, so the anchor survives re-indented pages.
QString foldBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!text[i].isSpace()) {
            out += text[i++];
            continue;
        }
        qsizetype j = i;
        bool hasBreak = false;
        while (j < text.size() && text[j].isSpace()) {
            const char16_t c = text[j].unicode();
            hasBreak = hasBreak || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
            ++j;
        }
        if (hasBreak)
            out += QStringLiteral("\r\n");
        else
            out += text.mid(i, j - i);
        i = j;
    }
    return out;
}

// Visible characters of a piece of markup (text between its tags).
int visibleChars(QStringView piece)
{
    bool inTag = false;
    int n = 0;
    for (const QChar c : piece) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag && !c.isSpace())
            ++n;
    }
    return n;
}

// A label such as "来源：" or "Posted by" is part of a template; more text
// than this is the page's own.
constexpr int kLabelChars = 12;

// Whether a piece of markup says something about the page's template (a tag
// with attributes, or a closing tag of the document), not only "</div>".
bool distinctive(QStringView piece)
{
    static const QRegularExpression attrTag(QStringLiteral("<[a-zA-Z][a-zA-Z0-9]*\\s+[^>]*[a-zA-Z]"));
    // Tags a page has few of: the title, headings, the document's own.
    static const QRegularExpression rareTag(
        QStringLiteral("</?(title|h1|h2|h3|article|main|body|html|table)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (attrTag.match(piece).hasMatch() || rareTag.match(piece).hasMatch())
        return true;
    // Visible text between tags also ties the anchor to the template.
    bool inTag = false;
    int letters = 0;
    for (const QChar c : piece) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag && !c.isSpace())
            ++letters;
    }
    return letters >= 2;
}

} // namespace

namespace {

// Digit runs of attribute values (post and article numbers in ids) as
// <%var%>, so that the anchor holds on the site's other pages; "" when the
// piece has none.
QString withoutNumbers(const QString& piece)
{
    static const QRegularExpression number(QStringLiteral("(=\\s*[\"']?[^\"'>\\s]*?)\\d{2,}"));
    QString out = piece;
    out.replace(number, QStringLiteral("\\1<%var%>"));
    return out == piece ? QString() : out;
}

// The page's own words between tags as <%var%>, keeping labels; "" when
// nothing changes.
QString withoutWords(const QString& piece)
{
    static const QRegularExpression text(QStringLiteral(">([^<]+)<"));
    QString out;
    qsizetype at = 0;
    for (auto it = text.globalMatch(piece); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (visibleChars(m.capturedView(1)) <= kLabelChars)
            continue;
        out += piece.mid(at, m.capturedStart(1) - at) + QStringLiteral("<%var%>");
        at = m.capturedEnd(1);
    }
    if (at == 0)
        return {};
    return out + piece.mid(at);
}

} // namespace

// The start grows leftwards tag by tag and must occur once in the page; the
// end grows rightwards, at tag ends and just inside the next tag's first
// attribute value, and must be the first of its kind after the start. Both
// must say something about the template. Pairs are tried shortest start
// first; the first pair that cuts exactly the block and that `accept` takes
// wins.
Anchors FindAnchors(const QString& page, qsizetype innerStart, qsizetype innerEnd, qsizetype maxLength,
    const std::function<bool(const Anchors&)>& accept)
{
    Anchors none;
    if (innerStart < 0 || innerEnd < innerStart || innerEnd > page.size())
        return none;
    const QString wanted = page.mid(innerStart, innerEnd - innerStart);
    constexpr int kCandidates = 10;
    // Anchors with the page's own words in them (a byline, the article's
    // address) fit this page only; those made of markup come first.
    QStringList starts;
    QStringList wordy;
    for (qsizetype q = page.lastIndexOf(u'<', innerStart - 1); q >= 0 && innerStart - q <= maxLength;
         q = q > 0 ? page.lastIndexOf(u'<', q - 1) : -1) {
        const QString candidate = page.mid(q, innerStart - q);
        if (candidate.trimmed().isEmpty() || !distinctive(candidate))
            continue;
        if (page.indexOf(candidate, 0, Qt::CaseInsensitive) == q
            && page.indexOf(candidate, q + 1, Qt::CaseInsensitive) < 0) {
            QStringList& to = visibleChars(candidate) > kLabelChars ? wordy : starts;
            to << foldBreaks(candidate);
            if (foldBreaks(candidate) != candidate)
                to << candidate;
            if (const QString general = withoutNumbers(candidate); !general.isEmpty())
                to << foldBreaks(general);
            if ((!accept && !starts.isEmpty()) || starts.size() + wordy.size() >= kCandidates)
                break;
        }
    }
    // Their words as <%var%> come before the words themselves.
    QStringList general;
    for (const QString& w : std::as_const(wordy))
        if (const QString g = withoutWords(w); !g.isEmpty() && !general.contains(g))
            general << g;
    starts += general + wordy;
    QStringList ends;
    QStringList plain;
    for (qsizetype r = page.indexOf(u'>', innerEnd);
         r >= 0 && r + 1 - innerEnd <= maxLength && ends.size() < kCandidates;
         r = page.indexOf(u'>', r + 1)) {
        QStringList pieces{page.mid(innerEnd, r + 1 - innerEnd)};
        // The next tag up to its first attribute value: `<div class="`
        // holds where what follows the block changes from page to page.
        static const QRegularExpression openValue(
            QStringLiteral("^\\s*<[a-zA-Z][a-zA-Z0-9]*\\s+[a-zA-Z-]+=[\"']"));
        if (const QRegularExpressionMatch m = openValue.match(page.mid(r + 1, 80)); m.hasMatch() && accept)
            pieces << page.mid(innerEnd, r + 1 - innerEnd + m.capturedLength());
        for (const QString& candidate : pieces) {
            if (!distinctive(candidate) && r + 1 < page.size()) {
                // Bare closing tags only where other pages vouch for them.
                if (accept && page.indexOf(candidate, innerStart, Qt::CaseInsensitive) == innerEnd)
                    plain << foldBreaks(candidate);
                continue;
            }
            if (page.indexOf(candidate, innerStart, Qt::CaseInsensitive) == innerEnd) {
                ends << foldBreaks(candidate);
                if (foldBreaks(candidate) != candidate)
                    ends << candidate;
            }
        }
        const bool markupEnd = std::any_of(
            ends.cbegin(), ends.cend(), [](const QString& e) { return visibleChars(e) <= kLabelChars; });
        if (!accept && markupEnd)
            break;
    }
    // Markup first, then the page's words, then bare closing tags.
    QStringList markup;
    QStringList worded;
    for (const QString& e : std::as_const(ends))
        (visibleChars(e) > kLabelChars ? worded : markup) << e;
    QStringList unworded;
    for (const QString& w : std::as_const(worded))
        if (const QString g = withoutWords(w); !g.isEmpty() && !unworded.contains(g))
            unworded << g;
    ends = markup + unworded + worded + plain;
    for (const QString& start : starts) {
        for (const QString& end : std::as_const(ends)) {
            const Anchors a{start, end};
            if (CutWithRule(a.rule(), page) != wanted)
                continue;
            if (accept && !accept(a))
                continue;
            return a;
        }
    }
    return none;
}

} // namespace qx::extract
