// The import of the old version's configuration, table by table, through an
// SQLite file holding the old tables; and the Access reader on a real .mdb.

#include "core/mdbsource.h"
#include "core/oldconfig.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

// Under the sanitizers the reading child runs without its memory limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QX_TEST_SANITIZED 1
#endif
#endif

namespace qx {
namespace {

// The old tables: the columns the old version had (some the current schema
// lacks), with rows that exercise every conversion.
const char* const kOldTables = R"sql(
create table base (id integer, softver text, delaytime integer, trymax integer, useragent text,
    productver integer, di2only text);
insert into base values (1, '2.6', 45, 7, 'DI2 浏览器', 99, 'dropped');
create table glist (g_id integer, g_name text, g_type text);
insert into glist values (5, '采集组', 'cj'), (6, '方案组', 'plan'), (7, '发布组', 'post');
create table plan (id integer, name text, g_id integer, rulecj integer, plandelay integer, ymdir integer);
insert into plan values (1, '方案1', 6, 1, 11, 1), (2, '方案2', 6, 1, 12, 2), (3, '方案3', 6, 1, 13, 3),
    (4, '方案4', 6, 1, 14, 4), (5, '方案5', 6, 1, 15, 7);
create table rule_c (id integer, name text, g_id integer, Urllist text, charset integer, di2only text);
insert into rule_c values (1, 'UTF-8 站', 5, 'http://a/1', 1, 'x'), (2, 'GBK 站', 5, 'http://a/2', 2, 'x'),
    (3, '其他', 5, 'http://a/3', 7, 'x');
create table rule_key (id integer, name text, g_id integer, key_title text);
insert into rule_key values (1, '过滤', 0, '广告');
create table rule_post (id integer, name text, g_id integer, URLpost text, codepage integer, transmod integer,
    translang integer, ymupdir integer);
insert into rule_post values
    (1, 'p1', 7, 'http://t/', 9, 0, 0, 1),
    (2, 'p2', 7, 'http://t/', 8, 1, 6, 2),
    (3, 'p3', 7, 'http://t/', 0, 2, 1, 3),
    (4, 'p4', 7, 'http://t/', 2, 1, 6, 4),
    (5, 'p5', 7, 'http://t/', 3, -1, 2, 0),
    (6, 'p6', 7, 'http://t/', 12, 0, 3, 9),
    (7, 'p7', 7, 'http://t/', 4, 0, 5, 0);
)sql";

// Gives each test a fresh program folder in the sandbox that already holds one group and one plan,
// so tests can check both that an import replaces these rows and that a failed import leaves them
// untouched.
class OldConfigTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        QDir().mkpath(path(QStringLiteral("prog")));
        dm = test::OpenProgramFolder(path(QStringLiteral("prog")));
        // These rows stand for the user's current configuration; after a failed import, this plan
        // must still be the only one.
        test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "现有分组"}, {"g_type", "plan"}});
        test::InsertRow(dm->base(), QStringLiteral("plan"), {{"name", "现有方案"}, {"g_id", 1}});
    }
    void TearDown() override
    {
        dm.reset();
        SandboxedTest::TearDown();
    }

    // An SQLite file holding the old tables; `tweak` runs after kOldTables.
    QString oldFile(const QString& tweak = {})
    {
        // Each call numbers its own file, so several old databases built within one test never
        // share a file.
        const QString file = path(QStringLiteral("old-%1.sdb").arg(++m_files));
        {
            // The connection lives only in this block, so no QSqlDatabase handle still holds it
            // when removeDatabase runs; otherwise Qt warns that the connection is still in use.
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old maker"));
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QString why;
            // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that
            // returns a value; a failing script still reports the reason from why.
            EXPECT_TRUE(DataModule::execScript(db, QString::fromUtf8(kOldTables) + tweak, &why))
                << why.toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old maker"));
        return file;
    }

    // Hashes the base file while no connection has it open, then reopens it; equal digests before
    // and after an import show the configuration file is byte-for-byte unchanged.
    QByteArray configDigest()
    {
        dm->closeBase();
        const QByteArray d = digestOf(dm->basePath());
        dm->openBase();
        return d;
    }

    // Collects the first column of every row, in query order; a failing query is reported with its
    // SQL and gives an empty list.
    QVariantList column(const QString& sql)
    {
        QVariantList out;
        QSqlQuery q(dm->base());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next())
            out << q.value(0);
        return out;
    }

    std::unique_ptr<DataModule> dm;

