#pragma once

// The list stage: one list page of a plan's collection rule turned into new,
// unprocessed rows of the article list.
//
// Usage: CollectionStages::workcjlist drives the steps in order; the steps are
// public so that the rule test and the tests can run them one by one. All of
// it runs on the user-interface thread; fetches and the walk over the entries
// pump the message queue and end early on a stop request. Nothing throws.

#include "core/records.h"
#include "tags/rulepatterns.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qx {

class DataModule;

// The accepted entries of one list page, four parallel lists in page walk
// order: title, absolute link, thumbnail and the extra values as a named block
// list ("附加信息1" ... "附加信息3").
struct ListEntries {
    QStringList titles;
    QStringList links;
    QStringList litpics;
    QStringList paras;
    // The list rule matched at all (entries may still all be filtered out).
    bool matched = false;
    // Matches of the list rule before the limits and filters: what the rule
    // can still read of the page.
    int found = 0;
    qsizetype size() const { return links.size(); }
};

// The next list address of the rule. The first line of `Urllist` is expanded
// (its counters advanced) and moved to the end, and the rotated lines are
// stored back into `rule_c`, so every call visits the next line. "" when the
// rule has no line or the line gives no address (the messages are written).
QString TakeListUrl(DataModule& dm, TRDataCj& rule);

// How a page fetch ended.
enum class FetchOutcome { Ok, Failed, Stopped };

// The list page with the rule's fetch options: rounds of up to `trymax`
// attempts, fetched again (six rounds at most) while the page carries the base
// setting `Trojancode`. `text` is the last page fetched; the rule's cookies
// are updated in place.
FetchOutcome FetchListPage(TRDataCj& rule, const QString& url, QString& text);

// The list area: the whole page without `RLlist`, else the first groups of
// every match of the area rule, concatenated. Writes the error when empty.
QString CutListArea(const TRDataCj& rule, const QString& page);

// The list area without messages: the whole page without `RLlist`.
QString ListAreaOf(const TRDataCj& rule, const QString& page);

// One match of the list rule as an entry: the link, title and thumbnail
// without layout characters, the extra values (also as the named block list
// the article list stores), and the article address composed from
// `urlTemplate` and made absolute against the list page's `root` and
// `directory`.
struct ListEntry {
    QString link;
    QString fileid;
    QString title;
    bool hasTitle = false; // the rule captured a title
    QString litpic;
    QString itemdata[3];
    QString paras;
};
ListEntry ComposeListEntry(
    const QList<Tsubpara>& match, const QString& urlTemplate, const QString& root, const QString& directory);

// The entries of the list area, ordered and limited by `sort`, `getall` and
// `getnum`, filtered by title length and the processing rule's title keywords
// and sensitive words.
ListEntries CutListEntries(
    const TRDataCj& rule, const TRDataKey& key, const QString& area, const QString& listUrl);

// Keyword test of a title: at least one non-blank line of `keywords` occurs
// (none: every title passes) and no non-blank line of `sensitive` does; only
// the ASCII letters are compared without case.
bool AcceptListTitle(const QString& title, const QString& keywords, const QString& sensitive);

// Whether the article list already knows the entry by the plan's `chkmode`
// (0 link, 1 title, 2 both), within the plan when `selfchk` is set. The 32-bit
// hashes find the candidates through their indexes; a candidate counts only
// when its stored link (and title) is the same text, so two different
// addresses whose hashes collide are both collected. nullopt when the query
// failed.
std::optional<bool> ArticleKnown(
    DataModule& dm, const TRDataPlan& plan, const QString& link, const QString& normalisedTitle);

// Whether the list update would insert the entry with `link` and the list
// title `listTitle` as a new row: the plan's check (`chkmode`) finds it
// nowhere, and its title is not blank (unless the plan checks nothing).
// nullopt when the query failed.
std::optional<bool> ListEntryIsNew(
    DataModule& dm, const TRDataPlan& plan, const QString& link, const QString& listTitle);
struct ListUpdateResult {
    int inserted = 0;
    bool stopped = false; // a stop request ended the walk; nothing was kept
    bool failed = false; // the transaction could not be started or committed
};

// Inserts the entries that are not known yet as unprocessed rows, walking from
// the last entry to the first, all in one transaction: a stop request or an
// error rolls it back, so the stage leaves either every new row or none.
// `pauseMs` is a pause between entries; with 0 the window only gets a turn
// between entries.
ListUpdateResult UpdateArticleList(DataModule& dm, const TRDataPlan& plan, const QString& listUrl,
    const ListEntries& entries, int pauseMs = 0);

} // namespace qx
