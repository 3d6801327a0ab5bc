/*
 * Drives collection turns from a one-second timer: it picks the current plan among the ticked
 * nodes of the view, enforces each plan's daily quota and timetable through the ini file, and
 * hands the list stage and the per-article stage to the WorkStages it was given. Every operation
 * is bracketed by begin() and end(), which clear and then set the process-wide stop request.
 * PlanRun gives the stages access to the controller's data module, view, current plan, plan delay
 * and finished flag. In automatic mode tick() starts the next turn once the idle wait passes the
 * plan delay (next article) or the base delay (next plan's list stage). A watchdog in the same
 * tick aborts transfers that stay idle or busy too long.
 */
#include "engine/controller.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "core/uiport.h"
#include "core/workquery.h"
#include "net/downprobe.h"
#include "net/transfer.h"
#include "text/clock.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qx {
namespace {

// Ini section holding, for each plan, the runs left today under "plan<id>" and the time of the
// last counted run under "plantime<id>".
const QString kPlanday = QStringLiteral("planday");
// Ini section for the restart thresholds and the current plan remembered across a restart.
const QString kBase = QStringLiteral("base");

// Shows nothing: the controller before a window attaches and after it closes.
class NoView final : public WorkView {
public:
    // With no nodes, workcurplan finds no ticked plan and sets the stop request, and chkplanselect
    // is false for every id.
    QList<PlanNode> planNodes() const override { return {}; }
    void setPlanTicked(int, bool) override { }
    void selectFirstNode() override { }
    void repaintTree() override { }
    void resetTitle() override { }
    void showPlanName(const QString&) override { }
    void setButtons(const ButtonStates&) override { }
    void showWatchdog(int) override { }
    void showWorkTab() override { }
    void workQueryChanged(int) override { }
    void refreshArticleGrid() override { }
    void setGridBusy(bool) override { }
    void setGridEnabled(bool) override { }
    void closeForRestart() override { }
};

// Compares only the date parts, so 23:59 and 00:01 of the next day count as different days.
bool sameDay(const QDateTime& a, const QDateTime& b)
{
    return a.date() == b.date();
}

} // namespace

// Each id is prefixed with a comma, for example {3,7} gives ",3,7" and an empty list gives an
// empty string; SplitPlanIds reads this back because it skips empty parts.
QString JoinPlanIds(const QList<int>& ids)
{
    QString out;
    for (int id : ids)
        out += QLatin1Char(',') + QString::number(id);
    return out;
}

// Drops parts that are not integers, ids of zero or below and repeats, keeping first-seen order: "
// 7,,x,3,7,-1" gives {7,3}.
QList<int> SplitPlanIds(const QString& text)
{
    QList<int> ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok && id > 0 && !ids.contains(id))
            ids << id;
    }
    return ids;
}

// Starts with NoView so every call through m_view is valid before a window attaches; the
// one-second timer is configured here but only runs after start().
WorkController::WorkController(DataModule& dm, WorkStages& stages, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_noView(std::make_unique<NoView>())
    , m_view(m_noView.get())
    , m_stages(stages)
    , m_ini(std::make_unique<IniFile>(dm.programDir() + QStringLiteral("Quorvix.ini")))
{
    // Nothing runs until the first operation begins.
    m_run.m_active = false;
    // Uptime measured from construction; checkAutoRestart compares it with the reboot hours.
    m_startTick.start();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &WorkController::tick);
    loadSettings();
}

WorkController::WorkController(DataModule& dm, WorkView& view, WorkStages& stages, QObject* parent)
    : WorkController(dm, stages, parent)
{
    attachView(view);
}

void WorkController::attachView(WorkView& view)
{
    // The view must stay alive until detachView() puts NoView back.
    m_view = &view;
}

void WorkController::detachView()
{
    m_view = m_noView.get();
}

WorkController::~WorkController() = default;

void WorkController::loadSettings()
{
    // Negative or missing values become 0, which disables the matching restart condition in
    // checkAutoRestart.
    m_accerr = std::max(0, m_ini->readInteger(kBase, QStringLiteral("accerr"), 0));
    m_reboot = std::max(0, m_ini->readInteger(kBase, QStringLiteral("reboot"), 0));
}

