/*
 * Turns a requested stop into a lasting inactive state, so later active() checks also fail.
 */
#include "engine/stagerun.h"

#include "core/processwide.h"

namespace qx {

bool StageRun::stopped()
{
    if (!StopRequested())
        return false;
    m_active = false;
    return true;
}

} // namespace qx
