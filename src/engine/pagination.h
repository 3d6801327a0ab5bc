#pragma once

// Pagination: the further pages of an article's pagination level, and the
// values the data items marked `issp` find on each of them.
//
// Collect mode cuts the further pages' addresses out of the pages themselves
// (bounded by `subpagemax` pages in all; a page limit that leaves linked
// pages behind is a warning in the work record); logic mode generates them from the
// level's own address with a numeric counter (bounded by 2000 addresses).
// A page's values are appended to an item as "#-^-#" + "#-0-#" + values, or
// "#-^-#" + values while the item is still empty.
//
// Usage: after the first-page values (engine/articlestage.h) call
// RunPagination; its failures are reported in the panes and end pagination
// only. User-interface thread only; every pass pumps messages and gives up on
// a stop request. Nothing throws.

#include "core/records.h"
#include "engine/articlestage.h"

#include <QString>
#include <QStringList>

namespace qx {

void RunPagination(TRDataFile& file, StageRun& run);

// Collect mode: the addresses of the pagination links found on `page`, made
// absolute against `firstAddress` (the pagination level's own address).
QStringList CollectPageLinks(const TRDataFile& file, const QString& page, const QString& firstAddress);

// Collect mode: the warning (without its "警告：") that the page limit
// `subpagemax` left `nextAddress` and the pages after it uncollected.
QString PageLimitMessage(int subpagemax, const QString& nextAddress);

// Collect mode: the pages a run takes when the first page links `links`:
// the first page and the links, each once (letter case ignored), at most
// `subpagemax` of them (one at least). The rest go to `left`.
QStringList PagesTaken(
    const QString& firstAddress, const QStringList& links, int subpagemax, QStringList* left = nullptr);

// Logic mode: the address list, the level's own address first.
QStringList LogicPageAddresses(const TRDataFile& file, const QString& levelAddress);

// A rule whose `<%fileid%>` is the capture, literal text and `<%var%>` as
// MakeContentPattern treats them (pagination link and decomposition rules).
QString FileidPattern(const QString& rule);

// Collect mode: the address of pagination link `link`, number `index` on its
// page, from the template `URLpage`, made absolute against `firstAddress`.
QString PaginationAddress(
    const TRDataFile& file, const QString& link, int index, const QString& firstAddress);

// Logic mode: appends the addresses the counter from `start` to `end` gives
// for the decomposed `key` (those the list holds already are skipped). False
// when the list grew past `bound` entries and the rest was left out.
bool AppendLogicAddresses(const TRDataFile& file, const QString& levelAddress, const QString& key,
    qint64 start, qint64 end, QStringList& addresses, qsizetype bound);

// Appends the values the `issp` items find on one pagination page.
void AppendPageValues(TRDataFile& file, const QString& page);

} // namespace qx
