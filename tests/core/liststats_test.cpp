/*
 * Tests outcome statistics for each day and each plan, read from the list table, against counts
 * made by reading each row. The fixture adds a group and two plans to the base database and
 * inserts kRows into the data database. fromRows sorts each processed row in the period into
 * published, duplicate, filtered or failed, in that order. StatsByDay must agree with it after
 * rows are marked for sending again, published again, deleted and moved. Further tests check
 * StatsTable's plan names, groups, deleted plans, sparkline, last-success text and health. The
 * last test checks that a file without liststats gains it when opened.
 */
#include "core/liststats.h"

#include "core/articleerror.h"
#include "core/articlelist.h"
#include "core/datamodule.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QSqlQuery>

#include <map>

namespace qx {
namespace {

// The period runs from kFrom to kTo, both included. kNow is the evening of the period's last day.
const QDate kFrom(2026, 3, 1);
const QDate kTo(2026, 3, 5);
const QDateTime kNow(QDate(2026, 3, 5), QTime(20, 0));

// One list row to insert. err is written through StoredCode, and the other fields go straight into
// the columns of the same meaning.
struct Row {
    int plan;
    const char* posttime;
    bool post;
    bool action;
    ArticleError err;
    bool chk;
};

// Plans 1 and 2 exist; plan 9 was deleted after it published. 2026-03-04 has
// nothing, 2026-02-28 is before the period (only the sparkline sees it).
const Row kRows[] = {
    {1, "2026-03-01 08:00:00.000", true, true, ArticleError::None, false},
    {1, "2026-03-01 09:30:00.000", true, true, ArticleError::None, false},
    {1, "2026-03-01 10:00:00.000", false, true, ArticleError::PageFetch, false},
    {1, "2026-03-03 11:00:00.000", false, true, ArticleError::Duplicate, false},
    {1, "2026-03-03 12:00:00.000", false, true, ArticleError::TitleRejected, true},
    {1, "2026-03-03 13:00:00.000", false, false, ArticleError::None, false}, // waiting
    {1, "2026-02-28 23:59:59.000", true, true, ArticleError::None, false},
    {2, "2026-03-01 07:00:00.000", true, true, ArticleError::None, false},
    {2, "2026-03-05 18:00:00.000", false, true, ArticleError::Post, false},
    {2, "2026-03-05 18:10:00.000", false, true, ArticleError::ItemRejected, true},
    {9, "2026-03-02 06:00:00.000", true, true, ArticleError::None, false},
};

// Base gets group 4 and plans 1 and 2. Only plan 1 belongs to group 4, and no plan row exists for
// 9.
class ListStatsTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
        exec(dm->base(),
            QStringLiteral("insert into glist (g_id, g_name, g_type) values (4, '新闻', 'plan')"));
        exec(dm->base(),
            QStringLiteral("insert into plan (id, name, g_id) values (1, '早报', 4), (2, '晚报', 0)"));
    }
    void TearDown() override
    {
        dm.reset();
        SandboxedTest::TearDown();
    }

    // Static, so it also works on the raw "old" connection before the data module opens the file.
    static void exec(const QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // Returns the new row's id, which the tests use to mark, delete or move that row later.
    static qint64 insert(const QSqlDatabase& data, const Row& r)
    {
        return test::InsertRow(data, QStringLiteral("list"),
            {{QStringLiteral("planid"), r.plan}, {QStringLiteral("title"), QStringLiteral("t")},
                {QStringLiteral("posttime"), QString::fromLatin1(r.posttime)},
                {QStringLiteral("postflag"), r.post}, {QStringLiteral("actionflag"), r.action},
                {QStringLiteral("errflag"), StoredCode(r.err)}, {QStringLiteral("chkflag"), r.chk}});
    }

    // The same statistic read from the rows themselves, one by one.
    std::map<QDate, OutcomeCounts> fromRows(const PlanScope& scope = std::nullopt)
    {
        // Skips rows not yet processed, rows outside the period and rows outside the scope. Of the
        // rest, no error with postflag set counts as published, a duplicate error as duplicate,
        // otherwise chkflag as filtered, and anything else as failed.
        std::map<QDate, OutcomeCounts> out;
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(
            QStringLiteral("select planid, posttime, postflag, actionflag, errflag, chkflag from list")));
        while (q.next()) {
            // The day is taken from the first ten characters of posttime, read as an ISO date.
            const QDate day = QDate::fromString(q.value(1).toString().left(10), Qt::ISODate);
            if (!q.value(3).toBool() || day < kFrom || day > kTo
                || (scope && !scope->contains(q.value(0).toInt())))
                continue;
            OutcomeCounts& c = out[day];
            const int err = q.value(4).toInt();
            if (err == StoredCode(ArticleError::None) && q.value(2).toBool())
                ++c.published;
            else if (err == StoredCode(ArticleError::Duplicate))
                ++c.duplicate;
            else if (q.value(5).toBool())
                ++c.filtered;
            else
                ++c.failed;
        }
        return out;
    }

