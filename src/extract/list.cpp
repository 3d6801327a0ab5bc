// The list area, the entry rule and the further pages of a list page, and
// the further pages of an article.

#include "extract/extract.h"
#include "extract/htmldoc.h"
#include "extract/pagelinks.h"
#include "tags/rulepatterns.h"
#include "text/urls.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <map>

namespace qx::extract {

namespace {

// Prepends the shared kCouldNotPropose text to a reason, so every failure message ProposeList sets
// begins the same way.
QString couldNot(const QString& why)
{
    return QString::fromUtf16(kCouldNotPropose) + why;
}

// True for a local path such as "d:/site/a.html": one ASCII letter, a colon and a forward slash.
// "d:\a" and "ab:/x" fail. StageAbsolute returns such paths unchanged.
bool driveAddress(const QString& url)
{
    return url.size() >= 3 && url[0].isLetter() && url[0].unicode() < 128 && url[1] == u':' && url[2] == u'/';
}

// One usable anchor of the page. `element` indexes doc.elements(), so callers can reach its raw
// start tag and its parent.
struct Link {
    int element = -1;
    QString href; // as written
    QString address; // absolute, the stages' way
    QString text;
};

// Collects, in document order, each a element that is not skipped and whose start tag and content
// end exist in the raw text; parser-made tags have -1 offsets and no markup to cut. Links with an
// empty href, a fragment-only href, javascript: or mailto: are dropped because they lead to no
// other page.
QList<Link> pageLinks(const HtmlDoc& doc, const QString& address)
{
    QList<Link> out;
    const auto& els = doc.elements();
    for (size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        if (e.tag != u"a" || e.skipped || e.start < 0 || e.innerEnd < 0)
            continue;
        Link l;
        l.element = int(i);
        l.href = doc.attribute(int(i), "href").trimmed();
        if (l.href.isEmpty() || l.href.startsWith(u'#')
            || l.href.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive)
            || l.href.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            continue;
        // The href is cleaned and then resolved the way the stages resolve it, so these addresses
        // compare equal to what the stages' own cuts produce.
        l.address = StageAbsolute(CleanUrl(l.href), address);
        // Simplified text lets the whole-text patterns of pageNumber and nextWords match labels
        // padded with spaces or line breaks.
        l.text = doc.text(int(i)).simplified();
        out << l;
    }
    return out;
}

// The tag path of an element: tag names and first class words up to the body.
QString pathKey(const HtmlDoc& doc, int i)
{
    // Walks from the element up through its parents and prepends each part, so the key reads
    // root-first, e.g. "body>div.list>ul>li>a". Only the first word of hints is used. The walk
    // stops at body, or at the root when body is not on the path.
    QStringList parts;
    for (int a = i; a >= 0; a = doc.at(a).parent) {
        const Element& e = doc.at(a);
        const QString cls = e.hints.section(u' ', 0, 0);
        parts.prepend(cls.isEmpty() ? e.tag : e.tag + u'.' + cls);
        if (e.tag == u"body")
            break;
    }
    return parts.join(u'>');
}

// Digits of an address folded, so that the entries of one list share it.
QString addressShape(const QString& address)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    static const QRegularExpression word(QStringLiteral("[^/?=&.#_-]{12,}"));
    QString s = address;
    s.replace(digits, QStringLiteral("#"));
    s.replace(word, QStringLiteral("*"));
    const qsizetype cut = s.lastIndexOf(u'/');
    // The last segment's words vary with the article (slugs); its kind stays.
    if (cut >= 0) {
        QString last = s.mid(cut + 1);
        last.replace(QRegularExpression(QStringLiteral("[A-Za-z]+")), QStringLiteral("a"));
        s = s.left(cut + 1) + last;
    }
    return s;
}

// Builds the root-first ancestor chain of the first item. For each item it shortens `common` to
// the prefix shared with that item's chain. The last shared index is the deepest element holding
// every item, which may be an item itself. The result is -1 for an empty list.
int lowestCommonAncestor(const HtmlDoc& doc, const QList<int>& items)
{
    if (items.isEmpty())
        return -1;
    std::vector<int> chain;
    for (int a = items.first(); a >= 0; a = doc.at(a).parent)
        chain.push_back(a);
    std::reverse(chain.begin(), chain.end()); // root first
    size_t common = chain.size();
    for (const int item : items) {
        std::vector<int> other;
        for (int a = item; a >= 0; a = doc.at(a).parent)
            other.push_back(a);
        std::reverse(other.begin(), other.end());
        size_t k = 0;
        while (k < common && k < other.size() && other[k] == chain[k])
            ++k;
        common = k;
    }
    return common == 0 ? -1 : chain[common - 1];
}

// True when the element, or an ancestor up to body, is a nav, footer, header or aside element, or
// its class and id hints match the junk words. Long words match anywhere in the hints. Short ones
// such as "ad" match only as whole words bounded by space, underscore or hyphen, so "main-ad"
// counts and "download" does not.
bool furniture(const HtmlDoc& doc, int i)
{
    static const QRegularExpression junk(
        QStringLiteral(
            "nav|menu|footer|copyright|breadcrumb|crumb|sidebar|aside|header|login|friend|related|"
            "recommend|tuijian|paihang|广告|(^|[\\s_-])(top|foot|tool|links|pager|page|side|hot|rank|"
            "right|ad|ads)($|[\\s_-])"),
        QRegularExpression::CaseInsensitiveOption);
    for (int a = i; a >= 0; a = doc.at(a).parent) {
        const Element& e = doc.at(a);
        if (e.tag == u"nav" || e.tag == u"footer" || e.tag == u"header" || e.tag == u"aside")
            return true;
        if (!e.hints.isEmpty() && junk.match(e.hints).hasMatch())
            return true;
        if (e.tag == u"body")
            break;
    }
    return false;
}

// Raw attributes of a start tag, in order: separator, name, quote, value.
struct RawAttribute {
    // Whitespace before the name, kept so a rule reproduces the page's spacing.
    QString separator;
    QString name;
    // Null when the value is unquoted or missing.
    QChar quote;
    QString value;
    // False for a bare attribute such as "checked", which readAttributes writes with no '='.
    bool hasValue = false;
};

// Parses one raw start tag. `head` gets "<a" or similar. Each attribute match must start exactly
// where the last one ended (\G), so parsing stops at the first text that is not whitespace, a name
// and an optional value. The result is true only if what remains is ">" or "/>". Example: `<a
// class="t" href=x.html>` gives head "<a" and two attributes, the second unquoted.
bool readAttributes(const QString& tag, QString& head, QList<RawAttribute>& out)
{
    static const QRegularExpression tagHead(QStringLiteral("^<[a-zA-Z][a-zA-Z0-9]*"));
    static const QRegularExpression attr(
        QStringLiteral("\\G(\\s+)([^\\s=>/\"']+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+)))?"));
    const QRegularExpressionMatch h = tagHead.match(tag);
    if (!h.hasMatch())
        return false;
    head = h.captured(0);
    qsizetype at = h.capturedEnd();
    while (true) {
        const QRegularExpressionMatch m = attr.match(tag, at);
        if (!m.hasMatch())
            break;
        RawAttribute a;
        a.separator = m.captured(1);
        a.name = m.captured(2);
        if (m.capturedStart(3) >= 0) {
            a.quote = u'"';
            a.value = m.captured(3);
            a.hasValue = true;
        } else if (m.capturedStart(4) >= 0) {
            a.quote = u'\'';
            a.value = m.captured(4);
            a.hasValue = true;
        } else if (m.capturedStart(5) >= 0) {
            a.value = m.captured(5);
            a.hasValue = true;
        }
        out << a;
        at = m.capturedEnd();
    }
    const QString rest = tag.mid(at).trimmed();
    return rest == u">" || rest == u"/>";
}

// A separator holding any line break becomes "\r\n"; other separators stay as written. Tags split
// as "\n    " and "\n\t" therefore count as the same shape, and the rule writes one form.
QString separatorText(const QString& raw)
{
    return raw.contains(u'\n') || raw.contains(u'\r') ? QStringLiteral("\r\n") : raw;
}

// A marker rule that cuts one entry: the link's start tag with its href as
// <%fileid%>, values that differ between entries as <%var%>, and the text
// between the markup all entries share as <%title%>.
QStringList entryRules(const HtmlDoc& doc, const QList<Link>& links)
{
    QStringList rules;
    const QString& page = doc.page();
    QList<QList<RawAttribute>> attrs;
    QString head;
    bool sameShape = true;
    QStringList inners;
    QString endTag;
    // Each link's tag is compared with the first one: the same head, attribute count, names, quote
    // styles and separators. Any difference clears sameShape, but the loop goes on collecting
    // inner texts for the looser rules. An unparsable tag ends the loop.
    for (const Link& l : links) {
        const Element& e = doc.at(l.element);
        const QString tag = page.mid(e.start, e.innerStart - e.start);
        QList<RawAttribute> a;
        QString h;
        if (!readAttributes(tag, h, a)) {
            sameShape = false;
            break;
        }
        if (!attrs.isEmpty()) {
            const QList<RawAttribute>& f = attrs.first();
            if (a.size() != f.size() || h.compare(head, Qt::CaseInsensitive) != 0)
                sameShape = false;
            for (qsizetype k = 0; sameShape && k < a.size(); ++k)
                if (a[k].name.compare(f[k].name, Qt::CaseInsensitive) != 0 || a[k].quote != f[k].quote
                    || separatorText(a[k].separator) != separatorText(f[k].separator))
                    sameShape = false;
        }
        head = h;
        attrs << a;
        inners << page.mid(e.innerStart, e.innerEnd - e.innerStart);
        // The end tag is taken from the last link whose end lies past its content. Parser-made end
        // tags keep the earlier value, and "</a>" is the fallback.
        if (e.end > e.innerEnd)
            endTag = page.mid(e.innerEnd, e.end - e.innerEnd);
    }
    if (endTag.isEmpty())
        endTag = QStringLiteral("</a>");
    // The markup every entry's link text is wrapped in.
    QString prefix = inners.value(0);
    QString suffix = inners.value(0);
    // Longest common prefix and suffix over all inner texts. An empty links list leaves both
    // empty, so the inner part becomes just the title marker.
    for (const QString& s : inners) {
        qsizetype k = 0;
        while (k < prefix.size() && k < s.size() && prefix[k] == s[k])
            ++k;
        prefix.truncate(k);
        qsizetype j = 0;
        while (j < suffix.size() && j < s.size() && suffix[suffix.size() - 1 - j] == s[s.size() - 1 - j])
            ++j;
        suffix = suffix.right(j);
    }
    // Prefix and suffix are cut back to whole markup so shared title words are never kept.
    // Example: "<b>Foo news</b>" and "<b>Fox</b>" share the prefix "<b>Fo", which becomes "<b>",
    // and the suffix "</b>", giving "<b><%title%></b>".
    prefix.truncate(prefix.lastIndexOf(u'>') + 1);
    const qsizetype lt = suffix.indexOf(u'<');
    suffix = lt >= 0 ? suffix.mid(lt) : QString();
    const QString inner = prefix + QStringLiteral("<%title%>") + suffix;
    // The strictest rule rebuilds the exact tag. href becomes <%fileid%>, values that differ
    // become <%var%>, shared values stay literal, and quotes stay as written. The rule is added
    // only when an href attribute was seen.
    if (sameShape && !attrs.isEmpty()) {
        QString rule = head;
        bool hasHref = false;
        for (qsizetype k = 0; k < attrs.first().size(); ++k) {
            const RawAttribute& f = attrs.first()[k];
            rule += separatorText(f.separator) + f.name;
            if (!f.hasValue)
                continue;
            bool same = true;
            for (const auto& a : attrs)
                same = same && a[k].value == f.value;
            QString value = f.value;
            if (f.name.compare(QStringLiteral("href"), Qt::CaseInsensitive) == 0) {
                value = QStringLiteral("<%fileid%>");
                hasHref = true;
            } else if (!same) {
                value = QStringLiteral("<%var%>");
            }
            const QString q = f.quote.isNull() ? QString() : QString(f.quote);
            rule += u'=' + q + value + q;
        }
        if (hasHref)
            rules << rule + u'>' + inner + endTag;
    }
    // The quote style of the first link's href, or a double quote when there are no links, no
    // attributes or the href is unquoted.
    const QChar quote = attrs.isEmpty() || attrs.first().isEmpty() ? QChar(u'"') : [&] {
        for (const RawAttribute& a : attrs.first())
            if (a.name.compare(QStringLiteral("href"), Qt::CaseInsensitive) == 0 && !a.quote.isNull())
                return a.quote;
        return QChar(u'"');
    }();
    // Looser rules follow. The second lets any attributes surround the href. The third keeps only
    // the href and ends at "</a>", ignoring the shared inner markup. Rules run from strictest to
    // loosest, and ProposeList takes the first that passes.
    rules << QStringLiteral("<a<%var%>href=") + quote + QStringLiteral("<%fileid%>") + quote
            + QStringLiteral("<%var%>>") + inner + endTag;
    rules << QStringLiteral("href=") + quote + QStringLiteral("<%fileid%>") + quote
            + QStringLiteral("<%var%>>") + QStringLiteral("<%title%></a>");
    // The markup every entry shows right before its link (the start tag of
    // the cell or item that holds it) keeps a lazy marker from reaching
    // back over an earlier link of the same entry.
    QString lead;
    bool first = true;
    // For each link, the text from its parent's start tag up to the link is taken, and the common
    // suffix of these is kept. A link whose parent is the root or is parser-made gives no lead at
    // all.
    for (const Link& l : links) {
        const Element& e = doc.at(l.element);
        if (e.parent < 0 || doc.at(e.parent).start < 0) {
            lead.clear();
            break;
        }
        const QString before = page.mid(doc.at(e.parent).start, e.start - doc.at(e.parent).start);
        if (first) {
            lead = before;
            first = false;
            continue;
        }
        qsizetype j = 0;
        while (j < lead.size() && j < before.size()
            && lead[lead.size() - 1 - j] == before[before.size() - 1 - j])
            ++j;
        lead = lead.right(j);
    }
    // The lead is cut to begin at its first '<' so it starts with a whole tag. A lead with no tag
    // adds no rules.
    const qsizetype open = lead.indexOf(u'<');
    lead = open >= 0 ? separatorText(lead.mid(open)) : QString();
    // Every rule gets a copy with the lead in front. These copies go before the plain rules, so
    // the tighter versions are tried first.
    if (!lead.trimmed().isEmpty()) {
        QStringList led;
        for (const QString& r : std::as_const(rules))
            led << lead + r;
        rules = led + rules;
    }
    return rules;
}

// Drops control whitespace and every tag, then collapses spaces. For example, "<b>Foo  news</b>"
// becomes "Foo news".
QString cleanTitle(QString t)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    t.remove(u'\r').remove(u'\n').remove(u'\t').remove(u'\f').remove(u'\v');
    t.remove(tags);
    return t.simplified();
}

