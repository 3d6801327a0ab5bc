#pragma once

// The stages the work controller drives: the list stage of the current plan
// (`workcjlist`) and the per-article driver (`workfile`), which takes one row
// of the article list through the page chain, the title and item pipelines,
// the duplicate check and the posting, and writes the verdict into the row.
//
// Usage: one instance lives beside the controller for the whole run and is
// handed to it as its WorkStages. User-interface thread only. A stop request
// leaves the article's row unprocessed (it is taken again later) and keeps
// nothing of an unfinished list update.

#include "core/records.h"
#include "engine/stages.h"

namespace qx {

class CollectionStages final : public WorkStages {
public:
    CollectionStages() = default;

    void workcjlist(PlanRun& run) override;
    bool workfile(PlanRun& run, const QString& fileid) override;

    // The pause between two entries of the list update; none unless
    // changed (the window gets a turn between entries either way).
    void setListPauseMs(int ms) { m_listPauseMs = ms; }

private:
    void runListStage(PlanRun& run, TRDataPlan& plan);
    int m_listPauseMs = 0;
};

} // namespace qx
