#pragma once

// Loading rules, plans, articles and the base settings into their records,
// and the checks that tell whether a plan can run.
//
// Loaders take the id as decimal text, fill the record passed by reference
// and never throw: a record that could not be loaded has `have` false and the
// program's message in `errmsg`. An id that is not a decimal integer is "not
// found" and never reaches statement text. Checks return 0 when the record is
// usable and a positive code otherwise, with the message in the record's
// `errmsg`. Everything here runs on the user-interface thread.

#include "core/processwide.h"
#include "core/records.h"

#include <QString>
#include <QStringList>

namespace qx {

class DataModule;

// BaseSettings() and ProcessState() are process-wide state, loaded at start.

void loadcj(DataModule& dm, const QString& id, TRDataCj& rule);
void loadkey(DataModule& dm, const QString& id, TRDataKey& rule);
void loadpost(DataModule& dm, const QString& id, TRDataPost& rule);
void loadplan(DataModule& dm, const QString& id, TRDataPlan& plan);
// Loads article `id` with its plan (filled into `plan` too) and three rules.
void loadfile(DataModule& dm, const QString& id, TRDataPlan& plan, TRDataFile& file);
// Builds the article's data items and publishing parameters from `names`
// (a line list of item names).
void inititems(TRDataFile& file, const QString& names);
void loadbase(DataModule& dm, TRDATABASE& base);
void initconfig(DataModule& dm, const TRDATABASE& base, TRdataconfig& config);

int chkplandata(TRDataPlan& plan);
int chkcj(TRDataCj& rule, const QString& planName);
bool chkpages(TRDataCj& rule);
int chkkey(TRDataKey& rule, const QString& planName);
int chkpost(TRDataPost& rule, const QString& planName);
// Loads and checks a plan and its three rules; reports the first failure as
// a modal message (mode 0) or as a warning in the work record (other modes).
bool chkplan(DataModule& dm, const QString& planId, int messageMode);

// Helpers of the text formats inside columns.
// A line list split into its lines (CR LF or LF; a final line break ends the
// last line rather than starting an empty one).
QStringList SplitLines(const QString& text);
// The option list of a data item decoded into `item` (fields of options 0-12).
void DecodeItemOptions(const QString& options, TRParaItem& item);
// The download sub-directory template of the older `ymdir` choice (1-4) and
// the upload one of `ymupdir`.
QString DownloadSubdirTemplate(int ymdir);
QString UploadSubdirTemplate(int ymupdir);

} // namespace qx