void WorkController::start()
{
    m_timer.start();
}
void WorkController::stopTimer()
{
    m_timer.stop();
}

void WorkController::setCurrentPlan(int planId)
{
    m_currentPlan = std::max(0, planId);
}

void WorkController::startTurn(int planId, bool counted)
{
    setCurrentPlan(planId);
    m_planFinished = false;
    m_countedTurn = counted;
    // postsucceed is the process-wide count of posts that countPublished compares with the plan's
    // post limit, so each turn counts from zero.
    ProcessState().postsucceed = 0;
}

void WorkController::setAutomatic(bool on)
{
    m_automatic = on;
    // Zeroing the wait makes tick count the delay from this moment.
    if (on)
        m_waitSeconds = 0;
    updateButtons();
}

void WorkController::dialogClosed()
{
    // While the flag is set tick only runs the watchdog; the article list is reopened here only
    // when no operation is running.
    m_dialogOpen = false;
    if (!isRunning())
        reopenWorkQuery();
}

// --- plans ---------------------------------------------------------------

void WorkController::reopenWorkQuery()
{
    // Opened here as well as in the grid, so that a broken article list is
    // reported also where no grid shows it.
    QSqlQuery q = DataModule::query(m_dm.data());
    // The rows are not used; only a failing statement matters, and it is reported through
    // WorkError.
    if (!q.exec(WorkQueryStatement(m_currentPlan)))
        WorkError(q.lastError().text());
    q.finish();
    m_view->workQueryChanged(m_currentPlan);
}

QString WorkController::nextArticleId() const
{
    QSqlQuery q = DataModule::query(m_dm.data());
    // The lowest unprocessed id; with no current plan (0) rows of every plan qualify. An empty
    // string means none was found or the query failed.
    QString sql = QStringLiteral("select id from list where actionflag=0 ");
    if (m_currentPlan > 0)
        sql += QStringLiteral("and planid=%1 ").arg(m_currentPlan);
    sql += QStringLiteral("order by id limit 1");
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0).toString();
}

void WorkController::workcurplan()
{
    QList<int> candidates;
    int rememberedPosition = -1;
    bool decided = false;
    // A ticked and selected node wins at once; otherwise ticked ids are collected in tree order,
    // and when the current plan is unticked, rememberedPosition records how many ticked plans
    // preceded it.
    for (const PlanNode& node : m_view->planNodes()) {
        if (node.ticked) {
            if (node.selected) {
                m_currentPlan = node.id;
                m_view->selectFirstNode();
                decided = true;
                break;
            }
            candidates << node.id;
        } else if (node.id == m_currentPlan) {
            rememberedPosition = static_cast<int>(candidates.size());
        }
    }

    if (!decided) {
        if (candidates.isEmpty()) {
            // With nothing ticked the run stops and automatic mode ends.
            StopRequest().store(true);
            m_automatic = false;
            m_currentPlan = 0;
            m_view->resetTitle();
            return;
        }
        if (candidates.size() == 1 || m_currentPlan == 0) {
            m_currentPlan = candidates.first();
        } else {
            // Ticked 1, 2, 4 with current 2 gives 4; current 4 (last) wraps to 1; current 3,
            // unticked and lying between 2 and 4, has rememberedPosition 2 and gives 4.
            const qsizetype at = candidates.indexOf(m_currentPlan);
            if (at == candidates.size() - 1)
                m_currentPlan = candidates.first();
            else if (at >= 0)
                m_currentPlan = candidates[at + 1];
            else if (rememberedPosition >= 0 && rememberedPosition < candidates.size())
                m_currentPlan = candidates[rememberedPosition];
            else
                m_currentPlan = candidates.first();
        }
    }

    m_view->repaintTree();
    if (stopped())
        return;
    reopenWorkQuery();
    SharedFtpPassive() = false; // the FTP mode alternation starts again with active
}

