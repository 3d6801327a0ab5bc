#pragma once

// Loading rules, plans, articles and the base settings into their records,
// and the checks that tell whether a plan can run.
//
// Loaders take the row id as an integer (ids kept as text, such as the plan
// lists of the base settings, are converted where they are read with
// RowIdFromText), fill the record passed by reference and never throw: a
// record that could not be loaded has `have` false and the program's message
// in `errmsg` ("not found" for an id without a row). Checks return 0 when the
// record is usable and a positive code otherwise, with the message in the
// record's `errmsg`. Everything here runs on the user-interface thread.

#include "core/processwide.h"
#include "core/records.h"

#include <QString>
#include <QStringList>

namespace qx {

class DataModule;

// BaseSettings() and ProcessState() are process-wide state, loaded at start.

void loadcj(DataModule& dm, int id, TRDataCj& rule);
void loadkey(DataModule& dm, int id, TRDataKey& rule);
void loadpost(DataModule& dm, int id, TRDataPost& rule);
void loadplan(DataModule& dm, int id, TRDataPlan& plan);
// Loads article `id` with its plan (filled into `plan` too) and three rules.
void loadfile(DataModule& dm, int id, TRDataPlan& plan, TRDataFile& file);
// The part of loadfile after the row and the plan: the plan's three rules,
// each checked, the data items and page slots (page 0 is `file.listlink`).
// `have` is set when all of it loaded, else `errmsg` says why.
void loadfilerules(DataModule& dm, const TRDataPlan& plan, TRDataFile& file);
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
bool chkplan(DataModule& dm, int planId, int messageMode);

// Helpers of the text formats inside columns (line lists: SplitLines in
// text/lines.h).
// The option list of a data item decoded into `item` (fields of options 0-12).
void DecodeItemOptions(const QString& options, TRParaItem& item);
// The download sub-directory template of the older `ymdir` choice (1-4) and
// the upload one of `ymupdir`.
QString DownloadSubdirTemplate(int ymdir);
QString UploadSubdirTemplate(int ymupdir);

} // namespace qx
