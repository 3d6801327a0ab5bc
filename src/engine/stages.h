#pragma once

// The two stages the controller drives: the list stage of the current plan
// and the processing of one article. The collection stages implement them;
// tests use stand-ins. They see the controller only through its PlanRun.
// User-interface thread only.

#include "engine/stagerun.h"

#include <QString>

namespace qx {

class WorkStages {
public:
    virtual ~WorkStages() = default;
    // The list stage of the controller's current plan (`workcjlist`).
    virtual void workcjlist(PlanRun& run) = 0;
    // One article (`workfile`): `fileid` empty means the next unprocessed
    // row of the current plan. True when the article was published or
    // nothing was left.
    virtual bool workfile(PlanRun& run, const QString& fileid) = 0;
};

} // namespace qx
