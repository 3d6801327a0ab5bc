/*
 * Tests DataModule's two databases and the free helpers that convert text and record fields.
 * openData creates data.sdb, or upgrades an older one, while keeping its rows. openBase never
 * creates qx.sdb, and neither open rewrites a file that is not a database. Rows read through
 * baseRowById are kept between reads, so one test changes qx.sdb every way it can and expects each
 * change in the next read. SqlId, RowIdFromText and the Col readers decide which text counts as an
 * id or a value, and when a default applies.
 */
#include "core/datamodule.h"
#include "support/sandbox.h"
#include "text/clock.h"
#include "text/hash.h"

#include <QFile>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qx {
namespace {

class DataModuleTest : public test::SandboxedTest { };

TEST_F(DataModuleTest, MissingArticleDatabaseIsCreatedWithItsListTable)
{
    DataModule dm(dir());
    ASSERT_TRUE(dm.openData());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("data.sdb"))));
    QSqlQuery q(dm.data());
    // A new data.sdb carries five indexes named idx_list_ on list.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from sqlite_master where type='index' and "
                                      "tbl_name='list' and name like 'idx_list_%'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 5);

    // The insert of the list stage: named parameters and now() in the statement.
    SetClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    ASSERT_TRUE(q.prepare(QStringLiteral("insert into list (planid, title, hashtitle, posttime) "
                                         "values (:planid, :title, :hashtitle, now())")));
    q.bindValue(QStringLiteral(":planid"), 7);
    // The quotes and semicolons arrive as a bound value, so the title is stored verbatim and the
    // table survives.
    q.bindValue(QStringLiteral(":title"), QStringLiteral("标题'); drop table list;--"));
    q.bindValue(QStringLiteral(":hashtitle"), TextHash(QStringLiteral("标题")));
    ASSERT_TRUE(q.exec());
    ResetClock();
    ASSERT_TRUE(q.exec(QStringLiteral("select * from list")));
    ASSERT_TRUE(q.next());
    const QSqlRecord r = q.record();
    // The column name is looked up without regard to case.
    EXPECT_EQ(ColText(r, QStringLiteral("TITLE")), QStringLiteral("标题'); drop table list;--"));
    // now() writes the time with milliseconds.
    EXPECT_EQ(ColText(r, QStringLiteral("posttime")), QStringLiteral("2026-03-04 05:06:07.000"));
    // postflag defaults to 0, and litpic has no default, so it reads as null.
    EXPECT_FALSE(ColBool(r, QStringLiteral("postflag")));
    EXPECT_TRUE(ColIsNull(r, QStringLiteral("litpic")));
}

TEST_F(DataModuleTest, ArticleDatabaseOfAnOlderBuildGainsTheNewIndexAndKeepsItsRows)
{
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(path(QStringLiteral("data.sdb")));
        ASSERT_TRUE(old.open());
        QSqlQuery q(old);
        // The article list as the previous build made it: four indexes.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE list (id INTEGER PRIMARY KEY AUTOINCREMENT, planid INTEGER DEFAULT 0, cid INTEGER "
            "DEFAULT 0, listlink TEXT DEFAULT '', title TEXT DEFAULT '', hashtitle INTEGER DEFAULT 0, link "
            "TEXT "
            "DEFAULT '', hashlink INTEGER DEFAULT 0, litpic TEXT, paras TEXT, chkflag BOOLEAN DEFAULT 0, "
            "actionflag BOOLEAN DEFAULT 0, posttime DATETIME, postflag BOOLEAN DEFAULT 0, errflag INTEGER "
            "DEFAULT 0)")));
        int n = 0;
        // The four old indexes are named idx_old_1 to idx_old_4; none of them is
        // idx_list_plan_post.
        for (const char* columns : {"hashlink", "hashtitle", "planid, actionflag", "postflag"})
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE INDEX idx_old_%1 ON list (%2)")
                                   .arg(++n)
                                   .arg(QString::fromLatin1(columns))));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into list (planid, title) values (3, '旧文章')")));
        old.close();
    }
    // The connection is removed only after the scope has destroyed its handle.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    DataModule dm(dir());
    ASSERT_TRUE(dm.openData());
    QSqlQuery q(dm.data());
    ASSERT_TRUE(q.exec(QStringLiteral("select name from sqlite_master where type='index' and tbl_name='list' "
                                      "and name='idx_list_plan_post'")));
    EXPECT_TRUE(q.next());
    ASSERT_TRUE(q.exec(QStringLiteral("select planid, title from list")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("旧文章"));
}

