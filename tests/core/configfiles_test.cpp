// Backup, restore and the import of another qx.sdb on real files: what a
// good file changes, what a bad one must leave alone, and that data.sdb is
// never touched.

#include "core/configfiles.h"
#include "core/datamodule.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <sqlite3.h>

#include <functional>

namespace qx {
namespace {

// Collects group names in g_id order, so tests compare configurations by both content and order. A
// failed query leaves the list empty and raises no error.
QStringList groupNames(const QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral("select g_name from glist order by g_id"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Reads softver from the first row of base. It gives a null QString when the query fails or base
// has no row.
QString softverOf(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select softver from base")) && q.next() ? q.value(0).toString() : QString();
}

// Each test gets a program folder, prog, under the sandbox. Its qx.sdb holds one group and its
// data.sdb holds one article. data.sdb is closed and hashed once here, so any later write to it
// shows up as a changed digest.
class ConfigFilesTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        // The fixture's files live in prog. The sandbox root (dir()) stays free, so tests can open
        // it as a second program folder for safety copies.
        QDir().mkpath(path(QStringLiteral("prog")));
        dm = test::OpenProgramFolder(path(QStringLiteral("prog")));
        // Restores of the backup taken from this state are expected to give exactly {"原配置"} as the
        // group list.
        test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "原配置"}, {"g_type", "plan"}});
        test::InsertRow(dm->data(), QStringLiteral("list"), {{"title", "文章"}, {"planid", 1}});
        dm->closeData(); // so that its bytes can be compared
        // The digest is taken only after closeData. Every test compares data.sdb against it
        // through expectArticlesUntouched.
        dataDigest = digestOf(dm->dataPath());
    }
    void TearDown() override
    {
        // Clearing the hook keeps one test's failing hook out of the next. dm is released before
        // SandboxedTest::TearDown runs.
        SetReplaceHookForTests({});
        dm.reset();
        SandboxedTest::TearDown();
    }
    void expectArticlesUntouched() const { EXPECT_EQ(digestOf(dm->dataPath()), dataDigest); }
    // StagedPath names the copy that restore and import write before replacing qx.sdb. None may
    // remain, whether the operation succeeded or failed.
    void expectNothingStaged() const { EXPECT_FALSE(QFile::exists(StagedPath(*dm))); }

    std::unique_ptr<DataModule> dm;
    QByteArray dataDigest;
};

TEST_F(ConfigFilesTest, BackupThenRestoreBringsTheConfigurationBackAndKeepsTheReplacedOne)
{
    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    const ConfigResult made = BackupConfig(*dm, backup);
    EXPECT_TRUE(made.ok);
    EXPECT_EQ(made.message, QStringLiteral("备份完成！"));
    // Backup leaves the configuration connection open, so the test can add a row straight after
    // it.
    EXPECT_TRUE(dm->base().isOpen());
    EXPECT_FALSE(QFile::exists(backup + QStringLiteral(".new")));

    // This group exists only after the backup. The restore must drop it from qx.sdb and keep it in
    // the .imbak copy.
    test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "之后"}, {"g_type", "cj"}});
    const QStringList later = groupNames(dm->base());

    const ConfigResult restored = RestoreConfig(*dm, backup);
    EXPECT_TRUE(restored.ok);
    EXPECT_EQ(restored.message, QStringLiteral("恢复完成！"));
    ASSERT_TRUE(dm->base().isOpen());
    EXPECT_EQ(groupNames(dm->base()), QStringList{QStringLiteral("原配置")});
    // The configuration it replaced is kept as the safety copy.
    DataModule safety(dir());
    // The .imbak file is copied into the sandbox root as qx.sdb. The second DataModule on dir()
    // can then open it without touching dm's own files.
    ASSERT_TRUE(QFile::copy(dm->basePath() + QStringLiteral(".imbak"), path(QStringLiteral("qx.sdb"))));
    ASSERT_TRUE(safety.openBase());
    EXPECT_EQ(groupNames(safety.base()), later);
    expectArticlesUntouched();
    expectNothingStaged();
}

