#pragma once

// Rule health: whether a plan's rules still collect what they did, without
// reading the run logs.
//
// data.sdb keeps two small tables beside the article list:
// - `planhealth`, one row per plan and day (kept for 90 days): list pages
//   fetched and failed, links the list rule found, new articles, articles
//   published, failed and filtered, the data items that came out empty (a JSON
//   object of name and count) and the last publication of that day;
// - `planhealthstate`, one row per plan: the list turns in a row that found
//   no link, the outcomes of the last ten articles, the first record, the last
//   publication (kept beyond the 90 days) and the state last reported in the
//   work record.
//
// A plan is unhealthy when its list found no link in 3 turns in a row, or its
// last 10 articles all failed or all came with an empty body or title; it is
// stale when it has published nothing for `[base] staledays` days of
// Quorvix.ini (default 7, 0 never). A plan without any record is neither.
// User-interface thread only, like the data module.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace qx {

class DataModule;

// The list turns in a row without a link that make a plan unhealthy.
inline constexpr int kEmptyListTurns = 3;
// The articles looked at for "all failed" and "all empty".
inline constexpr int kRecentArticles = 10;
// Days a row of `planhealth` is kept.
inline constexpr int kHealthKeepDays = 90;
inline constexpr int kDefaultStaleDays = 7;
// The data item whose emptiness counts as an empty body.
inline constexpr const char16_t* kBodyItemName = u"正文";

// Makes the two tables when data.sdb lacks them; the data module calls it on
// every open. False when they could not be made (a read-only file).
bool EnsurePlanHealthTables(const QSqlDatabase& data);

// One list stage of a plan.
struct ListTurnCounts {
    int pagesFetched = 0;
    int pagesFailed = 0;
    int links = 0; // entries the list rule found, before filters and limits
    int newArticles = 0;
};

// Adds a list stage to the day's row and to the plan's run of empty turns,
// and drops the rows older than 90 days. Its own transaction.
bool RecordListTurn(const QSqlDatabase& data, int planId, const ListTurnCounts& counts);

enum class ArticleOutcome { Published, Failed, Filtered };

struct ArticleCounts {
    int articleId = 0; // its row in `list`: a publication's time is the row's posttime
    ArticleOutcome outcome = ArticleOutcome::Failed;
    bool emptyBodyOrTitle = false;
    QStringList emptyItems; // names of the data items that came out empty
};

// Adds an article's verdict to the day's row and to the plan's last ten. Runs
// inside the caller's transaction (the one that writes the verdict).
bool RecordArticle(const QSqlDatabase& data, int planId, const ArticleCounts& counts);

enum class HealthState { Unknown, Healthy, Unhealthy, Stale };

struct PlanHealth {
    int planId = 0;
    HealthState state = HealthState::Unknown;
    QString hint; // why, in words; empty when healthy
    int emptyListTurns = 0;
    QDateTime lastSuccess; // invalid: never published
};

// "healthy", "unhealthy", "stale" or "unknown", for scripts.
QString HealthStateKey(HealthState state);
// The state as the plan tree, --list and the work record name it.
QString HealthStateName(HealthState state);
// Unhealthy and stale plans want a look; unknown (never run) and healthy do not.
inline bool NeedsAttention(HealthState state)
{
    return state == HealthState::Unhealthy || state == HealthState::Stale;
}

// `[base] staledays` of the Quorvix.ini in `programDir`.
int StaleDays(const QString& programDir);

// The plan's health now. `staleDays` <= 0 turns staleness off.
PlanHealth ComputePlanHealth(const QSqlDatabase& data, int planId, int staleDays, const QDateTime& now);

// At the end of a plan's turn: when the plan's health differs from the one
// reported last, a line in the work record says so (a warning with the hint
// when it turned unhealthy or stale, a state line when it is healthy again)
// and the new state is remembered. Returns the health when it changed.
std::optional<PlanHealth> ReportHealthChange(DataModule& dm, int planId);

// `quorvix --health [--json]`: every plan of the folder with its state and
// hint. 0 when no plan is unhealthy or stale, 5 otherwise, 1 when qx.sdb
// cannot be read.
int RunHealthReport(const QString& programDir, bool json);

} // namespace qx
