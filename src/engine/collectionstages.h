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

class DataModule;

// How the steps of one article ended.
struct ArticleStepsResult {
    bool decided = false; // false: stopped, the row stays unprocessed
    bool published = false; // in a trial: would be published
    ArticleError error = ArticleError::None;
    bool filtered = false; // a keyword or sensitive-word list rejected it
};

// The steps of one loaded article as a run takes them, from its pages to its
// post and upload. With `file.trial` set they are the trial's: the same
// steps, stopping before anything is written to the article list, sent to the
// target site or uploaded (core/trialtrace.h). Writes no verdict.
ArticleStepsResult RunArticleSteps(StageRun& run, DataModule& dm, const TRDataPlan& plan, TRDataFile& file);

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
