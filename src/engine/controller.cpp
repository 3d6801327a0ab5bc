#include "engine/controller.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/restart.h"
#include "core/uiport.h"
#include "net/downprobe.h"
#include "net/transfer.h"
#include "text/clock.h"
#include "text/pump.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>

#include <exception>

namespace qx {
namespace {

const QString kPlanday = QStringLiteral("planday");
const QString kBase = QStringLiteral("base");

QString stamp()
{
    return Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool sameDay(const QDateTime& a, const QDateTime& b)
{
    return a.date() == b.date();
}

} // namespace

QString JoinPlanIds(const QList<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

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

WorkController::WorkController(DataModule& dm, WorkView& view, WorkStages& stages, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_view(view)
    , m_stages(stages)
    , m_ini(std::make_unique<IniFile>(dm.programDir() + QStringLiteral("Quorvix.ini")))
{
    m_startTick.start();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &WorkController::tick);
}

WorkController::~WorkController() = default;

void WorkController::loadSettings()
{
    accerr = std::max(0, m_ini->readInteger(kBase, QStringLiteral("accerr"), 0));
    reboot = std::max(0, m_ini->readInteger(kBase, QStringLiteral("reboot"), 0));
}

void WorkController::start()
{
    m_timer.start();
}
void WorkController::stopTimer()
{
    m_timer.stop();
}

void WorkController::writeState(const QString& text, int colour)
{
    WritePane(Pane::Info, text, static_cast<PaneColor>(colour));
}

// --- plans ---------------------------------------------------------------

QString WorkController::workQuerySql() const
{
    if (const auto id = SqlId(curplanid))
        return QStringLiteral("select * from list where planid=%1 and actionflag=0 order by id ").arg(*id);
    return QStringLiteral("select * from list where actionflag=0 order by id ");
}

void WorkController::reopenWorkQuery()
{
    m_view.workQueryChanged(workQuerySql());
}

QString WorkController::nextArticleId() const
{
    QSqlQuery q = DataModule::query(m_dm.data());
    QString sql = QStringLiteral("select id from list where actionflag=0 ");
    if (const auto id = SqlId(curplanid))
        sql += QStringLiteral("and planid=%1 ").arg(*id);
    sql += QStringLiteral("order by id limit 1");
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0).toString();
}

void WorkController::workcurplan()
{
    QStringList candidates;
    int rememberedPosition = -1;
    bool decided = false;
    for (const PlanNode& node : m_view.planNodes()) {
        const QString id = QString::number(node.id);
        if (node.ticked) {
            if (node.selected) {
                curplanid = id;
                m_view.selectFirstNode();
                decided = true;
                break;
            }
            candidates << id;
        } else if (id == curplanid) {
            rememberedPosition = static_cast<int>(candidates.size());
        }
    }

    if (!decided) {
        if (candidates.isEmpty()) {
            StopRequest().store(true);
            automatic = false;
            curplanid.clear();
            m_view.resetTitle();
            return;
        }
        if (candidates.size() == 1 || curplanid.isEmpty()) {
            curplanid = candidates.first();
        } else {
            const qsizetype at = candidates.indexOf(curplanid);
            if (at == candidates.size() - 1)
                curplanid = candidates.first();
            else if (at >= 0)
                curplanid = candidates[at + 1];
            else if (rememberedPosition >= 0 && rememberedPosition < candidates.size())
                curplanid = candidates[rememberedPosition];
            else
                curplanid = candidates.first();
        }
        curplanid = curplanid.trimmed();
    }

    m_view.repaintTree();
    if (stopped())
        return;
    reopenWorkQuery();
    SharedFtpPassive() = false; // the FTP mode alternation starts again with active
}

bool WorkController::plandayaction(const QString& planId)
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
    if (remaining < 0 || !last.isValid()) {
        write(plan.dayaction - 1);
        return true;
    }
    if (remaining > 0) {
        write(sameDay(last, now) ? remaining - 1 : plan.dayaction - 1);
        return true;
    }
    if (!sameDay(last, now)) {
        write(plan.dayaction - 1);
        return true;
    }
    return false;
}

void WorkController::planselect(const QString& planId, bool ticked)
{
    bool ok = false;
    const int id = planId.trimmed().toInt(&ok);
    if (ok)
        m_view.setPlanTicked(id, ticked);
}

bool WorkController::chkplanselect(const QString& planId) const
{
    const int id = planId.trimmed().toInt();
    for (const PlanNode& node : m_view.planNodes()) {
        if (node.id == id)
            return node.ticked;
    }
    return false;
}

void WorkController::init_work(bool rec)
{
    if (!rec)
        return;
    for (int id : SplitPlanIds(BaseSettings().recplansel))
        m_view.setPlanTicked(id, true);
}

void WorkController::autoStart()
{
    curplanid = m_ini->readString(kBase, QStringLiteral("curplanid")).trimmed();
    if (!SqlId(curplanid))
        curplanid.clear();
    m_ini->remove(kBase, QStringLiteral("curplanid"));
    init_work(true);
    automatic = true;
    waitSeconds = 0;
    updateButtons();
}

void WorkController::saveState()
{
    m_ini->writeString(kBase, QStringLiteral("curplanid"), curplanid);
    QList<int> ticked;
    for (const PlanNode& node : m_view.planNodes()) {
        if (node.ticked)
            ticked << node.id;
    }
    BaseSettings().recplansel = JoinPlanIds(ticked);
    QSqlQuery q = DataModule::query(m_dm.base());
    q.prepare(QStringLiteral("update base set recplansel=:recplansel"));
    q.bindValue(QStringLiteral(":recplansel"), BaseSettings().recplansel);
    q.exec();
}

// --- brackets -------------------------------------------------------------

void WorkController::begin()
{
    StopRequest().store(false);
    running = true;
    Transfers().idleSeconds.store(0);
    updateButtons();
}

void WorkController::end()
{
    StopRequest().store(true);
    running = false;
    m_view.setGridBusy(false);
    updateButtons();
}

bool WorkController::stopped()
{
    if (!StopRequested())
        return false;
    running = false;
    m_view.setGridBusy(false);
    return true;
}

bool WorkController::checkAutoRestart()
{
    if (!automatic)
        return false;
    const bool tooManyFailures = accerr >= 1 && failedFetches >= accerr;
    const bool tooLong = !tooManyFailures && reboot > 0 && m_startTick.elapsed() > qint64(reboot) * 3600000;
    if (!tooManyFailures && !tooLong)
        return false;
    if (!PrepareRestart(m_dm.programDir(), automatic))
        return false;
    saveState();
    StopRequest().store(true);
    m_view.closeForRestart();
    return true;
}

bool WorkController::countPublished(int postnum)
{
    if (!automatic)
        return false;
    ++ProcessState().postsucceed;
    if (postnum <= 0 || ProcessState().postsucceed < postnum)
        return false;
    planFinished = true;
    return true;
}

// --- timetables -----------------------------------------------------------

bool WorkController::isDue(const TRDataPlan& plan) const
{
    const QStringList parts = plan.autotime.split(QLatin1Char(';'));
    if (parts.size() != 3)
        return false;
    const QTime from = QTime::fromString(parts[0].trimmed(), QStringLiteral("HH:mm"));
    const QTime to = QTime::fromString(parts[1].trimmed(), QStringLiteral("HH:mm"));
    if (!from.isValid() || !to.isValid())
        return false;
    const QDateTime now = Now();
    const QTime t = now.time();
    // Qt counts Monday 1 ... Sunday 7; the timetable counts Sunday 1 ... Saturday 7.
    const int weekday = now.date().dayOfWeek() % 7 + 1;
    const QString days = parts[2];
    return t >= from && t < to
        && days.contains(QLatin1Char(',') + QString::number(weekday) + QLatin1Char(','));
}

void WorkController::checkTimetables()
{
    TRDATABASE& base = BaseSettings();
    for (const QString& id : base.allautoplan.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        TRDataPlan plan;
        loadplan(m_dm, id, plan);
        if (!plan.have || !plan.istime)
            continue;
        const QString member = QLatin1Char(',') + id + QLatin1Char(',');
        if (isDue(plan)) {
            if (!base.autoplan.contains(member))
                base.autoplan += id + QLatin1Char(',');
            planselect(id, true);
            automatic = true;
        } else if (base.autoplan.contains(member)) {
            base.autoplan.replace(member, QStringLiteral(","));
            planselect(id, false);
            if (!running && curplanid == id) {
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
        m_view.showWatchdog(idle);
        const int next = idle + 1;
        Transfers().idleSeconds.store(next);
        // A transfer that keeps trickling never goes idle: its total time is
        // held to the limit too, should the client's own limit not act.
        const int busyFor = Transfers().busy.load() ? Transfers().busySeconds.fetch_add(1) + 1 : 0;
        const int totalLimit = CurrentTransferSettings().totalTimeoutSeconds();
        if (running
            && (next > qint64(BaseSettings().readtimeout) + 5 || qint64(busyFor) > qint64(totalLimit) + 5)) {
            Transfers().watchdogAbort.store(true);
            StopAllTransfers();
            Transfers().idleSeconds.store(0);
            Transfers().busySeconds.store(0);
        }
        if (dialogOpen)
            return;

        if (++timetableTick > 9 && !timetablePaused) {
            timetableTick = 0;
            checkTimetables();
        }

        if (!Transfers().busy.load()) {
            if (running || !automatic) {
                waitSeconds = 0;
            } else {
                const int w = ++waitSeconds;
                if (planFinished && w > BaseSettings().delaytime) {
                    waitSeconds = 0;
                    begin();
                    try {
                        workcurplan();
                        if (!curplanid.isEmpty()) {
                            planFinished = false;
                            ProcessState().postsucceed = 0;
                            if (plandayaction(curplanid))
                                m_stages.workcjlist(*this);
                            else
                                workcurplan();
                        }
                    } catch (const std::exception& e) {
                        writeState(
                            QStringLiteral("错误：") + QString::fromUtf8(e.what()), int(PaneColor::Red));
                    }
                    end();
                    if (automatic)
                        writeState(QStringLiteral("\r\n状态：等待下一个操作……"), int(PaneColor::Black));
                } else if (!planFinished && w > curPlanDelay) {
                    waitSeconds = 0;
                    begin();
                    bool ok = false;
                    try {
                        ok = m_stages.workfile(*this, QString());
                    } catch (const std::exception& e) {
                        writeState(
                            QStringLiteral("错误：") + QString::fromUtf8(e.what()), int(PaneColor::Red));
                    }
                    end();
                    if (!ok)
                        writeState(QStringLiteral("\r\n") + stamp() + QStringLiteral("\r\n状态：操作中断"),
                            int(PaneColor::Red));
                    if (automatic)
                        writeState(QStringLiteral("\r\n状态：等待下一个操作……"), int(PaneColor::Black));
                    else
                        writeState(QStringLiteral("\r\n状态：运行已停止"), int(PaneColor::Blue));
                }
            }
        }
        updateButtons();
    } catch (const std::exception& e) {
        running = false;
        writeState(QStringLiteral("错误：") + QString::fromUtf8(e.what()), int(PaneColor::Red));
    }
    emit stateChanged();
}

void WorkController::updateButtons()
{
    ButtonStates b;
    if (automatic) {
        b = {false, true, false, false};
    } else {
        b = {true, running, true, true};
    }
    m_view.setButtons(b);
}

// --- buttons --------------------------------------------------------------

void WorkController::btnAuto()
{
    reloadBase();
    automatic = true;
    waitSeconds = 0;
    Transfers().idleSeconds.store(0);
    updateButtons();
    if (running)
        return;
    begin();
    if (curplanid.isEmpty())
        workcurplan();
    if (!curplanid.isEmpty()) {
        if (plandayaction(curplanid)) {
            reopenWorkQuery();
            TRDataPlan plan;
            loadplan(m_dm, curplanid, plan);
            if (plan.have)
                curPlanDelay = plan.plandelay;
            if (!nextArticleId().isEmpty()) {
                planFinished = false;
                waitSeconds = curPlanDelay;
            } else {
                m_stages.workcjlist(*this);
            }
        } else {
            writeState(QStringLiteral("\r\n状态：本方案今日执行数已经完成"), int(PaneColor::Blue));
            workcurplan();
        }
    }
    end();
}

void WorkController::btnStop()
{
    if (StopRequested() && !automatic)
        return;
    failedFetches = 0;
    StopRequest().store(true);
    automatic = false;
    ButtonStates b{true, false, true, true};
    m_view.setButtons(b);
    Ui().setProgress(0, 0);
    if (running) {
        writeState(QStringLiteral("状态：正在停止工作"), int(PaneColor::Green));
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

bool WorkController::beginByHand()
{
    if (running) {
        Ui().showMessage(QStringLiteral("正在工作，请停止后使用本项操作！"));
        return false;
    }
    if (!m_workTabShown) {
        m_view.showWorkTab();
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
    workcurplan();
    if (!curplanid.isEmpty()) {
        if (!stopped())
            m_stages.workcjlist(*this);
    } else {
        writeState(QStringLiteral("\r\n提示：未选择方案"), int(PaneColor::Green));
    }
    end();
}

void WorkController::btnDof()
{
    if (!beginByHand())
        return;
    if (curplanid.isEmpty()) {
        writeState(QStringLiteral("\r\n提示：未选择方案"), int(PaneColor::Green));
    } else if (!m_stages.workfile(*this, QString())) {
        writeState(QStringLiteral("\r\n") + stamp() + QStringLiteral("\r\n"), int(PaneColor::Black));
        if (StopRequested())
            writeState(QStringLiteral("状态：操作中断"), int(PaneColor::Red));
        writeState(QStringLiteral("状态：运行已停止"), int(PaneColor::Blue));
    }
    end();
}

bool WorkController::runArticle(const QString& fileid)
{
    if (running) {
        Ui().showMessage(QStringLiteral("正在工作，请停止后使用本项操作！"));
        return false;
    }
    Transfers().idleSeconds.store(0);
    begin();
    const bool ok = m_stages.workfile(*this, fileid);
    end();
    return ok;
}

bool WorkController::planTicked(const QString& planId, bool ticked, bool selected)
{
    if (!ticked)
        return true;
    if (!chkplan(m_dm, planId, 1)) {
        planselect(planId, false);
        m_view.showWorkTab();
        return false;
    }
    if (selected)
        curplanid = planId.trimmed();
    return true;
}

void WorkController::planSelected(const QString& planId, bool ticked)
{
    curplanid = planId.trimmed();
    if (!running)
        reopenWorkQuery();
    if (!ticked)
        curplanid.clear();
}

} // namespace qx
