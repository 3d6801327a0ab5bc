/*
 * Turns a decoded page into a flat table of elements that the extraction code can measure and cut.
 * parse first refuses pages that are too large, too deeply nested or too full of elements, using a
 * cheap scan of the raw tags. It then builds a sparse byte-to-UTF-16 index over the UTF-8 copy,
 * parses it with gumbo and calls build. build walks the tree without recursion and records each
 * element's parent, depth, tag name, class and id hints, and the UTF-16 offsets of its tags. It
 * also records text measures that are then summed into the ancestors. NodeText and text give
 * visible text with block breaks, leaving out skipped and hidden subtrees.
 */
#include "extract/htmldoc.h"

#include <gumbo.h>

#include <QSet>

#include <algorithm>
#include <limits>

namespace qx::extract {

namespace {

// Tags that never raise the nesting estimate: true void elements, plus elements whose end tag is
// usually omitted.
bool isVoid(QStringView tag)
{
    static const QSet<QString> voids{QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
        QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"),
        QStringLiteral("input"), QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"),
        QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr"), QStringLiteral("keygen"),
        // Closed by their next sibling, so they never pile up.
        QStringLiteral("p"), QStringLiteral("li"), QStringLiteral("dt"), QStringLiteral("dd"),
        QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("option")};
    return voids.contains(tag.toString());
}

// A cheap look at the raw tags before the parser builds anything: the
// number of elements and an upper estimate of their nesting. The parser
// and its clean-up recurse over the tree, so a page nested thousands deep
// must never reach it.
struct TagCount {
    qsizetype elements = 0;
    int depth = 0;
};

// Walks the '<' positions of the raw page without building anything. Comments are jumped over
// whole, and a closing tag lowers the depth but never below zero. The scan stops early once the
// depth passes depthStop, or at an unterminated comment, tag or raw-text element. For example,
// "<div><p><span>" gives 3 elements and depth 2, because p does not count.
TagCount countTags(const QString& page, int depthStop)
{
    TagCount out;
    int depth = 0;
    const qsizetype n = page.size();
    for (qsizetype i = page.indexOf(u'<'); i >= 0 && i + 1 < n; i = page.indexOf(u'<', i + 1)) {
        if (page.mid(i, 4) == u"<!--") {
            const qsizetype e = page.indexOf(QStringLiteral("-->"), i + 4);
            if (e < 0)
                break;
            i = e;
            continue;
        }
        const bool closing = page[i + 1] == u'/';
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype nameStart = j;
        while (j < n && (page[j].isLetterOrNumber() || page[j] == u'-' || page[j] == u':'))
            ++j;
        // Skips '<' not followed by a letter-led name, such as "< 3", "<!DOCTYPE" or "<?xml".
        if (j == nameStart || !page[nameStart].isLetter())
            continue;
        const QString name = page.mid(nameStart, j - nameStart).toLower();
        const qsizetype close = page.indexOf(u'>', j);
        if (close < 0)
            break;
        // A "/" just before '>' marks a self-closing tag such as "<br/>", which opens no level.
        const bool selfClosing = page[close - 1] == u'/';
        if (closing) {
            if (!isVoid(name))
                depth = std::max(0, depth - 1);
        } else {
            ++out.elements;
            if (!isVoid(name) && !selfClosing)
                out.depth = std::max(out.depth, ++depth);
            // Raw-text elements are jumped to their closing tag, so markup-like text in scripts or
            // styles is not counted.
            if (name == u"script" || name == u"style" || name == u"textarea" || name == u"title") {
                const qsizetype e = page.indexOf(QStringLiteral("</") + name, close, Qt::CaseInsensitive);
                if (e < 0)
                    break;
                // Setting i to one before the closing tag makes the next indexOf from i + 1 land
                // on its '<', so that tag is handled and the depth drops again.
                i = e - 1;
                continue;
            }
        }
        if (out.depth > depthStop)
            break;
        i = close;
    }
    return out;
}

// Elements whose content is not visible page text; their whole subtrees are left out of both the
// text and the measures.
bool skippedTag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_CANVAS:
        return true;
    default:
        return false;
    }
}

// Elements whose text goes on a line of its own in the extracted text.
bool blockTag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return true;
    default:
        return false;
    }
}

