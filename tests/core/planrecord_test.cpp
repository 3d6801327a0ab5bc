#include "core/planrecord.h"

#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace qx {
namespace {

const QTime kNow(13, 7);

TEST(PlanTimetable, ReadsTheStoredBlock)
{
    struct Case {
        const char* column;
        QTime start;
        QTime end;
        std::array<bool, 7> days; // Sunday … Saturday
    };
    const std::array<bool, 7> all{true, true, true, true, true, true, true};
    const Case cases[] = {
        {"<@autotime@>08:00;18:00;,2,3,4,5,6,<@/autotime@>", QTime(8, 0), QTime(18, 0),
            {false, true, true, true, true, true, false}},
        // A day is only ticked between commas: "17" is neither 1 nor 7.
        {"<@autotime@>07:30;09:15;,17,1,<@/autotime@>", QTime(7, 30), QTime(9, 15),
            {true, false, false, false, false, false, false}},
        // A time that does not parse falls back to now; the days are still read.
        {"<@autotime@>25:00;x;,7,<@/autotime@>", kNow, kNow,
            {false, false, false, false, false, false, true}},
        // Not three parts: now, now and every day.
        {"<@autotime@>08:00;18:00<@/autotime@>", kNow, kNow, all},
        {"", kNow, kNow, all},
    };
    for (const Case& c : cases) {
        const PlanTimetable t = ReadTimetable(QString::fromUtf8(c.column), kNow);
        EXPECT_EQ(t.start, c.start) << c.column;
        EXPECT_EQ(t.end, c.end) << c.column;
        EXPECT_EQ(t.days, c.days) << c.column;
    }
}

TEST(PlanTimetable, WorkdaysAreStoredAsTheControllerReadsThem)
{
    PlanTimetable t;
    t.start = QTime(8, 0);
    t.end = QTime(18, 0);
    t.days = {false, true, true, true, true, true, false};
    const QString column = TimetableColumn(t);
    EXPECT_EQ(column, QStringLiteral("<@autotime@>08:00;18:00;,2,3,4,5,6,<@/autotime@>"));
    const PlanTimetable back = ReadTimetable(column, kNow);
    EXPECT_EQ(back.start, t.start);
    EXPECT_EQ(back.end, t.end);
    EXPECT_EQ(back.days, t.days);
}

TEST(PlanTimetable, TimetablesThatNeverFireAreNamed)
{
    struct Case {
        QTime start;
        QTime end;
        bool anyDay;
        const char* fault;
    };
    const Case cases[] = {
        {QTime(8, 0), QTime(18, 0), true, ""},
        {QTime(0, 0), QTime(0, 1), true, ""},
        {QTime(8, 0), QTime(18, 0), false, kNoWeekdayText},
        {QTime(9, 0), QTime(9, 0), true, kEndBeforeStartText},
        {QTime(18, 0), QTime(8, 0), true, kEndBeforeStartText},
        // Seconds are not stored: 09:00:59 to 09:00:30 is 09:00 to 09:00.
        {QTime(9, 0, 1), QTime(9, 0, 59), true, kEndBeforeStartText},
    };
    for (const Case& c : cases) {
        PlanTimetable t;
        t.start = c.start;
        t.end = c.end;
        if (!c.anyDay)
            t.days.fill(false);
        EXPECT_EQ(TimetableFault(t), QString::fromUtf8(c.fault)) << qPrintable(c.start.toString());
    }
}

TEST(PlanLogsText, EmptyOrBrokenColumnGivesTheDefaults)
{
    for (const char* column : {"", "not json", "[1,2]"}) {
        const PlanLogs l = ReadPlanLogs(QString::fromUtf8(column));
        EXPECT_FALSE(l.use) << column;
        EXPECT_EQ(l.type, 0);
        EXPECT_EQ(l.cycle, 2);
        EXPECT_EQ(l.maxsize, 100);
        EXPECT_TRUE(l.dataInfo);
        EXPECT_FALSE(l.dataPost);
        EXPECT_FALSE(l.dataResult);
        EXPECT_TRUE(l.path.isEmpty());
    }
}

TEST(PlanLogsText, SwitchesAreBooleansAndNumbersDecimalText)
{
    PlanLogs in;
    in.use = true;
    in.type = 2;
    in.path = QStringLiteral("D:\\日志");
    in.maxsize = 512;
    in.cycle = 3;
    in.dataInfo = false;
    in.dataPost = true;
    in.dataResult = true;
    const QString column = PlanLogsColumn(in);
    const QJsonObject o = QJsonDocument::fromJson(column.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("use")), QJsonValue(true));
    EXPECT_EQ(o.value(QStringLiteral("type")), QJsonValue(QStringLiteral("2")));
    EXPECT_EQ(o.value(QStringLiteral("maxsize")), QJsonValue(QStringLiteral("512")));
    EXPECT_EQ(o.value(QStringLiteral("cycle")), QJsonValue(QStringLiteral("3")));
    EXPECT_EQ(o.value(QStringLiteral("data_info")), QJsonValue(false));
    EXPECT_EQ(o.value(QStringLiteral("currfilename")), QJsonValue(QString()));
    const PlanLogs back = ReadPlanLogs(column);
    EXPECT_EQ(back.use, in.use);
    EXPECT_EQ(back.type, in.type);
    EXPECT_EQ(back.path, in.path);
    EXPECT_EQ(back.maxsize, in.maxsize);
    EXPECT_EQ(back.cycle, in.cycle);
    EXPECT_EQ(back.dataInfo, in.dataInfo);
    EXPECT_EQ(back.dataPost, in.dataPost);
    EXPECT_EQ(back.dataResult, in.dataResult);
}

