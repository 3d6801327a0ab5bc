/*
 * Keeps per-plan, per-day outcome counts in `liststats` and reads them back. The helpers at the
 * top build SQL text: isOutcome classifies one row, count turns that into an insert-and-update for
 * that row, and schema assembles the table, its indexes, three triggers on `list` and a first fill
 * from the rows already there. EnsureListStats runs that script in one write transaction when
 * HasListStats finds any of the six objects missing. StatsByDay and StatsTable only read the
 * table, summing its groups into a day list or into per-plan entries joined with plan names from
 * the base database. RunStatsReport prints the per-plan table as tab-separated text or as JSON.
 */
#include "core/liststats.h"

#include "core/datamodule.h"
#include "text/clock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>

namespace qx {

namespace {

// The six objects schema creates. HasListStats reports the stats as present only when every one of
// these names is in sqlite_master.
const QStringList kObjects{QStringLiteral("liststats"), QStringLiteral("liststats_plan"),
    QStringLiteral("liststats_day"), QStringLiteral("list_stats_ins"), QStringLiteral("list_stats_del"),
    QStringLiteral("list_stats_upd")};

// The outcome columns, in the order the class test below picks them.
const char* const kOutcomes[] = {"published", "duplicate", "filtered", "failed"};

// The day a row counts on: the date part of its posttime, however the time
// after it is written.
QString dayOf(const char* row)
{
    // The first ten characters of posttime. Both "yyyy-MM-dd HH:mm:ss.zzz" and ISO text begin with
    // the date, so rows written either way fall on the same day.
    return QStringLiteral("substr(%1.posttime,1,10)").arg(QLatin1String(row));
}

// IS, so that rows with NULL values are counted and uncounted alike.
QString sameGroup(const char* row)
{
    // With `=`, a row whose planid or posttime is NULL would never find its group, so its count
    // would be added but never taken away.
    return QStringLiteral("day IS %1 AND planid IS %2.planid").arg(dayOf(row), QLatin1String(row));
}

// 1 when the processed `row` is of the outcome `which` (an index of
// kOutcomes), else 0. The tests run in order and the first that holds
// wins, so a row is of one outcome only.
QString isOutcome(const char* row, int which)
{
    // `which` indexes kOutcomes. Index 3 (failed) has no test of its own and is taken by the ELSE
    // branch.
    const QString r = QLatin1String(row);
    // The order matters. A row with errflag=1 and chkflag=1 meets the second test first, so it
    // counts as duplicate and not as filtered.
    const QString tests[] = {QStringLiteral("%1.errflag=0 AND %1.postflag=1").arg(r),
        QStringLiteral("%1.errflag=1").arg(r), QStringLiteral("%1.chkflag=1").arg(r)};
    // For which=1 this builds "CASE WHEN … THEN 0 WHEN errflag=1 THEN 1 WHEN chkflag=1 THEN 0 ELSE
    // 0 END". Exactly one of the four expressions is 1 for any row.
    QString e = QStringLiteral("CASE");
    for (int t = 0; t < 3; ++t)
        e += QStringLiteral(" WHEN %1 THEN %2").arg(tests[t], QLatin1String(t == which ? "1" : "0"));
    // Only the failed expression returns 1 from ELSE, which is reached when none of the three
    // tests holds.
    return e + QStringLiteral(" ELSE %1 END").arg(QLatin1String(which == 3 ? "1" : "0"));
}

// Adds (+) or takes away (-) a processed row; a row still waiting counts nowhere.
QString count(const char* row, char sign)
{
    QString s;
    // Only adding needs the group row to exist first. Subtracting updates a row the earlier add
    // made, and a group whose counts drop to zero is kept, not deleted.
    if (sign == '+')
        s += QStringLiteral("INSERT INTO liststats(planid,day) SELECT %1.planid,%2 WHERE %1.actionflag=1 "
                            "AND NOT EXISTS (SELECT 1 FROM liststats WHERE %3);")
                 .arg(QLatin1String(row), dayOf(row), sameGroup(row));
    // Builds one SET term per outcome, such as "published=published+(CASE …)". The row's own
    // outcome moves by one and the other three move by zero.
    QStringList sets;
    for (int o = 0; o < 4; ++o)
        sets << QStringLiteral("%1=%1%2(%3)")
                    .arg(QLatin1String(kOutcomes[o]), QChar::fromLatin1(sign), isOutcome(row, o));
    // The actionflag test keeps rows still waiting out of every count, both on insert and on
    // removal.
    s += QStringLiteral("UPDATE liststats SET %1 WHERE %2.actionflag=1 AND %3;")
             .arg(sets.join(QLatin1Char(',')), QLatin1String(row), sameGroup(row));
    return s;
}

// The full script EnsureListStats runs. It drops whatever part of the stats exists and rebuilds
// all of it, so a half-made set is replaced rather than patched.
QString schema()
{
    QString s = QStringLiteral(
        "DROP TRIGGER IF EXISTS list_stats_ins;DROP TRIGGER IF EXISTS list_stats_del;"
        "DROP TRIGGER IF EXISTS list_stats_upd;DROP TABLE IF EXISTS liststats;"
        // One row per plan and day: a period of every plan is a few rows a day.
        "CREATE TABLE liststats(planid INTEGER, day TEXT, published INTEGER NOT NULL DEFAULT 0, "
        "duplicate INTEGER NOT NULL DEFAULT 0, filtered INTEGER NOT NULL DEFAULT 0, "
        "failed INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX liststats_plan ON liststats(planid,day);"
        // Covering: a period's counts are read from consecutive index pages.
        "CREATE INDEX liststats_day ON liststats(day,planid,published,duplicate,filtered,failed);");
    // INSERT and DELETE triggers add `new` and remove `old`. Both run inside the statement that
    // changed `list`, so a failed change leaves the counts untouched too.
    s += QStringLiteral("CREATE TRIGGER list_stats_ins AFTER INSERT ON list BEGIN ") + count("new", '+')
        + QStringLiteral(" END;");
    s += QStringLiteral("CREATE TRIGGER list_stats_del AFTER DELETE ON list BEGIN ") + count("old", '-')
        + QStringLiteral(" END;");
    // The old row is taken away before the new one is added. Moving a row from failed to published
    // on the same day gives failed −1 then published +1. A change of posttime or planid moves the
    // row between groups. Updates to other columns do not fire this trigger.
    s += QStringLiteral("CREATE TRIGGER list_stats_upd AFTER UPDATE OF planid,posttime,postflag,actionflag,"
                        "errflag,chkflag ON list BEGIN ")
        + count("old", '-') + count("new", '+') + QStringLiteral(" END;");
    // The fill uses the same classification as the triggers, so counts made here and counts kept
    // later agree.
    QStringList sums;
    for (int o = 0; o < 4; ++o)
        sums << QStringLiteral("sum(%1)").arg(isOutcome("list", o));
    // Groups by plan and date part, exactly as dayOf forms the day. Only processed rows
    // (actionflag=1) are counted.
    s += QStringLiteral("INSERT INTO liststats(planid,day,published,duplicate,filtered,failed) "
                        "SELECT planid,substr(posttime,1,10),%1 FROM list WHERE actionflag=1 GROUP BY 1,2;")
             .arg(sums.join(QLatin1Char(',')));
    return s;
}

// Sum order matches kOutcomes and the column order that sums() reads.
const QString kSums = QStringLiteral("sum(published),sum(duplicate),sum(filtered),sum(failed)");

// The four counts from column `at` on, in the order of kOutcomes.
OutcomeCounts sums(const QSqlQuery& q, int at)
{
    // Reads columns at, at+1, at+2 and at+3 as published, duplicate, filtered and failed. A NULL
    // sum (no rows) reads as 0.
    OutcomeCounts c;
    c.published = q.value(at).toLongLong();
    c.duplicate = q.value(at + 1).toLongLong();
    c.filtered = q.value(at + 2).toLongLong();
    c.failed = q.value(at + 3).toLongLong();
    return c;
}

void addTo(OutcomeCounts& c, const OutcomeCounts& more)
{
    c.published += more.published;
    c.failed += more.failed;
    c.filtered += more.filtered;
    c.duplicate += more.duplicate;
}

// " and planid in (…)" for a scope; plan ids are numbers, written as such.
QString scopeTerm(const PlanScope& scope)
{
    // No scope adds no filter, so every planid in the table counts, including plans no longer in
    // the base database.
    if (!scope)
        return {};
    QStringList ids;
    for (int id : *scope)
        ids << QString::number(id);
    return QStringLiteral(" and planid in (%1)").arg(ids.join(QLatin1Char(',')));
}

// ISO dates ("yyyy-MM-dd") sort as text in date order, which the `between` filters on the day
// column depend on.
QString isoDay(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

} // namespace

bool HasListStats(const QSqlDatabase& data)
{
    // Any failure to query or read counts as absent.
    QSqlQuery q = DataModule::query(data);
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where name in ('%1')")
                    .arg(kObjects.join(QStringLiteral("','"))))
        || !q.next())
        return false;
    // The count equals the list size only when all six objects exist.
    return q.value(0).toInt() == int(kObjects.size());
}