// The style value is lowercased and stripped of spaces before the test, so "Display: None" also
// matches.
bool hiddenElement(const GumboElement& e)
{
    if (gumbo_get_attribute(&e.attributes, "hidden"))
        return true;
    if (const GumboAttribute* a = gumbo_get_attribute(&e.attributes, "style")) {
        const QString style = QString::fromUtf8(a->value).toLower().remove(u' ');
        if (style.contains(u"display:none") || style.contains(u"visibility:hidden"))
            return true;
    }
    // When aria-hidden is present, its value alone decides, and only the exact string "true" hides
    // the element.
    if (const GumboAttribute* a = gumbo_get_attribute(&e.attributes, "aria-hidden"))
        return qstrcmp(a->value, "true") == 0;
    return false;
}

// Unknown tags take their name from the source text, narrowed by gumbo to the bare name and
// lowercased.
QString tagName(const GumboElement& e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Sentence marks in both ASCII and full-width forms; they feed the punct counts that build keeps
// per element.
bool sentencePunct(char32_t c)
{
    switch (c) {
    case U'.':
    case U',':
    case U';':
    case U'!':
    case U'?':
    case U'\u3002': // 。
    case U'\uFF0C': // ，
    case U'\u3001': // 、
    case U'\uFF1B': // ；
    case U'\uFF01': // ！
    case U'\uFF1F': // ？
    case U'\uFF1A': // ：
        return true;
    default:
        return false;
    }
}

// Iterative depth-first walk over an explicit stack, so deep trees cannot overflow the call stack.
// A frame holds the node, the index of its next child and its depth. Whitespace at the edges of a
// raw text node becomes one space, so "a<b> b</b>" reads "a b", not "ab".
void appendText(GumboNode* root, int maxDepth, QString& out)
{
    struct Frame {
        GumboNode* node;
        unsigned next;
        int depth;
    };
    std::vector<Frame> stack{{root, 0, 0}};
    // Trims trailing spaces, then adds one newline unless the output is empty or already ends in
    // one, so nested blocks never stack blank lines.
    auto breakLine = [&out] {
        while (out.endsWith(u' '))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(u'\n'))
            out += u'\n';
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        GumboNode* node = f.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE
            || node->type == GUMBO_NODE_CDATA) {
            const QString t = QString::fromUtf8(node->v.text.text).simplified();
            if (!t.isEmpty()) {
                if (!out.isEmpty() && !out.endsWith(u'\n') && !out.endsWith(u' ') && node->v.text.text[0] != 0
                    && isspace(static_cast<unsigned char>(node->v.text.text[0])))
                    out += u' ';
                out += t;
                const QByteArray raw(node->v.text.text);
                if (!raw.isEmpty() && isspace(static_cast<unsigned char>(raw.back())))
                    out += u' ';
            }
            stack.pop_back();
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT
            && node->type != GUMBO_NODE_TEMPLATE) {
            stack.pop_back();
            continue;
        }
        const GumboVector& kids
            = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        // Only the first visit (next == 0) decides whether to drop the element and whether to
        // break the line before it. The root is kept even when its own tag is a skipped one.
        if (f.next == 0 && node->type == GUMBO_NODE_ELEMENT) {
            if ((skippedTag(node->v.element.tag) && node != root) || hiddenElement(node->v.element)) {
                stack.pop_back();
                continue;
            }
            if (blockTag(node->v.element.tag))
                breakLine();
        }
        if (f.next < kids.length && f.depth < maxDepth) {
            // next is advanced before push_back, because the push can reallocate the stack and
            // leave f dangling.
            GumboNode* child = static_cast<GumboNode*>(kids.data[f.next++]);
            const int depth = f.depth + 1;
            stack.push_back({child, 0, depth});
            continue;
        }
        // Also breaks after a block element, so the text that follows it starts on a fresh line.
        if (node->type == GUMBO_NODE_ELEMENT && blockTag(node->v.element.tag))
            breakLine();
        stack.pop_back();
    }
}

} // namespace

QString NodeText(GumboNode* node, int maxDepth)
{
    QString out;
    appendText(node, maxDepth, out);
    return out.trimmed();
}

HtmlDoc::HtmlDoc() = default;

// m_output is set only once parse has reached the gumbo call, so an early refusal leaves nothing
// to free.
HtmlDoc::~HtmlDoc()
{
    if (m_output)
        gumbo_destroy_output(&kGumboDefaultOptions, m_output);
}

