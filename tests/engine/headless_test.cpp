// The headless runner as a process on a prepared program folder: one turn
// with --once, its exit codes, and a kill in the middle of a list stage.

#include "collectsite.h"

#include "engine/headlessview.h"

#include "support/signalprocess.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <csignal>

namespace qx::test {
namespace {

const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

class HeadlessRun : public CollectTest {
protected:
    void startRunner(QProcess& p, const QStringList& extra)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(kQuorvix, QStringList{QStringLiteral("--headless"), QStringLiteral("--dir"), dir()} + extra);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    int runToEnd(const QStringList& extra, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        QProcess p;
        startRunner(p, extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(HeadlessRun, QuietPrintsOnlyStatesWarningsAndErrors)
{
    const int plan = addDefaultPlan({}, {{"plandelay", 0}});
    QByteArray loud;
    ASSERT_EQ(
        runToEnd({QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)}, &loud), 0);
    EXPECT_TRUE(loud.contains("执行：")) << loud.toStdString();

    QByteArray out;
    QByteArray err;
    // A second turn of the same plan: nothing new to collect, the same kinds
    // of lines as the first turn's list stage.
    ASSERT_EQ(runToEnd({QStringLiteral("--once"), QStringLiteral("--quiet"), QStringLiteral("--plans"),
                           QString::number(plan)},
                  &out, &err),
        0)
        << err.toStdString();
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        EXPECT_TRUE(t.startsWith(QStringLiteral("状态：")) || t.startsWith(QStringLiteral("警告："))
            || t.startsWith(QStringLiteral("错误：")))
            << line.toStdString();
    }
    EXPECT_TRUE(out.contains("状态：Quorvix3 已停止")) << out.toStdString();
}

TEST_F(HeadlessRun, OnceRunsTheTickedPlansAndSaysWhichCannotRun)
{
    const int good = addDefaultPlan({}, {{"plandelay", 0}});
    const int rulecj = addCollectionRule();
    const int broken = addPlan(rulecj, addProcessingRule(), addPublishingRule({{"URLpost", ""}}), {});

    QByteArray out;
    QByteArray err;
    const int rc
        = runToEnd({QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(good)}, &out, &err);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(good)), 3) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("执行：")) << "the work record goes to standard output";
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("当前方案:测试方案"))) << err.toStdString();
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(good)), 0);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and postflag=1").arg(good)), 3);

    const int refused = runToEnd(
        {QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(broken)}, nullptr, &err);
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("的“发布网址”未设置，请修改！")))
        << err.toStdString();

    EXPECT_EQ(
        runToEnd({QStringLiteral("--once"), QStringLiteral("--plans"), QStringLiteral("999")}, nullptr, &err),
        2);
    EXPECT_TRUE(err.contains("999"));

    // A plan outside any group is not in the plan tree, so it cannot run.
    const int orphan = addDefaultPlan({}, {{"g_id", 0}});
    EXPECT_EQ(runToEnd({QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(orphan)},
                  nullptr, &err),
        2);
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("不在任何方案分组中"))) << err.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(orphan)), 0);
}

// A single pass counts as one of the plan's runs of the day and publishes
// at most `postnum` articles; the rest wait for the next run.
TEST_F(HeadlessRun, OnceKeepsToTheDailyRunLimitAndThePublicationLimit)
{
    const int plan = addDefaultPlan({}, {{"plandelay", 0}, {"postnum", 2}, {"dayaction", 1}});
    const QStringList once{QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)};
    QByteArray out;
    EXPECT_EQ(runToEnd(once, &out), 0) << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3) << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and postflag=1").arg(plan)), 2) << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)), 1);
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("已达到本次方案文章发布最大执行数量")));

    // The day's one run is used up: nothing more is collected or published.
    EXPECT_EQ(runToEnd(once, &out), 0) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("状态：本方案今日执行数已经完成")))
        << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and postflag=1").arg(plan)), 2);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)), 1);
}

