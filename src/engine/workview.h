#pragma once

// What the work controller needs from whoever shows it: the plan tree (groups
// and plans in display order, ticked and selected state), the buttons, the
// watchdog label, the article grid, the window title and the tray. The main window
// implements it with widgets; the headless runner implements it from the
// database. User-interface thread only.

#include <QList>
#include <QString>

namespace qx {

struct PlanNode {
    int id = 0;
    bool ticked = false;
    bool selected = false;
};

struct ButtonStates {
    bool start = true; // "开始"
    bool stop = false; // "停止"
    bool list = true; // "采集目录"
    bool article = true; // "采集文章"
};

class WorkView {
public:
    virtual ~WorkView() = default;
    // The plan nodes (second level of the tree) in display order.
    virtual QList<PlanNode> planNodes() const = 0;
    virtual void setPlanTicked(int planId, bool ticked) = 0;
    // Moves the selection to the first node of the tree.
    virtual void selectFirstNode() = 0;
    // Redraws the tree so that the current plan shows in red.
    virtual void repaintTree() = 0;
    // Back to the plain titles when no plan is left to run.
    virtual void resetTitle() = 0;
    // A list stage starts on the plan `name`: tray hint and balloon,
    // application title and window caption name it.
    virtual void showPlanName(const QString& name) = 0;
    virtual void setButtons(const ButtonStates& states) = 0;
    virtual void showWatchdog(int seconds) = 0;
    virtual void showWorkTab() = 0;
    // The article grid now shows the unprocessed rows of plan `planId` (of
    // every plan when 0): the work query (WorkQueryStatement, core/datamodule.h).
    virtual void workQueryChanged(int planId) = 0;
    // Runs the work query again, so that rows just processed show their flags.
    virtual void refreshArticleGrid() = 0;
    // The busy cursor over the article grid while a stage fetches and writes.
    virtual void setGridBusy(bool busy) = 0;
    // The grid takes no input while a list stage rewrites the article list.
    virtual void setGridEnabled(bool enabled) = 0;
    // A restart has been armed: close as the user would.
    virtual void closeForRestart() = 0;
};

} // namespace qx
