#include "extract/extract.h"

#include "extract/htmldoc.h"
#include "tags/rulepatterns.h"
#include "text/urls.h"

#include <QRegularExpression>
#include <QSet>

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

// Anchors that cut page[innerStart, innerEnd) with the article stage's
// matching. The start grows leftwards tag by tag until it occurs once in the
// page; the end grows rightwards until its first occurrence after the start
// is where the block ends. Both must say something about the template.
Anchors FindAnchors(const QString& page, qsizetype innerStart, qsizetype innerEnd, qsizetype maxLength)
{
    Anchors none;
    if (innerStart < 0 || innerEnd < innerStart || innerEnd > page.size())
        return none;
    const QString wanted = page.mid(innerStart, innerEnd - innerStart);
    QString start;
    for (qsizetype q = page.lastIndexOf(u'<', innerStart - 1); q >= 0 && innerStart - q <= maxLength;
         q = q > 0 ? page.lastIndexOf(u'<', q - 1) : -1) {
        const QString candidate = page.mid(q, innerStart - q);
        if (candidate.trimmed().isEmpty() || !distinctive(candidate))
            continue;
        if (page.indexOf(candidate, 0, Qt::CaseInsensitive) == q
            && page.indexOf(candidate, q + 1, Qt::CaseInsensitive) < 0) {
            start = candidate;
            break;
        }
    }
    if (start.isEmpty())
        return none;
    QString end;
    for (qsizetype r = page.indexOf(u'>', innerEnd); r >= 0 && r + 1 - innerEnd <= maxLength;
         r = page.indexOf(u'>', r + 1)) {
        const QString candidate = page.mid(innerEnd, r + 1 - innerEnd);
        if (!distinctive(candidate) && r + 1 < page.size())
            continue;
        if (page.indexOf(candidate, innerStart, Qt::CaseInsensitive) == innerEnd) {
            end = candidate;
            break;
        }
    }
    if (end.isEmpty())
        return none;
    Anchors a{foldBreaks(start), foldBreaks(end)};
    if (CutWithRule(a.rule(), page) != wanted) {
        // Folding may have widened a match; the literal pieces are the fallback.
        a = Anchors{start, end};
        if (CutWithRule(a.rule(), page) != wanted)
            return none;
    }
    return a;
}

} // namespace qx::extract
