/*
 * Exercises the article list layer on a data database opened fresh in each test's sandbox folder.
 * ArticlePager reads the list table a page at a time for one kind (unpublished or published) under
 * an optional filter, newest id first, and the free functions mark, delete, clear or edit chosen
 * rows. Rows are written by add() in one transaction and read back either through the pager or
 * through helpers that query the table directly, so results are checked independently of the code
 * under test. Two tests reach the raw sqlite3 handle to break off or kill a delete midway and
 * check that no row is lost.
 */
#include "core/articlelist.h"

#include "core/datamodule.h"
#include "support/sandbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <csignal>
#include <map>

// The cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qx {
namespace {

// Column values for the rows add() writes. Cases set only the fields they need by designated
// initializers; posttime defaults to one fixed moment.
struct Article {
    qint64 planid = 1;
    bool postflag = false;
    bool actionflag = false;
    int errflag = 0;
    bool chkflag = false;
    QString title;
    QString posttime = QStringLiteral("2026-05-01 10:00:00.000");
};

// The two flags that marking changes, read in the order actionflag, postflag: {true, false} means
// processed but not published.
struct Flags {
    bool actionflag;
    bool postflag;
    bool operator==(const Flags&) const = default;
};

class ArticleListTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        // A new DataModule on the sandbox folder per test; openData must succeed before any row is
        // added.
        dm = std::make_unique<DataModule>(dir());
        ASSERT_TRUE(dm->openData());
    }
    void TearDown() override
    {
        // The module is dropped before the sandbox teardown, so the database is closed before its
        // folder is cleaned up.
        dm.reset();
        SandboxedTest::TearDown();
    }

    // Adds `n` rows like `a`, ids ascending; returns the ids.
    QList<qint64> add(int n, Article a = {})
    {
        // Ids come from lastInsertId; in a table just emptied, with sqlite_sequence cleared, they
        // start at 1. Default titles are "文章0", "文章1", … by index within this call.
        QList<qint64> ids;
        QSqlDatabase db = dm->data();
        EXPECT_TRUE(db.transaction());
        QSqlQuery q(db);
        EXPECT_TRUE(q.prepare(QStringLiteral(
            "insert into list(planid,title,link,postflag,actionflag,errflag,chkflag,posttime) "
            "values(:planid,:title,:link,:postflag,:actionflag,:errflag,:chkflag,:posttime)")));
        for (int i = 0; i < n; ++i) {
            q.bindValue(QStringLiteral(":planid"), a.planid);
            q.bindValue(
                QStringLiteral(":title"), a.title.isEmpty() ? QStringLiteral("文章%1").arg(i) : a.title);
            q.bindValue(QStringLiteral(":link"), QStringLiteral("http://127.0.0.1/%1.html").arg(i));
            q.bindValue(QStringLiteral(":postflag"), a.postflag ? 1 : 0);
            q.bindValue(QStringLiteral(":actionflag"), a.actionflag ? 1 : 0);
            q.bindValue(QStringLiteral(":errflag"), a.errflag);
            q.bindValue(QStringLiteral(":chkflag"), a.chkflag ? 1 : 0);
            q.bindValue(QStringLiteral(":posttime"), a.posttime);
            EXPECT_TRUE(q.exec());
            ids << q.lastInsertId().toLongLong();
        }
        EXPECT_TRUE(db.commit());
        return ids;
    }

    static QList<qint64> ids(const ArticlePager& pager)
    {
        QList<qint64> out;
        for (const ListRow& r : pager.rows())
            out << r.id;
        return out;
    }
    // Ids first..last, newest first.
    static QList<qint64> descending(qint64 from, qint64 to)
    {
        QList<qint64> out;
        for (qint64 i = from; i >= to; --i)
            out << i;
        return out;
    }

    // Every row's two flags, read by plain SQL that does not go through the module under test.
    std::map<qint64, Flags> flags()
    {
        std::map<qint64, Flags> out;
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(QStringLiteral("select id,actionflag,postflag from list")));
        while (q.next())
            out[q.value(0).toLongLong()] = {q.value(1).toBool(), q.value(2).toBool()};
        return out;
    }

    // where is appended as-is after "from list "; the result is -1 when the query returns no row.
    qint64 rowCount(const QString& where = QString())
    {
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from list ") + where));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    std::unique_ptr<DataModule> dm;
};