// True when the plan may run now; a missing plan or dayaction 0 means no limit. Each allowed run
// writes the runs left after it together with the current time.
bool WorkController::plandayaction(int planId)
{
    TRDataPlan plan;
    loadplan(m_dm, planId, plan);
    if (!plan.have || plan.dayaction == 0)
        return true;
    const QString countKey = QStringLiteral("plan") + QString::number(plan.id);
    const QString timeKey = QStringLiteral("plantime") + QString::number(plan.id);
    const int remaining = m_ini->readInteger(kPlanday, countKey, -1);
    const QDateTime last = QDateTime::fromString(m_ini->readString(kPlanday, timeKey), Qt::ISODate);
    const QDateTime now = Now();
    auto write = [&](int r) {
        m_ini->writeInteger(kPlanday, countKey, r);
        m_ini->writeString(kPlanday, timeKey, now.toString(Qt::ISODate));
    };
    // No record or an unreadable time counts this run as the first of the day. With dayaction 3
    // the first run writes 2.
    if (remaining < 0 || !last.isValid()) {
        write(plan.dayaction - 1);
        return true;
    }
    if (remaining > 0) {
        // With dayaction 3 the same day goes 2, 1, 0; a remaining count on an earlier day starts
        // over at 2.
        write(sameDay(last, now) ? remaining - 1 : plan.dayaction - 1);
        return true;
    }
    if (!sameDay(last, now)) {
        write(plan.dayaction - 1);
        return true;
    }
    // Zero left on the same day refuses the run and leaves the record untouched, so the next day
    // resets it.
    return false;
}

void WorkController::planselect(int planId, bool ticked)
{
    // Ids of zero or below are ignored.
    if (planId > 0)
        m_view->setPlanTicked(planId, ticked);
}

bool WorkController::chkplanselect(int planId) const
{
    for (const PlanNode& node : m_view->planNodes()) {
        if (node.id == planId)
            return node.ticked;
    }
    return false;
}

void WorkController::init_work(bool rec)
{
    if (!rec)
        return;
    // Ticks the plans saved by saveState in recplansel; ids that are no longer valid are dropped
    // by SplitPlanIds.
    for (int id : SplitPlanIds(BaseSettings().recplansel))
        m_view->setPlanTicked(id, true);
}

void WorkController::autoStart()
{
    const QString remembered = m_ini->readString(kBase, QStringLiteral("curplanid")).trimmed();
    // The remembered plan is removed right after reading, so it is used by one start only; text
    // that SqlId rejects gives no current plan.
    m_currentPlan = SqlId(remembered) ? remembered.toInt() : 0;
    m_ini->remove(kBase, QStringLiteral("curplanid"));
    init_work(true);
    setAutomatic(true);
}

void WorkController::saveState()
{
    // An empty value when there is no current plan; autoStart reads this back.
    m_ini->writeString(
        kBase, QStringLiteral("curplanid"), m_currentPlan > 0 ? QString::number(m_currentPlan) : QString());
    QList<int> ticked;
    for (const PlanNode& node : m_view->planNodes()) {
        if (node.ticked)
            ticked << node.id;
    }
    // The ticked plans go both to the in-memory settings and to the base table, which init_work
    // reads on the next start.
    BaseSettings().recplansel = JoinPlanIds(ticked);
    QSqlQuery q = DataModule::query(m_dm.base());
    q.prepare(QStringLiteral("update base set recplansel=:recplansel"));
    q.bindValue(QStringLiteral(":recplansel"), BaseSettings().recplansel);
    q.exec();
}

// --- brackets -------------------------------------------------------------

void WorkController::begin()
{
    // Resetting the idle counter keeps the watchdog from counting time that passed before the
    // operation.
    StopRequest().store(false);
    m_run.m_active = true;
    Transfers().idleSeconds.store(0);
    updateButtons();
}

void WorkController::end()
{
    m_countedTurn = false;
    // Every operation ends with the stop request set, so stages still checking it see a stop; a
    // counted turn lasts only until here.
    StopRequest().store(true);
    m_run.m_active = false;
    m_view->setGridBusy(false);
    updateButtons();
#if defined(__GLIBC__)
    // A turn frees most of what it allocated, but glibc keeps freed blocks
    // inside its heap resident; over months of unattended turns that is what
    // made the program's memory creep. Between turns nothing is in a hurry.
    malloc_trim(0);
#endif
}

