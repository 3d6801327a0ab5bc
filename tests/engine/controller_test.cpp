// The work controller with stand-in stages, a recording view and the settable clock.

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "core/schema.h"
#include "engine/controller.h"
#include "net/downprobe.h"
#include "net/httpclient.h"
#include "net/transfer.h"
#include "support/httpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "text/clock.h"

#include <QFile>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace qx {
namespace {

// Records what the controller told the view. The plan tree lives in nodes, and setPlanTicked and
// selectFirstNode change it in place, so the controller's next planNodes call sees its own edits.
// The other fields record title resets, work-tab showings, closes, the last work-query plan, the
// button states and the grid cursor.
class RecordingView final : public WorkView {
public:
    QList<PlanNode> nodes;
    int resets = 0;
    int closes = 0;
    int workPlan = -1;
    ButtonStates buttons;
    bool gridBusy = false;

    QList<PlanNode> planNodes() const override { return nodes; }
    void setPlanTicked(int planId, bool ticked) override
    {
        for (PlanNode& n : nodes) {
            if (n.id == planId)
                n.ticked = ticked;
        }
    }
    void selectFirstNode() override
    {
        // Clears every selection flag. The tests only check that the selected node is no longer
        // selected.
        for (PlanNode& n : nodes)
            n.selected = false;
    }
    void repaintTree() override { }
    void resetTitle() override { ++resets; }
    void showPlanName(const QString&) override { }
    void setButtons(const ButtonStates& b) override { buttons = b; }
    void showWatchdog(int) override { }
    void showWorkTab() override { ++workTabs; }
    int workTabs = 0;
    void workQueryChanged(int planId) override { workPlan = planId; }
    void refreshArticleGrid() override { }
    void setGridBusy(bool busy) override { gridBusy = busy; }
    void setGridEnabled(bool) override { }
    void closeForRestart() override { ++closes; }
};

// Stages that record what the controller asked for. The list stage inserts
// `rowsPerList` rows for the current plan; each article marks its row done
// and counts as published.
class StandInStages final : public WorkStages {
public:
    // Log of stage calls, as 'list:<plan>' and 'file:<plan>/<id>'.
    QStringList calls;
    // Read timeout of the transfer settings that were current when the last article ran.
    int readtimeoutSeen = 0;
    int rowsPerList = 0;
    bool throwInList = false;
    // The next article fails; with `stopFirst` after a stop request.
    bool failArticle = false;
    bool stopFirst = false;

