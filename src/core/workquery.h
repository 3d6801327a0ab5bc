#pragma once

// The work query the article grid shows: the unprocessed rows of the article
// list of plan `planId` (of every plan when 0), lowest id first. The engine
// names the plan; the statement is made here, beside the other SQL.

#include <QString>

namespace qx {

QString WorkQueryStatement(int planId);

} // namespace qx
