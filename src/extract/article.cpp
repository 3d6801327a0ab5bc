// The body, title, time, source and pagination of one article page.

#include "extract/extract.h"
#include "extract/htmldoc.h"
#include "extract/pagelinks.h"
#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace qx::extract {

namespace {

QString couldNot(const QString& why)
{
    return QString::fromUtf16(kCouldNotPropose) + why;
}

// Class and id words of a site's template that mark the article's text, and
// those that mark everything around it.
const QRegularExpression& positiveHints()
{
    static const QRegularExpression re(
        QStringLiteral("article|body|content|entry|main|post|text|story|detail|正文|内容|zhengwen|news_txt|"
                       "artibody|blog|page-content|prose"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& negativeHints()
{
    // Short words only as whole words of a class ("nav", not "canvas").
    static const QRegularExpression re(
        QStringLiteral(
            "comment|footer|related|sidebar|广告|banner|social|sponsor|promo|recommend|widget|"
            "breadcrumb|copyright|toolbar|masthead|subscribe|newsletter|popup|modal|advert|"
            "xiangguan|pinglun|(^|[\\s_-])(nav|navbar|menu|share|sharing|tags|hot|rank|ad|ads|foot|"
            "header|login|cookie|aside|side|xgyd|more)($|[\\s_-])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

int hintWeight(const Element& e)
{
    if (e.hints.isEmpty())
        return 0;
    int weight = 0;
    if (negativeHints().match(e.hints).hasMatch())
        weight -= 25;
    if (positiveHints().match(e.hints).hasMatch())
        weight += 25;
    return weight;
}

// Elements whose whole subtree is furniture of the page, whatever text
// they hold.
bool furnitureTag(const QString& tag)
{
    return tag == u"nav" || tag == u"footer" || tag == u"aside" || tag == u"header" || tag == u"form";
}

bool candidateTag(const QString& tag)
{
    return tag == u"div" || tag == u"article" || tag == u"section" || tag == u"main" || tag == u"td"
        || tag == u"body" || tag == u"blockquote" || tag == u"font" || tag == u"span" || tag == u"center"
        || tag == u"dd" || tag == u"li" || tag == u"tbody" || tag == u"table";
}

int tagWeight(const QString& tag)
{
    if (tag == u"div" || tag == u"article" || tag == u"main")
        return 5;
    if (tag == u"section" || tag == u"td" || tag == u"blockquote" || tag == u"pre")
        return 3;
    if (tag == u"ol" || tag == u"ul" || tag == u"dl" || tag == u"dd" || tag == u"dt" || tag == u"li"
        || tag == u"form")
        return -3;
    if (tag.size() == 2 && tag[0] == u'h')
        return -5;
    return 0;
}

double linkDensity(const Element& e)
{
    return e.chars > 0 ? double(e.linkChars) / e.chars : 0.0;
}

// The longest run of end tags a tidy rule's find side may end with.
constexpr qsizetype kTidyTail = 120;

// Visible characters of a sibling small enough to pass over when joining
// the blocks of one article.
constexpr int kSmallGap = 120;

// The share of a block's text a child must hold to stand for the block.
constexpr double kDescend = 0.85;

struct Body {
    int element = -1;
    // The chosen range of the element's children; both -1 for the whole element.
    int firstChild = -1;
    int lastChild = -1;
};

// Scores paragraphs into their ancestors, the way readers of pages have long
// done it: each text block of a sentence or more gives its parent its
// weight, its grandparent half, further ancestors less; the best candidate,
// discounted by its share of link text, holds the article.
Body chooseBody(const HtmlDoc& doc)
{
    const auto& els = doc.elements();
    std::vector<double> score(els.size(), 0.0);
    std::vector<char> scored(els.size(), 0);
    std::vector<char> junk(els.size(), 0);
    const int pageChars = std::max(1, doc.at(doc.bodyIndex()).chars);
    for (size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        const bool parentJunk = e.parent >= 0 && junk[size_t(e.parent)];
        // A wrapper of most of the page is never furniture, whatever its class says.
        const bool small = e.chars < pageChars / 3;
        junk[i] = parentJunk || e.skipped
            || (small
                && (furnitureTag(e.tag) || (hintWeight(e) < 0 && linkDensity(e) > 0.3)
                    || (negativeHints().match(e.hints).hasMatch()
                        && !positiveHints().match(e.hints).hasMatch())));
    }
    auto addToAncestors = [&](int from, double contentScore) {
        int level = 0;
        for (int a = from; a >= 0 && level < 5; a = els[size_t(a)].parent, ++level) {
            const Element& anc = els[size_t(a)];
            if (!candidateTag(anc.tag) && anc.tag != u"p")
                continue;
            if (!scored[size_t(a)]) {
                scored[size_t(a)] = 1;
                score[size_t(a)] = tagWeight(anc.tag) + hintWeight(anc);
            }
            const double divider = level == 0 ? 1.0 : level == 1 ? 2.0 : level * 3.0;
            score[size_t(a)] += contentScore / divider;
        }
    };
    for (size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        if (junk[i])
            continue;
        const bool paragraph = e.tag == u"p" || e.tag == u"pre" || e.tag == u"blockquote"
            || (e.tag.size() == 2 && e.tag[0] == u'h' && e.tag != u"h1" && e.tag != u"hr");
        if (paragraph && e.chars >= 25) {
            const double cs = 1.0 + e.punct + std::min(e.chars / 100, 3);
            addToAncestors(e.parent, cs);
        } else if (!paragraph && e.ownChars >= 25) {
            // Text straight in a div or cell, lines apart by <br>: the
            // element is its own paragraph.
            const double cs = 1.0 + e.ownPunct + std::min(e.ownChars / 100, 3);
            addToAncestors(int(i), cs);
        }
    }
    int best = -1;
    double bestScore = 0;
    for (size_t i = 0; i < els.size(); ++i) {
        if (!scored[i] || junk[i] || els[i].tag == u"p")
            continue;
        const double s = score[i] * (1.0 - linkDensity(els[i]));
        if (best < 0 || s > bestScore) {
            best = int(i);
            bestScore = s;
        }
    }
    Body body;
    if (best < 0)
        return body;
    // A child that holds nearly all of the candidate's text is the article
    // itself; what the candidate adds around it (a byline, a gallery, share
    // buttons) is not.
    for (bool deeper = true; deeper;) {
        deeper = false;
        const Element& top = els[size_t(best)];
        for (const int c : top.children) {
            const Element& child = els[size_t(c)];
            if (junk[size_t(c)] || child.start < 0 || child.innerEnd < 0 || !candidateTag(child.tag))
                continue;
            if (child.chars >= top.chars * kDescend
                && child.chars - child.linkChars >= (top.chars - top.linkChars) * kDescend) {
                best = c;
                deeper = true;
                break;
            }
        }
    }
    body.element = best;
    const double bestFinal = bestScore;
    // Siblings that carry article text too (a body split by a picture or an
    // advertisement into several blocks) join it as one run of siblings.
    const Element& top = els[size_t(best)];
    if (top.parent >= 0 && els[size_t(top.parent)].tag != u"html") {
        const Element& parent = els[size_t(top.parent)];
        const double threshold = std::max(10.0, bestFinal * 0.2);
        auto takes = [&](int c) {
            if (c == best)
                return true;
            if (junk[size_t(c)])
                return false;
            const Element& s = els[size_t(c)];
            const double ss = scored[size_t(c)] ? score[size_t(c)] * (1.0 - linkDensity(s)) : 0.0;
            const double bonus = !top.hints.isEmpty() && s.hints == top.hints ? bestFinal * 0.2 : 0.0;
            if (ss + bonus >= threshold)
                return true;
            return s.tag == u"p" && linkDensity(s) < 0.25 && (s.chars > 80 || (s.chars > 0 && s.punct > 0));
        };
        // Small things between the blocks (a picture, a rule, a short
        // caption) are passed over; a block of other text ends the run.
        auto small = [&](int c) { return els[size_t(c)].chars - els[size_t(c)].linkChars < kSmallGap; };
        const auto& kids = parent.children;
        const int at = int(std::find(kids.begin(), kids.end(), best) - kids.begin());
        int first = at;
        int last = at;
        for (int k = at - 1; k >= 0; --k) {
            if (takes(kids[size_t(k)]))
                first = k;
            else if (!small(kids[size_t(k)]))
                break;
        }
        for (int k = at + 1; k < int(kids.size()); ++k) {
            if (takes(kids[size_t(k)]))
                last = k;
            else if (!small(kids[size_t(k)]))
                break;
        }
        if (at >= 0 && (first != at || last != at)) {
            body.element = top.parent;
            body.firstChild = first;
            body.lastChild = last;
        }
    }
    return body;
}

// Raw range and text of the chosen body.
struct BodyRange {
    qsizetype start = -1;
    qsizetype end = -1;
    QString text;
};

BodyRange bodyRange(const HtmlDoc& doc, const Body& body)
{
    BodyRange r;
    const Element& e = doc.at(body.element);
    if (body.firstChild < 0) {
        r.start = e.innerStart;
        r.end = e.innerEnd;
        r.text = doc.text(body.element);
        return r;
    }
    const Element& a = doc.at(e.children[size_t(body.firstChild)]);
    const Element& b = doc.at(e.children[size_t(body.lastChild)]);
    r.start = a.start;
    r.end = b.end >= 0 ? b.end : -1;
    QStringList parts;
    for (int k = body.firstChild; k <= body.lastChild; ++k) {
        const QString t = doc.text(e.children[size_t(k)]);
        if (!t.isEmpty())
            parts << t;
    }
    r.text = parts.join(u'\n');
    return r;
}

QString stripSiteName(const QString& title, const QStringList& others)
{
    static const QRegularExpression separators(
        QStringLiteral("\\s+[-|–—·:]\\s+|\\s*[_|｜]\\s*|\\s*--\\s*|\\s*—\\s*"));
    const QStringList parts = title.split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return title.trimmed();
    // The part another candidate shares, else the longest.
    for (const QString& o : others)
        for (const QString& p : parts)
            if (!o.isEmpty() && (o.contains(p.trimmed()) || p.contains(o)))
                return p.trimmed();
    QString best;
    for (const QString& p : parts)
        if (p.trimmed().size() > best.size())
            best = p.trimmed();
    return best;
}

void proposeTitle(const HtmlDoc& doc, ArticleProposal& out, const std::function<bool(const Anchors&)>& accept)
{
    const int titleEl = doc.first(QStringLiteral("title"));
    const QString pageTitle = titleEl >= 0 ? NodeText(doc.at(titleEl).node, 4).simplified() : QString();
    const QString og = doc.meta(QStringLiteral("og:title")).simplified();
    std::vector<int> headings;
    const auto& els = doc.elements();
    for (size_t i = 0; i < els.size(); ++i)
        if (els[i].tag == u"h1" && !els[i].skipped)
            headings.push_back(int(i));
    // A heading that the title or og:title repeats is the article's own.
    for (const int h : headings) {
        const QString t = doc.text(h).simplified();
        if (t.isEmpty() || t.size() > 200)
            continue;
        if ((!pageTitle.isEmpty() && pageTitle.contains(t))
            || (!og.isEmpty() && (og.contains(t) || t.contains(og))) || headings.size() == 1) {
            out.title = t;
            // The innermost element that holds the whole title, so that the
            // item is the title's text and not the markup around it.
            int holder = h;
            while (els[size_t(holder)].children.size() == 1) {
                const int child = els[size_t(holder)].children.front();
                if (els[size_t(child)].innerStart < 0 || els[size_t(child)].innerEnd < 0
                    || doc.text(child).simplified() != t)
                    break;
                holder = child;
            }
            const Element& e = els[size_t(holder)];
            out.titleAnchors = FindAnchors(doc.page(), e.innerStart, e.innerEnd, 200, accept);
            if (out.titleAnchors.isEmpty() && accept)
                out.titleAnchors = FindAnchors(doc.page(), e.innerStart, e.innerEnd, 200);
            return;
        }
    }
    if (!og.isEmpty()) {
        out.title = stripSiteName(og, {pageTitle});
        return;
    }
    if (pageTitle.isEmpty())
        return;
    out.title = stripSiteName(pageTitle, {});
    // The title element's text less the site name: its anchors end with the
    // site name, which every page of the site repeats.
    const Element& t = doc.at(titleEl);
    if (t.innerStart >= 0 && t.innerEnd >= 0) {
        const QString raw = doc.page().mid(t.innerStart, t.innerEnd - t.innerStart);
        const qsizetype at = raw.indexOf(out.title);
        if (at >= 0)
            out.titleAnchors = FindAnchors(
                doc.page(), t.innerStart + at, t.innerStart + at + out.title.size(), 200, accept);
    }
}

// The smallest element whose text is `value` with at most a short label.
int smallestHolding(const HtmlDoc& doc, const QString& value, int slack, int skipFrom, int skipTo)
{
    const auto& els = doc.elements();
    int best = -1;
    for (size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        if (e.skipped || e.start < 0 || e.innerEnd < 0 || e.chars > value.size() + slack
            || e.chars < value.size() / 2)
            continue;
        if (skipFrom >= 0 && e.start >= skipFrom && e.end <= skipTo)
            continue;
        if (!doc.text(int(i)).contains(value))
            continue;
        if (best < 0 || e.depth > els[size_t(best)].depth)
            best = int(i);
    }
    return best;
}

// Headings of the boxes of links a site puts under or inside an article.
bool relatedHeading(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^(相关阅读|相关新闻|相关文章|相关链接|延伸阅读|推荐阅读|热门推荐|猜你喜欢|更多阅读|"
                       "related|read more|more from|recommended|you may also like)"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// Words of class names for the things a site sets into an article's text:
// captions and credits, videos, galleries, bylines, sign-up boxes, lists of
// other stories.
const QRegularExpression& insideHints()
{
    static const QRegularExpression re(
        QStringLiteral(
            "caption|credit|byline|gallery|video|slideshow|newsletter|signup|sign-up|outbrain|taboola|"
            "most-read|mostread|trending|read-more|readmore|inline-ad|adslot|dfp|"
            "(^|[\\s_-])(embed|meta|author|dateline|timestamp)($|[\\s_-])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool furnitureInside(const HtmlDoc& doc, int i)
{
    const Element& e = doc.at(i);
    // A picture of the article stays (its images are downloaded with the
    // body); its caption does not.
    if (e.tag == u"figcaption")
        return true;
    if (e.tag != u"p" && insideHints().match(e.hints).hasMatch()
        && !positiveHints().match(e.hints).hasMatch())
        return true;
    if (e.tag == u"script" || e.tag == u"style" || e.tag == u"noscript" || e.tag == u"iframe"
        || e.tag == u"form" || e.tag == u"button" || e.tag == u"aside" || e.tag == u"nav"
        || e.tag == u"select" || e.tag == u"template")
        return true;
    if (negativeHints().match(e.hints).hasMatch() && !positiveHints().match(e.hints).hasMatch())
        return true;
    // Links and paragraphs of the text itself stay, whatever they hold.
    if (e.tag == u"a" || e.tag == u"p" || e.tag == u"br")
        return false;
    if (e.chars >= 8 && linkDensity(e) > 0.6)
        return true;
    if (e.chars > 0 && e.chars < 400 && relatedHeading(doc.text(i).left(20)))
        return true;
    // A box whose first line names related reading.
    if (!e.children.empty() && e.chars < 600) {
        const int first = e.children.front();
        if (doc.at(first).tag.size() == 2 && doc.at(first).tag[0] == u'h' && relatedHeading(doc.text(first)))
            return true;
    }
    return false;
}

// Tidy rules that cut the furniture out of the body: the element's start
// tag, anything, its end tag. A rule is kept only when, applied to the body
// as the tidy group applies it, it removes exactly the elements it was made
// for (a rule that would stop at a nested end tag is dropped).
void proposeTidy(const HtmlDoc& doc, int block, qsizetype start, qsizetype end, ArticleProposal& out)
{
    const auto& els = doc.elements();
    QList<int> junk;
    qsizetype coveredTo = -1;
    for (size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        if (int(i) == block || e.start < start || e.end < 0 || e.end > end || e.start < coveredTo)
            continue;
        if (e.innerStart < 0 || e.innerEnd < 0)
            continue;
        if (furnitureInside(doc, int(i))) {
            junk << int(i);
            coveredTo = e.end;
        }
    }
    QString value = out.bodyHtml;
    QStringList done;
    for (const int j : std::as_const(junk)) {
        const Element& e = doc.at(j);
        const QString open = doc.page().mid(e.start, e.innerStart - e.start);
        if (open.contains(u'\n') || open.contains(u'\r') || open.contains(QStringLiteral("<%")))
            continue;
        const QString outerOfJ = doc.page().mid(e.start, e.end - e.start);
        if (!value.contains(outerOfJ))
            continue; // already taken out by an earlier rule
        // The end of the find side: the element's own end tag, or, where the
        // element holds the same tag inside, the run of end tags it ends with.
        for (qsizetype cut = outerOfJ.lastIndexOf(u'<');
             cut > open.size() && outerOfJ.size() - cut <= kTidyTail;
             cut = outerOfJ.lastIndexOf(u'<', cut - 1)) {
            const QString tail = outerOfJ.mid(cut);
            if (tail.contains(u'\n') || tail.contains(u'\r') || tail.contains(QStringLiteral("<%")))
                break;
            const QString find = open + QStringLiteral("<%var%>") + tail;
            if (done.contains(find))
                break;
            // Every element this rule is for, whole, in page order.
            QString expected = value;
            qsizetype from = 0;
            for (const int k : std::as_const(junk)) {
                const Element& o = doc.at(k);
                const QString outer = doc.page().mid(o.start, o.end - o.start);
                if (!outer.startsWith(open) || !outer.endsWith(tail))
                    continue;
                const qsizetype at = expected.indexOf(outer, from);
                if (at < 0)
                    continue;
                expected.remove(at, outer.size());
                from = at;
            }
            const QString result = ApplyTidyRule(value, find, QString(), nullptr);
            if (result != expected || result == value)
                continue;
            done << find;
            value = result;
            break;
        }
    }
    out.tidyRules = done;
    out.tidiedHtml = value;
    out.tidiedText = done.isEmpty() ? out.bodyText : HtmlToText(value);
}

void proposeItems(const HtmlDoc& doc, const BodyRange& body, ArticleProposal& out)
{
    static const QRegularExpression date(
        QStringLiteral("((?:19|20)\\d{2})\\s*[-/年.]\\s*(\\d{1,2})\\s*[-/"
                       "月.]\\s*(\\d{1,2})\\s*日?(?:\\s*(\\d{1,2}:\\d{2}(?::\\d{2})?))?"));
    static const QRegularExpression source(
        QStringLiteral("(?:来源|来自|出处|Source)\\s*[：:]\\s*([^\\s|｜]{2,30})"));
    const auto& els = doc.elements();
    const int bodyEl = doc.bodyIndex();
    // The first date and source outside the article's text.
    auto lookFor = [&](const QRegularExpression& re, int group, ArticleItem& item) {
        for (size_t i = 0; i < els.size(); ++i) {
            const Element& e = els[i];
            if (e.skipped || e.ownChars == 0 || e.chars > 300 || e.start < 0
                || (e.start >= body.start && e.end <= body.end))
                continue;
            if (bodyEl >= 0 && (e.start < doc.at(bodyEl).start))
                continue;
            const QString own = doc.text(int(i));
            const QRegularExpressionMatch m = re.match(own);
            if (!m.hasMatch() || own.size() > 300)
                continue;
            item.value = m.captured(group).trimmed();
            const int holder = smallestHolding(doc, item.value, 12, int(body.start), int(body.end));
            if (holder >= 0) {
                const Element& h = doc.at(holder);
                const QString raw = doc.page().mid(h.innerStart, h.innerEnd - h.innerStart);
                const qsizetype at = raw.indexOf(item.value);
                if (at >= 0)
                    item.anchors = FindAnchors(
                        doc.page(), h.innerStart + at, h.innerStart + at + item.value.size(), 160);
                if (item.anchors.isEmpty())
                    item.anchors = FindAnchors(doc.page(), h.innerStart, h.innerEnd, 160);
            }
            return;
        }
    };
    lookFor(date, 0, out.time);
    lookFor(source, 1, out.source);
}

} // namespace

namespace {

QString squeezed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// Whether a cut text is the body another page's own reading found: it
// begins and ends the same and is not much more.
bool sameBody(const QString& cut, const QString& own)
{
    const QString a = squeezed(cut);
    const QString b = squeezed(own);
    if (b.isEmpty())
        return true;
    const qsizetype edge = std::min<qsizetype>(20, b.size());
    // A few characters of slack at either end (a caption, a page number).
    constexpr qsizetype kSlack = 0;
    const qsizetype head = a.indexOf(b.left(edge));
    const qsizetype tail = a.lastIndexOf(b.right(edge));
    return head >= 0 && head <= kSlack && tail >= 0 && a.size() - (tail + edge) <= kSlack
        && a.size() <= 2 * b.size() + 200;
}

struct Sample {
    QString html;
    ArticleProposal own;
};

ArticleProposal propose(
    const QString& html, const QString& address, const QList<Sample>& samples, const ExtractLimits& limits)
{
    ArticleProposal out;
    HtmlDoc doc;
    QString why;
    if (!doc.parse(html, limits, why)) {
        out.reason = couldNot(why);
        return out;
    }
    const Element& root = doc.at(doc.bodyIndex());
    if (root.chars == 0) {
        out.reason = couldNot(QStringLiteral("网页没有可见文字"));
        return out;
    }
    if (linkDensity(root) > 0.85) {
        out.reason = couldNot(QStringLiteral("网页几乎只有链接，不像文章页"));
        return out;
    }
    const Body body = chooseBody(doc);
    if (body.element < 0) {
        out.reason = couldNot(QStringLiteral("网页中没有成段的正文"));
        return out;
    }
    std::function<bool(const Anchors&)> bodyHolds;
    std::function<bool(const Anchors&)> titleHolds;
    if (!samples.isEmpty()) {
        bodyHolds = [&samples](const Anchors& a) {
            for (const Sample& s : samples)
                if (s.own.ok && !sameBody(HtmlToText(CutWithRule(a.rule(), s.html)), s.own.bodyText))
                    return false;
            return true;
        };
        titleHolds = [&samples](const Anchors& a) {
            for (const Sample& s : samples)
                if (s.own.ok && HtmlToText(CutWithRule(a.rule(), s.html)).simplified() != s.own.title)
                    return false;
            return true;
        };
    }
    BodyRange range = bodyRange(doc, body);
    // Anchors for the block; where a block cannot be cut on its own (a tag
    // the parser made up, a repeated template), the next ancestor is tried.
    // Anchors that also hold on the other pages come first.
    Anchors anchors;
    std::vector<std::function<bool(const Anchors&)>> checks;
    if (bodyHolds)
        checks.push_back(bodyHolds);
    checks.emplace_back();
    for (const auto& check : checks) {
        int element = body.element;
        BodyRange tried = range;
        if (tried.start >= 0 && tried.end >= tried.start)
            anchors = FindAnchors(doc.page(), tried.start, tried.end, 300, check);
        while (anchors.isEmpty() && element >= 0) {
            const Element& e = doc.at(element);
            if (e.innerStart >= 0 && e.innerEnd >= e.innerStart
                && !(body.firstChild < 0 && element == body.element)) {
                anchors = FindAnchors(doc.page(), e.innerStart, e.innerEnd, 300, check);
                if (!anchors.isEmpty()) {
                    tried.start = e.innerStart;
                    tried.end = e.innerEnd;
                    tried.text = doc.text(element);
                    break;
                }
            }
            if (e.tag == u"body")
                break;
            element = e.parent;
        }
        if (!anchors.isEmpty()) {
            range = tried;
            break;
        }
    }
    if (anchors.isEmpty()) {
        out.reason = couldNot(QStringLiteral("找不到能在网页中唯一截取正文的前后标记"));
        return out;
    }
    out.bodyAnchors = anchors;
    out.bodyHtml = doc.page().mid(range.start, range.end - range.start);
    out.bodyText = range.text;
    proposeTidy(doc,
        body.firstChild < 0 && range.start == doc.at(body.element).innerStart ? body.element : -1,
        range.start, range.end, out);
    proposeTitle(doc, out, titleHolds);
    proposeItems(doc, range, out);
    out.pagination = ProposeArticlePagination(doc, address);
    out.ok = true;
    return out;
}

} // namespace

ArticleProposal ProposeArticle(const QString& html, const QString& address, const ExtractLimits& limits)
{
    return propose(html, address, {}, limits);
}

ArticleProposal ProposeArticle(const QString& html, const QString& address, const QList<SamplePage>& samples,
    const ExtractLimits& limits)
{
    QList<Sample> own;
    for (const SamplePage& page : samples)
        own << Sample{page.html, propose(page.html, page.address, {}, limits)};
    ArticleProposal out = propose(html, address, own, limits);
    // Pagination is the site's: where this article has one page, another
    // article of the site shows how its pages are linked.
    if (out.ok && out.pagination.mode == 0)
        for (const Sample& s : own)
            if (s.own.ok && s.own.pagination.mode != 0) {
                out.pagination = s.own.pagination;
                out.pagination.pages.clear();
                break;
            }
    return out;
}

QString HtmlToText(const QString& html)
{
    HtmlDoc doc;
    QString why;
    if (!doc.parse(html, ExtractLimits{}, why))
        return {};
    return doc.text(doc.bodyIndex());
}

} // namespace qx::extract
