#pragma once

// The collection half of one article: the page fetch with retries, the chain
// of level pages with the composition of each next level's address, the
// first-page values of the data items, the flags written into the article's
// row and the clean-up of a failed article's files.
//
// Usage: CollectionStages::workfile runs these in its fixed order; pagination
// (engine/pagination.h) reuses the fetch. User-interface thread only: fetches
// and waits pump the message queue and give up on a stop request. Nothing
// throws.

#include "core/articleerror.h"
#include "core/records.h"
#include "engine/liststage.h"
#include "engine/stagerun.h"
#include "tags/rulepatterns.h"

#include <QDeadlineTimer>
#include <QString>

namespace qx {

class DataModule;

// Whether `address` may be fetched as a page when it was cut from (or built
// on) the page at `origin`. Source sites are hostile: a page from the network
// may only lead to http and https addresses, never to a file or folder on
// this machine. Local addresses are honoured when `origin` is local too, so
// that a rule whose list address is a local folder keeps collecting from it.
bool PageAddressAllowed(const QString& address, const QString& origin);

// One page with the rule's fetch options: up to `trymax` attempts, each after
// the rule's access delay, and the whole fetch again (six rounds at most)
// while the text carries the base setting `Trojancode`. `origin` is the page
// the address came from (the list address itself for a list page); an
// address PageAddressAllowed refuses is a failed fetch without any attempt.
// `listPage` adds the list stage's source-pane line before each attempt. The
// rule's cookies are read and updated in place. `deadline` is the article's
// time budget: no attempt starts after it, and each attempt ends by it, as a
// failed fetch.
FetchOutcome FetchWithRetries(TRDataCj& rule, const QString& address, const QString& referer, QString& text,
    const QString& origin, bool listPage = false,
    const QDeadlineTimer& deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// A page address cut or composed from a page, made absolute against the
// address `base`: a leading "/" takes its site root, an address without a
// scheme or drive its directory.
QString AbsolutePageAddress(const QString& address, const QString& base);

// Fetches the article page and its sub-pages level by level into `Htmls` and
// `HtmlsLink`. False when a level page cannot be fetched or comes back empty,
// or on a stop request; a sub-page rule that yields nothing ends the chain
// early (with a warning) but successfully.
bool FetchPageChain(TRDataFile& file, StageRun& run);

// The address of level `level` + 1 composed from the page of level `level`
// (1-based); "" when the level's sub-page rule yields no pair.
QString NextLevelAddress(TRDataFile& file, int level);

// The name/value pairs the sub-page rule of page `pageName` finds on `page`
// (first match only); empty when it finds nothing.
QList<Tsubpara> SubPagePairs(const TRDataCj& cj, const QString& pageName, const QString& page);

// The next level's address from those pairs: the page's template with the
// pairs and the article's list references filled in, cleaned and made
// absolute against `pageAddress`.
QString ComposeNextLevelAddress(const TRDataFile& file, const QString& pageName, const QList<Tsubpara>& pairs,
    const QString& pageAddress);

// Sets every data item's first-page value from its level's page (or its fixed
// value). False on a stop request.
bool CutFirstPageValues(TRDataFile& file, StageRun& run);

// What a verdict writes into the article's row.
struct ArticleVerdict {
    ArticleError errflag = ArticleError::None;
    bool postflag = false;
    bool chkflag = false;
    bool stamp = false; // posttime = now
};

// Writes the verdict into row `id` of the article list, marking it processed.
bool WriteArticleVerdict(DataModule& dm, int id, const ArticleVerdict& verdict);

// Deletes the files a failed article downloaded, when downloads are on.
void CleanupFailedArticle(const TRDataFile& file);

// Stores the rules' cookie texts back after a published article; errors are
// ignored.
void StoreRuleCookies(DataModule& dm, const TRDataPlan& plan, const TRDataFile& file);

} // namespace qx