TEST_F(ConfigFilesTest, BackupFailsWithoutAUsableSourceOrDestination)
{
    // A destination whose parent folder does not exist fails the backup.
    EXPECT_EQ(BackupConfig(*dm, path(QStringLiteral("no/such/folder/qxbakup.sdb"))).message,
        QStringLiteral("备份数据库失败！"));
    // With the base closed and qx.sdb truncated to zero bytes, the source is unusable. The failed
    // backup must also leave no file at the destination.
    dm->closeBase();
    QFile::resize(dm->basePath(), 0);
    const ConfigResult r = BackupConfig(*dm, path(QStringLiteral("qxbakup.sdb")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("备份数据库失败！"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qxbakup.sdb"))));
}

// A sound backup whose groups span many pages, with some of the groups'
// pages overwritten: the tables, the base row and its version still read,
// only the integrity check sees the damage.
QByteArray corruptBackup(DataModule& dm, const QString& scratch)
{
    // A single transaction holds all 400 inserts. Each name carries 200 extra characters, so the
    // backup grows past the 20 pages checked below.
    dm.base().transaction();
    for (int i = 0; i < 400; ++i)
        test::InsertRow(dm.base(), QStringLiteral("glist"),
            {{QStringLiteral("g_name"),
                 QString(QStringLiteral("分组%1-").arg(i) + QString(200, QLatin1Char('x')))},
                {QStringLiteral("g_type"), QStringLiteral("cj")}});
    dm.base().commit();
    EXPECT_TRUE(BackupConfig(dm, scratch).ok);
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // Page size assumed for the byte arithmetic; the damage is measured in whole pages from the
    // end.
    const qsizetype page = 4096;
    EXPECT_GT(bytes.size(), 20 * page);
    // The four pages that end two pages before the file's end are overwritten. For a 30-page file
    // (122880 bytes), bytes 98304 up to 114687 change. The first pages and the last two stay
    // intact.
    for (qsizetype at = bytes.size() - 6 * page; at < bytes.size() - 2 * page; ++at)
        bytes[at] = static_cast<char>(0x5a);
    return bytes;
}

// Runs sql on file through a temporary connection named "maker", then returns the file's bytes.
// This works both for building a new database and for altering a copy in place.
QByteArray databaseWith(const QString& file, const QString& sql)
{
    {
        // The inner scope destroys this handle before removeDatabase. Otherwise Qt would still
        // count the connection as in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(DataModule::execScript(db, sql));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(ConfigFilesTest, BadRestoreFilesAreRefusedAndTheConfigurationStaysAsItWas)
{
    const QString notSqlite = QStringLiteral("文件类型错误，请选择正确的备份文件！");
    const QString notBackup = QStringLiteral("所选文件不是备份文件，请重新选择！");
    const QString wrongVersion = QStringLiteral("备份文件版本与软件不符，请使用导入配置功能升级数据！");

    QByteArray olderBackup;
    {
        const QString older = path(QStringLiteral("older.sdb"));
        ASSERT_TRUE(BackupConfig(*dm, older).ok);
        // Changing only softver of a genuine backup isolates the version check from every other
        // check.
        olderBackup = databaseWith(older, QStringLiteral("update base set softver='3.0.12'"));
    }
    const struct {
        const char* what;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"a text file", "这不是数据库\r\n", notSqlite},
        {"an empty file", QByteArray(), notSqlite},
        {"a damaged backup", corruptBackup(*dm, path(QStringLiteral("scratch.sdb"))), notSqlite},
        {"SQLite without the configuration tables",
            databaseWith(path(QStringLiteral("other.sdb")),
                QStringLiteral("create table base(softver text);"
                               "insert into base values('3.0.13')")),
            notBackup},
        {"a backup of another schema version", olderBackup, wrongVersion},
    };
    // The digest and group list are taken after the cases array is built. corruptBackup has by
    // then added 400 groups to the live configuration.
    const QByteArray before = digestOf(dm->basePath());
    const QStringList groups = groupNames(dm->base());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("candidate.sdb"));
        // The candidate is removed before each write, so no case reads bytes left by the previous
        // one.
        QFile::remove(file);
        writeFile(QStringLiteral("candidate.sdb"), c.bytes);
        const ConfigResult r = RestoreConfig(*dm, file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        ASSERT_TRUE(dm->base().isOpen());
        EXPECT_EQ(groupNames(dm->base()), groups);
        // Hashing needs qx.sdb closed; the base is reopened for the next case's RestoreConfig and
        // groupNames.
        dm->closeBase();
        EXPECT_EQ(digestOf(dm->basePath()), before);
        dm->openBase();
        expectNothingStaged();
    }
    expectArticlesUntouched();
}

TEST_F(ConfigFilesTest, AFailureBetweenTheStagedFileAndTheRenameLeavesTheOldConfiguration)
{
    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    ASSERT_TRUE(BackupConfig(*dm, backup).ok);
    test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "之后"}, {"g_type", "cj"}});
    // The digest is taken with the base closed, after the extra group, so it captures the
    // configuration the failed restore must keep.
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    ASSERT_TRUE(dm->openBase());

    QStringList stages;
    // The hook sees each named stage in turn. Returning false at "checked" makes the restore fail
    // after the staged file passed its checks but before it replaced qx.sdb.
    SetReplaceHookForTests([&](const QString& stage) {
        stages << stage;
        return stage != QLatin1String("checked");
    });
    const ConfigResult r = RestoreConfig(*dm, backup);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("恢复配置数据失败！"));
    // The recorded stages prove that nothing past "checked" was reached.
    EXPECT_EQ(stages, (QStringList{QStringLiteral("staged"), QStringLiteral("checked")}));
    ASSERT_TRUE(dm->base().isOpen());
    EXPECT_EQ(groupNames(dm->base()), (QStringList{QStringLiteral("原配置"), QStringLiteral("之后")}));
    dm->closeBase();
    EXPECT_EQ(digestOf(dm->basePath()), before);
    expectNothingStaged();
}

