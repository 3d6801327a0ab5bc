#include "core/datamodule.h"
#include "core/schema.h"
#include "support/sandbox.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qx {
namespace {

QString schemaScript()
{
    QFile f(QStringLiteral(QX_SOURCE_DIR "/resources/qxmain.sql"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

QStringList tablesOf(const QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "select name from sqlite_master where type='table' and name not like 'sqlite%' order by name"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QVariant scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

class SchemaTest : public test::SandboxedTest {
protected:
    void installSchema(const QByteArray& bytes) { writeFile(QStringLiteral("qxmain.sql"), bytes); }
    void installFixture(const QString& name)
    {
        writeFile(QStringLiteral("qx.sdb"), test::fixture(QStringLiteral("core/") + name));
    }
};

TEST_F(SchemaTest, FreshDatabaseHoldsSixTablesAndTheBaseRow)
{
    ASSERT_TRUE(CreateConfigDatabase(path(QStringLiteral("qx.sdb")), schemaScript(), nullptr));
    DataModule dm(dir());
    ASSERT_TRUE(dm.openBase());
    EXPECT_EQ(tablesOf(dm.base()), (QStringList{"base", "glist", "plan", "rule_c", "rule_key", "rule_post"}));
    QSqlQuery q(dm.base());
    ASSERT_TRUE(q.exec(QStringLiteral("select * from base")));
    ASSERT_TRUE(q.next());
    const QSqlRecord r = q.record();
    EXPECT_EQ(ColText(r, QStringLiteral("SOFTVER")), QStringLiteral("3.0.13"));
    EXPECT_EQ(ColInt(r, QStringLiteral("readtimeout")), 60);
    EXPECT_EQ(ColInt(r, QStringLiteral("delaytime")), 30);
    EXPECT_FALSE(ColText(r, QStringLiteral("userAgent")).isEmpty());
    EXPECT_EQ(
        ColText(r, QStringLiteral("transruleyd")), QStringLiteral("errorCode=<%var%>result=<%content%>"));
    EXPECT_FALSE(q.next()) << "exactly one base row";
    // The article list belongs to data.sdb, not here.
    EXPECT_FALSE(tablesOf(dm.base()).contains(QStringLiteral("list")));
    // An existing file is never overwritten.
    EXPECT_FALSE(CreateConfigDatabase(path(QStringLiteral("qx.sdb")), schemaScript(), nullptr));
}

TEST_F(SchemaTest, OlderDatabaseIsUpgradedKeepingRowsAndDefaultingNewColumns)
{
    installFixture(QStringLiteral("qx-3.0.9.sdb"));
    installSchema(schemaScript().toUtf8());
    DataModule dm(dir());
    QString why;
    int productver = -1;
    ASSERT_TRUE(CheckSchemaVersion(dm, &why, &productver)) << why.toStdString();
    EXPECT_EQ(
        scalar(dm.base(), QStringLiteral("select softver from base")).toString(), QStringLiteral("3.0.13"));
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select Trojancode from base")).toString(),
        QStringLiteral("hijacked!"));
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select readtimeout from base")).toInt(), 90);
    // New columns take their declared defaults.
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select transruleyd from base")).toString(),
        QStringLiteral("errorCode=<%var%>result=<%content%>"));
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select samefile from plan where id=1")).toInt(), 1);
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select name from plan where id=1")).toString(),
        QStringLiteral("新闻方案"));
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select charset from rule_c where id=1")).toInt(), 936);
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select count(*) from glist")).toInt(), 2);
    // Ids survive, so plans still find their rules.
    EXPECT_EQ(scalar(dm.base(), QStringLiteral("select rulepost from plan where id=1")).toInt(), 1);
    // No renamed copies are left behind.
    EXPECT_EQ(tablesOf(dm.base()), (QStringList{"base", "glist", "plan", "rule_c", "rule_key", "rule_post"}));
}

TEST_F(SchemaTest, CurrentOrLaterVersionIsLeftUntouched)
{
    for (const char* version : {"3.0.13", "3.0.13.0", "3.1.0", "10.0"}) {
        SCOPED_TRACE(version);
        QFile::remove(path(QStringLiteral("qx.sdb")));
        installFixture(QStringLiteral("qx-3.0.9.sdb"));
        {
            DataModule dm(dir());
            ASSERT_TRUE(dm.openBase());
            QSqlQuery q(dm.base());
            ASSERT_TRUE(q.exec(QStringLiteral("update base set softver='%1'").arg(QLatin1String(version))));
        }
        // No schema script at all: an upgrade would fail, so success proves none ran.
        DataModule dm(dir());
        ASSERT_TRUE(CheckSchemaVersion(dm));
        EXPECT_TRUE(scalar(
            dm.base(), QStringLiteral("select 1 from pragma_table_info('base') where name='productver'"))
                        .isNull())
            << "the old table is still the old one";
    }
}

TEST_F(SchemaTest, FailedUpgradeRollsBackEveryTable)
{
    struct Case {
        const char* name;
        const char* fixture;
        QByteArray script;
    };
    const Case cases[] = {
        {"script lacks a column of an old table", "qx-3.0.9-unknown-column.sdb", schemaScript().toUtf8()},
        {"script missing", "qx-3.0.9.sdb", QByteArray()},
        {"script broken", "qx-3.0.9.sdb", QByteArray("CREATE TABLE base (id INTEGER; garbage")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("qx.sdb")));
        QFile::remove(path(QStringLiteral("qxmain.sql")));
        installFixture(QLatin1String(c.fixture));
        if (!c.script.isEmpty())
            installSchema(c.script);
        const QByteArray before = readFile(QStringLiteral("qx.sdb"));

        DataModule dm(dir());
        QString why;
        EXPECT_FALSE(CheckSchemaVersion(dm, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(
            tablesOf(dm.base()), (QStringList{"base", "glist", "plan", "rule_c", "rule_key", "rule_post"}));
        EXPECT_EQ(scalar(dm.base(), QStringLiteral("select softver from base")).toString(),
            QStringLiteral("3.0.9"));
        EXPECT_EQ(scalar(dm.base(), QStringLiteral("select name from rule_c where id=1")).toString(),
            QStringLiteral("新闻采集"));
        EXPECT_EQ(scalar(dm.base(), QStringLiteral("select count(*) from plan")).toInt(), 1);
        dm.closeBase();
        EXPECT_EQ(readFile(QStringLiteral("qx.sdb")), before) << "the file is byte for byte as it was";
    }
}

} // namespace
} // namespace qx