bool WorkController::stopped()
{
    return m_run.stopped();
}

// --- the stages' view -------------------------------------------------------

DataModule& PlanRun::data() const
{
    return m_controller.m_dm;
}

WorkView& PlanRun::view() const
{
    return *m_controller.m_view;
}

int PlanRun::currentPlan() const
{
    return m_controller.m_currentPlan;
}

void PlanRun::setCurrentPlan(int planId)
{
    m_controller.setCurrentPlan(planId);
}

void PlanRun::setPlanDelay(int seconds)
{
    m_controller.m_planDelay = seconds;
}

bool PlanRun::restartDue()
{
    // Restarts happen only in automatic mode; checkAutoRestart checks it as well.
    return m_controller.m_automatic && m_controller.checkAutoRestart();
}

void PlanRun::finishPlan()
{
    // Makes tick's next wait follow delaytime and lead to a plan change and list stage instead of
    // another article.
    m_controller.m_planFinished = true;
}

bool PlanRun::countPublished(int postnum)
{
    return m_controller.countPublished(postnum);
}

QString PlanRun::nextArticleId() const
{
    return m_controller.nextArticleId();
}

void PlanRun::reopenWorkQuery()
{
    m_controller.reopenWorkQuery();
}

bool PlanRun::stopped()
{
    // A reported stop also takes the grid out of its busy state.
    if (!StageRun::stopped())
        return false;
    m_controller.m_view->setGridBusy(false);
    return true;
}

void WorkController::runListStage()
{
    m_stages.workcjlist(m_run);
    if (!BaseSettings().autoupdate)
        return;
    // With autoupdate on, about one list stage in thirty checks for an update (bounded(30) returns
    // 0..29); m_updateDice replaces the roll when set.
    const bool roll = m_updateDice ? m_updateDice() : QRandomGenerator::global()->bounded(30) == 0;
    if (roll)
        checkForUpdate(UpdateTrigger::ListStage);
}

UpdateOutcome WorkController::checkForUpdate(UpdateTrigger trigger)
{
    const bool wasAutomatic = m_automatic;
    UpdateOptions options;
    // Mode 1 for a list-stage check, 2 for the others; only a list-stage check in automatic mode
    // asks the restarted program to start automatically.
    options.mode = trigger == UpdateTrigger::ListStage ? 1 : 2;
    if (trigger == UpdateTrigger::ListStage && wasAutomatic)
        options.restartArg = QStringLiteral("/auto");
    // Apart from the welcome check, automatic mode is off while the check runs and is restored
    // afterwards.
    if (trigger != UpdateTrigger::Welcome)
        m_automatic = false;
    const UpdateOutcome outcome = RunUpdateCheck(m_dm, *m_ini, options);
    // The check clears the stop request to fetch; outside an operation it
    // is set again, as every operation leaves it.
    if (trigger != UpdateTrigger::ListStage && !isRunning())
        StopRequest().store(true);
    if (trigger != UpdateTrigger::Welcome)
        m_automatic = wasAutomatic;
    // A handover saves the ticked plans and current plan, stops, and closes the window for the
    // restart.
    if (outcome == UpdateOutcome::HandOver) {
        saveState();
        StopRequest().store(true);
        m_view->closeForRestart();
    }
    return outcome;
}

bool WorkController::checkAutoRestart()
{
    if (!m_automatic)
        return false;
    // accerr 0 disables the failure limit. The time limit is tested only when the failure limit
    // has not been reached; reboot 2 means more than 7,200,000 ms of uptime.
    const bool tooManyFailures = m_accerr >= 1 && m_run.failedFetches() >= m_accerr;
    const bool tooLong
        = !tooManyFailures && m_reboot > 0 && m_startTick.elapsed() > qint64(m_reboot) * 3600000;
    if (!tooManyFailures && !tooLong)
        return false;
    // If the restart cannot be prepared the run goes on as if no limit had been reached.
    if (!PrepareRestart(m_dm.programDir(), m_automatic))
        return false;
    saveState();
    StopRequest().store(true);
    m_view->closeForRestart();
    return true;
}

