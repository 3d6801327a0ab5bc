#pragma once

// The work controller: which plan runs, when, and how often.
//
// It owns the current plan, picks the next ticked plan round-robin, runs a
// plan's list stage and then its articles one by one through WorkStages,
// waits between articles and plans, enforces the daily run limit and the
// per-run publication limit, opens and closes plans on their timetables,
// stops on request, and arms a restart after too many failed fetches or hours
// of automatic work. Everything runs on the user-interface thread: a one-second
// QTimer calls tick(), the buttons call the button operations.
//
// Usage: after StartWork (engine/workstart.h) the program constructs it with
// the data module and the stages and hands it to whoever shows it (the main
// window attaches itself as the view; the headless runner passes its view to
// the constructor); then start() the timer. It outlives the window. Tests call
// tick() directly and set the clock (text/clock.h).

#include "core/inifile.h"
#include "core/records.h"
#include "engine/stages.h"
#include "engine/updatecheck.h"
#include "engine/workview.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qx {

class DataModule;

class WorkController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkController)

public:
    WorkController(DataModule& dm, WorkStages& stages, QObject* parent = nullptr);
    WorkController(DataModule& dm, WorkView& view, WorkStages& stages, QObject* parent = nullptr);
    ~WorkController() override;

    // The window that shows the controller; until one is attached (and after
    // it is detached) nothing is shown.
    void attachView(WorkView& view);
    void detachView();

    DataModule& data() { return m_dm; }
    IniFile& ini() { return *m_ini; }

    // Reads `accerr` and `reboot` from the ini file (the constructor does once).
    void loadSettings();
    // Reads the base settings again, with the transfer settings they imply.
    void reloadBase();
    // Starts the one-second timer.
    void start();
    void stopTimer();

    // --- state ---
    // The plan that runs or runs next; 0 when none.
    int currentPlan() const { return m_currentPlan; }
    // An operation is in progress (between begin() and end(), until stopped).
    bool isRunning() const { return m_run.active(); }
    bool isAutomatic() const { return m_automatic; }
    // The current plan has nothing left this run.
    bool planFinished() const { return m_planFinished; }
    bool isDialogOpen() const { return m_dialogOpen; }
    bool timetablePaused() const { return m_timetablePaused; }
    // Pages that could not be fetched since the last stop by hand.
    int failedFetches() const { return m_run.failedFetches(); }
    int accerr() const { return m_accerr; } // restart after this many failed fetches, 0 never
    int reboot() const { return m_reboot; } // restart after this many hours, 0 never

    // --- what the window and the headless runner tell it ---
    // Makes `planId` the current plan (0: none).
    void setCurrentPlan(int planId);
    // A plan's turn begins: it becomes current with nothing finished or
    // published yet in this run. A `counted` turn outside automatic mode (a
    // headless single pass) counts its publications against `postnum` as
    // automatic work does, until end().
    void startTurn(int planId, bool counted = false);
    // Automatic work on or off; the buttons follow.
    void setAutomatic(bool on);
    void toggleAutomatic() { setAutomatic(!m_automatic); }
    // While paused, the timetables are not checked.
    void pauseTimetable(bool paused) { m_timetablePaused = paused; }
    // A window opened from the menu is showing: the tick does nothing but
    // the watchdog meanwhile. When it closes, the grid gets the work query back.
    void dialogOpened() { m_dialogOpen = true; }
    void dialogClosed();
    // The context the stages run in; tests drive a stage through it.
    PlanRun& stageRun() { return m_run; }

    // --- operations ---
    // Chooses the current plan round-robin among the ticked plans and
    // reopens the work query.
    void workcurplan();
    // Counts one run of the plan against its daily limit; false when used up.
    bool plandayaction(int planId);
    void planselect(int planId, bool ticked);
    bool chkplanselect(int planId) const;
    // At start: ticks the plans listed in `recplansel` when `rec` is set.
    void init_work(bool rec);
    // The automatic start: the current plan from the ini (then cleared), the
    // remembered ticks, automatic mode on.
    void autoStart();
    void reopenWorkQuery();
    // The id of the lowest unprocessed row of the current plan (or of all
    // plans), "" when none.
    QString nextArticleId() const;

    // Operation brackets.
    void begin();
    void end();
    // True (and the running state cleared, the grid's cursor restored) when
    // a stop has been requested; stages call it between steps.
    bool stopped();

    // At the start of every list stage and article in automatic mode: arms
    // a restart when `accerr` or `reboot` says so and closes the window.
    // True when a restart was armed (the stage then gives up).
    bool checkAutoRestart();
    // The update check. After a list stage (mode 1; 1 in 30 when `autoupdate`
    // is on) and from the menu automatic work pauses meanwhile; after the
    // welcome page it is left alone. A hand-over saves the state and closes
    // the window like a restart.
    enum class UpdateTrigger { ListStage, Welcome, Menu };
    UpdateOutcome checkForUpdate(UpdateTrigger trigger);
    // Whether this list stage is followed by a check (1 in 30 by default).
    void setUpdateDice(std::function<bool()> dice) { m_updateDice = std::move(dice); }

    // A publication in automatic mode or a counted turn: counts it and
    // finishes the plan at its `postnum`. True when this publication reached
    // that limit.
    bool countPublished(int postnum);

    // The one-second tick, in its fixed order.
    void tick();
    void checkTimetables();

    // Buttons and tree.
    void btnAuto(); // "开始"
    void btnStop(); // "停止"
    void btnDol(); // "采集目录"
    void btnDof(); // "采集文章"
    // A double click on an article row.
    bool runArticle(const QString& fileid);
    // The user ticked or unticked a plan node; false when the tick was undone.
    bool planTicked(int planId, bool ticked, bool selected);
    void planSelected(int planId, bool ticked);
    // Saves the current plan and the ticked plans as closing the window does.
    void saveState();

signals:
    // The window shows the seconds of the watchdog and the button states.
    void stateChanged();

private:
    // workcjlist, then the update check when the dice say so.
    void runListStage();
    friend class PlanRun;

    // The one table of button states: in automatic mode only "停止"; by
    // hand everything, "停止" while an operation runs and no stop is pending.
    void updateButtons();
    // The start of "采集目录" and "采集文章": refused while an operation runs.
    // "采集目录" brings up the work record on its first use only.
    bool beginByHand(bool alwaysShowWorkTab = false);
    void writeStopped();
    // Whether the plan's timetable is open now; nothing when it cannot be read.
    std::optional<bool> isDue(const TRDataPlan& plan) const;

    DataModule& m_dm;
    std::unique_ptr<WorkView> m_noView;
    WorkView* m_view;
    WorkStages& m_stages;
    std::unique_ptr<IniFile> m_ini;
    QTimer m_timer;
    QElapsedTimer m_startTick;
    bool m_workTabShown = false;
    PlanRun m_run{*this};
    int m_currentPlan = 0;
    bool m_automatic = false;
    bool m_countedTurn = false;
    bool m_planFinished = true;
    bool m_dialogOpen = false;
    bool m_timetablePaused = false;
    int m_waitSeconds = 0;
    int m_planDelay = 30; // plandelay of the plan loaded last
    int m_timetableTick = 0;
    int m_accerr = 0;
    int m_reboot = 0;
    std::function<bool()> m_updateDice;
};

// The ticked plan ids as the base settings keep them, each after a comma
// (",1,5,7"); the reader also takes them without the leading comma.
QString JoinPlanIds(const QList<int>& ids);
QList<int> SplitPlanIds(const QString& text);

} // namespace qx