bool EnsureListStats(const QSqlDatabase& data)
{
    // Already complete: the rows are not counted again.
    if (HasListStats(data))
        return true;
    // Counting them reads the whole list once.
    const LargeUpdateCache cache(data);
    // IMMEDIATE takes the write lock before anything is dropped. If it cannot be had, nothing is
    // touched.
    if (!DataModule::execScript(data, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // Any failure in the script or the commit rolls back, which restores the previous objects,
    // including a partial set.
    if (DataModule::execScript(data, schema()) && DataModule::execScript(data, QStringLiteral("COMMIT")))
        return true;
    DataModule::execScript(data, QStringLiteral("ROLLBACK"));
    return false;
}

std::optional<QList<DayStats>> StatsByDay(
    const QSqlDatabase& data, const QDate& from, const QDate& to, const PlanScope& scope)
{
    // A missing or reversed period gives an empty list, not a failure.
    if (!from.isValid() || !to.isValid() || from > to)
        return QList<DayStats>();
    QSqlQuery q = DataModule::query(data);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select day, %1 from liststats where day between :from and :to "
                                  "%2 group by 1")
                       .arg(kSums, scopeTerm(scope))))
        return std::nullopt;
    q.bindValue(QStringLiteral(":from"), isoDay(from));
    q.bindValue(QStringLiteral(":to"), isoDay(to));
    if (!q.exec())
        return std::nullopt;
    // Every day is listed first with zero counts, so days without groups still appear, in order.
    QList<DayStats> days;
    for (QDate d = from; d <= to; d = d.addDays(1))
        days.append({d, {}});
    while (q.next()) {
        // Grouped by day alone, so each result row sums every plan in scope. Day texts that do not
        // parse are skipped.
        const QDate d = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        if (!d.isValid())
            continue;
        // The query keeps days between from and to, so the index lies in range. With from = day D
        // and to = D+2, a group on D+1 adds into entry 1.
        addTo(days[from.daysTo(d)].counts, sums(q, 1));
    }
    return days;
}

