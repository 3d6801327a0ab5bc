#pragma once

// Proposals for a collection rule, read off one list page and one article
// page: where the list area is and how an entry is cut, which block of an
// article page is its body and title, and how both kinds of page continue
// over further pages. Every proposal is written in the program's own rule
// language, so the user can read, test and correct it in the editor, and
// every anchor is checked by running the same matching the collection stages
// run on the page it was read from.
//
// Usage: ProposeArticle(html, address) for an article page, ProposeList(html,
// address) for a list page; test `ok` and show `reason` when it is false. The
// rule record itself is assembled above this module (ruletext/proposedrule.h),
// from these two proposals.
//
// Source pages are hostile. The input is cut at `ExtractLimits::maxInputChars`,
// the document tree is walked no deeper than `maxDepth`, and a page that gives
// nothing usable ends in `ok` false with the reason in the program's words
// ("无法生成规则：" + why). Nothing here throws or touches the network; the
// functions are reentrant. The list check runs the list stage's own matching,
// which on the user-interface thread lets the event queue turn once per entry
// (tags/rulepatterns.h), as it does in the stage.

#include <QList>
#include <QString>
#include <QStringList>

namespace qx::extract {

// Bounds of one analysis. The defaults match the HTTP client's reply limit.
struct ExtractLimits {
    qsizetype maxInputChars = 64LL * 1024 * 1024;
    int maxDepth = 400; // deeper elements count as text of their ancestor at that depth
    int maxElements = 400000; // a page with more elements is refused
};

// The prefix of every reason a proposal fails with.
inline constexpr char16_t kCouldNotPropose[] = u"无法生成规则：";

// Two literal pieces of the raw page: `start` + "<%content%>" + `end` is a
// rule whose first match, with the collection stages' matching, gives exactly
// the chosen block. Both are empty when no such pair was found.
struct Anchors {
    QString start;
    QString end;
    bool isEmpty() const { return start.isEmpty() && end.isEmpty(); }
    // start + "<%content%>" + end, or "" when empty.
    QString rule() const;
};

// How an article continues over further pages. `mode` follows the rule's
// `subpageflag`: 0 none, 1 the links are cut from each page (collect mode),
// 2 the addresses are counted up from the page's own address (logic mode).
struct PaginationProposal {
    int mode = 0;
    // Collect mode: RLpage, RLpageurl, URLpage, subpagemax.
    QString areaRule;
    QString linkRule;
    QString addressTemplate;
    int pageLimit = 0;
    // Logic mode: subpageRL2, subpageurl2, subpagestart, subpageend, subpagestep.
    QString splitRule;
    QString addressPattern;
    QString startNumber;
    QString endNumber;
    int step = 1;
    // The further pages' absolute addresses as the page shows them, in order.
    QStringList pages;
};

// One optional item of an article page (publication time, source).
struct ArticleItem {
    QString value; // plain text
    Anchors anchors; // empty when the value could not be cut by a rule
};

struct ArticleProposal {
    bool ok = false;
    QString reason; // when !ok: starts with kCouldNotPropose
    QString title; // plain text, site name stripped
    Anchors titleAnchors; // cut the title's element content; may be empty
    QString bodyHtml; // the body block's raw HTML, as the anchors cut it
    QString bodyText; // its visible text, paragraphs on lines of their own
    Anchors bodyAnchors;
    ArticleItem time;
    ArticleItem source;
    PaginationProposal pagination;
    // Find sides of tidy rules (each replaced by nothing, in this order) that
    // take the furniture inside the body block out: advertisements, "相关阅读"
    // boxes, share bars, scripts. Each is checked to remove exactly its
    // elements from bodyHtml.
    QStringList tidyRules;
    QString tidiedHtml; // bodyHtml after the tidy rules: what the rule publishes
    QString tidiedText; // its visible text
};

// The name of the tidy group the proposed rule keeps the rules above in.
inline constexpr char16_t kProposedTidyGroup[] = u"清除正文杂项";

// One entry of a list page.
struct ListLink {
    QString address; // absolute
    QString title;
};

// How a list continues: the next list page's address, and where the pages
// are numbered, the list address with a step counter ("<%s=...%>") that the
// list stage walks through page 2, 3 ...
struct ListPagination {
    QString nextAddress; // absolute, "" when the page shows none
    QString addressTemplate; // a `Urllist` line; "" when no numbered pattern was seen
    QStringList pages; // further list pages the page links to, absolute, in order
};

struct ListProposal {
    bool ok = false;
    QString reason;
    QString areaRule; // RLlist: a rule with <%content%>, or "" for the whole page
    QString linkRule; // RLlisttitle: with <%fileid%> and <%title%>
    QString fileTemplate; // Urlfile; "" when the cut link is the address
    QList<ListLink> links; // every entry the two rules cut, in page order
    ListPagination pagination;
};

// The article page at `address` (used to make links absolute and to read
// page-number patterns). `html` is the decoded page.
ArticleProposal ProposeArticle(const QString& html, const QString& address, const ExtractLimits& limits = {});

// Another article page of the same site (its decoded text and address).
struct SamplePage {
    QString html;
    QString address;
};

// ProposeArticle, with anchors chosen among those that also cut each
// sample's own body and title, so that the rule holds beyond the one page
// (where no such anchors exist, those of the page alone).
ArticleProposal ProposeArticle(const QString& html, const QString& address, const QList<SamplePage>& samples,
    const ExtractLimits& limits = {});

// The list page at `address`.
ListProposal ProposeList(const QString& html, const QString& address, const ExtractLimits& limits = {});

// The body an article rule cuts from `html` the way the article stage cuts a
// data item (the first group of the rule's first match); "" when it cuts nothing.
QString CutWithRule(const QString& rule, const QString& html);

// Visible text of an HTML fragment: tags dropped, entities decoded, block
// elements on lines of their own, blank runs folded.
QString HtmlToText(const QString& html);

} // namespace qx::extract
