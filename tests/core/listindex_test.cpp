/*
 * Checks that the counts kept in listcount and the title search behind ArticlePager agree with a
 * plain scan of the list table. The fixture compares listcount with a group-by over list, and
 * compares the pager's count for several filters with a direct count(*). It also walks every pager
 * page for a keyword and compares the ids with a scan of titles where only ASCII letters are
 * folded. The first test repeats these checks on a file built with only the article section, then
 * after inserts, updates, deletes, a rolled-back delete, clearing and reopening. The second checks
 * many awkward keywords, and which searches the pager's statement answers through listfts.
 */
#include "core/listindex.h"

#include "core/articlelist.h"
#include "core/datamodule.h"
#include "support/sandbox.h"

#include <QSqlQuery>

#include <map>
#include <tuple>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qx {
namespace {

// (postflag, planid, actionflag, errflag, chkflag) as text, NULL as "null".
using Group = std::tuple<QString, QString, QString, QString, QString>;

// Turns NULL into the text "null", so a NULL group value stays apart from 0 or empty text in the
// map keys.
QString text(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("null") : v.toString();
}

// The DataModule is created on the sandbox folder without opening its data. Each test calls
// openData itself, which lets the first test write an older file before anything opens it.
class ListIndexTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        dm = std::make_unique<DataModule>(dir());
    }
    void TearDown() override
    {
        dm.reset();
        SandboxedTest::TearDown();
    }

    void exec(const QString& sql)
    {
        QSqlQuery q(dm->data());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // Reads the five group columns and a count from each row into a map. Groups with a count of 0
    // are left out, so a kept group at n=0 compares equal to a group that has no rows.
    std::map<Group, qint64> groups(const QString& sql)
    {
        std::map<Group, qint64> out;
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next())
            if (q.value(5).toLongLong() != 0)
                out[{
                    text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)), text(q.value(4))}]
                    = q.value(5).toLongLong();
        return out;
    }

    // The kept counts against the rows, group by group, and the pager's
    // count against counting the rows for filters the windows make.
    void expectCountsExact(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(
            groups(QStringLiteral("select postflag,planid,actionflag,errflag,chkflag,n from listcount")),
            groups(QStringLiteral("select postflag,planid,actionflag,errflag,chkflag,count(*) from list "
                                  "group by postflag,planid,actionflag,errflag,chkflag")));
        // Each filter is also rebuilt below as a where clause. postflag comes from the kind;
        // planid, actionflag, errflag and chkflag=1 are added only when the filter sets them. The
        // pager's count must then equal count(*) under that clause.
        const ListFilter filters[] = {
            {},
            {.planId = 2},
            {.planId = 2, .actionflag = false},
            {.actionflag = true, .errflag = 3},
            {.planId = 1, .chkOnly = true},
        };
        for (const ListKind kind : {ListKind::Unpublished, ListKind::Published})
            for (const ListFilter& f : filters) {
                ArticlePager pager(dm->data(), kind);
                pager.setFilter(f);
                // Published is postflag=1 and Unpublished is postflag=0, the same split the
                // pager's kind is expected to make.
                QString where = QStringLiteral(" where postflag=%1").arg(kind == ListKind::Published ? 1 : 0);
                if (f.planId)
                    where += QStringLiteral(" and planid=%1").arg(*f.planId);
                if (f.actionflag)
                    where += QStringLiteral(" and actionflag=%1").arg(*f.actionflag ? 1 : 0);
                if (f.errflag)
                    where += QStringLiteral(" and errflag=%1").arg(*f.errflag);
                if (f.chkOnly)
                    where += QStringLiteral(" and chkflag=1");
                QSqlQuery q(dm->data());
                ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from list") + where));
                ASSERT_TRUE(q.next());
                EXPECT_EQ(pager.count(), q.value(0).toLongLong()) << where.toStdString();
            }
    }

    // Every row the pager shows for `keyword` walking all pages of the kind,
    // newest first, against the titles that hold it (ASCII letters folded).
    void expectSearchExact(const QString& keyword, ListKind kind = ListKind::Published)
    {
        SCOPED_TRACE(keyword.toStdString());
        // Lowers only A to Z by adding 32. The expected set therefore treats "HeLLo" like "hello"
        // but keeps "Ä" apart from "ä", and the pager must match that.
        auto fold = [](QString s) {
            for (QChar& c : s)
                if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                    c = QChar(c.unicode() + 32);
            return s;
        };
        // Expected ids, newest first by id. Rows with a NULL title never match.
        QList<qint64> expected;
        QSqlQuery q(dm->data());
        ASSERT_TRUE(q.exec(QStringLiteral("select id,title from list where postflag=%1 order by id desc")
                               .arg(kind == ListKind::Published ? 1 : 0)));
        while (q.next())
            if (!q.value(1).isNull() && fold(q.value(1).toString()).contains(fold(keyword)))
                expected << q.value(0).toLongLong();

        ArticlePager pager(dm->data(), kind);
        pager.setFilter({.keyword = keyword});
        QList<qint64> shown;
        ASSERT_TRUE(pager.first());
        // Collects ids page by page. It stops when a page is empty, when more ids than expected
        // plus one page have been shown, or when next() leaves the page number where it was, which
        // is taken as the last page.
        for (int page = 1;; ++page) {
            for (const ListRow& r : pager.rows())
                shown << r.id;
            if (int(shown.size()) >= int(expected.size()) + ArticlePager::kPageSize || pager.rows().empty())
                break;
            ASSERT_TRUE(pager.next());
            if (pager.page() == page)
                break;
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(pager.count(), expected.size());
        ASSERT_TRUE(pager.last());
        // Rows expected on the last page: all of them if they fit one page, otherwise the
        // remainder, or a full page when the count divides evenly. With a page size of 50, 30 rows
        // give 30, 120 give 20 and 100 give 50.
        const qsizetype rest = expected.size() <= ArticlePager::kPageSize
            ? expected.size()
            : (expected.size() % ArticlePager::kPageSize ? expected.size() % ArticlePager::kPageSize
                                                         : ArticlePager::kPageSize);
        QList<qint64> lastPage;
        for (const ListRow& r : pager.rows())
            lastPage << r.id;
        // The last page must hold exactly the oldest ids at the tail of the newest-first list.
        EXPECT_EQ(lastPage, expected.mid(expected.size() - rest));
    }

    std::unique_ptr<DataModule> dm;
};