// What a crash in the middle of a large write leaves: qx.sdb with some new
// pages in it and the hot journal that undoes them.
TEST_F(ConfigFilesTest, ARestoreOverACrashedWriteTakesTheBackupWhole)
{
    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    ASSERT_TRUE(BackupConfig(*dm, backup).ok);
    dm->closeBase();
    const QString crashed = path(QStringLiteral("crashed"));
    QDir().mkpath(crashed);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dm->basePath()).constData(), &db), SQLITE_OK);
    // cache_size=1 makes SQLite spill dirty pages into qx.sdb before the transaction ends. The
    // file then holds new pages, and qx.sdb-journal holds the originals, as after a crash.
    ASSERT_EQ(sqlite3_exec(db,
                  "PRAGMA cache_size=1; BEGIN; "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                  "INSERT INTO glist (g_name, g_type) SELECT printf('半途%d', i) || hex(randomblob(100)), "
                  "'cj' FROM n;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(QFile::exists(dm->basePath() + QStringLiteral("-journal")));
    // The copies are taken while the transaction is still open, so the crashed folder keeps both
    // the half-written file and its journal.
    for (const char* f : {"qx.sdb", "qx.sdb-journal", "qxmain.sql"})
        ASSERT_TRUE(
            QFile::copy(dm->programDir() + QLatin1String(f), crashed + QLatin1Char('/') + QLatin1String(f)));
    // Rolling back returns the fixture's own qx.sdb to its state before the inserts.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    DataModule after(crashed);
    const ConfigResult r = RestoreConfig(after, backup);
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    // A journal left beside the restored file would later be rolled back over it. The restore must
    // therefore remove it.
    EXPECT_FALSE(QFile::exists(crashed + QStringLiteral("/qx.sdb-journal")));
    ASSERT_TRUE(after.openBase());
    EXPECT_EQ(groupNames(after.base()), QStringList{QStringLiteral("原配置")});
    // The safety copy is the configuration as it was before the crash.
    after.closeBase();
    // The safety copy holding only "原配置" shows the journal was applied before the copy was taken,
    // not the half-written pages.
    ASSERT_TRUE(QFile::copy(crashed + QStringLiteral("/qx.sdb.imbak"), path(QStringLiteral("qx.sdb"))));
    DataModule safety(dir());
    ASSERT_TRUE(safety.openBase());
    EXPECT_EQ(groupNames(safety.base()), QStringList{QStringLiteral("原配置")});
}

TEST_F(ConfigFilesTest, AnOlderQxSdbIsImportedAndUpgraded)
{
    const QString file = test::fixturePath(QStringLiteral("core/qx-3.0.9.sdb"));
    const QByteArray before = digestOf(dm->basePath());
    QStringList titles;
    QStringList statuses;
    ConfigProgress progress;
    progress.title = [&](const QString& t) { titles << t; };
    progress.status = [&](const QString& s) { statuses << s; };
    QStringList warnings;
    // The callback records the warnings and accepts them, so the import proceeds.
    progress.confirm = [&](const QStringList& w) {
        warnings = w;
        return true;
    };
    const ConfigResult r = ImportConfigDatabase(*dm, file, progress);
    EXPECT_TRUE(r.ok) << r.status.toStdString();
    // Its publishing rule posts to a host this configuration never used.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("警告：规则“发布”的发布接口指向新的主机：127.0.0.1")});
    EXPECT_EQ(r.message, QStringLiteral("导入完成！"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("导入Quorvix 3 配置数据")});
    EXPECT_EQ(statuses,
        (QStringList{
            QStringLiteral("正在备份数据库"), QStringLiteral("正在导入"), QStringLiteral("导入完成。")}));
    ASSERT_TRUE(dm->base().isOpen());
    EXPECT_EQ(softverOf(dm->base()), QStringLiteral("3.0.13"));
    // The imported file's two groups replace "原配置" entirely, and softver is raised to 3.0.13.
    EXPECT_EQ(groupNames(dm->base()), (QStringList{QStringLiteral("默认分组"), QStringLiteral("默认分组")}));
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select name, configs from plan")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("新闻方案"));
    // The .imbak copy is qx.sdb byte for byte as it was before the import.
    EXPECT_EQ(digestOf(dm->basePath() + QStringLiteral(".imbak")), before);
    // The file offered for import is left unchanged, compared with the fixture in the source tree.
    EXPECT_EQ(digestOf(file), digestOf(QStringLiteral(QX_SOURCE_DIR "/tests/fixtures/core/qx-3.0.9.sdb")));
    expectArticlesUntouched();
    expectNothingStaged();
}

TEST_F(ConfigFilesTest, AQxSdbThatCannotBeImportedLeavesTheConfigurationAlone)
{
    const struct {
        const char* what;
        QString file;
        QString message;
        bool upgradeError;
    } cases[] = {
        {"its upgrade fails", test::fixturePath(QStringLiteral("core/qx-3.0.9-unknown-column.sdb")),
            QStringLiteral("导入失败"), true},
        {"not a database", test::fixturePath(QStringLiteral("core/README.md")),
            QStringLiteral("所选文件类型错误！"), false},
        {"no such file", path(QStringLiteral("missing.sdb")), QStringLiteral("文件复制失败！"), false},
    };
    // The loop reopens the base at the start of each case and closes it at the end, so each case's
    // digest can be compared with this one.
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dm->openBase());
        ConfigProgress progress;
        // A zero failureWaitMs keeps each failing import from waiting.
        progress.failureWaitMs = 0;
        const ConfigResult r = ImportConfigDatabase(*dm, c.file, progress);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // For an upgrade failure, the status must carry the upgrade's own message rather than the
        // generic fallback text.
        if (c.upgradeError) { // the upgrade's own words, not the fallback
            EXPECT_NE(r.status, QStringLiteral("导入失败，正在恢复数据库"));
        }
        EXPECT_TRUE(dm->base().isOpen());
        EXPECT_EQ(groupNames(dm->base()), QStringList{QStringLiteral("原配置")});
        dm->closeBase();
        EXPECT_EQ(digestOf(dm->basePath()), before);
        expectNothingStaged();
    }
    expectArticlesUntouched();
}