TEST_F(ArticleListTest, PagesWalkTheRowsNewestFirstAndLastPageEvensOutFromTheNewestEnd)
{
    add(250);
    // Published rows must never appear in an unpublished pager.
    add(30, {.postflag = true}); // another kind, never shown
    ArticlePager pager(dm->data(), ListKind::Unpublished);

    ASSERT_TRUE(pager.first());
    EXPECT_EQ(ids(pager), descending(250, 151));
    ASSERT_TRUE(pager.next());
    EXPECT_EQ(pager.page(), 2);
    EXPECT_EQ(ids(pager), descending(150, 51));
    ASSERT_TRUE(pager.next());
    EXPECT_EQ(pager.page(), 3);
    EXPECT_EQ(ids(pager), descending(50, 1));
    ASSERT_TRUE(pager.next()) << "past the end the page is read again";
    EXPECT_EQ(pager.page(), 3);
    EXPECT_EQ(ids(pager), descending(50, 1));

    ASSERT_TRUE(pager.first());
    ASSERT_TRUE(pager.last());
    EXPECT_EQ(pager.page(), 3);
    EXPECT_EQ(ids(pager), descending(50, 1)) << "the 50 oldest, newest first";
    ASSERT_TRUE(pager.previous());
    EXPECT_EQ(pager.page(), 2);
    EXPECT_EQ(ids(pager), descending(150, 51)) << "the 100 just newer";
    ASSERT_TRUE(pager.previous());
    EXPECT_EQ(pager.page(), 1);
    EXPECT_EQ(ids(pager), descending(250, 151));
}