    // Records the call. When throwInList is set, it throws before any row is inserted; otherwise
    // it inserts rowsPerList pending rows (actionflag 0) titled 'x' for the current plan.
    void workcjlist(PlanRun& c) override
    {
        calls << QStringLiteral("list:") + QString::number(c.currentPlan());
        if (throwInList)
            throw std::runtime_error("list stage broke");
        for (int i = 0; i < rowsPerList; ++i) {
            QSqlQuery q(c.data().data());
            q.prepare(QStringLiteral("insert into list (planid, title, actionflag) values (:p, 'x', 0)"));
            q.bindValue(QStringLiteral(":p"), c.currentPlan());
            q.exec();
        }
    }
    bool workfile(PlanRun& c, const QString& fileid) override
    {
        // An empty id means the plan's next pending article, which may itself be empty when none
        // is left.
        const QString id = fileid.isEmpty() ? c.nextArticleId() : fileid;
        calls << QStringLiteral("file:") + QString::number(c.currentPlan()) + QLatin1Char('/') + id;
        readtimeoutSeen = CurrentTransferSettings().readtimeout;
        // A failing article returns false, after setting the stop request when stopFirst is set,
        // so the controller sees either a stop or a plain failure.
        if (failArticle) {
            if (stopFirst)
                StopRequest().store(true);
            return false;
        }
        // With nothing left to run, the plan is finished and the call still counts as a success.
        if (id.isEmpty()) {
            c.finishPlan();
            return true;
        }
        QSqlQuery q(c.data().data());
        // toInt gives 0 for an id that is not a number, and 0 matches no row.
        q.exec(QStringLiteral("update list set actionflag=1, postflag=1 where id=")
            + QString::number(id.toInt()));
        // The plan is loaded for its postnum, so countPublished can compare the running count with
        // the limit. The plan is also finished once no pending article remains.
        TRDataPlan plan;
        loadplan(c.data(), c.currentPlan(), plan);
        c.countPublished(plan.postnum);
        if (c.nextArticleId().isEmpty())
            c.finishPlan();
        return true;
    }
};

class ControllerTest : public test::SandboxedTest {
protected:
    // Creates one collection, one processing and one publishing rule, each with id 1, which every
    // plan added by addPlan refers to. delaytime is zeroed after loadbase, so the load does not
    // overwrite the zero.
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
        exec(QStringLiteral(
            "insert into rule_c (id, name, Urllist, RLlisttitle, pagesname, pagesitem) values "
            "(1, 'c', 'http://127.0.0.1/l', '<a href=\"<%fileid%>\">', '页', '<@页@>正文<@/页@>')"));
        exec(QStringLiteral("insert into rule_key (id, name) values (1, 'k')"));
        exec(QStringLiteral(
            "insert into rule_post (id, name, URLpost, ptitle) values (1, 'p', 'http://127.0.0.1/p', 't')"));
        loadbase(*dm, BaseSettings());
        BaseSettings().delaytime = 0;
        controller = std::make_unique<WorkController>(*dm, view, stages);
    }