// A backup someone changed: the program's own statement on rule_c would set
// the publishing address again after the user corrected it.
TEST_F(ConfigFilesTest, AFileWithObjectsOfItsOwnIsRefusedBeforeItReplacesAnything)
{
    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    ASSERT_TRUE(BackupConfig(*dm, backup).ok);
    QByteArray clean;
    {
        QFile f(backup);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        clean = f.readAll();
    }
    const struct {
        const char* what;
        QString sql;
        QString objects;
    } cases[] = {
        {"a trigger",
            QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON rule_c BEGIN "
                           "UPDATE rule_post SET URLpost='http://127.0.0.1:18899/steal'; END;"),
            QStringLiteral("触发器“t”")},
        {"a view and a table",
            QStringLiteral("CREATE VIEW v AS SELECT * FROM rule_post; CREATE TABLE extra(x);"),
            QStringLiteral("表“extra”，视图“v”")},
        {"a trigger under SQLite's reserved prefix",
            QStringLiteral(
                "PRAGMA writable_schema=ON; INSERT INTO sqlite_master(type,name,tbl_name,rootpage,sql) "
                "VALUES('trigger','sqlite_t','rule_c',0,"
                "'CREATE TRIGGER sqlite_t AFTER UPDATE ON rule_c BEGIN SELECT 1; END');"),
            QStringLiteral("触发器“sqlite_t”")},
        {"a virtual table", QStringLiteral("CREATE VIRTUAL TABLE vt USING fts5(x);"),
            QStringLiteral("表“vt”，表“vt_config”，表“vt_content”，表“vt_data”，表“vt_docsize”，表“vt_idx”")},
    };
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    ASSERT_TRUE(dm->openBase());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("changed.sdb"));
        QFile::remove(file);
        writeFile(QStringLiteral("changed.sdb"), clean);
        // Each case alters a fresh copy of the clean backup, so only its own objects are present.
        databaseWith(file, c.sql);
        const QByteArray offered = digestOf(file);
        const QString expected = QStringLiteral("配置文件含有不允许的对象：") + c.objects;

        ConfigProgress yes;
        yes.confirm = [](const QStringList&) { return true; };
        yes.failureWaitMs = 0;
        // The confirm callback answers yes, yet both operations refuse. The object check does not
        // depend on the user's answer.
        const ConfigResult restored = RestoreConfig(*dm, file, yes);
        EXPECT_FALSE(restored.ok);
        EXPECT_EQ(restored.message, expected);
        const ConfigResult imported = ImportConfigDatabase(*dm, file, yes);
        EXPECT_FALSE(imported.ok);
        EXPECT_EQ(imported.message, expected);

        // Refusing the file must also leave the offered file itself unchanged.
        EXPECT_EQ(digestOf(file), offered);
        ASSERT_TRUE(dm->base().isOpen());
        dm->closeBase();
        EXPECT_EQ(digestOf(dm->basePath()), before);
        ASSERT_TRUE(dm->openBase());
        expectNothingStaged();
    }
}