TEST(PlanConfigsText, KeysAreSetAndOtherKeysKept)
{
    const QJsonObject kept
        = QJsonDocument::fromJson(PlanConfigsColumn(QStringLiteral("{\"other\":5,\"nosaveclist\":false}"),
                                      QStringLiteral(" <[time=yyyy]> "), true)
                                      .toUtf8())
              .object();
    EXPECT_EQ(kept.value(QStringLiteral("other")).toInt(), 5);
    EXPECT_EQ(kept.value(QStringLiteral("filesubpath")).toString(), QStringLiteral("<[time=yyyy]>"));
    EXPECT_EQ(kept.value(QStringLiteral("nosaveclist")), QJsonValue(true));
    const QJsonObject fresh
        = QJsonDocument::fromJson(PlanConfigsColumn(QStringLiteral("garbage"), QString(), false).toUtf8())
              .object();
    EXPECT_EQ(fresh.keys(), QStringList({QStringLiteral("filesubpath"), QStringLiteral("nosaveclist")}));

    QString sub;
    bool nosave = true;
    ReadPlanConfigs(QString(), 2, sub, nosave);
    EXPECT_EQ(sub, DownloadSubdirTemplate(2));
    EXPECT_FALSE(nosave);
    ReadPlanConfigs(QStringLiteral("{\"filesubpath\":\"a\",\"nosaveclist\":true}"), 2, sub, nosave);
    EXPECT_EQ(sub, QStringLiteral("a"));
    EXPECT_TRUE(nosave);
}

TEST(PlanChecks, PrefixCharactersAndMissingRules)
{
    for (const char* bad : {"a:b", "a\"b", "*", "x/y", "x\\y", "<", ">", "?", "a|b"})
        EXPECT_TRUE(PrefixHasForbiddenChar(QString::fromUtf8(bad))) << bad;
    for (const char* good : {"", "img_", "图片-1.", "a b"})
        EXPECT_FALSE(PrefixHasForbiddenChar(QString::fromUtf8(good))) << good;
    EXPECT_EQ(PrefixCharsText(), QStringLiteral("文件名不能含有* \" | < > : / \\ ? 等符号"));

    EXPECT_EQ(PlanRulesFault(QStringLiteral("甲"), 0, 2, 3),
        QStringLiteral("方案（甲）的“采集规则”未设置，请修改！"));
    EXPECT_EQ(PlanRulesFault(QStringLiteral("甲"), 1, 0, 0),
        QStringLiteral("方案（甲）的“中间规则”未设置，请修改！"));
    EXPECT_EQ(PlanRulesFault(QStringLiteral("甲"), 1, 2, 0),
        QStringLiteral("方案（甲）的“发布规则”未设置，请修改！"));
    EXPECT_TRUE(PlanRulesFault(QStringLiteral("甲"), 1, 2, 3).isEmpty());
}

class PlanRecordTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
    }
    int exec(const QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << qPrintable(sql);
        return q.lastInsertId().toInt();
    }
    int count(const QString& where)
    {
        QSqlQuery q(dm->data());
        q.exec(QStringLiteral("select count(*) from list where ") + where);
        return q.next() ? q.value(0).toInt() : -1;
    }
    std::unique_ptr<DataModule> dm;
};

