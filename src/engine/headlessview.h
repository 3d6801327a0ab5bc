#pragma once

// The plan tree of the headless runner: the plans of the configuration
// database exactly as the window's plan tree shows them (plan groups that
// have plans, both levels in the locale's text order; a plan without a group
// is not in the tree), with ticks kept in memory. The name of the plan whose
// list stage starts goes to standard error, as the window's balloon says it.

#include "engine/workview.h"

#include <QSet>

namespace qx {

class DataModule;

class HeadlessView final : public WorkView {
public:
    explicit HeadlessView(DataModule& dm);

    bool hasPlan(int id) const;
    // Whether the plan is a node of the tree (a plan without a group is not).
    bool inTree(int id) const;
    // The name the last list stage showed, "" before the first.
    QString planName() const { return m_planName; }

    QList<PlanNode> planNodes() const override;
    void setPlanTicked(int planId, bool ticked) override;
    void selectFirstNode() override { }
    void repaintTree() override { }
    void resetTitle() override { m_planName.clear(); }
    void showPlanName(const QString& name) override;
    void setButtons(const ButtonStates&) override { }
    void showWatchdog(int) override { }
    void showWorkTab() override { }
    // There is no grid to show.
    void workQueryChanged(int) override { }
    void refreshArticleGrid() override { }
    void setGridBusy(bool) override { }
    void setGridEnabled(bool) override { }
    void closeForRestart() override;

private:
    DataModule& m_dm;
    QSet<int> m_ticked;
    QString m_planName;
};

} // namespace qx