    void exec(const QString& sql)
    {
        QSqlQuery q(dm->base());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    // extra and values each start with a comma and add columns and their values. For example,
    // extra ', postnum' with values ', 3' gives '... plandelay, postnum) values ('P', 1, 1, 1, 0,
    // 3)'. The name is placed inside quotes in the SQL text. Returns the new plan's id.
    int addPlan(const QString& name, const QString& extra = {}, const QString& values = {})
    {
        QSqlQuery q(dm->base());
        const QString sql = QStringLiteral(
            "insert into plan (name, rulecj, rulemg, rulepost, plandelay%1) values ('%2', 1, 1, 1, 0%3)")
                                .arg(extra, name, values);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.lastInsertId().toInt();
    }
    void showPlans(std::initializer_list<std::pair<int, bool>> plans)
    {
        // Replaces the whole tree with the given nodes, in order, with none selected.
        view.nodes.clear();
        for (const auto& [id, ticked] : plans)
            view.nodes << PlanNode{id, ticked, false};
    }
    QString lastInfo() const
    {
        // Text of the last Info line, or an empty string when the pane is empty.
        const auto lines = Panes().lines(Pane::Info);
        return lines.empty() ? QString() : lines.back().text;
    }

    std::unique_ptr<DataModule> dm;
    RecordingView view;
    StandInStages stages;
    std::unique_ptr<WorkController> controller;
};

TEST_F(ControllerTest, PlansTakeTurnsRoundRobinInTreeOrder)
{
    const int a = addPlan(QStringLiteral("A"));
    const int b = addPlan(QStringLiteral("B"));
    const int c = addPlan(QStringLiteral("C"));
    showPlans({{a, true}, {b, true}, {c, false}});
    QStringList order;
    // Four turns with A and B ticked and C not. C is passed over, so the order is A, B, A, B, and
    // the view's work query ends on B.
    for (int i = 0; i < 4; ++i) {
        SharedFtpPassive() = true; // an upload that switched to passive
        controller->workcurplan();
        order << QString::number(controller->currentPlan());
        EXPECT_FALSE(SharedFtpPassive().load()) << "every plan turn starts the FTP alternation with active";
    }
    EXPECT_EQ(
        order, (QStringList{QString::number(a), QString::number(b), QString::number(a), QString::number(b)}));
    EXPECT_EQ(view.workPlan, b);

    // Unticking the current plan: the next one is the first ticked plan after its place.
    showPlans({{a, true}, {b, true}, {c, true}});
    controller->setCurrentPlan(b);
    view.setPlanTicked(b, false);
    controller->workcurplan();
    EXPECT_EQ(controller->currentPlan(), c);

    // A selected ticked node wins at once and the selection moves away.
    view.nodes[0].selected = true;
    controller->workcurplan();
    EXPECT_EQ(controller->currentPlan(), a);
    EXPECT_FALSE(view.nodes[0].selected);

    // Nothing ticked: automatic work stops and the title goes back.
    showPlans({{a, false}, {b, false}});
    controller->setAutomatic(true);
    controller->workcurplan();
    EXPECT_EQ(controller->currentPlan(), 0);
    EXPECT_FALSE(controller->isAutomatic());
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(view.resets, 1);
}

TEST_F(ControllerTest, DailyLimitAcrossMidnight)
{
    // dayaction 2 allows two runs per calendar day. The count is kept per plan under the ini
    // section planday.
    const int p = addPlan(QStringLiteral("D"), QStringLiteral(", dayaction"), QStringLiteral(", 2"));
    const int id = p;
    // At 23:00 on one day, runs 1 and 2 pass and runs 3 and 4 are refused.
    SetClock(QDateTime(QDate(2026, 5, 4), QTime(23, 0)));
    EXPECT_TRUE(controller->plandayaction(id));
    EXPECT_TRUE(controller->plandayaction(id));
    EXPECT_FALSE(controller->plandayaction(id)) << "third run of the day";
    EXPECT_FALSE(controller->plandayaction(id));
    // One minute past midnight the next day, the count starts again from zero: two more runs pass
    // and the third is refused.
    SetClock(QDateTime(QDate(2026, 5, 5), QTime(0, 1)));
    EXPECT_TRUE(controller->plandayaction(id)) << "a new day";
    EXPECT_TRUE(controller->plandayaction(id));
    EXPECT_FALSE(controller->plandayaction(id));

    // A plan without a limit is never counted.
    const int free = addPlan(QStringLiteral("F"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(controller->plandayaction(free));
    EXPECT_EQ(controller->ini().readString(QStringLiteral("planday"), QStringLiteral("plan%1").arg(free)),
        QString());
    // A count that is not a number in the ini is taken as unset.
    controller->ini().writeString(
        QStringLiteral("planday"), QStringLiteral("plan%1").arg(p), QStringLiteral("x"));
    // With the count unreadable, the plan runs again even though the day's two runs were already
    // used.
    EXPECT_TRUE(controller->plandayaction(id));
}

TEST_F(ControllerTest, AutomaticTurnRunsListThenArticlesAndStopsAtPostnum)
{
    // postnum 3 with five rows listed. Tick 1 runs the list stage, ticks 2 to 4 publish one row
    // each, and the third publication reaches the limit and finishes the plan.
    const int p = addPlan(QStringLiteral("P"), QStringLiteral(", postnum"), QStringLiteral(", 3"));
    showPlans({{p, true}});
    stages.rowsPerList = 5;
    controller->setAutomatic(true);
    // The plan delay is set to 0 so that the ticks are not held back by it.
    controller->stageRun().setPlanDelay(0);
    for (int i = 0; i < 4; ++i)
        controller->tick();
    QStringList kinds;
    for (const QString& call : stages.calls)
        kinds << call.section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(kinds, (QStringList{"list", "file", "file", "file"}));
    EXPECT_TRUE(controller->planFinished()) << "three publications reach postnum";
    // Two rows remain for a later run.
    QSqlQuery q(dm->data());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from list where actionflag=0")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    // The next turn starts a fresh count.
    const int listsBefore = static_cast<int>(stages.calls.filter(QStringLiteral("list:")).size());
    // After the finished plan, the next tick begins a new turn. That turn runs the list stage
    // again and resets the process-wide publication count to 0.
    controller->tick();
    EXPECT_EQ(stages.calls.filter(QStringLiteral("list:")).size(), listsBefore + 1);
    EXPECT_EQ(ProcessState().postsucceed, 0);
}

TEST_F(ControllerTest, AStageThatFailsLeavesTheControllerIdle)
{
    const int p = addPlan(QStringLiteral("E"));
    showPlans({{p, true}});
    stages.throwInList = true;
    controller->stageRun().setPlanDelay(0);
    controller->setAutomatic(true);
    // The exception from the list stage must not leave the controller marked as running, and its
    // message must appear as a red Info line.
    controller->tick();
    EXPECT_FALSE(controller->isRunning());
    bool redError = false;
    for (const PaneLine& line : Panes().lines(Pane::Info))
        redError |= line.color == PaneColor::Red && line.text.contains(QStringLiteral("list stage broke"));
    EXPECT_TRUE(redError);
    stages.throwInList = false;
    // calls then holds the failed list call and this one: two in all.
    controller->tick();
    EXPECT_EQ(stages.calls.size(), 2) << "the next tick works again";
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerTest, TimetablesOpenAndClosePlans)
{
    // Timetable as used here: start;end; followed by the open weekdays between commas. Plan two is
    // open 08:00–18:00 on days 2 to 6, and plan twelve 08:00–20:00 every day. broken has an hour
    // of 25 and backwards ends before it starts, so neither ever opens.
    const QString weekdays = QStringLiteral("'<@autotime@>08:00;18:00;,2,3,4,5,6,<@/autotime@>'");
    const int two = addPlan(
        QStringLiteral("二"), QStringLiteral(", istime, autotime"), QStringLiteral(", 1, ") + weekdays);
    const int twelve = addPlan(QStringLiteral("十二"), QStringLiteral(", istime, autotime"),
        QStringLiteral(", 1, '<@autotime@>08:00;20:00;,1,2,3,4,5,6,7,<@/autotime@>'"));
    const int broken = addPlan(QStringLiteral("坏"), QStringLiteral(", istime, autotime"),
        QStringLiteral(", 1, '<@autotime@>25:99;18:00;,2,<@/autotime@>'"));
    const int backwards = addPlan(QStringLiteral("倒"), QStringLiteral(", istime, autotime"),
        QStringLiteral(", 1, '<@autotime@>18:00;08:00;,1,2,3,4,5,6,7,<@/autotime@>'"));
    loadbase(*dm, BaseSettings());
    showPlans({{two, false}, {twelve, false}, {broken, false}, {backwards, false}});

    struct Step {
        QDateTime when;
        bool twoTicked;
        bool twelveTicked;
        const char* autoplan;
    };
    // Monday counts as 2 here: plan two is shut on the Sunday and open from 08:00 on Monday. It is
    // still open at 17:59 and already closed at 18:00, so the end time is exclusive.
    const Step steps[] = {
        {QDateTime(QDate(2026, 12, 13), QTime(12, 0)), false, true, ",12,"}, // a Sunday
        {QDateTime(QDate(2026, 12, 14), QTime(8, 0)), true, true, ",12,2,"}, // Monday 08:00
        {QDateTime(QDate(2026, 12, 14), QTime(17, 59)), true, true, ",12,2,"},
        {QDateTime(QDate(2026, 12, 14), QTime(18, 0)), false, true, ",12,"}, // closes at 18:00
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.when.toString().toStdString());
        SetClock(s.when);
        controller->checkTimetables();
        EXPECT_EQ(controller->chkplanselect(two), s.twoTicked);
        EXPECT_EQ(controller->chkplanselect(twelve), s.twelveTicked);
        EXPECT_FALSE(controller->chkplanselect(broken));
        EXPECT_FALSE(controller->chkplanselect(backwards));
        // The expected autoplan lists the open plans between commas, in the order shown. '12' is
        // replaced by a placeholder before '2', because replacing '2' first would also hit the 2
        // inside 12. So ',12,2,' becomes ',T,2,', then ',T,<two>,', then ',<twelve>,<two>,'.
        QString expected = QString::fromLatin1(s.autoplan);
        expected.replace(QStringLiteral("12"), QStringLiteral("T"))
            .replace(QStringLiteral("2"), QString::number(two));
        expected.replace(QStringLiteral("T"), QString::number(twelve));
        EXPECT_EQ(BaseSettings().autoplan, expected);
    }
    // A plan opened by its timetable has switched the controller into automatic mode.
    EXPECT_TRUE(controller->isAutomatic());

    // Every tenth tick, and not while paused.
    SetClock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    controller->pauseTimetable(true);
    // Twelve ticks pass the tenth, yet a paused timetable opens nothing.
    for (int i = 0; i < 12; ++i)
        controller->tick();
    EXPECT_FALSE(controller->chkplanselect(two));
    controller->pauseTimetable(false);
    // An open dialog makes the tick do nothing, timetables included.
    controller->dialogOpened();
    controller->tick();
    EXPECT_FALSE(controller->chkplanselect(two)) << "a dialog stops the tick";
    controller->dialogClosed();
    // Once the dialog is closed, the very next tick checks the timetables without waiting for a
    // tenth tick.
    controller->tick();
    EXPECT_TRUE(controller->chkplanselect(two)) << "at once after the pause is lifted";
}

// A timetable that cannot be read skips its plan for the round: a plan
// that was opened stays ticked and stays in `autoplan`.
TEST_F(ControllerTest, AnUnreadableTimetableLeavesItsPlanAsItIs)
{
    const char* broken[] = {
        "<@autotime@>25:99;18:00;,1,2,3,4,5,6,7,<@/autotime@>", // a time that does not parse
        "<@autotime@>08:00;18:00<@/autotime@>", // two parts
        "<@autotime@>08:00;12:00;,1,;x<@/autotime@>", // four parts
    };
    for (const char* autotime : broken) {
        SCOPED_TRACE(autotime);
        // Plans are deleted in each round, so only this case's plan exists.
        exec(QStringLiteral("delete from plan"));
        const int p = addPlan(QStringLiteral("坏"), QStringLiteral(", istime, autotime"),
            QStringLiteral(", 1, '%1'").arg(QString::fromUtf8(autotime)));
        loadbase(*dm, BaseSettings());
        showPlans({{p, true}});
        const QString member = QStringLiteral(",%1,").arg(p);
        // The plan is already ticked, in autoplan and current, as if an earlier round had opened
        // it.
        BaseSettings().autoplan = member;
        controller->setCurrentPlan(p);
        // At 20:00 a readable 08:00;18:00 timetable would close the plan, as the 18:00 step of the
        // previous test shows. An unchanged tick therefore shows the entry was skipped.
        SetClock(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
        controller->checkTimetables();
        EXPECT_TRUE(view.nodes.front().ticked);
        EXPECT_EQ(BaseSettings().autoplan, member);
        EXPECT_EQ(controller->currentPlan(), p);
    }
}

// An article list that cannot be opened is reported, also without a grid.
TEST_F(ControllerTest, AWorkQueryThatCannotBeOpenedIsReported)
{
    const int p = addPlan(QStringLiteral("B"));
    showPlans({{p, true}});
    // Dropping list makes opening the plan's article list fail.
    QSqlQuery(dm->data()).exec(QStringLiteral("drop table list"));
    // Selecting the plan reports the failure as the last Info line, in red, starting with 错误： and
    // naming the table. It still tells the view that the work query changed to p.
    controller->planSelected(p, true);
    ASSERT_FALSE(Panes().lines(Pane::Info).empty());
    const PaneLine last = Panes().lines(Pane::Info).back();
    EXPECT_TRUE(last.text.startsWith(QStringLiteral("错误："))) << last.text.toStdString();
    EXPECT_TRUE(last.text.contains(QStringLiteral("list"))) << last.text.toStdString();
    EXPECT_EQ(last.color, PaneColor::Red);
    EXPECT_EQ(view.workPlan, p);
}

TEST_F(ControllerTest, TooManyFailedFetchesArmARestart)
{
    QFile::copy(QStringLiteral(QX_PROGRAM_DIR "/rira"), path(QStringLiteral("rira")));
    // Writes accerr 3 to the ini, and loadSettings reads it back: a restart after three failed
    // page fetches.
    controller->ini().writeInteger(QStringLiteral("base"), QStringLiteral("accerr"), 3);
    controller->loadSettings();
    // Restart is process-wide, so it is cleared before and after to keep other tests apart.
    Restart() = {};
    controller->setAutomatic(true);
    controller->stageRun().pageFetchFailed();
    controller->stageRun().pageFetchFailed();
    // Two failures stay below the limit. The third arms a restart with the '/auto' argument and
    // asks the view to close once.
    EXPECT_FALSE(controller->checkAutoRestart());
    controller->stageRun().pageFetchFailed();
    EXPECT_TRUE(controller->checkAutoRestart());
    EXPECT_TRUE(Restart().armed);
    EXPECT_EQ(Restart().argument, QStringLiteral("/auto"));
    EXPECT_EQ(view.closes, 1);
    Restart() = {};
    controller->setAutomatic(false);
    EXPECT_FALSE(controller->checkAutoRestart()) << "only in automatic mode";
}

TEST_F(ControllerTest, StartPassesOverAnUntickedCurrentPlan)
{
    const int a = addPlan(QStringLiteral("A"));
    const int b = addPlan(QStringLiteral("B"));
    const int c = addPlan(QStringLiteral("C"));
    struct Case {
        const char* name;
        QList<bool> ticks; // of a, b, c
        int current;
        int runs; // 0: nothing runs
    } cases[] = {
        {"current unticked: the next ticked one", {false, true, true}, a, b},
        {"current unticked, last in the tree: round to the first", {true, false, false}, c, a},
        {"current ticked: itself", {true, true, false}, b, b},
        {"nothing ticked: nothing", {false, false, false}, a, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        showPlans({{a, k.ticks[0]}, {b, k.ticks[1]}, {c, k.ticks[2]}});
        stages.calls.clear();
        // btnStop clears the automatic state left by the previous case, so every btnAuto starts
        // from idle.
        controller->btnStop();
        controller->setCurrentPlan(k.current);
        // btnAuto starts from the current plan when it is ticked, otherwise from the next ticked
        // plan after it in the tree, wrapping from the last node to the first. With nothing
        // ticked, nothing runs and the current plan becomes 0.
        controller->btnAuto();
        if (k.runs == 0) {
            EXPECT_TRUE(stages.calls.isEmpty()) << stages.calls.join(' ').toStdString();
            EXPECT_EQ(controller->currentPlan(), 0);
            EXPECT_FALSE(controller->isAutomatic());
        } else {
            EXPECT_EQ(stages.calls, QStringList{QStringLiteral("list:%1").arg(k.runs)});
            EXPECT_EQ(controller->currentPlan(), k.runs);
        }
    }
}

TEST_F(ControllerTest, ButtonsAndTheirGuards)
{
    const int p = addPlan(QStringLiteral("B"));
    showPlans({{p, true}});
    // Each list run adds two rows to the new data.sdb, so the first pending article is row 1, as
    // checked below.
    stages.rowsPerList = 2;

    // "开始" with no pending rows runs the list stage at once.
    controller->btnAuto();
    EXPECT_EQ(stages.calls, QStringList{QStringLiteral("list:%1").arg(p)});
    EXPECT_TRUE(controller->isAutomatic());
    // While automatic work runs, start is disabled and stop enabled. btnStop turns them back and
    // requests a stop.
    EXPECT_FALSE(view.buttons.start);
    EXPECT_TRUE(view.buttons.stop);

    controller->btnStop();
    EXPECT_FALSE(controller->isAutomatic());
    EXPECT_TRUE(view.buttons.start);
    EXPECT_TRUE(StopRequested());

    // btnDof runs the next pending article, which here is row 1.
    controller->btnDof();
    EXPECT_EQ(stages.calls.last(), QStringLiteral("file:%1/1").arg(p));

    // A double click while something runs is refused.
    controller->begin();
    EXPECT_FALSE(controller->runArticle(QStringLiteral("2")));
    controller->end();
    EXPECT_TRUE(controller->runArticle(QStringLiteral("2")));
    EXPECT_EQ(stages.calls.last(), QStringLiteral("file:%1/2").arg(p));

    // Ticking a plan whose rule is incomplete is undone with its message.
    exec(QStringLiteral("insert into rule_post (id, name, ptitle) values (2, '坏发布', 't')"));
    const int bad = addPlan(QStringLiteral("坏"));
    exec(QStringLiteral("update plan set rulepost=2 where id=%1").arg(bad));
    view.nodes << PlanNode{bad, true, false};
    // planTicked returns false, the node is unticked again, and the warning names the rule.
    EXPECT_FALSE(controller->planTicked(bad, true, false));
    EXPECT_FALSE(controller->chkplanselect(bad));
    EXPECT_EQ(lastInfo(), QStringLiteral("警告：发布规则（坏发布）的“发布网址”未设置，请修改！"));

    // Closing saves the ticks and the current plan.
    controller->setCurrentPlan(p);
    // recplansel holds only p, as ',<p>', because the bad plan's tick was undone above. The
    // current plan goes to the ini as curplanid.
    controller->saveState();
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select recplansel from base")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral(",%1").arg(p)); // each id after a comma
    EXPECT_EQ(controller->ini().readString(QStringLiteral("base"), QStringLiteral("curplanid")),
        QString::number(p));
}

// The article buttons and the double click: the lines after an article that
// did not finish, the settings they run with, and the work-record tab.
TEST_F(ControllerTest, ArticleRunsByHandReportAStopAndUseFreshSettings)
{
    const int p = addPlan(QStringLiteral("B"));
    showPlans({{p, true}});
    controller->setCurrentPlan(p);
    // Collects the 状态： lines added after index from, with ' red' appended to red ones, so the
    // order and colour of the status lines can be compared as strings.
    auto linesAfter = [](size_t from) {
        QStringList out;
        const auto lines = Panes().lines(Pane::Info);
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].text.startsWith(QStringLiteral("状态：")))
                out << lines[i].text
                        + (lines[i].color == PaneColor::Red ? QStringLiteral(" red") : QString());
        }
        return out;
    };
    struct Case {
        const char* what;
        bool doubleClick;
        bool stop;
        QStringList lines;
    };
    const QString interrupted = QStringLiteral("状态：操作中断 red");
    const QString ended = QStringLiteral("状态：运行已停止");
    const Case cases[] = {
        {"double click, stopped", true, true, {interrupted, ended}},
        {"double click, failed", true, false, {ended}},
        {"button, stopped", false, true, {interrupted, ended}},
        {"button, failed", false, false, {ended}},
    };
    int timeout = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings changed on disk since the last run.
        exec(QStringLiteral("update base set readtimeout=%1").arg(++timeout));
        stages.failArticle = true;
        stages.stopFirst = c.stop;
        const size_t before = Panes().lines(Pane::Info).size();
        // btnDof returns nothing, so the comma expression runs it and yields false, the same value
        // a failed runArticle gives.
        const bool ok
            = c.doubleClick ? controller->runArticle(QStringLiteral("7")) : (controller->btnDof(), false);
        EXPECT_FALSE(ok);
        // A stopped article adds a red 操作中断 line before 运行已停止; a plain failure adds only 运行已停止.
        EXPECT_EQ(linesAfter(before), c.lines);
        EXPECT_EQ(stages.readtimeoutSeen, timeout) << "the transfers follow the settings just read";
        EXPECT_FALSE(controller->isRunning());
    }
    stages.failArticle = false;
    const size_t before = Panes().lines(Pane::Info).size();
    // A successful run adds no 状态： line at all.
    EXPECT_TRUE(controller->runArticle(QStringLiteral("7")));
    EXPECT_EQ(linesAfter(before), QStringList());