    void expectMatchesRows(const char* when, const PlanScope& scope = std::nullopt)
    {
        SCOPED_TRACE(when);
        const auto days = StatsByDay(dm->data(), kFrom, kTo, scope);
        ASSERT_TRUE(days.has_value());
        // Both ends are included: daysTo gives 4, so five entries are expected.
        ASSERT_EQ(days->size(), kFrom.daysTo(kTo) + 1);
        const auto expected = fromRows(scope);
        for (int i = 0; i < days->size(); ++i) {
            const DayStats& d = days->at(i);
            SCOPED_TRACE(d.day.toString(Qt::ISODate).toStdString());
            EXPECT_EQ(d.day, kFrom.addDays(i));
            const auto at = expected.find(d.day);
            // A day with no rows in fromRows must show all four counts as zero.
            const OutcomeCounts want = at == expected.end() ? OutcomeCounts() : at->second;
            EXPECT_EQ(d.counts.published, want.published);
            EXPECT_EQ(d.counts.failed, want.failed);
            EXPECT_EQ(d.counts.filtered, want.filtered);
            EXPECT_EQ(d.counts.duplicate, want.duplicate);
        }
    }

    // Finds a plan's entry by planId and returns a pointer into the table passed in, or nullptr
    // when the plan is absent.
    const PlanStats* plan(const QList<PlanStats>& table, int id)
    {
        for (const PlanStats& p : table)
            if (p.planId == id)
                return &p;
        return nullptr;
    }

    std::unique_ptr<DataModule> dm;
};

TEST_F(ListStatsTest, DaysCountEachOutcomeOnceAndFollowReSendingDeletingAndMoving)
{
    std::vector<qint64> ids;
    for (const Row& r : kRows)
        ids.push_back(insert(dm->data(), r));
    expectMatchesRows("as inserted");
    // Scoped to plan 2, only its three rows inside the period can be counted.
    expectMatchesRows("plan 2 only", QList<int>{2});
    const auto days = StatsByDay(dm->data(), kFrom, kTo);
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->at(0).counts.published, 3); // the hand count of 2026-03-01
    EXPECT_EQ(days->at(3).counts.published + days->at(3).counts.failed, 0); // 2026-03-04

    // The user marks a published article for sending again: it leaves the
    // published count and joins no other until it is processed again.
    ASSERT_EQ(MarkArticles(dm->data(), {ids[0]}, ListMark::Unpublished), 1);
    expectMatchesRows("after marking for re-sending");
    EXPECT_EQ(StatsByDay(dm->data(), kFrom, kTo)->at(0).counts.published, 2);
    // Publishing the row again with a posttime on the period's fourth day moves its count there.
    // at(3) is that day, with index 0 being kFrom.
    exec(dm->data(),
        QStringLiteral("update list set actionflag=1, postflag=1, errflag=0, posttime='2026-03-04 09:00:00' "
                       "where id=%1")
            .arg(ids[0]));
    expectMatchesRows("published again on another day");
    EXPECT_EQ(StatsByDay(dm->data(), kFrom, kTo)->at(3).counts.published, 1);

    // The removed rows are plan 1's duplicate and filtered rows. The moved row is one of plan 1's
    // published rows from the first day, so plan 2's scoped counts must grow by one.
    ASSERT_EQ(DeleteArticles(dm->data(), {ids[3], ids[4]}), 2);
    exec(dm->data(), QStringLiteral("update list set planid=2 where id=%1").arg(ids[1]));
    expectMatchesRows("after deleting and moving rows");
    expectMatchesRows("plan 2 after a row moved to it", QList<int>{2});
}