bool WorkController::countPublished(int postnum)
{
    // Posts count only in automatic mode or in a counted turn.
    if (!m_automatic && !m_countedTurn)
        return false;
    ++ProcessState().postsucceed;
    // postnum 0 or below never finishes the plan; with postnum 5 the fifth counted post sets the
    // finished flag and returns true.
    if (postnum <= 0 || ProcessState().postsucceed < postnum)
        return false;
    m_planFinished = true;
    return true;
}

// --- timetables -----------------------------------------------------------

std::optional<bool> WorkController::isDue(const TRDataPlan& plan) const
{
    // autotime is "from;to;days" with HH:mm times; any other shape, or an unreadable time, gives
    // nullopt rather than false.
    const QStringList parts = plan.autotime.split(QLatin1Char(';'));
    if (parts.size() != 3)
        return std::nullopt;
    const QTime from = QTime::fromString(parts[0].trimmed(), QStringLiteral("HH:mm"));
    const QTime to = QTime::fromString(parts[1].trimmed(), QStringLiteral("HH:mm"));
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    const QDateTime now = Now();
    const QTime t = now.time();
    // Qt counts Monday 1 ... Sunday 7; the timetable counts Sunday 1 ... Saturday 7.
    const int weekday = now.date().dayOfWeek() % 7 + 1;
    const QString days = parts[2];
    // The window is from inclusive, to exclusive, and days must hold the weekday wrapped in
    // commas, such as ",1,"; Qt's Sunday 7 gives 7 % 7 + 1 = 1 and Monday 1 gives 2.
    return t >= from && t < to
        && days.contains(QLatin1Char(',') + QString::number(weekday) + QLatin1Char(','));
}

void WorkController::checkTimetables()
{
    TRDATABASE& base = BaseSettings();
    // autoplan is a comma-wrapped list such as ",3,5,": a due plan is appended as "id," and a plan
    // leaving its window has ",id," replaced by ",", giving ",5,".
    for (const QString& idText : base.allautoplan.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString id = idText.trimmed();
        const std::optional<int> planId = RowIdFromText(id);
        if (!planId)
            continue;
        TRDataPlan plan;
        loadplan(m_dm, *planId, plan);
        if (!plan.have || !plan.istime)
            continue;
        // A timetable that cannot be read leaves the plan as it is this round.
        const std::optional<bool> due = isDue(plan);
        if (!due)
            continue;
        const QString member = QLatin1Char(',') + id + QLatin1Char(',');
        if (*due) {
            if (!base.autoplan.contains(member))
                base.autoplan += id + QLatin1Char(',');
            planselect(plan.id, true);
            // Any due plan switches automatic mode on and is ticked, so the next plan change can
            // pick it.
            m_automatic = true;
        } else if (base.autoplan.contains(member)) {
            base.autoplan.replace(member, QStringLiteral(","));
            planselect(plan.id, false);
            // If the plan that leaves its window is current and idle, the turn moves to the next
            // ticked plan, and end() leaves the stop request set.
            if (!isRunning() && m_currentPlan == plan.id) {
                workcurplan();
                end();
            }
        }
    }
}

// --- the tick -------------------------------------------------------------