TEST_F(ListIndexTest, CountsStayExactThroughEveryKindOfWriteAndAreMadeForAnOlderFile)
{
    // A file of an older build: the list and its rows, nothing else.
    {
        // A separate connection named "old" writes data.sdb before the fixture opens it, so the
        // file holds only the article section's tables and rows.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(path(QStringLiteral("data.sdb")));
        ASSERT_TRUE(old.open());
        QSqlQuery q(old);
        ASSERT_TRUE(DataModule::execScript(old, DataModule::articleSection(QString())));
        // 600 rows from a recursive CTE spread over planid 1 to 3, postflag 0 and 1, errflag 0 to
        // 3, and a few actionflag and chkflag values, giving many distinct groups to count.
        ASSERT_TRUE(
            q.exec(QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x<600) "
                                  "insert into list(planid,title,postflag,actionflag,errflag,chkflag) "
                                  "select x%3+1, '旧文章'||x, x%2, x%5=0, x%4, x%7=0 from c")));
        // Values the columns' defaults never give: NULL, and a flag written as text.
        ASSERT_TRUE(
            q.exec(QStringLiteral("insert into list(planid,title,postflag,actionflag,errflag,chkflag) "
                                  "values(null,null,0,null,null,'1'),(2,'Old',1,'0',3,null)")));
        old.close();
    }
    // The "old" connection is closed and removed before the DataModule opens the same file.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    // Opening the file must add the indexes and fill the counts from the rows already there;
    // HasListIndexes and the checks below confirm both.
    ASSERT_TRUE(dm->openData());
    ASSERT_TRUE(HasListIndexes(dm->data()));
    expectCountsExact("made from an older file's rows");
    expectSearchExact(QStringLiteral("旧文章1"));

    // The third row leaves every group column NULL, which must still be counted as its own group.
    exec(QStringLiteral("insert into list(planid,title,postflag,actionflag,errflag,chkflag) "
                        "values(2,'新文章',0,0,0,0),(1,'新文章',1,1,3,1),(null,'x',null,null,null,null)"));
    expectCountsExact("after inserts");
    exec(QStringLiteral("update list set planid=1 where id%9=0"));
    exec(QStringLiteral("update list set postflag=1,actionflag=1 where id%11=0"));
    exec(QStringLiteral("update list set errflag=null, chkflag=1 where id%13=0"));
    exec(QStringLiteral("update list set title='改'||title where id%3=0"));
    // MarkArticles and DeleteArticles return how many rows they changed, three, three and two
    // here.
    EXPECT_EQ(MarkArticles(dm->data(), {5, 6, 7}, ListMark::Published), 3);
    EXPECT_EQ(MarkArticles(dm->data(), {1, 3, 9}, ListMark::Unpublished), 3);
    ASSERT_TRUE(UpdateArticleField(dm->data(), 8, QStringLiteral("actionflag"), 1));
    expectCountsExact("after updates");
    exec(QStringLiteral("delete from list where id%10=1"));
    EXPECT_EQ(DeleteArticles(dm->data(), {2, 4}), 2);
    expectCountsExact("after deletes");
    {
        // A failing transaction takes its counts with it.
        QSqlDatabase db = dm->data();
        // The delete runs inside a transaction that is then rolled back, so listcount must end up
        // matching the rows exactly as they were before.
        ASSERT_TRUE(db.transaction());
        exec(QStringLiteral("delete from list where planid=2"));
        ASSERT_TRUE(db.rollback());
    }
    expectCountsExact("after a rolled back delete");
    // Clearing every published row must leave no published group with a non-zero count.
    ClearArticles(dm->data(), ListKind::Published, [] { return true; });
    expectCountsExact("after clearing the published rows");
    expectSearchExact(QStringLiteral("文章"));

    // Closing and reopening checks that a file which already has the indexes keeps counting new
    // writes.
    dm->closeData();
    ASSERT_TRUE(dm->openData());
    exec(QStringLiteral("insert into list(planid,title,postflag) values(2,'又一篇',1)"));
    expectCountsExact("after reopening");
    expectSearchExact(QStringLiteral("又一"));
    // Matches titles that an earlier update prefixed, so the search must see the changed titles
    // and not the old ones.
    expectSearchExact(QStringLiteral("改旧文"));
}

