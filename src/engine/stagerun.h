#pragma once

// The context a stage runs in: the narrow view of the work controller that the
// list stage, the article driver and the collection steps get instead of the
// controller itself.
//
// StageRun is one operation as the collection steps see it: whether it is
// still active (a stop test ends it) and how many pages could not be fetched
// (the automatic-restart threshold). A StageRun of its own (the rule test,
// tests) starts active and counts for itself.
//
// PlanRun is the controller's run, handed to WorkStages: the same two facts
// plus what a stage may ask of the controller about the current plan. Only the
// controller makes one. User-interface thread only.

#include <QString>

namespace qx {

class DataModule;
class WorkController;
class WorkView;

class StageRun {
public:
    StageRun() = default;
    virtual ~StageRun() = default;
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    // The operation has not been stopped.
    bool active() const { return m_active; }
    // A stop has been requested: the operation is no longer active.
    virtual bool stopped();
    // A page (list, article or sub-page) could not be fetched.
    void pageFetchFailed() { ++m_failedFetches; }
    int failedFetches() const { return m_failedFetches; }

protected:
    bool m_active = true;
    int m_failedFetches = 0;
};

class PlanRun final : public StageRun {
public:
    DataModule& data() const;
    WorkView& view() const;

    // The plan the stages work on; 0 when none.
    int currentPlan() const;
    // An article of another plan was taken by hand: its plan becomes current.
    void setCurrentPlan(int planId);
    // The pause between two articles of the current plan, from the plan last loaded.
    void setPlanDelay(int seconds);
    // In automatic mode, a restart is due and has been armed: the stage gives up.
    bool restartDue();
    // Nothing is left of the current plan in this run.
    void finishPlan();
    // A publication in automatic mode; true when it reached `postnum` (the
    // plan is then finished).
    bool countPublished(int postnum);
    // The id of the lowest unprocessed row of the current plan (of all plans
    // when none is current), "" when none.
    QString nextArticleId() const;
    // The article grid shows the current plan's unprocessed rows again.
    void reopenWorkQuery();
    // As StageRun, and the grid's busy cursor goes back.
    bool stopped() override;

private:
    friend class WorkController;
    explicit PlanRun(WorkController& controller)
        : m_controller(controller)
    {
    }
    WorkController& m_controller;
};

} // namespace qx