void WorkController::tick()
{
    try {
        const int idle = Transfers().idleSeconds.load();
        m_view->showWatchdog(idle);
        // The idle count grows by one per tick until something resets it; begin() and the buttons
        // do.
        const int next = idle + 1;
        Transfers().idleSeconds.store(next);
        // A transfer that keeps trickling never goes idle: its total time is
        // held to the limit too, should the client's own limit not act.
        const int busyFor = Transfers().busy.load() ? Transfers().busySeconds.fetch_add(1) + 1 : 0;
        const int totalLimit = CurrentTransferSettings().totalTimeoutSeconds();
        // With readtimeout 30 the abort comes when the count reaches 36; both counters are zeroed
        // so the next abort needs a full interval again.
        if (isRunning()
            && (next > qint64(BaseSettings().readtimeout) + 5 || qint64(busyFor) > qint64(totalLimit) + 5)) {
            Transfers().watchdogAbort.store(true);
            StopAllTransfers();
            Transfers().idleSeconds.store(0);
            Transfers().busySeconds.store(0);
        }
        // The watchdog keeps running while a dialog is open, but timetables and turns wait until
        // it closes.
        if (m_dialogOpen)
            return;

        // The counter rises on every tick, so timetables are checked about every ten seconds, and
        // at once after a pause ends.
        if (++m_timetableTick > 9 && !m_timetablePaused) {
            m_timetableTick = 0;
            checkTimetables();
        }

        // No turn starts while a transfer is busy; the wait counts only in automatic mode with no
        // operation running.
        if (!Transfers().busy.load()) {
            if (isRunning() || !m_automatic) {
                m_waitSeconds = 0;
            } else {
                const int w = ++m_waitSeconds;
                // After a finished plan the wait must pass delaytime; then the next plan is chosen
                // and, within its daily quota, its list stage runs.
                if (m_planFinished && w > BaseSettings().delaytime) {
                    m_waitSeconds = 0;
                    begin();
                    try {
                        workcurplan();
                        if (m_currentPlan > 0) {
                            startTurn(m_currentPlan);
                            // A refused quota makes the next ticked plan current; startTurn has
                            // already cleared the finished flag, so the next wait is the plan
                            // delay and leads to an article.
                            if (plandayaction(m_currentPlan))
                                runListStage();
                            else
                                workcurplan();
                        }
                    } catch (const std::exception& e) {
                        // A failing turn is reported, and end() still closes the operation.
                        WorkError(QString::fromUtf8(e.what()));
                    }
                    end();
                    if (m_automatic)
                        WorkState(QStringLiteral("等待下一个操作……"), PaneColor::Black, Gap::Before);
                } else if (!m_planFinished && w > m_planDelay) {
                    m_waitSeconds = 0;
                    begin();
                    bool ok = false;
                    try {
                        // The empty id leaves the choice of article to the stage.
                        ok = m_stages.workfile(m_run, QString());
                    } catch (const std::exception& e) {
                        WorkError(QString::fromUtf8(e.what()));
                    }
                    end();
                    if (!ok)
                        WriteInfo(QStringLiteral("\r\n") + TimeStamp() + QStringLiteral("\r\n状态：操作中断"),
                            PaneColor::Red);
                    if (m_automatic)
                        WorkState(QStringLiteral("等待下一个操作……"), PaneColor::Black, Gap::Before);
                    else
                        WorkState(QStringLiteral("运行已停止"), PaneColor::Blue, Gap::Before);
                }
            }
        }
        updateButtons();
    } catch (const std::exception& e) {
        m_run.m_active = false;
        WorkError(QString::fromUtf8(e.what()));
    }
    emit stateChanged();
}

void WorkController::updateButtons()
{
    ButtonStates b;
    // In automatic mode only the second button is enabled; by hand it is enabled only while an
    // operation runs and no stop is pending.
    if (m_automatic)
        b = {false, true, false, false};
    else
        b = {true, isRunning() && !StopRequested(), true, true};
    m_view->setButtons(b);
}

// --- buttons --------------------------------------------------------------

void WorkController::btnAuto()
{
    reloadBase();
    Transfers().idleSeconds.store(0);
    setAutomatic(true);
    // While an operation runs, switching to automatic is enough: tick takes over when it ends.
    if (isRunning())
        return;
    begin();
    // A plan the user unticked is not meant to run, even while it is still
    // the current one: the turn goes to the next ticked plan.
    if (m_currentPlan == 0 || !chkplanselect(m_currentPlan))
        workcurplan();
    if (m_currentPlan > 0) {
        if (plandayaction(m_currentPlan)) {
            reopenWorkQuery();
            TRDataPlan plan;
            loadplan(m_dm, m_currentPlan, plan);
            if (plan.have)
                m_planDelay = plan.plandelay;
            // With articles pending the wait is set to the plan delay, so the next tick (wait plan
            // delay + 1) starts an article at once; otherwise the list stage fills the list now.
            if (!nextArticleId().isEmpty()) {
                m_planFinished = false;
                m_waitSeconds = m_planDelay;
            } else {
                runListStage();
            }
        } else {
            WorkState(QStringLiteral("本方案今日执行数已经完成"), PaneColor::Blue, Gap::Before);
            workcurplan();
        }
    }
    end();
}