TEST_F(ListIndexTest, TitleSearchThroughTheIndexFindsWhatReadingEveryTitleFinds)
{
    ASSERT_TRUE(dm->openData());
    // Titles mix CJK text, ASCII in several cases, Latin and Greek letters with case, the LIKE
    // wildcards % and _, quotes, a backslash, a character outside the BMP, a NULL title and one-
    // and two-character titles. Each kind of escaping and length is compared with a plain scan.
    const QStringList titles{
        QStringLiteral("关于体育的报道"),
        QStringLiteral("体育"),
        QStringLiteral("育"),
        QStringLiteral("体"),
        QStringLiteral("Hello World"),
        QStringLiteral("HELLO there"),
        QStringLiteral("say hello"),
        QStringLiteral("Ärger über ÄRGER"),
        QStringLiteral("ärger"),
        QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος"),
        QStringLiteral("100% 折扣"),
        QStringLiteral("1000 折扣"),
        QStringLiteral("a_b"),
        QStringLiteral("axb"),
        QStringLiteral("他说\"好\""),
        QStringLiteral("it's"),
        QStringLiteral("back\\slash"),
        QStringLiteral("表情😀符号"),
        QStringLiteral("😀"),
        QString(),
        QStringLiteral("ab"),
        QStringLiteral("b"),
    };
    QSqlQuery q(dm->data());
    ASSERT_TRUE(q.prepare(QStringLiteral("insert into list(planid,title,postflag) values(1,:t,:p)")));
    // For each title, (i+round)%3 takes the values 0, 1 and 2 once over the three rounds. Each
    // title is therefore stored twice as published and once as unpublished.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < titles.size(); ++i) {
            q.bindValue(QStringLiteral(":t"), titles[i].isNull() ? QVariant() : QVariant(titles[i]));
            q.bindValue(QStringLiteral(":p"), (i + round) % 3 ? 1 : 0);
            ASSERT_TRUE(q.exec());
        }
    // 300 titles whose trigrams starting with "甲" all differ: a keyword that
    // common is searched by reading the rows.
    for (int i = 0; i < 300; ++i) {
        // Each title is 甲, then one of 300 consecutive characters starting at U+4E00, then 乙.
        q.bindValue(QStringLiteral(":t"),
            QString(QStringLiteral("甲") + QChar(char16_t(0x4E00 + i)) + QStringLiteral("乙")));
        q.bindValue(QStringLiteral(":p"), 1);
        ASSERT_TRUE(q.exec());
    }
    // Every 17th id gets a prefix and every 19th row is removed, so the search must follow updates
    // and deletes made after the inserts.
    exec(QStringLiteral("update list set title='体育'||title where id%17=0"));
    exec(QStringLiteral("delete from list where id%19=0"));

    // Keywords cover whole and partial CJK words, absent words, mixed ASCII case, non-ASCII case,
    // wildcard characters meant as plain text, quotes, a backslash, a surrogate pair and
    // one-character keys.
    const QStringList keywords{
        QStringLiteral("体育"),
        QStringLiteral("体"),
        QStringLiteral("育"),
        QStringLiteral("关于体育"),
        QStringLiteral("不存在的词"),
        QStringLiteral("无"),
        QStringLiteral("hello"),
        QStringLiteral("HeLLo"),
        QStringLiteral("H"),
        QStringLiteral("lo"),
        QStringLiteral("ärger"),
        QStringLiteral("Ä"),
        QStringLiteral("ä"),
        QStringLiteral("σίσ"),
        QStringLiteral("Σ"),
        QStringLiteral("%"),
        QStringLiteral("0%"),
        QStringLiteral("100%"),
        QStringLiteral("_"),
        QStringLiteral("a_b"),
        QStringLiteral("\""),
        QStringLiteral("\"好\""),
        QStringLiteral("'"),
        QStringLiteral("it's"),
        QStringLiteral("\\"),
        QStringLiteral("k\\s"),
        QStringLiteral("😀"),
        QStringLiteral("情😀符"),
        QStringLiteral("ab"),
        QStringLiteral("b"),
        QStringLiteral("甲"),
        QStringLiteral("甲丁"),
    };
    for (const QString& k : keywords)
        expectSearchExact(k);
    // Only published titles are indexed; the other kind reads its rows.
    for (const char* k : {"体育", "hello", "b"}) {
        expectSearchExact(QString::fromUtf8(k), ListKind::Unpublished);
        // firstPageStatement exposes the SQL the pager will run. An unpublished search must not
        // mention listfts at all.
        ArticlePager pager(dm->data(), ListKind::Unpublished);
        pager.setFilter({.keyword = QString::fromUtf8(k)});
        EXPECT_FALSE(pager.firstPageStatement().contains(QStringLiteral("listfts"))) << k;
    }

    // The index, not a reading of every row, answers these.
    for (const char* k : {"体育", "hello", "体", "lo", "不存在的词", "0%"}) {
        ArticlePager pager(dm->data(), ListKind::Published);
        pager.setFilter({.keyword = QString::fromUtf8(k)});
        EXPECT_TRUE(pager.firstPageStatement().contains(QStringLiteral("listfts match"))) << k;
    }
    // 甲 starts 300 different titles, so its statement must not use listfts, and the rows are read
    // instead.
    ArticlePager common(dm->data(), ListKind::Published);
    common.setFilter({.keyword = QStringLiteral("甲")});
    EXPECT_FALSE(common.firstPageStatement().contains(QStringLiteral("listfts")));
}

} // namespace
} // namespace qx
