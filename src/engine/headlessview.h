#pragma once

// The plan tree of the headless runner: the plans of the configuration
// database in the order the window's tree shows them (groups by their id,
// plans by theirs), with ticks kept in memory.

#include "engine/workview.h"

#include <QSet>

namespace qx {

class DataModule;

class HeadlessView final : public WorkView {
public:
    explicit HeadlessView(DataModule& dm);

    bool hasPlan(int id) const;

    QList<PlanNode> planNodes() const override;
    void setPlanTicked(int planId, bool ticked) override;
    void selectFirstNode() override { }
    void repaintTree() override { }
    void resetTitle() override { }
    void setButtons(const ButtonStates&) override { }
    void showWatchdog(int) override { }
    void showWorkTab() override { }
    void workQueryChanged(const QString&) override { }
    void closeForRestart() override;

private:
    DataModule& m_dm;
    QSet<int> m_ticked;
};

} // namespace qx