QString DeletedPlanName(int planId)
{
    return QStringLiteral("（已删除的方案 %1）").arg(planId);
}

// The health records' timestamp takes precedence. Without one, only the date of the last published
// group is shown.
QString LastSuccessText(const PlanStats& plan)
{
    if (plan.lastSuccess.isValid())
        return plan.lastSuccess.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return plan.lastPublishedDay.isValid() ? isoDay(plan.lastPublishedDay) : QString();
}

std::optional<QList<PlanStats>> StatsTable(const QSqlDatabase& data, const QSqlDatabase& base,
    const QDate& from, const QDate& to, const PlanScope& scope, int staleDays, const QDateTime& now)
{
    // Keyed by plan id, so the table comes out ordered by id.
    std::map<int, PlanStats> plans;
    {
        QSqlQuery q = DataModule::query(base);
        q.setForwardOnly(true);
        // The scope filter is reused with the column renamed to p.id. Without a scope this reads
        // every plan of qx.sdb, with an empty group name when none is joined.
        if (!q.exec(QStringLiteral("select p.id, p.name, coalesce(g.g_name, '') from plan p "
                                   "left join glist g on g.g_id = p.g_id and g.g_type = 'plan' where 1=1%1")
                        .arg(scopeTerm(scope).replace(QStringLiteral("planid"), QStringLiteral("p.id")))))
            return std::nullopt;
        while (q.next()) {
            PlanStats& p = plans[q.value(0).toInt()];
            p.planId = q.value(0).toInt();
            p.name = q.value(1).toString();
            p.group = q.value(2).toString();
        }
    }
    // Finds or makes a plan's entry. A plan id absent from qx.sdb gets a deleted entry only when
    // no scope is given. With a scope, such ids give nullptr and are skipped.
    auto entry = [&](int id) -> PlanStats* {
        auto at = plans.find(id);
        if (at != plans.end())
            return &at->second;
        if (scope)
            return nullptr;
        PlanStats& p = plans[id];
        p.planId = id;
        p.deleted = true;
        p.name = DeletedPlanName(id);
        return &p;
    };
    // The first of the 30 sparkline days that end at `to`. With to = D, sparkFrom = D−29.
    const QDate sparkFrom = to.addDays(1 - kSparklineDays);
    {
        // The period and the sparklines' days in one pass over the counts.
        QSqlQuery q = DataModule::query(data);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("select planid, day, %1 from liststats where day between :from and :to "
                                      "%2 group by day, planid")
                           .arg(kSums, scopeTerm(scope))))
            return std::nullopt;
        // Reading from the earlier of from and sparkFrom lets one query serve both. A 7-day period
        // ending on D still reads from D−29, and groups before `from` feed only the sparklines.
        q.bindValue(QStringLiteral(":from"), isoDay(std::min(from, sparkFrom)));
        q.bindValue(QStringLiteral(":to"), isoDay(to));
        if (!q.exec())
            return std::nullopt;
        struct Group {
            int plan;
            QDate day;
            OutcomeCounts counts;
        };
        QList<Group> groups;
        while (q.next())
            groups.append(
                {q.value(0).toInt(), QDate::fromString(q.value(1).toString(), Qt::ISODate), sums(q, 2)});
        // Groups whose counts have all fallen to zero are skipped. Otherwise they would make a
        // deleted plan show up with nothing in the period.
        for (const Group& g : std::as_const(groups))
            if (g.day >= from
                && (g.counts.published || g.counts.failed || g.counts.filtered || g.counts.duplicate))
                if (PlanStats* p = entry(g.plan))
                    addTo(p->counts, g.counts);
        // A deleted plan shows when it has rows in the period, not for its
        // sparkline alone.
        for (auto& [id, p] : plans)
            p.sparkline = QList<qint64>(kSparklineDays, 0);
        // Only plans already in the map get sparkline days. A deleted plan whose rows all lie
        // before `from` therefore has no entry at all.
        for (const Group& g : std::as_const(groups)) {
            auto at = plans.find(g.plan);
            // Every group day is at most `to`, so the index runs from 0 to 29.
            if (at != plans.end() && g.day >= sparkFrom)
                at->second.sparkline[sparkFrom.daysTo(g.day)] += g.counts.published;
        }
    }
    // Prepared once and rebound for each plan.
    QSqlQuery last = DataModule::query(data);
    // Newest day first through the plan's index: it stops at the first day
    // with a published row.
    if (!last.prepare(QStringLiteral(
            "select day from liststats where planid=:planid and published>0 order by day desc limit 1")))
        return std::nullopt;
    QList<PlanStats> out;
    for (auto& [id, p] : plans) {
        // State, hint and last success come from the health records, not from liststats.
        const PlanHealth h = ComputePlanHealth(data, id, staleDays, now);
        p.health = h.state;
        p.hint = h.hint;
        p.lastSuccess = h.lastSuccess;
        last.bindValue(QStringLiteral(":planid"), id);
        if (last.exec() && last.next())
            p.lastPublishedDay = QDate::fromString(last.value(0).toString(), Qt::ISODate);
        // Resets the prepared query so the next plan's bind and exec start clean.
        last.finish();
        out.append(p);
    }
    return out;
}