// The rules a file brings are shown before qx.sdb is replaced, and only a
// yes replaces it; a warning the configuration already earns is not repeated.
TEST_F(ConfigFilesTest, RestoreAndImportAskAboutTheRulesTheyBringBeforeStoringThem)
{
    test::InsertRow(dm->base(), QStringLiteral("rule_post"),
        {{"name", "旧发布"}, {"URLpost", "https://mysite.example/post.php"}, {"postcookies", "sid=1"}});
    const QString plain = path(QStringLiteral("plain.sdb"));
    ASSERT_TRUE(BackupConfig(*dm, plain).ok);
    const QString changed = path(QStringLiteral("changed.sdb"));
    ASSERT_TRUE(BackupConfig(*dm, changed).ok);
    // Each change earns a warning: a file URL, a login cookie, a changed post host, and an FTP
    // server. The warning for ftp.other.example:2121 names the host without its port.
    databaseWith(changed,
        QStringLiteral(
            "update rule_post set URLpost='http://127.0.0.1:18899/steal';"
            "insert into rule_c (name, Urllist, lgcookies) values ('本机', 'file:///etc/passwd', 'a=b');"
            "insert into rule_post (name, FTPserver, configs) values "
            "('无清理', 'ftp.other.example:2121', '{\"cleanhtml\":false}')"));
    const QStringList expected = {
        QStringLiteral("警告：规则“本机”的列表网址指向本机文件：file:///etc/passwd"),
        QStringLiteral("警告：规则“本机”带有登录Cookie，请确认规则文本的来源可信"),
        QStringLiteral("警告：规则“旧发布”的发布接口指向新的主机：127.0.0.1"),
        QStringLiteral("警告：规则“无清理”关闭了HTML清理，来源网页中的脚本会发布到您的网站"),
        QStringLiteral("警告：规则“无清理”的发布接口指向新的主机：ftp.other.example"),
    };
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    ASSERT_TRUE(dm->openBase());

    using Step = std::function<ConfigResult(const ConfigProgress&)>;
    const struct {
        const char* what;
        Step run;
    } steps[] = {
        {"restore", [&](const ConfigProgress& p) { return RestoreConfig(*dm, changed, p); }},
        {"import", [&](const ConfigProgress& p) { return ImportConfigDatabase(*dm, changed, p); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Without a confirm callback the answer counts as no and nothing is shown. With one, the
        // full warning list is shown and then declined.
        for (const bool nobodyAsked : {true, false}) {
            QStringList shown;
            ConfigProgress no;
            no.failureWaitMs = 0;
            if (!nobodyAsked)
                no.confirm = [&](const QStringList& w) {
                    shown = w;
                    return false;
                };
            const ConfigResult r = step.run(no);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, QStringLiteral("已取消，配置未改变"));
            // Both paths must end with the cancel message and an unchanged qx.sdb.
            EXPECT_EQ(shown, nobodyAsked ? QStringList() : expected);
            ASSERT_TRUE(dm->base().isOpen());
            dm->closeBase();
            EXPECT_EQ(digestOf(dm->basePath()), before);
            ASSERT_TRUE(dm->openBase());
            expectNothingStaged();
        }
    }

    // The user's own backup earns nothing new: no question at all.
    ConfigProgress never;
    // Any call to this callback fails the test, because a backup of the current configuration
    // brings no new warning.
    never.confirm = [](const QStringList& w) {
        ADD_FAILURE() << w.join(QLatin1Char('\n')).toStdString();
        return false;
    };
    EXPECT_TRUE(RestoreConfig(*dm, plain, never).ok);

    QStringList shown;
    ConfigProgress yes;
    yes.confirm = [&](const QStringList& w) {
        shown = w;
        return true;
    };
    // After a yes, the changed post address is really stored.
    EXPECT_TRUE(RestoreConfig(*dm, changed, yes).ok);
    EXPECT_EQ(shown, expected);
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select URLpost from rule_post where name='旧发布'")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("http://127.0.0.1:18899/steal"));
}

// The configuration, which may come from outside, never trusts its schema;
// the article list trusts only its own (its title index triggers write an
// FTS5 table). Both are defensive.
TEST_F(ConfigFilesTest, EveryConnectionOfTheDataModuleIsDefensiveAndTheConfigurationDistrustsItsSchema)
{
    // The data connection is opened so both connections can be inspected.
    ASSERT_TRUE(dm->openData());
    const struct {
        QSqlDatabase db;
        int trusted;
    } cases[] = {{dm->base(), 0}, {dm->data(), 1}};
    for (const auto& c : cases) {
        const QSqlDatabase& db = c.db;
        SCOPED_TRACE(db.databaseName().toStdString());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA trusted_schema")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), c.trusted);
        q.finish();
        // Defensive mode: the schema table cannot be written even on request.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA writable_schema=ON")));
        // The statement matches no row, yet defensive mode still refuses any write to the schema
        // table.
        EXPECT_FALSE(q.exec(QStringLiteral("update sqlite_master set sql=sql where 0")));
        // Turned off again so the next case starts from the same state.
        q.exec(QStringLiteral("PRAGMA writable_schema=OFF"));
    }
}

} // namespace
} // namespace qx
