#pragma once

// The download stage of one article: the files its data items refer to are
// fetched into the plan's download folder under generated (or their own)
// names, stamped with the processing rule's watermark, and every item is
// rewritten to the addresses the files will have on the target site once
// the upload has sent them. The article's `upfiles` lists those addresses.
//
// Usage: CollectionStages::workfile calls DownloadArticleFiles after the
// data items and before the post parameters. User-interface thread only:
// transfers and waits pump the message queue and give up on a stop request,
// which ends the stage early as a success (the driver sees the stop).
// Nothing throws.
//
// Files come from hostile sites, which choose their names and contents: a
// file is only stored under a name whose extension is in the rule's
// `filetype` list (or the item's own `extname`) and is a passive type
// (text/passivetypes.h); anything else is renamed to the extension its
// content shows, or refused.

#include "core/records.h"

#include <QString>

namespace qx {

// Runs the stage when the collection rule's `down` is set (otherwise it
// does nothing and succeeds). `programDir` is the program folder, whose
// "upload" folder is used when the plan names none. Sets `posttime`,
// `savepath`, `subuppath`, `upfiles` and the item values. False when the
// article fails: the folder cannot be made, or a file fails without the
// plan's `forcepost`. `upfiles` lists the files saved so far in every case,
// so that the clean-up of a failed or stopped article finds them.
bool DownloadArticleFiles(TRDataFile& file, const TRDataPlan& plan, const QString& programDir);

// The processing rule's watermark on the saved file `path`: 0, or the code
// of a warning (1-6, image/watermark.h).
int Watermark(const TRDataFile& file, const QString& path);

} // namespace qx