int RunStatsReport(const QString& programDir, int days, bool json)
{
    DataModule dm(programDir);
    // Opening would make empty files where none are.
    if (!QFileInfo::exists(dm.basePath()) || !dm.openBase()) {
        std::fprintf(
            stderr, "%s\n", qUtf8Printable(QStringLiteral("程序文件夹中缺少数据库文件qx.sdb或无法打开")));
        return 1;
    }
    if (!QFileInfo::exists(dm.dataPath()) || !dm.openData()) {
        std::fprintf(
            stderr, "%s\n", qUtf8Printable(QStringLiteral("程序文件夹中缺少数据库文件data.sdb或无法打开")));
        return 1;
    }
    // The period ends today. Days=30 gives from = today−29, which is 30 days counting today.
    const QDateTime now = Now();
    const QDate to = now.date();
    const QDate from = to.addDays(1 - days);
    // The stats are not built here. A data.sdb without them reports failure instead of taking a
    // long write.
    const auto table = HasListStats(dm.data())
        ? StatsTable(dm.data(), dm.base(), from, to, std::nullopt, StaleDays(programDir), now)
        : std::nullopt;
    if (!table) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(QStringLiteral("读取统计失败")));
        return 1;
    }
    QJsonArray items;
    // Column headers for the text output. The data rows below must keep the same order.
    QString text = QStringLiteral("编号\t方案\t已发布\t失败\t已过滤\t重复\t最后成功\t健康\n");
    for (const PlanStats& p : *table) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), p.planId);
        o.insert(QStringLiteral("name"), p.name);
        o.insert(QStringLiteral("group"), p.group);
        o.insert(QStringLiteral("deleted"), p.deleted);
        o.insert(QStringLiteral("published"), p.counts.published);
        o.insert(QStringLiteral("failed"), p.counts.failed);
        o.insert(QStringLiteral("filtered"), p.counts.filtered);
        o.insert(QStringLiteral("duplicate"), p.counts.duplicate);
        const QString lastText = LastSuccessText(p);
        // Null rather than empty text when there has been no success.
        o.insert(QStringLiteral("lastSuccess"), lastText.isEmpty() ? QJsonValue() : QJsonValue(lastText));
        o.insert(QStringLiteral("health"), HealthStateKey(p.health));
        QJsonArray spark;
        for (qint64 n : p.sparkline)
            spark.append(n);
        // Always kSparklineDays values up to today, whatever `days` is.
        o.insert(QStringLiteral("last30Days"), spark);
        items.append(o);
        // Joined, not formatted: a plan's name may hold "%1".
        text += QStringList{QString::number(p.planId), p.name, QString::number(p.counts.published),
                    QString::number(p.counts.failed), QString::number(p.counts.filtered),
                    QString::number(p.counts.duplicate), lastText, HealthStateName(p.health)}
                    .join(QLatin1Char('\t'))
            + QLatin1Char('\n');
    }
    // Lets the text output show an explicit line when no plan exists, instead of only the header.
    if (table->isEmpty())
        text += QStringLiteral("（没有方案）\n");
    if (json) {
        QJsonObject root;
        root.insert(QStringLiteral("from"), isoDay(from));
        root.insert(QStringLiteral("to"), isoDay(to));
        root.insert(QStringLiteral("days"), days);
        root.insert(QStringLiteral("plans"), items);
        std::printf("%s\n", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("%s", qUtf8Printable(text));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace qx
