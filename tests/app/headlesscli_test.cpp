// What the command line tells a new user: --list, --once with nothing to run,
// and the help's exit codes and run logs.

#include "core/datamodule.h"
#include "core/planhealth.h"
#include "runquorvix.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace qx {
namespace {

using test::Outcome;
using test::quorvix;

// Each test gets its own "prog" folder with a fresh qx.sdb.
class HeadlessCommandLine : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; m_folder is built from path().
        SandboxedTest::SetUp();
        m_folder = path(QStringLiteral("prog"));
        test::MakeProgramFolder(m_folder);
    }
    // Runs each statement on its own "cli" connection without a transaction, so each statement
    // takes effect on its own. A failing statement is reported with SQLite's error text, and the
    // remaining statements still run.
    void sql(const QStringList& statements)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli"));
            db.setDatabaseName(m_folder + QStringLiteral("/qx.sdb"));
            ASSERT_TRUE(db.open());
            for (const QString& s : statements) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(s)) << s.toStdString() << q.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cli"));
    }
    QString m_folder;
};

TEST_F(HeadlessCommandLine, ListShowsIdsGroupsAndTicks)
{
    const Outcome empty = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.out.contains(QStringLiteral("（没有方案）"))) << empty.out.toStdString();

    // Plans 3 and 5 are in group 1, of type 'plan'; plan 7 is in group 2, of type 'cj'. The string
    // ',5' ticks only plan 5. The expected listing shows plan 7 as outside any group and not
    // runnable.
    sql({QStringLiteral(
             "insert into glist (g_id, g_name, g_type) values (1, '新闻', 'plan'), (2, '规则组', 'cj')"),
        QStringLiteral(
            "insert into plan (id, name, g_id) values (3, '早报', 1), (5, '晚报', 1), (7, '孤儿', 2)"),
        QStringLiteral("update base set recplansel=',5'")});
    const Outcome listed = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out,
        QStringLiteral("编号\t分组\t方案\t勾选\t健康\n"
                       "3\t新闻\t早报\t否\t无记录\n"
                       "5\t新闻\t晚报\t是\t无记录\n"
                       "7\t（不在分组中，不能运行）\t孤儿\t否\t无记录\n"));

    // Listing changes nothing and needs an existing configuration.
    const Outcome missing = quorvix({QStringLiteral("--dir"), path(QString()), QStringLiteral("--list")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("qx.sdb")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qx.sdb"))));
}

TEST_F(HeadlessCommandLine, HealthReportsEachPlanAndExits5WhileOneNeedsALook)
{
    sql({QStringLiteral("insert into glist (g_id, g_name, g_type) values (1, '新闻', 'plan')"),
        QStringLiteral(
            "insert into plan (id, name, g_id) values (3, '早报', 1), (5, '晚报', 1), (7, '新方案', 1)")});
    // Records one list turn for a plan in the data database: one page fetched, plus the given
    // number of links.
    auto record = [&](int plan, int links) {
        DataModule dm(m_folder);
        ASSERT_TRUE(dm.openData());
        ListTurnCounts counts;
        counts.pagesFetched = 1;
        counts.links = links;
        ASSERT_TRUE(RecordListTurn(dm.data(), plan, counts));
        dm.closeData();
    };
    // Turns the JSON "plans" array into "id=state" pairs, in the order the program printed them.
    auto states = [](const QString& json) {
        QStringList out;
        for (const QJsonValue& p : QJsonDocument::fromJson(json.toUtf8()).object().value("plans").toArray())
            out << QStringLiteral("%1=%2")
                       .arg(p[QStringLiteral("id")].toInt())
                       .arg(p[QStringLiteral("state")].toString());
        return out.join(QLatin1Char(' '));
    };
    const QStringList health{QStringLiteral("--dir"), m_folder, QStringLiteral("--health")};

    // No plan has run yet: nothing is known and nothing is wrong.
    const Outcome fresh = quorvix(health + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(fresh.code, 0) << fresh.err.toStdString();
    EXPECT_EQ(states(fresh.out), QStringLiteral("3=unknown 5=unknown 7=unknown")) << fresh.out.toStdString();

    // Plan 3 gets one turn with 4 links and becomes healthy. Plan 5 gets kEmptyListTurns turns
    // with no links and becomes unhealthy. Plan 7 stays unknown.
    record(3, 4);
    for (int turn = 0; turn < kEmptyListTurns; ++turn)
        record(5, 0);
    const Outcome sick = quorvix(health + QStringList{QStringLiteral("--json")});
    // A single unhealthy plan is enough to make --health exit with 5.
    EXPECT_EQ(sick.code, 5) << sick.err.toStdString();
    EXPECT_EQ(states(sick.out), QStringLiteral("3=healthy 5=unhealthy 7=unknown")) << sick.out.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(sick.out.toUtf8()).object();
    EXPECT_FALSE(root.value("healthy").toBool(true));
    EXPECT_EQ(root.value("staleDays").toInt(), kDefaultStaleDays);
    // Index 1 is plan 5, because the plans come in the order 3, 5, 7, as the states string shows.
    const QJsonObject five = root.value("plans").toArray().at(1).toObject();
    EXPECT_EQ(five.value("name").toString(), QStringLiteral("晚报"));
    EXPECT_EQ(five.value("emptyListTurns").toInt(), kEmptyListTurns);
    EXPECT_TRUE(five.value("hint").toString().contains(QStringLiteral("列表连续3轮")));

    const Outcome text = quorvix(health);
    EXPECT_EQ(text.code, 5);
    EXPECT_TRUE(text.out.startsWith(
        QStringLiteral("编号\t方案\t状态\t提示\n3\t早报\t正常\t\n5\t晚报\t异常\t列表连续3轮")))
        << text.out.toStdString();
    const Outcome listed = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    // --list takes its health column from the same record.
    EXPECT_TRUE(listed.out.contains(QStringLiteral("5\t新闻\t晚报\t否\t异常\n"))) << listed.out.toStdString();

    // One turn that finds links is enough to make plan 5 healthy again.
    record(5, 2);
    const Outcome healed = quorvix(health + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(healed.code, 0);
    EXPECT_EQ(states(healed.out), QStringLiteral("3=healthy 5=healthy 7=unknown"));

    // A folder without a configuration cannot be reported on.
    const Outcome missing = quorvix({QStringLiteral("--dir"), path(QString()), QStringLiteral("--health")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qx.sdb"))));
    // --json given without --health is a usage error, so the exit code is 2.
    EXPECT_EQ(quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--json")}).code, 2);
}

TEST_F(HeadlessCommandLine, OnceWithNothingTickedSaysSoAndExits2)
{
    sql({QStringLiteral("insert into glist (g_id, g_name, g_type) values (1, '新闻', 'plan')"),
        QStringLiteral("insert into plan (id, name, g_id) values (3, '早报', 1)")});
    // Plan 3 exists but is not ticked in base.recplansel, so --once has nothing to run.
    const Outcome run = quorvix(
        {QStringLiteral("--headless"), QStringLiteral("--dir"), m_folder, QStringLiteral("--once")});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("没有勾选任何方案"))) << run.err.toStdString();
}

TEST_F(HeadlessCommandLine, HelpExplainsExitCodesAndRunLogs)
{
    const Outcome help = quorvix({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    // The help must name --list, the exit codes 2, 3 and 5, the no-ticked-plan case, the run log
    // path and --health.
    for (const char* text : {"--list", "Exit codes", "2 a plan could not run", "no\nplan is ticked",
             "3 the turn was interrupted", "log/<plan>_<date>.log", "--health [--json]", "5 some plan is"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace qx