// The list stage's own cut: the area, then every entry in it.
QList<ListLink> cutEntries(
    const QString& page, const QString& areaRule, const QString& linkRule, const QString& address)
{
    // An empty area rule means the whole page. Otherwise the area is the text the area pattern's
    // first groups yield, joined with no separator; an empty area gives no entries.
    QList<ListLink> out;
    const QString area = areaRule.isEmpty()
        ? page
        : MatchAllFirstGroups(MakeContentPattern(areaRule), page, QString(), true);
    if (area.isEmpty())
        return out;
    // Each row holds the named markers of one entry. fileid is stripped of line breaks and tabs,
    // cleaned and resolved. Rows without an address are dropped.
    const Tregpara rows = MatchNamedMarkers(linkRule, area, true);
    for (const auto& row : rows) {
        ListLink l;
        for (const Tsubpara& p : row) {
            if (p.name == u"fileid")
                l.address = StageAbsolute(
                    CleanUrl(QString(p.value).remove(u'\r').remove(u'\n').remove(u'\t')), address);
            else if (p.name == u"title")
                l.title = p.value;
        }
        if (!l.address.isEmpty())
            out << l;
    }
    return out;
}

// Whole-text match, case-insensitive, for the words and arrow signs of a "next page" link. The
// pattern is built once and shared.
const QRegularExpression& nextWords()
{
    static const QRegularExpression re(
        QStringLiteral("^(下一页|下页|后页|下一頁|next|next page|next ›|next »|›|»|>|>>)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Reads a label of one to three digits, optionally in brackets or with the Chinese page markers.
// It returns 0 when there is no match, so "[12]" gives 12, while "2020" and "0" count as no page
// number.
int pageNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\[?第?\\s*(\\d{1,3})\\s*页?\\]?$"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString withoutFragment(const QString& a)
{
    const qsizetype h = a.indexOf(u'#');
    return h >= 0 ? a.left(h) : a;
}

// Whether `link` reads like a further page of `address`: the same address
// with a page number added (`x_2.html`, `x/2/`, `x?page=2`).
bool samePageFamily(const QString& address, const QString& link)
{
    const QString a = withoutFragment(address);
    const QString b = withoutFragment(link);
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    QString stem = a;
    const qsizetype q = stem.indexOf(u'?');
    if (q >= 0)
        stem.truncate(q);
    const qsizetype slash = stem.lastIndexOf(u'/');
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot > slash)
        stem.truncate(dot);
    if (stem.endsWith(u'/'))
        stem.chop(1);
    // "list_3.html" is in the family of "list_2.html" as well.
    static const QRegularExpression trailingNumber(QStringLiteral("[_-]\\d+$"));
    stem.remove(trailingNumber);
    if (stem.size() < 8)
        return false;
    return b.startsWith(stem, Qt::CaseInsensitive);
}

// maxNumber is the highest page label seen. numbered keeps the first address for each number, in
// number order.
struct PageLinkSet {
    QList<Link> links;
    int maxNumber = 0;
    QString next; // the "next page" link's address
    QString second; // the link numbered 2
    QMap<int, QString> numbered;
};

// Keeps links whose text is a page number or a next word and whose address is in the page's
// family. The first address per number wins. `next` is the first next-word link that does not
// point back to the page itself.
PageLinkSet findPageLinks(const QList<Link>& links, const QString& address)
{
    PageLinkSet out;
    for (const Link& l : links) {
        const int n = pageNumber(l.text);
        const bool next = nextWords().match(l.text).hasMatch();
        if (!next && n == 0)
            continue;
        if (!samePageFamily(address, l.address))
            continue;
        out.links << l;
        if (n > 0) {
            out.maxNumber = std::max(out.maxNumber, n);
            if (!out.numbered.contains(n))
                out.numbered.insert(n, l.address);
            if (n == 2 && out.second.isEmpty())
                out.second = l.address;
        }
        if (next && out.next.isEmpty()
            && withoutFragment(l.address).compare(withoutFragment(address), Qt::CaseInsensitive) != 0)
            out.next = l.address;
    }
    return out;
}

// The list address with a step counter for the page number: the one run of
// digits of the second page's address that the other numbered pages change.
QString counterTemplate(const PageLinkSet& set, const QString& address)
{
    // Falls back to the next link when no link is labelled 2. Each digit run worth 2 is tried as
    // the counter, so "02" counts too. The recombined string is the second address itself, so the
    // check below skips it when that address is the list address.
    const QString second = !set.second.isEmpty() ? set.second : set.next;
    if (second.isEmpty())
        return {};
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const int last = std::max(set.maxNumber, 2);
    for (auto it = digits.globalMatch(second); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).toInt() != 2)
            continue;
        const QString before = second.left(m.capturedStart());
        const QString after = second.mid(m.capturedEnd());
        if (before + m.captured(0) + after == address)
            continue;
        bool fits = true;
        // Every numbered page from 2 up must equal the address with this run replaced by its
        // number, zero-padded to the run's width. Page 1 is ignored because its address often
        // differs.
        for (auto n = set.numbered.constBegin(); n != set.numbered.constEnd() && fits; ++n) {
            if (n.key() < 2)
                continue;
            QString number = QString::number(n.key());
            number = number.rightJustified(m.capturedLength(), u'0');
            fits = withoutFragment(n.value()) == before + number + after;
        }
        if (!fits)
            continue;
        // Example: "list_2.html" with pages 3 and 5 seen gives "list_<%s=loop,2,5,1,2%>.html": the
        // padded start, the last page, a step of 1 and the start again.
        const QString start = QStringLiteral("2").rightJustified(m.capturedLength(), u'0');
        return before + QStringLiteral("<%s=loop,") + start + u',' + QString::number(last)
            + QStringLiteral(",1,") + start + QStringLiteral("%>") + after;
    }
    return {};
}