TEST_F(ListStatsTest, TableHasEveryPlanTheDeletedOnesAndASparklineUpToThePeriodsEnd)
{
    std::vector<qint64> ids;
    for (const Row& r : kRows)
        ids.push_back(insert(dm->data(), r));
    const auto all = StatsTable(dm->data(), dm->base(), kFrom, kTo, std::nullopt, 7, kNow);
    ASSERT_TRUE(all.has_value());
    // Three plans: 1 and 2 from the plan table, and 9, which has rows but no plan row.
    ASSERT_EQ(all->size(), 3);
    const PlanStats* one = plan(*all, 1);
    const PlanStats* two = plan(*all, 2);
    const PlanStats* gone = plan(*all, 9);
    ASSERT_TRUE(one && two && gone);
    // The name comes from the plan row and the group from glist through g_id 4.
    EXPECT_EQ(one->name, QStringLiteral("早报"));
    EXPECT_EQ(one->group, QStringLiteral("新闻"));
    // Plan 1's row from before the period and its unprocessed row are not counted, which leaves
    // two published rows and one of each other outcome.
    EXPECT_EQ(one->counts.published, 2);
    EXPECT_EQ(one->counts.failed, 1);
    EXPECT_EQ(one->counts.filtered, 1);
    EXPECT_EQ(one->counts.duplicate, 1);
    EXPECT_EQ(two->counts.failed, 1);
    EXPECT_EQ(two->counts.filtered, 1);
    EXPECT_TRUE(gone->deleted);
    // A plan with no row gets a made-up name that carries its id and is marked deleted.
    EXPECT_EQ(gone->name, QStringLiteral("（已删除的方案 9）"));
    EXPECT_EQ(gone->counts.published, 1);

    // The sparkline ends on the period's last day and reaches back before it.
    ASSERT_EQ(one->sparkline.size(), kSparklineDays);
    // Index kSparklineDays-1 is the period's last day. kSparklineDays-5 is four days earlier, the
    // period's first day, and kSparklineDays-6 is the day before the period.
    EXPECT_EQ(one->sparkline.last(), 0);
    EXPECT_EQ(one->sparkline[kSparklineDays - 5], 2); // 2026-03-01
    EXPECT_EQ(one->sparkline[kSparklineDays - 6], 1); // 2026-02-28
    // No health records yet: the last success is the day of the newest published row.
    EXPECT_EQ(one->health, HealthState::Unknown);
    EXPECT_EQ(LastSuccessText(*one), QStringLiteral("2026-03-01"));

    // A chosen plan: just that one, even when a deleted plan has rows.
    const auto twoOnly = StatsTable(dm->data(), dm->base(), kFrom, kTo, QList<int>{2}, 7, kNow);
    ASSERT_TRUE(twoOnly.has_value());
    ASSERT_EQ(twoOnly->size(), 1);
    EXPECT_EQ(twoOnly->first().planId, 2);
    EXPECT_EQ(twoOnly->first().counts.published, 1);

    // With a health record of its publication the time is known to the minute.
    ArticleCounts published;
    published.articleId = int(ids[7]); // plan 2's published row
    published.outcome = ArticleOutcome::Published;
    ASSERT_TRUE(RecordArticle(dm->data(), 2, published));
    const auto recorded = StatsTable(dm->data(), dm->base(), kFrom, kTo, QList<int>{2}, 3, kNow);
    EXPECT_EQ(LastSuccessText(recorded->first()), QStringLiteral("2026-03-01 07:00"));
    EXPECT_EQ(recorded->first().health, HealthState::Stale);
}

TEST_F(ListStatsTest, AnOlderFileGainsTheCountsOfItsRows)
{
    // Closing the data lets a raw connection drop the counting triggers and the liststats table,
    // then insert rows that nothing counts.
    dm->closeData();
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(dm->dataPath());
        ASSERT_TRUE(old.open());
        exec(old, QStringLiteral("drop trigger list_stats_ins"));
        exec(old, QStringLiteral("drop trigger list_stats_del"));
        exec(old, QStringLiteral("drop trigger list_stats_upd"));
        exec(old, QStringLiteral("drop table liststats"));
        for (const Row& r : kRows)
            insert(old, r);
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    // Opening must rebuild liststats from the rows already there, and EnsureListStats then returns
    // true with nothing left to do.
    ASSERT_TRUE(dm->openData());
    EXPECT_TRUE(HasListStats(dm->data()));
    expectMatchesRows("made from an older file's rows");
    EXPECT_TRUE(EnsureListStats(dm->data())); // present: nothing to do
    // A row written after reopening must be counted as well, so counting is set up again and not
    // just filled once.
    insert(dm->data(), kRows[0]);
    expectMatchesRows("written after the upgrade");
}

} // namespace
} // namespace qx