private:
    int m_files = 0;
};

// Imports every old table and checks each conversion, the warnings asked before anything is
// stored, the progress texts, and the backup and staged files left afterwards.
TEST_F(OldConfigTest, EveryTableArrivesWithItsConversions)
{
    SqliteOldConfigSource source(oldFile());
    ASSERT_TRUE(source.isOpen());
    QStringList titles;
    QStringList statuses;
    ConfigProgress progress;
    progress.title = [&](const QString& t) { titles << t; };
    progress.status = [&](const QString& s) { statuses << s; };
    QStringList warnings;
    // Returning true accepts the warnings; the list is kept so it can be compared with one warning
    // per rule_post row.
    progress.confirm = [&](const QStringList& w) {
        warnings = w;
        return true;
    };
    const ConfigResult r = ImportDi2Config(*dm, source, progress);
    ASSERT_TRUE(r.ok) << r.message.toStdString() << " / " << r.status.toStdString();
    // The old rules post to their site: asked before anything was stored.
    QStringList hosts;
    // All seven rule_post rows post to host t, so one warning is expected per rule, p1 to p7, in
    // id order.
    for (int i = 1; i <= 7; ++i)
        hosts << QStringLiteral("警告：规则“p%1”的发布接口指向新的主机：t").arg(i);
    EXPECT_EQ(warnings, hosts) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.message, QStringLiteral("导入完成！"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("导入Quorvix v2.6配置数据")});
    for (const char* s : {"正在备份数据库", "base表导入完成", "正在导入 glist 表: 第3条记录处理中",
             "glist 表导入完成", "正在导入plan表: 第5条记录处理中", "rule_c 表导入完成",
             "rule_key 表导入完成", "rule_post 表导入完成"})
        EXPECT_TRUE(statuses.contains(QString::fromUtf8(s))) << s;
    // The completion status must be the last one reported.
    EXPECT_EQ(statuses.last(), QStringLiteral("导入完成。"));
    ASSERT_TRUE(dm->base().isOpen());

    // Base: the old values, except the version and the product number.
    QSqlQuery base(dm->base());
    ASSERT_TRUE(base.exec(QStringLiteral("select * from base")) && base.next());
    EXPECT_EQ(base.record().value(QStringLiteral("delaytime")).toInt(), 45);
    EXPECT_EQ(base.record().value(QStringLiteral("trymax")).toInt(), 7);
    EXPECT_EQ(base.record().value(QStringLiteral("userAgent")).toString(), QStringLiteral("DI2 浏览器"));
    // The old softver 2.6 is replaced by 3.0.13 and productver 99 by 0, while delaytime, trymax
    // and the user agent carry over.
    EXPECT_EQ(base.record().value(QStringLiteral("softver")).toString(), QStringLiteral("3.0.13"));
    EXPECT_EQ(base.record().value(QStringLiteral("productver")).toInt(), 0);
    base.finish();

    // The old rows replace the current ones, keys kept.
    EXPECT_EQ(column(QStringLiteral("select g_id || g_name || g_type from glist order by g_id")),
        (QVariantList{"5采集组cj", "6方案组plan", "7发布组post"}));
    EXPECT_EQ(column(QStringLiteral("select name from plan order by id")),
        (QVariantList{"方案1", "方案2", "方案3", "方案4", "方案5"}));
    EXPECT_EQ(
        column(QStringLiteral("select plandelay from plan order by id")), (QVariantList{11, 12, 13, 14, 15}));
    // Every plan ends with ymdir 0 and empty logs whatever its old ymdir was; the directory choice
    // moves into configs.
    EXPECT_EQ(column(QStringLiteral("select distinct ymdir || '|' || logs from plan")), QVariantList{"0|"});
    const QVariantList planConfigs = column(QStringLiteral("select configs from plan order by id"));
    // Old ymdir values 1, 2, 3 and 4 map to these backslash date subpaths, while plan 5's ymdir 7
    // maps to none and reads as an empty filesubpath.
    const char* const subpaths[] = {"<[time=yyyy\\mm\\]>", "<[time=yyyymm\\dd\\]>", "<[time=yyyy\\mm\\dd\\]>",
        "<[time=yyyy\\mmdd\\]>", ""};
    ASSERT_EQ(planConfigs.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        const QJsonObject o = QJsonDocument::fromJson(planConfigs[i].toString().toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("filesubpath")).toString(), QString::fromUtf8(subpaths[i]));
    }
    // Pins plan 3's exact stored text: compact JSON with only this key and every backslash
    // escaped, so extra keys or spacing would fail.
    EXPECT_EQ(
        planConfigs[2].toString(), QStringLiteral("{\"filesubpath\":\"<[time=yyyy\\\\mm\\\\dd\\\\]>\"}"));

    // Old charset 1 becomes 65001 and 2 becomes 936, while the unknown 7 falls back to 0; every
    // collection rule's configs is empty and Urllist passes through.
    EXPECT_EQ(
        column(QStringLiteral("select charset from rule_c order by id")), (QVariantList{65001, 936, 0}));
    EXPECT_EQ(column(QStringLiteral("select distinct configs from rule_c")), QVariantList{""});
    EXPECT_EQ(column(QStringLiteral("select Urllist from rule_c where id=2")), QVariantList{"http://a/2"});
    EXPECT_EQ(column(QStringLiteral("select key_title from rule_key")), QVariantList{"广告"});

    // Expected rule_post rows by id: old codepage, transmod and translang become a codepage, a
    // mode number and a JSON language pair, and ymupdir becomes a forward-slash subpath. For
    // example, p4 (codepage 2, transmod 1, translang 6, ymupdir 4) gives 950, mode 1, zh-CN to ja
    // and yyyy/mmdd/, while p7 (codepage 4, translang 5) gives 65001 and an empty pair.
    const struct {
        int codepage;
        int transmod;
        const char* translang;
        const char* subpath;
    } posts[] = {
        {65001, 3, R"({"slang":"zh-TW","dlang":"zh-CN"})", "<[time=yyyy/mm/]>"},
        {65001, 3, R"({"slang":"zh-CN","dlang":"zh-TW"})", "<[time=yyyymm/dd/]>"},
        {936, 3, R"({"slang":"zh-CN","dlang":"zh-TW"})", "<[time=yyyy/mm/dd/]>"},
        {950, 1, R"({"slang":"zh-CN","dlang":"ja"})", "<[time=yyyy/mmdd/]>"},
        {936, 3, R"({"slang":"zh-TW","dlang":"zh-CN"})", ""},
        {0, 0, R"({"slang":"en","dlang":"zh-TW"})", ""},
        {65001, 0, R"({"slang":"","dlang":""})", ""},
    };
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(
        QStringLiteral("select codepage, transmod, TransLang, ymupdir, configs from rule_post order by id")));
    for (const auto& p : posts) {
        ASSERT_TRUE(q.next());
        SCOPED_TRACE(p.translang);
        EXPECT_EQ(q.value(0).toInt(), p.codepage);
        EXPECT_EQ(q.value(1).toInt(), p.transmod);
        // Compared as parsed JSON, so key order and spacing in TransLang do not matter.
        EXPECT_EQ(QJsonDocument::fromJson(q.value(2).toString().toUtf8()),
            QJsonDocument::fromJson(QByteArray(p.translang)));
        // ymupdir is zeroed for every rule; its meaning now lives only in configs.
        EXPECT_EQ(q.value(3).toInt(), 0);
        EXPECT_EQ(QJsonDocument::fromJson(q.value(4).toString().toUtf8())
                      .object()
                      .value(QStringLiteral("filesubpath")),
            QString::fromUtf8(p.subpath));
    }
    EXPECT_FALSE(q.next());
    // A successful import leaves a .imbak backup beside the base and no staged file behind.
    EXPECT_TRUE(QFile::exists(dm->basePath() + QStringLiteral(".imbak")));
    EXPECT_FALSE(QFile::exists(StagedPath(*dm)));
}

