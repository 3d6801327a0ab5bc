#pragma once

// The two stages the controller drives: the list stage of the current plan
// and the processing of one article. The collection stages implement them;
// tests use stand-ins. User-interface thread only.

#include <QString>

namespace qx {

class WorkController;

class WorkStages {
public:
    virtual ~WorkStages() = default;
    // The list stage of the controller's current plan (`workcjlist`).
    virtual void workcjlist(WorkController& controller) = 0;
    // One article (`workfile`): `fileid` empty means the next unprocessed
    // row of the current plan. True when the article was published or
    // nothing was left.
    virtual bool workfile(WorkController& controller, const QString& fileid) = 0;
};

} // namespace qx
