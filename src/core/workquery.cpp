/*
 * Builds the article grid's query text, narrowing to one plan only when the id is positive.
 */
#include "core/workquery.h"

namespace qx {

QString WorkQueryStatement(int planId)
{
    if (planId > 0)
        return QStringLiteral("select * from list where planid=%1 and actionflag=0 order by id ").arg(planId);
    return QStringLiteral("select * from list where actionflag=0 order by id ");
}

} // namespace qx