// Only base.softver decides acceptance. 2.5.9 is too old, but 2.6 and 2.10 pass, so versions
// compare part by part as numbers (10 above 6), not as text. A blank value, a missing row, column
// or table all give the invalid-file message.
TEST_F(OldConfigTest, TheOldVersionDecidesWhetherTheFileIsTaken)
{
    const QString tooOld = QStringLiteral("DI2数据库版本过低，请先升级到DI2最新版！");
    const QString invalid = QStringLiteral("无效的数据库文件！");
    const struct {
        const char* tweak;
        bool ok;
        QString message;
    } cases[] = {
        {"update base set softver='2.5.9';", false, tooOld},
        {"update base set softver='2.6';", true, {}},
        {"update base set softver='2.10';", true, {}},
        {"update base set softver='  ';", false, invalid},
        {"delete from base;", false, invalid},
        {"alter table base drop column softver;", false, invalid},
        {"drop table base;", false, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tweak);
        // Taken fresh for each case, because an accepted case changes the base and the next
        // refusal must match that newer state.
        const QByteArray before = configDigest();
        SqliteOldConfigSource source(oldFile(QString::fromUtf8(c.tweak)));
        ConfigProgress agree;
        // Any warnings are accepted, so a refusal can only come from the version check.
        agree.confirm = [](const QStringList&) { return true; };
        const ConfigResult r = ImportDi2Config(*dm, source, agree);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.message, c.message);
            // A refused file must leave the configuration file byte-for-byte unchanged.
            EXPECT_EQ(configDigest(), before);
        }
        // Whatever the outcome, the base must be open again afterwards.
        EXPECT_TRUE(dm->base().isOpen());
    }
}

