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

namespace qx {
namespace {

QStringList groupNames(const QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral("select g_name from glist order by g_id"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString softverOf(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select softver from base")) && q.next() ? q.value(0).toString() : QString();
}

class ConfigFilesTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        QDir().mkpath(path(QStringLiteral("prog")));
        dm = test::OpenProgramFolder(path(QStringLiteral("prog")));
        test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "原配置"}, {"g_type", "plan"}});
        test::InsertRow(dm->data(), QStringLiteral("list"), {{"title", "文章"}, {"planid", 1}});
        dm->closeData(); // so that its bytes can be compared
        dataDigest = digestOf(dm->dataPath());
    }
    void TearDown() override
    {
        SetReplaceHookForTests({});
        dm.reset();
        SandboxedTest::TearDown();
    }
    void expectArticlesUntouched() const { EXPECT_EQ(digestOf(dm->dataPath()), dataDigest); }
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
    EXPECT_TRUE(dm->base().isOpen());
    EXPECT_FALSE(QFile::exists(backup + QStringLiteral(".new")));

    test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "之后"}, {"g_type", "cj"}});
    const QStringList later = groupNames(dm->base());

    const ConfigResult restored = RestoreConfig(*dm, backup);
    EXPECT_TRUE(restored.ok);
    EXPECT_EQ(restored.message, QStringLiteral("恢复完成！"));
    ASSERT_TRUE(dm->base().isOpen());
    EXPECT_EQ(groupNames(dm->base()), QStringList{QStringLiteral("原配置")});
    // The configuration it replaced is kept as the safety copy.
    DataModule safety(dir());
    ASSERT_TRUE(QFile::copy(dm->basePath() + QStringLiteral(".imbak"), path(QStringLiteral("qx.sdb"))));
    ASSERT_TRUE(safety.openBase());
    EXPECT_EQ(groupNames(safety.base()), later);
    expectArticlesUntouched();
    expectNothingStaged();
}

TEST_F(ConfigFilesTest, BackupFailsWithoutAUsableSourceOrDestination)
{
    EXPECT_EQ(BackupConfig(*dm, path(QStringLiteral("no/such/folder/qxbakup.sdb"))).message,
        QStringLiteral("备份数据库失败！"));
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
    const qsizetype page = 4096;
    EXPECT_GT(bytes.size(), 20 * page);
    for (qsizetype at = bytes.size() - 6 * page; at < bytes.size() - 2 * page; ++at)
        bytes[at] = static_cast<char>(0x5a);
    return bytes;
}

QByteArray databaseWith(const QString& file, const QString& sql)
{
    {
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
    const QByteArray before = digestOf(dm->basePath());
    const QStringList groups = groupNames(dm->base());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("candidate.sdb"));
        QFile::remove(file);
        writeFile(QStringLiteral("candidate.sdb"), c.bytes);
        const ConfigResult r = RestoreConfig(*dm, file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        ASSERT_TRUE(dm->base().isOpen());
        EXPECT_EQ(groupNames(dm->base()), groups);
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
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    ASSERT_TRUE(dm->openBase());

    QStringList stages;
    SetReplaceHookForTests([&](const QString& stage) {
        stages << stage;
        return stage != QLatin1String("checked");
    });
    const ConfigResult r = RestoreConfig(*dm, backup);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("恢复配置数据失败！"));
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
    ASSERT_EQ(sqlite3_exec(db,
                  "PRAGMA cache_size=1; BEGIN; "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                  "INSERT INTO glist (g_name, g_type) SELECT printf('半途%d', i) || hex(randomblob(100)), "
                  "'cj' FROM n;",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(QFile::exists(dm->basePath() + QStringLiteral("-journal")));
    for (const char* f : {"qx.sdb", "qx.sdb-journal", "qxmain.sql"})
        ASSERT_TRUE(
            QFile::copy(dm->programDir() + QLatin1String(f), crashed + QLatin1Char('/') + QLatin1String(f)));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    DataModule after(crashed);
    const ConfigResult r = RestoreConfig(after, backup);
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_FALSE(QFile::exists(crashed + QStringLiteral("/qx.sdb-journal")));
    ASSERT_TRUE(after.openBase());
    EXPECT_EQ(groupNames(after.base()), QStringList{QStringLiteral("原配置")});
    // The safety copy is the configuration as it was before the crash.
    after.closeBase();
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
    const ConfigResult r = ImportConfigDatabase(*dm, file, progress);
    EXPECT_TRUE(r.ok) << r.status.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("导入完成！"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("导入Quorvix 3 配置数据")});
    EXPECT_EQ(statuses,
        (QStringList{
            QStringLiteral("正在备份数据库"), QStringLiteral("正在导入"), QStringLiteral("导入完成。")}));
    ASSERT_TRUE(dm->base().isOpen());
    EXPECT_EQ(softverOf(dm->base()), QStringLiteral("3.0.13"));
    EXPECT_EQ(groupNames(dm->base()), (QStringList{QStringLiteral("默认分组"), QStringLiteral("默认分组")}));
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select name, configs from plan")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("新闻方案"));
    EXPECT_EQ(digestOf(dm->basePath() + QStringLiteral(".imbak")), before);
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
    dm->closeBase();
    const QByteArray before = digestOf(dm->basePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dm->openBase());
        ConfigProgress progress;
        progress.failureWaitMs = 0;
        const ConfigResult r = ImportConfigDatabase(*dm, c.file, progress);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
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

} // namespace
} // namespace qx
