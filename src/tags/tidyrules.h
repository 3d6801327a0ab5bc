#pragma once

// One tidy rule (a find/replace pair of a tidy group) applied to a data item's
// value. The tidy-group reader splits a group into its rules and calls
// ApplyTidyRule for each in order, each on the result of the one before.
//
// Usage: `find` and `replacement` as stored (line breaks already restored);
// `record` supplies the list fields for `<[标题]>` and the like. The current
// time comes from qx::Now(). Never throws; a rule whose pattern does not
// compile empties the value in the replace-all form and leaves it alone in
// the random forms.

#include "core/records.h"

#include <QString>

namespace qx {

// The find side turned into a pattern; `replacement` is changed alongside
// (itemdata markers become group references). List references ("zl") are
// expanded from `record` when one is given (the rule tester has none).
QString ConvertTidyFind(const QString& find, QString& replacement, const TRDataFile* record);

// The value after one tidy rule; `record` as for ConvertTidyFind.
QString ApplyTidyRule(
    const QString& value, const QString& find, const QString& replacement, const TRDataFile* record);

} // namespace qx
