#pragma once

// A work view that shows nothing: for driving the controller and its stages
// without a window. `nodes` is what the plan tree would hold; `shown` keeps,
// in order, what the stages asked the window to show of the grid and the
// titles ("plan:NAME", "busy", "idle", "disabled", "enabled", "refresh");
// `onRefresh`, when set, runs at every refresh of the grid.

#include "engine/workview.h"

#include <QStringList>

#include <functional>

namespace qx::test {

class QuietView final : public WorkView {
public:
    QList<PlanNode> nodes;
    QStringList shown;
    std::function<void()> onRefresh;
    QList<PlanNode> planNodes() const override { return nodes; }
    void setPlanTicked(int, bool) override { }
    void selectFirstNode() override { }
    void repaintTree() override { }
    void resetTitle() override { }
    void showPlanName(const QString& name) override { shown << QStringLiteral("plan:") + name; }
    void setButtons(const ButtonStates&) override { }
    void showWatchdog(int) override { }
    void showWorkTab() override { }
    void workQueryChanged(int) override { }
    void refreshArticleGrid() override
    {
        shown << QStringLiteral("refresh");
        if (onRefresh)
            onRefresh();
    }
    void setGridBusy(bool busy) override
    {
        shown << (busy ? QStringLiteral("busy") : QStringLiteral("idle"));
    }
    void setGridEnabled(bool enabled) override
    {
        shown << (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    }
    void closeForRestart() override { }
};

} // namespace qx::test