// Finds the first "href" in the link's raw start tag, skips spaces and '=', and copies the quote
// it meets. An unquoted href still gives a double-quoted rule.
QString hrefRule(const HtmlDoc& doc, const Link& l)
{
    const Element& e = doc.at(l.element);
    const QString tag = doc.page().mid(e.start, e.innerStart - e.start);
    const qsizetype h = tag.indexOf(QStringLiteral("href"), 0, Qt::CaseInsensitive);
    QChar quote = u'"';
    if (h >= 0) {
        qsizetype k = h + 4;
        while (k < tag.size() && (tag[k].isSpace() || tag[k] == u'='))
            ++k;
        if (k < tag.size() && (tag[k] == u'\'' || tag[k] == u'"'))
            quote = tag[k];
    }
    return QStringLiteral("href=") + quote + QStringLiteral("<%fileid%>") + quote;
}

} // namespace

QString StageAbsolute(const QString& link, const QString& page)
{
    if (link.isEmpty())
        return {};
    if (link.startsWith(u'/') && !link.startsWith(QStringLiteral("//")))
        return SiteRoot(page) + link;
    if (link.startsWith(QStringLiteral("//"))) {
        const qsizetype colon = page.indexOf(QStringLiteral("://"));
        return (colon > 0 ? page.left(colon + 1) : QStringLiteral("http:")) + link;
    }
    if (IsAbsoluteUrl(link) || driveAddress(link))
        return link;
    return SiteDirectory(page) + link;
}

