#pragma once

// A work view that shows nothing: for driving the controller and its stages
// without a window. `nodes` is what the plan tree would hold.

#include "engine/workview.h"

namespace qx::test {

class QuietView final : public WorkView {
public:
    QList<PlanNode> nodes;
    QList<PlanNode> planNodes() const override { return nodes; }
    void setPlanTicked(int, bool) override { }
    void selectFirstNode() override { }
    void repaintTree() override { }
    void resetTitle() override { }
    void setButtons(const ButtonStates&) override { }
    void showWatchdog(int) override { }
    void showWorkTab() override { }
    void workQueryChanged(const QString&) override { }
    void closeForRestart() override { }
};

} // namespace qx::test