TEST_F(HeadlessRun, PlansTakeTheOrderOfTheWindowsPlanTree)
{
    // Groups and plans are created out of name order; the tree sorts both
    // levels by name and leaves out plans outside a plan group.
    const int rulecj = addCollectionRule();
    const int rulemg = addProcessingRule();
    const int rulepost = addPublishingRule();
    auto group = [this](const char* name, const char* type) {
        return insertRow(QStringLiteral("glist"),
            {{QStringLiteral("g_name"), QString::fromUtf8(name)},
                {QStringLiteral("g_type"), QString::fromUtf8(type)}});
    };
    const int b = group("B", "plan");
    const int a = group("A", "plan");
    const int rules = group("R", "cj");
    auto plan = [&](const char* name, int gid) {
        return addPlan(rulecj, rulemg, rulepost, {{"name", QString::fromUtf8(name)}, {"g_id", gid}});
    };
    const int bz = plan("z", b);
    const int bm = plan("m", b);
    const int ak = plan("k", a);
    plan("orphan", 0);
    plan("in a rule group", rules);

    HeadlessView tree(*dm);
    tree.setPlanTicked(bm, true);
    QList<int> ids;
    for (const PlanNode& node : tree.planNodes())
        ids << node.id;
    EXPECT_EQ(ids, (QList<int>{ak, bm, bz}));
    EXPECT_TRUE(tree.planNodes().at(1).ticked);
}

TEST_F(HeadlessRun, OnceReadsNoLocalFileAHostileListLinksAndPrintsNoEscapes)
{
    writeFile(QStringLiteral("secret.txt"), "TOP-SECRET-CONTENT");
    writeFile(QStringLiteral("private/only-seen-in-a-listing.txt"), "x");
    HostileSite hostile;
    ASSERT_TRUE(hostile.start(path(QStringLiteral("secret.txt")), path(QStringLiteral("private/"))))
        << hostile.http.error().toStdString();
    const int plan = addDefaultPlan({{"Urllist", hostile.url(QStringLiteral("/list"))}}, {{"plandelay", 0}});

    QByteArray out;
    QByteArray err;
    runToEnd({QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)}, &out, &err);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=1").arg(plan)), 7) << out.toStdString();
    EXPECT_TRUE(out.contains("错误：访问采集页网址失败！")) << out.toStdString();
    for (const QByteArray& printed : {out, err}) {
        EXPECT_FALSE(printed.contains("TOP-SECRET-CONTENT"));
        EXPECT_FALSE(printed.contains("only-seen-in-a-listing"));
        // The title's escape sequences are shown, not obeyed.
        EXPECT_FALSE(printed.contains('\x1b'));
        EXPECT_FALSE(printed.contains('\x07'));
        EXPECT_FALSE(printed.contains("\xc2\x9b"));
    }
    EXPECT_TRUE(out.contains("转义\\x1B]0;新标题\\x07\\x1B[2J\\x9B1m标题")) << out.toStdString();
}

TEST_F(HeadlessRun, KilledDuringAListStageLeavesAllOrNoneOfItsRows)
{
    // A long local list: the stage pauses a little between entries, which
    // leaves time to kill it in the middle of its transaction.
    constexpr int kEntries = 3000;
    QByteArray page = "<html><body><ul class=\"list\">\n";
    for (int i = 0; i < kEntries; ++i)
        page += QStringLiteral(
            "<li><a href=\"art/%1.html\"><img src=\"/img/%1.jpg\">文章%1的标题</a><span>甲</span></li>\n")
                    .arg(i)
                    .toUtf8();
    page += "</ul></body></html>\n";
    writeFile(QStringLiteral("biglist.html"), page);
    const int plan = addDefaultPlan({{"Urllist", path(QStringLiteral("biglist.html"))}, {"charset", 65001}});

    QProcess p;
    startRunner(p, {QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("开始更新采集列表") && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("开始更新采集列表"))
        << "the list stage did not get going: " << out.toStdString();
    // Well inside the update: about 2 ms an entry, 3000 entries.
    QThread::msleep(1500);
    ASSERT_EQ(p.state(), QProcess::Running);
    test::SignalProcess(p, SIGKILL);
    ASSERT_TRUE(p.waitForFinished(10000));

    const int rows = countRows(QStringLiteral("planid=%1").arg(plan));
    EXPECT_TRUE(rows == 0 || rows == kEntries) << rows << " rows after the kill";
    QSqlQuery check(dm->data());
    ASSERT_TRUE(check.exec(QStringLiteral("pragma integrity_check")) && check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
    check.finish(); // an open statement would hold a read lock the next run must wait for

    // The next start works on the same folder and completes the stage.
    QProcess again;
    startRunner(again, {QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)});
    t.restart();
    while (countRows(QStringLiteral("planid=%1").arg(plan)) < kEntries && t.elapsed() < 60000)
        again.waitForFinished(200);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), kEntries)
        << again.readAllStandardOutput().right(3000).toStdString()
        << again.readAllStandardError().toStdString();
    again.kill();
    again.waitForFinished(10000);
}

} // namespace
} // namespace qx::test
