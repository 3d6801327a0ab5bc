#pragma once

// The parsed page the proposals are read from: Gumbo's tree flattened into a
// table of elements in document order, each with its place in the raw text
// (UTF-16 offsets into the page as given) and the text measures the body
// scoring needs. Internal to extract/.
//
// Usage: HtmlDoc doc; if (!doc.parse(page, limits, why)) ...; then walk
// doc.elements(). Not copyable; one thread.

#include "extract/extract.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct GumboInternalOutput;
struct GumboInternalNode;

namespace qx::extract {

struct Element {
    GumboInternalNode* node = nullptr;
    int parent = -1; // index into the table, -1 for the root
    int depth = 0;
    QString tag; // lower case
    QString hints; // class and id, lower case
    // Raw text: the start tag begins at `start`, the content runs from
    // `innerStart` to `innerEnd`, the end tag ends at `end`. -1 when the
    // parser made the tag up (no such text in the page).
    qsizetype start = -1;
    qsizetype innerStart = -1;
    qsizetype innerEnd = -1;
    qsizetype end = -1;
    std::vector<int> children; // element children, in order
    // Measures of the visible text below the element (scripts, styles and
    // hidden parts left out).
    int chars = 0; // non-blank characters
    int linkChars = 0; // of those, inside links
    int punct = 0; // sentence punctuation, Western and Chinese
    int paragraphs = 0; // p and br elements
    int ownChars = 0; // non-blank characters of the element's own text nodes
    int ownPunct = 0;
    bool skipped = false; // a script, style, form control or hidden part
    bool inLink = false;
};

class HtmlDoc {
public:
    HtmlDoc();
    ~HtmlDoc();
    HtmlDoc(const HtmlDoc&) = delete;
    HtmlDoc& operator=(const HtmlDoc&) = delete;

    // False with `why` (the reason in the user's words) for a page that is
    // too large, nested too deep or has too many elements.
    bool parse(const QString& page, const ExtractLimits& limits, QString& why);

    const QString& page() const { return m_page; }
    const std::vector<Element>& elements() const { return m_elements; }
    const Element& at(int i) const { return m_elements[size_t(i)]; }
    int bodyIndex() const { return m_body; }

    // Visible text below element i, block elements on lines of their own.
    QString text(int i) const;
    QString attribute(int i, const char* name) const;
    // The value of the first <meta> with property or name `key`.
    QString meta(const QString& key) const;
    // Index of the first element with this tag, -1 if none.
    int first(const QString& tag) const;

private:
    qsizetype toUtf16(unsigned byteOffset) const;
    void build(const ExtractLimits& limits);

    QString m_page;
    QByteArray m_utf8;
    // Per 64-byte block of the UTF-8 text: the first character start in it
    // and its UTF-16 offset, so any byte offset maps back in a few steps.
    std::vector<std::pair<unsigned, qsizetype>> m_marks;
    GumboInternalOutput* m_output = nullptr;
    std::vector<Element> m_elements;
    int m_body = -1;
};

// The text of a node subtree, without scripts and styles.
QString NodeText(GumboInternalNode* node, int maxDepth);

// Anchors that cut page[innerStart, innerEnd) with the article stage's
// matching, each at most `maxLength` characters; empty when none are found.
// With `accept`, more candidates are weighed and the first pair it takes
// (checked on other pages of the site) is the answer.
Anchors FindAnchors(const QString& page, qsizetype innerStart, qsizetype innerEnd, qsizetype maxLength = 300,
    const std::function<bool(const Anchors&)>& accept = {});

} // namespace qx::extract