// Whether the failure comes early (a glist without the expected key, a missing table) or late (a
// duplicate rule_key after three tables went in), the configuration must be restored exactly and
// the staged file removed.
TEST_F(OldConfigTest, AFailingTableLeavesTheConfigurationExactlyAsItWas)
{
    const struct {
        const char* what;
        const char* tweak;
        QString earlier;
    } cases[] = {
        // Two rows with one key: the insert of the second fails after
        // groups, plans and collection rules went in.
        {"a rule_key row fails", "insert into rule_key values (1, '重复', 0, '');", {}},
        {"glist has no key the current table knows",
            "create table g2 as select * from glist; drop table glist;"
            "create table glist (gid integer, g_name text, g_type text); insert into glist select * from g2;",
            QStringLiteral("glist 表异常，导入失败！")},
        {"a table is missing", "drop table rule_post;", QStringLiteral("数据库异常，导入失败！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = configDigest();
        SqliteOldConfigSource source(oldFile(QString::fromUtf8(c.tweak)));
        ConfigProgress progress;
        progress.failureWaitMs = 0;
        const ConfigResult r = ImportDi2Config(*dm, source, progress);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("导入失败"));
        // earlierMessage names the cause when the import detected it itself, and stays empty when
        // the failure was the insert.
        EXPECT_EQ(r.earlierMessage, c.earlier);
        EXPECT_EQ(r.status, QStringLiteral("导入失败，正在恢复数据库"));
        EXPECT_EQ(configDigest(), before);
        // Besides the digest, the pre-existing plan is checked directly, so a restore that reached
        // the wrong file would still be caught.
        EXPECT_EQ(column(QStringLiteral("select name from plan")), QVariantList{"现有方案"});
        EXPECT_FALSE(QFile::exists(StagedPath(*dm)));
    }
}

// --- the Access reader ---------------------------------------------------------

TEST(MdbReader, ReadsTheDateTestDatabase)
{
    MdbOldConfigSource mdb(test::fixturePath(QStringLiteral("core/DateTestDatabase.mdb")));
    ASSERT_TRUE(mdb.isOpen());
    // tables() keeps the file's spelling, but readTable finds DateTest when asked for datetest, so
    // lookup ignores case; an absent table gives nullopt.
    EXPECT_EQ(mdb.tables(), QStringList{QStringLiteral("DateTest")});
    EXPECT_FALSE(mdb.readTable(QStringLiteral("base")));
    const std::optional<OldTable> t = mdb.readTable(QStringLiteral("datetest"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->columns,
        (QStringList{"IDCol", "DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"}));
    // All expected values fall at midnight; row 2 checks the year 9999, rows 3 and 4 years before
    // 1900 and before 1000.
    auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
    const QList<QVariantList> expected = {
        {1, at(2021, 12, 2), at(2021, 12, 2), at(2021, 12, 2), "Hello", "Hello"},
        {2, at(9999, 1, 1), at(9999, 1, 1), at(9999, 1, 1), "Year 9999", "Year 1999"},
        {3, at(1898, 1, 1), at(1899, 1, 1), at(1900, 1, 1), "Pre-1900 years", "Pre-1900 years"},
        {4, at(632, 1, 1), at(633, 1, 1), at(634, 1, 1), "Pre-1000 years", "Pre-1000 years"},
        {5, at(2021, 12, 2), at(2021, 12, 2), at(2021, 12, 2), "Escaped new line \\r\\n in field",
            "Escaped new line \\r\\n in field"},
        {6, at(2021, 12, 2), at(2021, 12, 2), at(2021, 12, 2), "New line\r\nin field", "No new line"},
    };
    ASSERT_EQ(t->rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r + 1);
        ASSERT_EQ(t->rows[r].size(), 6);
        // Compared as long long, so the check does not depend on which integer type the reader
        // produced.
        EXPECT_EQ(t->rows[r][0].toLongLong(), expected[r][0].toLongLong());
        for (int c = 1; c <= 3; ++c) {
            // Date, time and date-time columns must all come back as QDateTime, never QDate or
            // QTime.
            EXPECT_EQ(t->rows[r][c].typeId(), QMetaType::QDateTime);
            EXPECT_EQ(t->rows[r][c].toDateTime(), expected[r][c].toDateTime()) << c;
        }
        // Row 5 holds a literal backslash escape sequence and row 6 a real CR LF; both must come
        // back unchanged.
        EXPECT_EQ(t->rows[r][4].toString(), expected[r][4].toString());
        EXPECT_EQ(t->rows[r][5].toString(), expected[r][5].toString());
    }
}

TEST(MdbReader, AccessDatesCountTheTimeForwardFromMidnight)
{
    // Access counts days from 1899-12-30, and the fraction adds the time forward from that day's
    // midnight even for negative days. So -1.25 gives 29 Dec at 06:00, not 28 Dec at 18:00, and
    // 2.999999999 rounds up to day 3, which is midnight on 2 Jan 1900.
    const struct {
        double days;
        QDateTime when;
    } cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {44532.75, QDateTime(QDate(2021, 12, 2), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {2.999999999, QDateTime(QDate(1900, 1, 2), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(MdbOldConfigSource::DateFromAccess(c.days), c.when);
    }
}

// The Access file is parsed in a child under limits: whatever a crafted file
// does to the reader there (crash, endless loop, endless allocation), this
// process goes on and the file is refused with the reason.
TEST(MdbReader, AReaderThatFailsInItsChildIsRefusedWithTheReason)
{
    const QString file = test::fixturePath(QStringLiteral("core/DateTestDatabase.mdb"));
    const struct {
        const char* what;
        std::function<void()> hook;
        const char* failure;
    } cases[] = {
        {"crash", [] { ::raise(SIGSEGV); }, "无法读取数据库文件：读取进程异常终止（信号11）"},
        {"hang",
            [] {
                for (;;)
                    ::pause();
            },
            "无法读取数据库文件：读取超过1秒的时间限制"},
        {"exit without a reply", [] { _exit(7); }, "无法读取数据库文件：读取进程出错（退出码7）"},
        {"success without a reply", [] { _exit(0); }, "无法读取数据库文件：读取结果无效"},
#ifndef QX_TEST_SANITIZED
        {"endless allocation",
            [] {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (;;) {
                    // Blocks of 64 MiB, each filled by memset so the pages are really touched and
                    // count against the child's memory limit.
                    blocks.emplace_back(new char[64 << 20]);
                    std::memset(blocks.back().get(), 1, 64 << 20);
                }
            },
            nullptr},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the hang needs the short limit; the others end by themselves,
        // and a sanitizer's crash report can take longer than a second.
        const bool hang = std::string_view(c.what) == "hang";
        // The limit and hook are set through a static call and take effect while the constructor
        // reads, so they are reset at once; later readers, including the hookless one at the end,
        // must not inherit them.
        MdbOldConfigSource::SetLimitsForTests(hang ? 1000 : 60000, c.hook);
        MdbOldConfigSource mdb(file);
        MdbOldConfigSource::SetLimitsForTests(0, {});
        EXPECT_FALSE(mdb.isOpen());
        EXPECT_FALSE(mdb.readTable(QStringLiteral("DateTest")));
#ifdef QX_TEST_SANITIZED
        // The sanitizer turns the child's crash into an abort of its own.
        if (std::string_view(c.what) == "crash") {
            EXPECT_TRUE(
                mdb.failure().startsWith(QStringLiteral("无法读取数据库文件：读取进程异常终止（信号")))
                << mdb.failure().toStdString();
            continue;
        }
#endif
        // A null failure text means only the common prefix of the message is checked.
        if (c.failure)
            EXPECT_EQ(mdb.failure(), QString::fromUtf8(c.failure));
        else
            EXPECT_TRUE(mdb.failure().startsWith(QStringLiteral("无法读取数据库文件：")))
                << mdb.failure().toStdString();
    }
    // Without a hook the same file reads.
    MdbOldConfigSource mdb(file);
    // Reading the same file cleanly shows that every earlier failure came from a hook, not from
    // the file.
    EXPECT_TRUE(mdb.isOpen()) << mdb.failure().toStdString();
    EXPECT_TRUE(mdb.failure().isEmpty());
}

TEST_F(OldConfigTest, AnAccessFileWithoutTheOldTablesIsRefused)
{
    // Neither 8192 filler bytes nor a missing path opens as an Access file.
    writeFile(QStringLiteral("not.mdb"), QByteArray(8192, 'x'));
    EXPECT_FALSE(MdbOldConfigSource(path(QStringLiteral("not.mdb"))).isOpen());
    EXPECT_FALSE(MdbOldConfigSource(path(QStringLiteral("missing.mdb"))).isOpen());

    const QByteArray before = configDigest();
    MdbOldConfigSource mdb(test::fixturePath(QStringLiteral("core/DateTestDatabase.mdb")));
    ASSERT_TRUE(mdb.isOpen());
    // The fixture opens but lacks the old base table, so the import refuses it as invalid and
    // leaves the configuration file's digest unchanged.
    const ConfigResult r = ImportDi2Config(*dm, mdb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("无效的数据库文件！"));
    EXPECT_EQ(configDigest(), before);
}

} // namespace
} // namespace qx