    // "采集文章" brings up the work record every time, "采集目录" only on the
    // first use of a button.
    view.workTabs = 0;
    controller->btnDof();
    controller->btnDof();
    EXPECT_EQ(view.workTabs, 2);
    controller->btnDol();
    EXPECT_EQ(view.workTabs, 2);
    // Transfer settings are process-wide, so the defaults are put back for later tests.
    SetTransferSettings(TransferSettings());
}

TEST_F(ControllerTest, TheGridCursorComesBackAtTheEndAndOnAStop)
{
    controller->begin();
    view.gridBusy = true;
    // stopped() returns true only once a stop is requested, and only then does it clear the grid's
    // busy cursor. end clears the cursor whatever happened.
    EXPECT_FALSE(controller->stopped());
    EXPECT_TRUE(view.gridBusy) << "no stop, the stage keeps its busy cursor";
    StopRequest().store(true);
    EXPECT_TRUE(controller->stopped());
    EXPECT_FALSE(view.gridBusy);

    controller->begin();
    view.gridBusy = true;
    controller->end();
    EXPECT_FALSE(view.gridBusy);
}

// A server that keeps sending a little never lets the transfer go idle; the
// watchdog still ends it once it has run past the total time limit. The
// timer here ticks fifty times a second, so the watchdog's limit comes long
// before the client's own.
TEST_F(ControllerTest, WatchdogEndsATransferThatRunsPastTheTotalLimit)
{
    // Before the server: its handler thread reads the flag until the
    // server, destroyed first, has stopped.
    std::atomic<bool> release{false};
    test::TestHttpServer server;
    server.server().Get("/drip", [&release](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/html", [&release](size_t, httplib::DataSink& sink) {
            const std::string part(200, 'd');
            // Sends up to 1200 parts of 200 bytes, 50 ms apart (about 60 s in all), and ends early
            // when release is set or the client can no longer be written to.
            for (int i = 0; i < 1200 && !release.load() && sink.is_writable(); ++i) {
                if (!sink.write(part.data(), part.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sink.done();
            return true;
        });
    });
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    TransferSettings settings;
    // The 60 s read timeout never trips, because a part arrives every 50 ms. Only the total limit
    // of 30 can end the transfer.
    settings.readtimeout = 60;
    settings.totaltimeout = 30;
    SetTransferSettings(settings);
    // The abort flag is process-wide, so it is cleared first and the check below sees only this
    // run.
    Transfers().watchdogAbort.store(false);
    controller->begin();
    QTimer ticker;
    // The timer fires every 20 ms, and each firing calls tick.
    QObject::connect(&ticker, &QTimer::timeout, [this] { controller->tick(); });
    ticker.start(20);
    QString address = server.url(QStringLiteral("/drip"));
    QString text;
    QString cookies;
    const bool ok
        = FetchPage(address, text, cookies, false, false, 0, false, false, false, QString(), QString());
    // The ticker stops before release, so no tick runs after the server is let go. end and the
    // reset settings restore the state for later tests.
    ticker.stop();
    release = true;
    controller->end();
    SetTransferSettings(TransferSettings());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Transfers().watchdogAbort.load());
    // No transfer is left registered after the abort.
    EXPECT_EQ(LiveTransferCount(), 0);
}

} // namespace
} // namespace qx