TEST_F(DataModuleTest, FilesThatAreNotDatabasesDoNotOpen)
{
    DataModule dm(dir());
    EXPECT_FALSE(dm.openBase()) << "missing qx.sdb";
    // A failed openBase must not create an empty qx.sdb.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qx.sdb")))) << "nothing is created for the configuration";
    // The repeated text gives a file of several kilobytes, so it fails as a non-database rather
    // than as an empty file.
    writeFile(QStringLiteral("qx.sdb"), QByteArray("this is not a database, just some text\n").repeated(200));
    EXPECT_FALSE(dm.openBase());
    writeFile(QStringLiteral("data.sdb"), QByteArray(4096, '\x7f'));
    EXPECT_FALSE(dm.openData());
    EXPECT_EQ(readFile(QStringLiteral("data.sdb")), QByteArray(4096, '\x7f'))
        << "a broken file is left as it was";
}

// Rows read by id are kept between reads; every way qx.sdb can change under
// them must show in the next read.
TEST_F(DataModuleTest, RowsReadByIdFollowEveryChangeOfTheConfiguration)
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path(QStringLiteral("qx.sdb")));
        ASSERT_TRUE(other.open());
        QSqlQuery o(other);
        ASSERT_TRUE(o.exec(QStringLiteral("create table plan (id integer primary key, name text)")));
        ASSERT_TRUE(o.exec(QStringLiteral("insert into plan (id, name) values (1, 'a')")));
    }
    // The query reuses the "other" connection by name, so commits from it come from a second
    // connection to qx.sdb.
    QSqlQuery o(QSqlDatabase::database(QStringLiteral("other")));
    DataModule dm(dir());
    ASSERT_TRUE(dm.openBase());
    QSqlQuery mine(dm.base());
    // A missing row gives "(none)" and a null name gives "(null)", so the two cannot be confused.
    auto name = [&dm](int id) {
        const auto row = dm.baseRowById(QStringLiteral("plan"), id);
        return row ? ColText(*row, QStringLiteral("name"), QStringLiteral("(null)"))
                   : QStringLiteral("(none)");
    };

    EXPECT_EQ(name(1), QStringLiteral("a"));
    // The repeat read is served from the kept rows and must give the same value.
    EXPECT_EQ(name(1), QStringLiteral("a"));
    EXPECT_EQ(name(2), QStringLiteral("(none)"));

    ASSERT_TRUE(mine.exec(QStringLiteral("update plan set name='b' where id=1")));
    EXPECT_EQ(name(1), QStringLiteral("b")) << "a change on the same connection";
    ASSERT_TRUE(mine.exec(QStringLiteral("insert into plan (id, name) values (2, 'n')")));
    // An earlier miss on id 2 must not hide a row inserted later.
    EXPECT_EQ(name(2), QStringLiteral("n")) << "a row added after a miss";

    ASSERT_TRUE(o.exec(QStringLiteral("update plan set name='c' where id=1")));
    EXPECT_EQ(name(1), QStringLiteral("c")) << "a commit from another connection";

    ASSERT_TRUE(dm.base().transaction());
    ASSERT_TRUE(mine.exec(QStringLiteral("update plan set name='d' where id=1")));
    EXPECT_EQ(name(1), QStringLiteral("d")) << "inside an open transaction";
    ASSERT_TRUE(dm.base().rollback());
    // The rollback must discard the value read inside the transaction.
    EXPECT_EQ(name(1), QStringLiteral("c")) << "after its rollback";

    // Adding a column changes the schema; the next read must include the new column with its
    // default.
    ASSERT_TRUE(mine.exec(QStringLiteral("alter table plan add column extra text default 'x'")));
    const auto row = dm.baseRowById(QStringLiteral("plan"), 1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(ColText(*row, QStringLiteral("extra")), QStringLiteral("x")) << "a new column";

    // The statement is finished so closeBase leaves no open statement.
    mine.finish();
    dm.closeBase();
    ASSERT_TRUE(o.exec(QStringLiteral("update plan set name='e' where id=1")));
    ASSERT_TRUE(dm.openBase());
    EXPECT_EQ(name(1), QStringLiteral("e")) << "a change while the connection was closed";

    // The query is released before the connection closes and is removed, or Qt would report it
    // still in use.
    o = QSqlQuery();
    QSqlDatabase::database(QStringLiteral("other")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

// The cases cover trimming, leading zeros and a minus sign. Empty text, appended statements, hex,
// fractions, an oversized number and non-ASCII digits are all refused.
TEST(SqlIdTest, OnlyDecimalIntegersBecomeStatementText)
{
    struct Case {
        const char* in;
        const char* out; // nullptr: refused
    } cases[] = {
        {"12", "12"},
        {" 7 ", "7"},
        {"-3", "-3"},
        {"007", "7"},
        {"", nullptr},
        {"1;drop table plan", nullptr},
        {"1 or 1=1", nullptr},
        {"0x10", nullptr},
        {"1.5", nullptr},
        {"99999999999999999999", nullptr},
        {"١٢", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto id = SqlId(QString::fromUtf8(c.in));
        if (c.out == nullptr)
            EXPECT_FALSE(id.has_value());
        else
            EXPECT_EQ(id.value_or(QString()), QString::fromUtf8(c.out));
    }
}

// 2147483647 fits an int and 2147483648 does not. The lowest value is written as -2147483647 - 1,
// since 2147483648 alone is no int literal.
TEST(SqlIdTest, RowIdsFromTextFitAnInt)
{
    struct Case {
        const char* in;
        std::optional<int> out;
    } cases[] = {
        {" 42 ", 42},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"1 or 1=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RowIdFromText(QString::fromUtf8(c.in)), c.out);
    }
}

// ColBool reads "True", "-1" and 5 as true and "FALSE" and 0 as false. It also finds "T1" for the
// field t1.
TEST(ColumnReaderTest, BooleansNumbersAndNulls)
{
    QSqlRecord rec;
    auto add = [&rec](const char* name, const QVariant& v) {
        QSqlField f(QString::fromLatin1(name));
        f.setValue(v);
        rec.append(f);
    };
    add("t1", QStringLiteral("True"));
    add("t2", QStringLiteral("-1"));
    add("t3", 5);
    add("f1", QStringLiteral("FALSE"));
    add("f2", 0);
    add("n", QVariant());
    add("word", QStringLiteral("abc"));
    EXPECT_TRUE(ColBool(rec, QStringLiteral("T1")));
    EXPECT_TRUE(ColBool(rec, QStringLiteral("t2")));
    EXPECT_TRUE(ColBool(rec, QStringLiteral("t3")));
    EXPECT_FALSE(ColBool(rec, QStringLiteral("f1")));
    EXPECT_FALSE(ColBool(rec, QStringLiteral("f2")));
    // A null, a missing column or non-numeric text gives the caller's default. ColIntStrict
    // instead returns no value for text that is not a number.
    EXPECT_TRUE(ColBool(rec, QStringLiteral("n"), true)) << "null takes the default";
    EXPECT_EQ(ColInt(rec, QStringLiteral("n"), 30), 30);
    EXPECT_EQ(ColInt(rec, QStringLiteral("missing"), 21), 21);
    EXPECT_EQ(ColInt(rec, QStringLiteral("word"), 4), 4);
    EXPECT_FALSE(ColIntStrict(rec, QStringLiteral("word")).has_value());
    EXPECT_EQ(ColInt(rec, QStringLiteral("t2")), -1);
    // A null field reads as an empty QString.
    EXPECT_EQ(ColText(rec, QStringLiteral("n")), QString());
}

} // namespace
} // namespace qx