TEST_F(ArticleListTest, LastPageAtTheLimitsOfOnePage)
{
    struct Case {
        int rows;
        int page;
        QList<qint64> last;
        QList<qint64> afterNext; // "下一页" from the first page
    };
    // With 201 rows the last page holds only id 1, and the page after the first is 101–2. With 0
    // rows first(), next() and last() still succeed, showing page 1 with no rows.
    const Case cases[] = {
        {0, 1, {}, {}},
        {80, 1, descending(80, 1), descending(80, 1)},
        {100, 1, descending(100, 1), descending(100, 1)},
        {101, 2, descending(1, 1), descending(1, 1)},
        {200, 2, descending(100, 1), descending(100, 1)},
        {201, 3, descending(1, 1), descending(101, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QSqlQuery(dm->data()).exec(QStringLiteral("delete from list"));
        // Clearing sqlite_sequence resets the id counter, so each case's ids run from 1.
        QSqlQuery(dm->data()).exec(QStringLiteral("delete from sqlite_sequence"));
        add(c.rows);
        ArticlePager pager(dm->data(), ListKind::Unpublished);
        ASSERT_TRUE(pager.first());
        ASSERT_TRUE(pager.last());
        EXPECT_EQ(pager.page(), c.page);
        EXPECT_EQ(ids(pager), c.last);
        ASSERT_TRUE(pager.first());
        ASSERT_TRUE(pager.next());
        EXPECT_EQ(ids(pager), c.afterNext);
    }
}

TEST_F(ArticleListTest, FiltersCombineAndPagingKeepsThem)
{
    // 168 rows, of which 5 are published; the 163 unpublished split 5 in plan 1 and 158 in plan 2,
    // namely 150 processed, 5 with errflag 7 and 3 with errflag 7 and chkflag.
    add(5, {.planid = 1});
    const QList<qint64> done = add(150, {.planid = 2, .actionflag = true});
    add(5, {.planid = 2, .errflag = 7});
    const QList<qint64> sensitive = add(3, {.planid = 2, .errflag = 7, .chkflag = true});
    add(5, {.planid = 2, .postflag = true});

    struct Case {
        const char* name;
        ListFilter filter;
        qint64 count;
    };
    const Case cases[] = {
        {"none", {}, 163},
        {"plan", {.planId = 2}, 158},
        {"processed", {.planId = 2, .actionflag = true}, 150},
        {"unprocessed", {.planId = 2, .actionflag = false}, 8},
        {"error", {.errflag = 7}, 8},
        {"sensitive", {.errflag = 7, .chkOnly = true}, 3},
        {"other plan", {.planId = 1, .actionflag = true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArticlePager pager(dm->data(), ListKind::Unpublished);
        pager.setFilter(c.filter);
        EXPECT_EQ(pager.count(), c.count);
        ASSERT_TRUE(pager.first());
        QList<qint64> seen;
        // At most five pages; a next() that leaves the page number unchanged marks the end, as the
        // first test shows.
        for (int guard = 0; guard < 5; ++guard) {
            for (const ListRow& r : pager.rows()) {
                EXPECT_FALSE(r.postflag);
                if (c.filter.planId) {
                    EXPECT_EQ(r.planid, *c.filter.planId);
                }
                if (c.filter.actionflag) {
                    EXPECT_EQ(r.actionflag, *c.filter.actionflag);
                }
                if (c.filter.chkOnly) {
                    EXPECT_TRUE(r.chkflag);
                }
                seen << r.id;
            }
            const int page = pager.page();
            ASSERT_TRUE(pager.next());
            if (pager.page() == page)
                break;
        }
        // The list size catches missing rows, and the set size catches rows shown twice across
        // pages.
        EXPECT_EQ(seen.size(), c.count) << "every row once, none twice";
        EXPECT_EQ(QSet<qint64>(seen.begin(), seen.end()).size(), c.count);
    }
}

TEST_F(ArticleListTest, PublishedRowsByDayAndByTitle)
{
    // Both rows at 23:59:59 on 1 May fall on that day only, and the unpublished "hello" row is
    // never counted, so "HELLO" finds 2 rows, not 3.
    add(2,
        {.planid = 1,
            .postflag = true,
            .title = QStringLiteral("Hello 世界"),
            .posttime = QStringLiteral("2026-05-01 23:59:59.000")});
    add(1,
        {.planid = 2,
            .postflag = true,
            .title = QStringLiteral("打折 100% 正品"),
            .posttime = QStringLiteral("2026-05-02 00:00:00.000")});
    add(1,
        {.planid = 2,
            .postflag = true,
            .title = QStringLiteral("打折 1000 件"),
            .posttime = QStringLiteral("2026-05-03 08:00:00.000")});
    add(1, {.postflag = false, .title = QStringLiteral("hello 未发布")});

    struct Case {
        const char* name;
        ListFilter filter;
        qint64 count;
    };
    const Case cases[] = {
        {"one day, times ignored", {.from = QDate(2026, 5, 1), .to = QDate(2026, 5, 1)}, 2},
        {"two days", {.from = QDate(2026, 5, 2), .to = QDate(2026, 5, 3)}, 2},
        {"days and plan", {.planId = 1, .from = QDate(2026, 5, 1), .to = QDate(2026, 5, 3)}, 2},
        {"ASCII letters ignore case", {.keyword = QStringLiteral("HELLO")}, 2},
        {"Chinese", {.keyword = QStringLiteral("世界")}, 2},
        {"a percent sign is a percent sign", {.keyword = QStringLiteral("100%")}, 1},
        {"an underscore is an underscore", {.keyword = QStringLiteral("1_0")}, 0},
        {"quotes are only text", {.keyword = QStringLiteral("\"' or 1=1 --")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArticlePager pager(dm->data(), ListKind::Published);
        pager.setFilter(c.filter);
        ASSERT_TRUE(pager.first());
        EXPECT_EQ(qint64(pager.rows().size()), c.count);
        EXPECT_EQ(pager.count(), c.count);
    }
    // The quoted keyword must not have changed or removed any row.
    EXPECT_EQ(rowCount(), 5) << "nothing typed changed the table";
}

TEST_F(ArticleListTest, PageStatementsWalkAnIndexInIdOrder)
{
    const ListFilter filters[] = {
        {},
        {.planId = 3},
        {.planId = 3, .actionflag = false},
        {.planId = 3, .from = QDate(2026, 1, 1), .to = QDate(2026, 2, 1)},
    };
    for (const ListKind kind : {ListKind::Unpublished, ListKind::Published})
        for (const ListFilter& f : filters) {
            ArticlePager pager(dm->data(), kind);
            pager.setFilter(f);
            QSqlQuery q(dm->data());
            ASSERT_TRUE(q.prepare(QStringLiteral("explain query plan ") + pager.firstPageStatement()));
            q.bindValue(QStringLiteral(":postflag"), kind == ListKind::Published ? 1 : 0);
            q.bindValue(QStringLiteral(":planid"), 3);
            q.bindValue(QStringLiteral(":actionflag"), 0);
            q.bindValue(QStringLiteral(":fromday"), QStringLiteral("2026-01-01"));
            q.bindValue(QStringLiteral(":today"), QStringLiteral("2026-02-01"));
            ASSERT_TRUE(q.exec());
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char('\n');
            SCOPED_TRACE(pager.firstPageStatement().toStdString());
            EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX idx_list_"))) << plan.toStdString();
            EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << plan.toStdString();
            if (f.planId) {
                EXPECT_TRUE(plan.contains(QStringLiteral("idx_list_plan_post"))) << plan.toStdString();
            }
        }
}

TEST_F(ArticleListTest, MarkingChangesExactlyTheChosenRows)
{
    add(10);
    add(10, {.postflag = true, .actionflag = true});
    struct Case {
        ListMark mark;
        QList<qint64> ids;
        Flags to;
    };
    // Ids 1–10 start unpublished and unprocessed, ids 11–20 published and processed. The cases run
    // in sequence on the same rows, and each expected map starts from the flags as they are now,
    // so earlier marks carry over.
    const Case cases[] = {
        {ListMark::Processed, {2, 5, 7}, {true, false}},
        {ListMark::Unprocessed, {5}, {false, false}},
        {ListMark::Published, {1, 3}, {true, true}},
        {ListMark::Unpublished, {12, 19, 20}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mark));
        std::map<qint64, Flags> want = flags();
        for (const qint64 id : c.ids)
            want[id] = c.to;
        // The count returned must equal the number of chosen ids, and every other row must keep
        // its flags.
        EXPECT_EQ(MarkArticles(dm->data(), c.ids, c.mark), c.ids.size());
        EXPECT_EQ(flags(), want);
    }
    EXPECT_EQ(MarkArticles(dm->data(), {999}, ListMark::Processed), 0) << "a vanished row is skipped";
}

TEST_F(ArticleListTest, DeleteTakesTheChosenRowsOrNone)
{
    add(600);
    // 7777 does not exist, so only three rows go and 3 is returned.
    const std::optional<int> gone = DeleteArticles(dm->data(), {3, 4, 600, 7777});
    EXPECT_EQ(gone, 3);
    EXPECT_EQ(rowCount(), 597);
    EXPECT_EQ(rowCount(QStringLiteral("where id in (3,4,600)")), 0);

    // A delete broken off half-way (as by a crash or a full disk) leaves every row.
    QList<qint64> many;
    for (qint64 id = 10; id < 500; ++id)
        many << id;
    // handle() wraps a pointer to the driver's sqlite3*; the cast unwraps it.
    auto* h = static_cast<sqlite3*>(*static_cast<void**>(dm->data().driver()->handle().data()));
    int steps = 0;
    // Every 50 virtual-machine steps the handler counts one call and, from the 201st on, returns
    // non-zero, which makes SQLite abort the running statement. DeleteArticles must then return
    // nullopt and leave all 597 rows.
    sqlite3_progress_handler(
        h, 50, [](void* n) -> int { return ++*static_cast<int*>(n) > 200 ? 1 : 0; }, &steps);
    EXPECT_EQ(DeleteArticles(dm->data(), many), std::nullopt);
    sqlite3_progress_handler(h, 0, nullptr, nullptr);
    EXPECT_GT(steps, 200) << "the interruption happened";
    EXPECT_EQ(rowCount(), 597);
}

// The parent fills a data.sdb and runs this same test in a child process,
// which is killed half-way through deleting; whatever was deleted must come
// back when the file is opened again.
TEST_F(ArticleListTest, DeleteKilledHalfWayLeavesEveryRow)
{
    const QByteArray childDir = qgetenv("QX_KILLED_DELETE_DIR");
    // In the child the variable names the folder: it deletes all 3000 rows and raises SIGKILL on
    // the 301st progress call, so reaching FAIL means the kill never happened.
    if (!childDir.isEmpty()) {
        DataModule child(QString::fromUtf8(childDir));
        ASSERT_TRUE(child.openData());
        auto* h = static_cast<sqlite3*>(*static_cast<void**>(child.data().driver()->handle().data()));
        // static because the lambda captures nothing, so it can be passed as a plain function
        // pointer with nullptr as its user data.
        static int steps = 0;
        sqlite3_progress_handler(
            h, 100,
            [](void*) -> int {
                if (++steps > 300)
                    std::raise(SIGKILL);
                return 0;
            },
            nullptr);
        QList<qint64> all;
        for (qint64 id = 1; id <= 3000; ++id)
            all << id;
        DeleteArticles(child.data(), all);
        FAIL() << "the child outlived its delete";
    }

    add(3000);
    // The parent's connection is closed before the child opens the same file.
    dm.reset();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_KILLED_DELETE_DIR"), dir());
    child.setProcessEnvironment(env);
    // The child is this test binary, filtered to this one test, with the folder passed through the
    // environment.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ArticleListTest.DeleteKilledHalfWayLeavesEveryRow")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // CrashExit confirms the kill happened; reopening must bring back all 3000 rows with their
    // ids.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    dm = std::make_unique<DataModule>(dir());
    ASSERT_TRUE(dm->openData());
    EXPECT_EQ(rowCount(), 3000);
    EXPECT_EQ(rowCount(QStringLiteral("where id between 1 and 3000")), 3000);
}

TEST_F(ArticleListTest, ClearingGoesInBatchesUntilNoneIsLeftOrTheUserStops)
{
    // 4500 unpublished rows go in batches of 2000, and the callback runs after each batch: it sees
    // 2500, 500, then 0 left after a final empty batch. The 7 published rows stay.
    add(4500);
    add(7, {.postflag = true});
    std::vector<qint64> left;
    const qint64 gone = ClearArticles(dm->data(), ListKind::Unpublished, [&] {
        left.push_back(rowCount(QStringLiteral("where postflag=0")));
        return true;
    });
    EXPECT_EQ(gone, 4500);
    EXPECT_EQ(left, (std::vector<qint64>{2500, 500, 0})) << "2000, 2000, 500, then a batch of none";
    EXPECT_EQ(rowCount(), 7) << "the other kind stays";

    add(4500);
    int batches = 0;
    // A callback returning false after the first batch stops clearing there: 2000 gone, 2500 left.
    EXPECT_EQ(ClearArticles(dm->data(), ListKind::Unpublished, [&] { return ++batches < 1; }), 2000);
    EXPECT_EQ(rowCount(QStringLiteral("where postflag=0")), 2500);
}

TEST_F(ArticleListTest, EditsReachOnlyTheirColumn)
{
    add(2);
    // A quote in the new value is stored as text.
    EXPECT_TRUE(UpdateArticleField(dm->data(), 1, QStringLiteral("title"), QStringLiteral("新'标题")));
    EXPECT_TRUE(UpdateArticleField(dm->data(), 1, QStringLiteral("actionflag"), 1));
    // A column argument that is not a single column name is refused, and nothing changes.
    EXPECT_FALSE(UpdateArticleField(dm->data(), 1, QStringLiteral("postflag=1,title"), QStringLiteral("x")));
    ArticlePager pager(dm->data(), ListKind::Unpublished);
    ASSERT_TRUE(pager.first());
    ASSERT_EQ(pager.rows().size(), 2u);
    // Rows come newest first, so rows()[1] is id 1, the edited row, and rows()[0] is id 2, still
    // titled "文章1".
    EXPECT_EQ(pager.rows()[1].title, QStringLiteral("新'标题"));
    EXPECT_TRUE(pager.rows()[1].actionflag);
    EXPECT_EQ(pager.rows()[0].title, QStringLiteral("文章1"));
}

} // namespace
} // namespace qx
