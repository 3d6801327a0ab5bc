#pragma once

// Run logs: per plan and day, plain UTF-8 text files (no byte-order mark)
// that record what the work record showed and, optionally, the code sent to
// the target site and its answers, for every list stage and article.
//
// Usage: StartRunLog(plan) at the start of a list stage or article when the
// plan's `log_use` is set (it picks the file, deletes old ones and clears the
// warning/error flags); WriteRunLogEntry(...) at its end, also after failures
// and stops. Fed from the pane model's log buffers. User-interface thread.

#include "core/records.h"

#include <QDate>
#include <QString>

namespace qx {

enum class RunLogKind { List, File };

// "<safe plan name>_<year><month><day>" without leading zeros.
QString RunLogBaseName(const QString& planName, const QDate& day);

// Chooses `plan.log_currfile` (rolling over by `log_maxsize`), deletes the
// plan's files older than its cycle, clears the panes' warning/error flags.
// False when the log folder cannot be made.
bool StartRunLog(TRDataPlan& plan);

// Appends one entry when the level filter lets it through, taking (and so
// emptying) the panes' buffers; when it does not write, the buffers keep
// their text. `title` is the article's title for a file entry.
void WriteRunLogEntry(RunLogKind kind, const QString& title, const TRDataPlan& plan);

// Empties the three log buffers: the start of every list stage and article.
void ClearRunLogBuffers();

// Appends `text` to `file` as UTF-8 and closes it; errors are ignored.
void AppendLogText(const QString& file, const QString& text);

// The number of days back that a cycle keeps: 0 -> 2, 1 -> 4, 2 -> 8, 3 -> 32.
int RunLogKeepDays(int cycle);

} // namespace qx
