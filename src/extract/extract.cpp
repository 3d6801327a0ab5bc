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
    QStringList starts;
    for (qsizetype q = page.lastIndexOf(u'<', innerStart - 1); q >= 0 && innerStart - q <= maxLength;
         q = q > 0 ? page.lastIndexOf(u'<', q - 1) : -1) {
        const QString candidate = page.mid(q, innerStart - q);
        if (candidate.trimmed().isEmpty() || !distinctive(candidate))
            continue;
        if (page.indexOf(candidate, 0, Qt::CaseInsensitive) == q
            && page.indexOf(candidate, q + 1, Qt::CaseInsensitive) < 0) {
            starts << foldBreaks(candidate);
            if (foldBreaks(candidate) != candidate)
                starts << candidate;
            if (const QString general = withoutNumbers(candidate); !general.isEmpty())
                starts << foldBreaks(general);
            if (!accept || starts.size() >= kCandidates)
                break;
        }
    }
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
        if (!accept && !ends.isEmpty())
            break;
    }
    ends += plain;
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