// m_marks[k] holds the first character start in 64-byte block k and its UTF-16 index. The search
// starts at that block, steps back past any marks beyond the offset, then decodes forward lead
// byte by lead byte. For an all-ASCII page, offset 130 starts from mark {128, 128} and walks 2
// bytes to 130.
qsizetype HtmlDoc::toUtf16(unsigned byteOffset) const
{
    if (m_marks.empty())
        return 0;
    size_t k = std::min<size_t>(byteOffset / 64, m_marks.size() - 1);
    while (k > 0 && m_marks[k].first > byteOffset)
        --k;
    unsigned b = m_marks[k].first;
    qsizetype u = m_marks[k].second;
    const auto* data = reinterpret_cast<const unsigned char*>(m_utf8.constData());
    while (b < byteOffset && b < unsigned(m_utf8.size())) {
        const unsigned char c = data[b];
        // The sequence length is read from the lead byte; a 4-byte sequence is a surrogate pair,
        // so it counts as 2 UTF-16 units.
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        u += len == 4 ? 2 : 1;
        b += unsigned(len);
    }
    return u;
}

bool HtmlDoc::parse(const QString& page, const ExtractLimits& limits, QString& why)
{
    // The cheap checks come before the UTF-8 copy and the parse, so a refused page costs only one
    // scan.
    if (page.size() > limits.maxInputChars) {
        why = QStringLiteral("网页超过大小上限");
        return false;
    }
    const TagCount count = countTags(page, limits.maxDepth);
    if (count.depth > limits.maxDepth) {
        why = QStringLiteral("网页标签嵌套过深（超过%1层）").arg(limits.maxDepth);
        return false;
    }
    if (count.elements > limits.maxElements) {
        why = QStringLiteral("网页元素过多（超过%1个）").arg(limits.maxElements);
        return false;
    }
    m_page = page;
    m_utf8 = page.toUtf8();
    // Byte offsets are kept as unsigned values, and the gumbo pointer differences are cast to
    // unsigned, so the UTF-8 size must stay below int max.
    if (m_utf8.size() >= std::numeric_limits<int>::max()) {
        why = QStringLiteral("网页超过大小上限");
        return false;
    }
    // Marks for the byte-to-UTF-16 mapping.
    const auto* data = reinterpret_cast<const unsigned char*>(m_utf8.constData());
    const unsigned n = unsigned(m_utf8.size());
    // One mark for each 64-byte block, plus one, so that the index byteOffset / 64 used by toUtf16
    // stays in range.
    m_marks.assign(n / 64 + 1, {0u, 0});
    {
        size_t nextBlock = 0;
        qsizetype u = 0;
        for (unsigned b = 0; b < n;) {
            if (b / 64 >= nextBlock) {
                m_marks[b / 64] = {b, u};
                nextBlock = b / 64 + 1;
            }
            const unsigned char c = data[b];
            const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            u += len == 4 ? 2 : 1;
            b += unsigned(len);
        }
        // Blocks a long character stepped over take the last mark before them.
        for (size_t k = 1; k < m_marks.size(); ++k)
            if (m_marks[k].first == 0)
                m_marks[k] = m_marks[k - 1];
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    m_output = gumbo_parse_with_options(&options, m_utf8.constData(), size_t(m_utf8.size()));
    if (!m_output) {
        why = QStringLiteral("网页无法解析");
        return false;
    }
    build(limits);
    if (m_body < 0) {
        why = QStringLiteral("网页没有正文部分（<body>）");
        return false;
    }
    return true;
}

// Fills m_elements in document order, parents before children. Elements that have no tag in the
// source, because the parser inserted them, keep the default offsets.
void HtmlDoc::build(const ExtractLimits& limits)
{
    struct Frame {
        GumboNode* node;
        int index;
        unsigned next;
    };
    std::vector<Frame> stack;
    auto addElement = [&](GumboNode* node, int parent) {
        Element e;
        e.node = node;
        e.parent = parent;
        const GumboElement& g = node->v.element;
        e.tag = tagName(g);
        if (parent >= 0) {
            const Element& p = m_elements[size_t(parent)];
            e.depth = p.depth + 1;
            e.skipped = p.skipped;
            e.inLink = p.inLink;
        }
        // skipped and inLink are inherited from the parent, so everything under a script, a hidden
        // element or a link stays marked.
        e.skipped = e.skipped || skippedTag(g.tag) || hiddenElement(g);
        e.inLink = e.inLink || g.tag == GUMBO_TAG_A;
        QString hints;
        if (const GumboAttribute* a = gumbo_get_attribute(&g.attributes, "class"))
            hints += QString::fromUtf8(a->value);
        if (const GumboAttribute* a = gumbo_get_attribute(&g.attributes, "id"))
            hints += u' ' + QString::fromUtf8(a->value);
        // Class and id joined by a space and lowercased, as one string for later keyword tests.
        e.hints = hints.toLower();
        if (g.original_tag.data && g.original_tag.length > 0) {
            const unsigned s = unsigned(g.original_tag.data - m_utf8.constData());
            e.start = toUtf16(s);
            e.innerStart = toUtf16(s + unsigned(g.original_tag.length));
        }
        if (g.original_end_tag.data && g.original_end_tag.length > 0) {
            const unsigned s = unsigned(g.original_end_tag.data - m_utf8.constData());
            e.innerEnd = toUtf16(s);
            e.end = toUtf16(s + unsigned(g.original_end_tag.length));
        }
        if (g.tag == GUMBO_TAG_BODY)
            m_body = int(m_elements.size());
        // A p or br counts as one paragraph; the backward pass totals these for each ancestor.
        if (g.tag == GUMBO_TAG_P || g.tag == GUMBO_TAG_BR)
            e.paragraphs = 1;
        m_elements.push_back(std::move(e));
        const int index = int(m_elements.size()) - 1;
        if (parent >= 0)
            m_elements[size_t(parent)].children.push_back(index);
        return index;
    };
    GumboNode* root = m_output->root;
    if (!root || root->type != GUMBO_NODE_ELEMENT)
        return;
    stack.push_back({root, addElement(root, -1), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const GumboVector& kids = f.node->v.element.children;
        // Descent stops at maxDepth, so the children of an element at that depth, and their text,
        // are not recorded.
        if (f.next >= kids.length || m_elements[size_t(f.index)].depth >= limits.maxDepth) {
            stack.pop_back();
            continue;
        }
        GumboNode* child = static_cast<GumboNode*>(kids.data[f.next++]);
        const int parent = f.index;
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
            // Past maxElements, further elements are dropped but the walk goes on, so text
            // directly under recorded elements is still counted.
            if (int(m_elements.size()) >= limits.maxElements)
                continue;
            const int index = addElement(child, parent);
            stack.push_back({child, index, 0});
        } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA) {
            // Text is credited to its parent element: own* for direct text only, and chars and
            // punct also collect descendants in the pass below.
            Element& p = m_elements[size_t(parent)];
            if (p.skipped)
                continue;
            const QString t = QString::fromUtf8(child->v.text.text);
            int chars = 0;
            int punct = 0;
            for (const QChar c : t) {
                if (!c.isSpace())
                    ++chars;
                if (sentencePunct(c.unicode()))
                    ++punct;
            }
            p.chars += chars;
            p.punct += punct;
            p.ownChars += chars;
            p.ownPunct += punct;
            if (p.inLink)
                p.linkChars += chars;
        }
    }
    // Children follow their parents in the table, so one backward pass sums
    // every measure into the ancestors.
    for (size_t i = m_elements.size(); i-- > 1;) {
        const Element& e = m_elements[i];
        if (e.parent < 0 || e.skipped)
            continue;
        Element& p = m_elements[size_t(e.parent)];
        p.chars += e.chars;
        p.linkChars += e.linkChars;
        p.punct += e.punct;
        p.paragraphs += e.paragraphs;
    }
}

// The visible text of element i, walked at most 400 levels below it.
QString HtmlDoc::text(int i) const
{
    return NodeText(at(i).node, 400);
}

QString HtmlDoc::attribute(int i, const char* name) const
{
    const GumboAttribute* a = gumbo_get_attribute(&at(i).node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// The trimmed content of the first meta element whose property or name equals key, ignoring case
// (for example "og:title"); "" when there is none.
QString HtmlDoc::meta(const QString& key) const
{
    for (size_t i = 0; i < m_elements.size(); ++i) {
        if (m_elements[i].tag != u"meta")
            continue;
        const int k = int(i);
        if (attribute(k, "property").compare(key, Qt::CaseInsensitive) == 0
            || attribute(k, "name").compare(key, Qt::CaseInsensitive) == 0)
            return attribute(k, "content").trimmed();
    }
    return {};
}

// The index of the first element in document order with this tag name, or -1. The names are stored
// lowercase, so callers must pass a lowercase name.
int HtmlDoc::first(const QString& tag) const
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i].tag == tag)
            return int(i);
    return -1;
}

} // namespace qx::extract