TEST_F(PlanRecordTest, SavedColumnsReachTheLoaderAndQuotesStayData)
{
    const int id = exec(dm->base(), QStringLiteral("insert into plan (name, ymdir) values ('甲', 1)"));
    QVariantMap row;
    ASSERT_TRUE(ReadPlanColumns(*dm, id, row));
    EXPECT_EQ(row.value(QStringLiteral("plandelay")).toInt(), 30);
    row[QStringLiteral("prename")] = QStringLiteral("it's\"");
    row[QStringLiteral("plandelay")] = 7;
    row[QStringLiteral("samefile")] = 0;
    row[QStringLiteral("chkmode")] = 3;
    row[QStringLiteral("name")] = QStringLiteral("not written");
    ASSERT_TRUE(SavePlanColumns(*dm, id, row));
    TRDataPlan plan;
    loadplan(*dm, id, plan);
    ASSERT_TRUE(plan.have);
    EXPECT_EQ(plan.name, QStringLiteral("甲"));
    EXPECT_EQ(plan.prename, QStringLiteral("it's\""));
    EXPECT_EQ(plan.plandelay, 7);
    EXPECT_EQ(plan.samefile, 0);
    EXPECT_EQ(plan.chkmode, 3);
    EXPECT_FALSE(ReadPlanColumns(*dm, id + 100, row));
}

TEST_F(PlanRecordTest, RuleChoicesAreGroupedAndGrouplessRulesLeftOut)
{
    const int b = exec(dm->base(), QStringLiteral("insert into glist (g_name,g_type) values ('B组','post')"));
    const int a = exec(dm->base(), QStringLiteral("insert into glist (g_name,g_type) values ('A组','post')"));
    const int r2
        = exec(dm->base(), QStringLiteral("insert into rule_post (name,g_id) values ('乙',%1)").arg(a));
    const int r1
        = exec(dm->base(), QStringLiteral("insert into rule_post (name,g_id) values ('b',%1)").arg(b));
    exec(dm->base(), QStringLiteral("insert into rule_post (name,g_id) values ('无组',999)"));
    QList<CatalogueGroup> groups;
    ASSERT_TRUE(LoadRuleChoices(*dm, CatalogueKind::Post, groups));
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, QStringLiteral("A组"));
    ASSERT_EQ(groups[0].members.size(), 1);
    EXPECT_EQ(groups[0].members[0].id, r2);
    EXPECT_EQ(groups[1].members[0].id, r1);
}

TEST_F(PlanRecordTest, ArticleDeletionsKeepOtherPlansAndPublishedRows)
{
    for (const char* row : {"(1,0)", "(1,1)", "(2,0)", "(1,0)"})
        exec(dm->data(), QStringLiteral("insert into list (planid,postflag) values ") + QLatin1String(row));
    ASSERT_TRUE(DeleteUnpublishedPlanArticles(*dm, 1));
    EXPECT_EQ(count(QStringLiteral("planid=1")), 1);
    EXPECT_EQ(count(QStringLiteral("planid=1 and postflag=1")), 1);
    EXPECT_EQ(count(QStringLiteral("planid=2")), 1);
    ASSERT_TRUE(DeletePlanArticles(*dm, 1));
    EXPECT_EQ(count(QStringLiteral("planid=1")), 0);
    EXPECT_EQ(count(QStringLiteral("planid=2")), 1);
}

TEST_F(PlanRecordTest, NewLimitRestartsTheDailyQuota)
{
    const QString ini = dm->programDir() + QStringLiteral("Quorvix.ini");
    const QDateTime then(QDate(2026, 3, 1), QTime(9, 0));
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    {
        IniFile f(ini);
        f.writeInteger(QStringLiteral("planday"), QStringLiteral("plan5"), 0);
        f.writeString(QStringLiteral("planday"), QStringLiteral("plantime5"), then.toString(Qt::ISODate));
    }
    EXPECT_TRUE(ResetDailyCount(ini, 5, 4, now));
    {
        IniFile f(ini);
        EXPECT_EQ(f.readInteger(QStringLiteral("planday"), QStringLiteral("plan5"), -1), 4);
        EXPECT_EQ(
            f.readString(QStringLiteral("planday"), QStringLiteral("plantime5")), now.toString(Qt::ISODate));
    }
    // The same value again leaves the time of the count alone.
    EXPECT_FALSE(ResetDailyCount(ini, 5, 4, now.addSecs(60)));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("planday"), QStringLiteral("plantime5")),
        now.toString(Qt::ISODate));
}

} // namespace
} // namespace qx
