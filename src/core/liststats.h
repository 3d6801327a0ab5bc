#pragma once

// What every plan collected and published, per day, without reading the rows
// of the article list.
//
// `liststats` in data.sdb holds, for every plan and day of `posttime`, the
// number of processed rows of each outcome. Triggers on `list` keep it in
// step in the same transaction as the change, as they keep `listcount`, so a
// statistic over a period costs plans × days, however long the list is.
//
// A processed row (actionflag 1) is in exactly one class: published (errflag
// 0 and postflag 1), duplicate (errflag 1), filtered (chkflag 1) or failed
// (the rest). A row waiting to be processed, also one marked for publishing
// again, is in none. User-interface thread only, like the data module.

#include "core/planhealth.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace qx {

// Days a plan's sparkline covers, up to the end of the period.
inline constexpr int kSparklineDays = 30;
inline constexpr int kDefaultStatsDays = 30;

// Adds the table, its indexes and its triggers to data.sdb when any of them
// is missing, counting the rows already there, in one transaction. False when
// they could not be made (a read-only file): the file is left as it was.
bool EnsureListStats(const QSqlDatabase& data);

// True when data.sdb carries the table and the triggers EnsureListStats makes.
bool HasListStats(const QSqlDatabase& data);

struct OutcomeCounts {
    qint64 published = 0;
    qint64 failed = 0;
    qint64 filtered = 0;
    qint64 duplicate = 0;
};

struct DayStats {
    QDate day;
    OutcomeCounts counts;
};

// Which plans a statistic covers: every plan that has rows (also those
// deleted since), or just these.
using PlanScope = std::optional<QList<int>>;

// Every day from `from` to `to` (both in, oldest first, days without rows
// as zeros) with its counts over the plans of `scope`. Nothing when the
// counts cannot be read.
std::optional<QList<DayStats>> StatsByDay(
    const QSqlDatabase& data, const QDate& from, const QDate& to, const PlanScope& scope = std::nullopt);

struct PlanStats {
    int planId = 0;
    QString name; // "（已删除的方案 N）" for a plan qx.sdb no longer has
    QString group; // its plan group's name; empty when none
    bool deleted = false;
    OutcomeCounts counts; // in the period
    QDateTime lastSuccess; // the last publication the health records know
    QDate lastPublishedDay; // the last day with a published row in the list
    HealthState health = HealthState::Unknown;
    QString hint;
    QList<qint64> sparkline; // published per day, kSparklineDays days up to `to`
};

// One entry per plan of qx.sdb in `scope` (all of them when none is given,
// and then also every deleted plan that has rows in the period), by id.
// Nothing when the counts or the plans cannot be read.
std::optional<QList<PlanStats>> StatsTable(const QSqlDatabase& data, const QSqlDatabase& base,
    const QDate& from, const QDate& to, const PlanScope& scope, int staleDays, const QDateTime& now);

// The name a deleted plan is shown by.
QString DeletedPlanName(int planId);

// "yyyy-MM-dd HH:mm" of the last publication, or the day of the last
// published row when the health records have none; empty when never.
QString LastSuccessText(const PlanStats& plan);

// `quorvix --stats [--days N] [--json]`: the table of every plan over the
// last `days` days up to today, as text with tabs or one JSON object. 0 on
// success, 1 when qx.sdb or data.sdb is missing or cannot be read (neither
// is made).
int RunStatsReport(const QString& programDir, int days, bool json);

} // namespace qx