void WorkController::btnStop()
{
    // A second stop is ignored unless automatic mode is still on.
    if (StopRequested() && !m_automatic)
        return;
    // Clearing the failed fetches makes the failure limit count anew after the stop.
    m_run.m_failedFetches = 0;
    StopRequest().store(true);
    setAutomatic(false);
    Ui().setProgress(0, 0);
    if (isRunning()) {
        WorkState(QStringLiteral("正在停止工作"), PaneColor::Green);
        StopAllTransfers();
    }
}

void WorkController::reloadBase()
{
    loadbase(m_dm, BaseSettings());
    // The transfers follow the settings just read; what the settings window
    // does not hold (extra authorities, bypass list, reply limit) stays.
    TransferSettings next = TransferSettings::fromBase(BaseSettings());
    const TransferSettings& now = CurrentTransferSettings();
    next.caFile = now.caFile;
    next.noProxy = now.noProxy;
    next.maxReplyBytes = now.maxReplyBytes;
    SetTransferSettings(next);
}

bool WorkController::beginByHand(bool alwaysShowWorkTab)
{
    // Refuses while an operation runs; the work tab is brought forward the first time, or every
    // time when asked.
    if (isRunning()) {
        Ui().showMessage(QStringLiteral("正在工作，请停止后使用本项操作！"));
        return false;
    }
    if (alwaysShowWorkTab || !m_workTabShown) {
        m_view->showWorkTab();
        m_workTabShown = true;
    }
    Transfers().idleSeconds.store(0);
    begin();
    reloadBase();
    return true;
}

void WorkController::btnDol()
{
    if (!beginByHand())
        return;
    // The list stage runs for the plan workcurplan chooses, unless that choice stopped the run.
    workcurplan();
    if (m_currentPlan > 0) {
        if (!stopped())
            runListStage();
    } else {
        WorkHint(QStringLiteral("未选择方案"), PaneColor::Green, Gap::Before);
    }
    end();
}

void WorkController::btnDof()
{
    if (!beginByHand(true))
        return;
    // Unlike btnDol, the plan is not re-chosen: the article stage runs for the current plan as
    // selected.
    if (m_currentPlan == 0) {
        WorkHint(QStringLiteral("未选择方案"), PaneColor::Green, Gap::Before);
    } else if (!m_stages.workfile(m_run, QString())) {
        writeStopped();
    }
    end();
}

bool WorkController::runArticle(const QString& fileid)
{
    if (isRunning()) {
        Ui().showMessage(QStringLiteral("正在工作，请停止后使用本项操作！"));
        return false;
    }
    Transfers().idleSeconds.store(0);
    begin();
    reloadBase();
    // Starts its own operation like beginByHand but leaves the tabs as they are; the stage's
    // result is returned to the caller.
    const bool ok = m_stages.workfile(m_run, fileid);
    if (!ok)
        writeStopped();
    end();
    return ok;
}

// The lines after an article that did not finish; a stop is named before
// end() sets the stop request for every operation.
void WorkController::writeStopped()
{
    WriteInfo(QStringLiteral("\r\n") + TimeStamp() + QStringLiteral("\r\n"));
    if (StopRequested())
        WorkState(QStringLiteral("操作中断"), PaneColor::Red);
    WorkState(QStringLiteral("运行已停止"), PaneColor::Blue);
}

bool WorkController::planTicked(int planId, bool ticked, bool selected)
{
    // Unticking is always accepted; a ticked plan that chkplan rejects is unticked again and the
    // work tab is shown.
    if (!ticked)
        return true;
    if (!chkplan(m_dm, planId, 1)) {
        planselect(planId, false);
        m_view->showWorkTab();
        return false;
    }
    if (selected)
        setCurrentPlan(planId);
    return true;
}

void WorkController::planSelected(int planId, bool ticked)
{
    // The article list is reopened for the selected plan when idle, but an unticked plan does not
    // stay current.
    setCurrentPlan(planId);
    if (!isRunning())
        reopenWorkQuery();
    if (!ticked)
        m_currentPlan = 0;
}

} // namespace qx