PaginationProposal ProposeArticlePagination(const HtmlDoc& doc, const QString& address)
{
    PaginationProposal out;
    const QList<Link> links = pageLinks(doc, address);
    PageLinkSet set = findPageLinks(links, address);
    // At least a page numbered 2 or above, or a next link, is needed; a lone "1" link gives
    // nothing.
    if (set.links.isEmpty() || (set.maxNumber < 2 && set.next.isEmpty()))
        return out;
    QList<int> elements;
    for (const Link& l : set.links)
        elements << l.element;
    // Climbs from the deepest holder of the page links toward body, but not into it. The first
    // element whose content FindAnchors can cut with anchors of at most 200 characters becomes the
    // area.
    int holder = lowestCommonAncestor(doc, elements);
    Anchors area;
    while (holder >= 0 && doc.at(holder).tag != u"body") {
        const Element& e = doc.at(holder);
        if (e.innerStart >= 0 && e.innerEnd >= 0) {
            area = FindAnchors(doc.page(), e.innerStart, e.innerEnd, 200);
            if (!area.isEmpty())
                break;
        }
        holder = e.parent;
    }
    if (area.isEmpty())
        return out;
    const QString linkRule = hrefRule(doc, set.links.first());
    // The pagination stage's own cut of the links.
    const QString areaText = MatchFirstGroup(MakeContentPattern(area.rule()), doc.page(), true);
    const QString pattern
        = ReplaceText(ExpandVarMarker(PrepareRulePattern(linkRule)), u"<%fileid%>", kLazyCapture, true);
    // The cut addresses are resolved, the page itself is dropped, and duplicates are removed
    // case-insensitively, keeping first-seen order.
    const QStringList cut
        = MatchAllFirstGroups(pattern, areaText, QStringLiteral("\r\n"), true).split(QStringLiteral("\r\n"));
    QStringList pages;
    for (const QString& c : cut) {
        const QString a = StageAbsolute(CleanUrl(c).trimmed(), address);
        if (a.isEmpty() || withoutFragment(a).compare(withoutFragment(address), Qt::CaseInsensitive) == 0)
            continue;
        bool known = false;
        for (const QString& p : pages)
            known = known || p.compare(a, Qt::CaseInsensitive) == 0;
        if (!known)
            pages << a;
    }
    // Every page link found, other than the page itself, must be among the cut pages. Otherwise
    // the rule would miss pages, and no proposal is made.
    for (const Link& l : set.links)
        if (withoutFragment(l.address).compare(withoutFragment(address), Qt::CaseInsensitive) != 0
            && !pages.contains(l.address, Qt::CaseInsensitive))
            return out;
    out.mode = 1;
    out.areaRule = area.rule();
    out.linkRule = linkRule;
    out.pages = pages;
    // The first page counts; a "next" link alone says there is more to see.
    out.pageLimit = std::max<int>(set.maxNumber, int(pages.size()) + 1);
    // Example: maxNumber 5 and 4 cut pages give a limit of 5; with a next link as well, it is
    // raised to 10. A next link alone gives max(0, 2), then 10.
    if (!set.next.isEmpty() && set.maxNumber <= int(pages.size()) + 1)
        out.pageLimit = std::max(out.pageLimit, 10);
    return out;
}

ListProposal ProposeList(const QString& html, const QString& address, const ExtractLimits& limits)
{
    ListProposal out;
    HtmlDoc doc;
    QString why;
    // A page that is too large, too deep or has too many elements fails here with the parser's
    // reason.
    if (!doc.parse(html, limits, why)) {
        out.reason = couldNot(why);
        return out;
    }
    const QList<Link> links = pageLinks(doc, address);
    // Links by their tag path; the articles of a list share one.
    QHash<QString, QList<int>> groups;
    for (qsizetype i = 0; i < links.size(); ++i)
        groups[pathKey(doc, links[i].element)] << int(i);
    double bestScore = 0;
    QList<int> best;
    // Groups of fewer than two links are skipped. The score multiplies the titled links (4 to 120
    // characters, not page numbers), the mean text length capped at 24 over 24, and the share of
    // the most common address shape. Example: 10 links, 8 titled, mean 30, 9 alike gives 8 × 1 ×
    // 0.9 = 7.2, or 1.8 inside furniture. On equal scores the group met first in QHash order
    // stays.
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        const QList<int>& g = it.value();
        if (g.size() < 2)
            continue;
        QHash<QString, int> shapes;
        int titled = 0;
        qsizetype length = 0;
        for (const int i : g) {
            const Link& l = links[i];
            ++shapes[addressShape(l.address)];
            const qsizetype n = l.text.size();
            if (n >= 4 && n <= 120 && pageNumber(l.text) == 0)
                ++titled;
            length += std::min<qsizetype>(n, 60);
        }
        int common = 0;
        for (const int c : shapes)
            common = std::max(common, c);
        const double uniform = double(common) / g.size();
        const double meanLength = double(length) / g.size();
        double s = titled * std::min(meanLength, 24.0) / 24.0 * uniform;
        if (furniture(doc, links[g.first()].element))
            s *= 0.25;
        if (s > bestScore) {
            bestScore = s;
            best = g;
        }
    }
    // A best score below 1.0 means no group looks like a real list.
    if (best.isEmpty() || bestScore < 1.0) {
        out.reason = couldNot(QStringLiteral("网页中找不到成组的文章链接"));
        return out;
    }
    // Entries whose address has another shape (a "more" link, an
    // advertisement) stay in the list when the rule cuts them, but do not
    // shape the rule.
    QHash<QString, int> shapes;
    for (const int i : best)
        ++shapes[addressShape(links[i].address)];
    QString mainShape;
    // The most common shape wins, and on equal counts the one met first in hash order. `elements`
    // keeps every link of the group, so the area still holds the odd ones.
    for (auto it = shapes.constBegin(); it != shapes.constEnd(); ++it)
        if (mainShape.isEmpty() || it.value() > shapes.value(mainShape))
            mainShape = it.key();
    QList<Link> entries;
    QList<int> elements;
    for (const int i : best) {
        elements << links[i].element;
        if (addressShape(links[i].address) == mainShape)
            entries << links[i];
    }
    // The list area: the smallest element holding every entry that can be
    // cut on its own; the whole page when none can.
    Anchors area;
    for (int holder = lowestCommonAncestor(doc, elements); holder >= 0 && doc.at(holder).tag != u"body";
         holder = doc.at(holder).parent) {
        const Element& e = doc.at(holder);
        if (e.innerStart < 0 || e.innerEnd < 0)
            continue;
        area = FindAnchors(doc.page(), e.innerStart, e.innerEnd, 200);
        if (!area.isEmpty())
            break;
    }
    QSet<QString> expected;
    for (const Link& l : entries)
        expected.insert(l.address);
    // Rules are tried in order. A rule passes when its cut holds every expected address, no
    // address contains markup characters, no title holds another link, and there are at most 2n+2
    // entries; 10 expected entries allow up to 22. Extra entries the rule cuts stay in the result.
    for (const QString& rule : entryRules(doc, entries)) {
        const QList<ListLink> cut = cutEntries(doc.page(), area.rule(), rule, address);
        QSet<QString> got;
        bool crossed = false;
        for (const ListLink& l : cut) {
            got.insert(l.address);
            // A link that swallowed markup ran over into another entry.
            crossed = crossed || l.address.contains(u'<') || l.address.contains(u'"')
                || l.address.contains(u'>') || l.title.contains(QStringLiteral("<a "), Qt::CaseInsensitive);
        }
        if (crossed || !got.contains(expected) || cut.size() > expected.size() * 2 + 2)
            continue;
        out.areaRule = area.rule();
        out.linkRule = rule;
        for (ListLink l : cut) {
            l.title = cleanTitle(l.title);
            out.links << l;
        }
        break;
    }
    if (out.linkRule.isEmpty()) {
        out.reason = couldNot(QStringLiteral("找不到能截取全部文章链接的列表规则"));
        return out;
    }
    // Pagination uses all the page's links. The next address prefers the next link over the page
    // labelled 2. Pages run in number order from 2, followed by the next link if it is new.
    const PageLinkSet pages = findPageLinks(links, address);
    out.pagination.nextAddress = pages.next.isEmpty() ? pages.second : pages.next;
    out.pagination.addressTemplate = counterTemplate(pages, address);
    for (auto n = pages.numbered.constBegin(); n != pages.numbered.constEnd(); ++n)
        if (n.key() >= 2 && !out.pagination.pages.contains(n.value()))
            out.pagination.pages << n.value();
    if (!pages.next.isEmpty() && !out.pagination.pages.contains(pages.next))
        out.pagination.pages << pages.next;
    out.ok = true;
    return out;
}

} // namespace qx::extract
