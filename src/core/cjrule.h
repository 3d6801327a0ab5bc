#pragma once

// What the collection rule editor reads and writes: the raw columns of one
// `rule_c` row, the structured texts inside them (named blocks per data item,
// page and tidy group, the option list of a data item, the tidy-group body)
// and the field checks the editor runs before it stores a rule.
//
// Usage: ReadCjColumns gives the row as stored (no loader trimming or
// escaping), the editor changes the map in memory and SaveCjColumns writes
// the editable columns back; the stages then read the row with loadcj and
// loadfile. Column names come only from the table's own list; every value is
// a bound parameter and the id an integer. Nothing here throws. User-interface
// thread only.

#include "core/records.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qx {

class DataModule;

// The four data items every rule has, in list order.
inline const char* const kFixedItems[] = {"标题", "正文", "缩略图", "文章网址"};
bool IsFixedItem(const QString& name);

// --- the row ------------------------------------------------------------------

// The columns the editor writes: every column of `rule_c` except `id`,
// `name`, `g_id` (the catalogue owns those), `testurl` (the rule test's) and
// `subpagepost` (no control edits it).
const QStringList& CjEditableColumns();
// The whole row, keyed by column name as the table spells it. False when the
// row is missing or the statement failed.
bool ReadCjColumns(DataModule& dm, int id, QVariantMap& out);
// Writes every editable column present in `cols`; other keys are ignored.
bool SaveCjColumns(DataModule& dm, int id, const QVariantMap& cols);
// The plans whose collection rule is `ruleId`, with their names, by id.
QList<QPair<int, QString>> PlansUsingCjRule(DataModule& dm, int ruleId);
// How many articles of the plans `planIds` are not published yet.
int CountUnpublishedArticles(DataModule& dm, const QList<int>& planIds);
// Deletes the articles of the plans `planIds` that have not been published
// (their rule changed, so their collected state no longer fits it).
bool DeleteUnpublishedArticles(DataModule& dm, const QList<int>& planIds);

// --- named blocks and line lists ---------------------------------------------

QString NamedBlock(const QString& name, const QString& value); // "<@n@>v<@/n@>"
// `column` without the blocks of `name` (case-sensitive), trimmed.
QString RemoveNamedBlock(const QString& column, const QString& name);
// The blocks under `oldName` and `newName` removed, the new block appended
// after CR LF, the whole trimmed.
QString ReplaceNamedBlock(
    const QString& column, const QString& oldName, const QString& newName, const QString& value);
// Lines of a line list, trimmed, blank lines dropped.
QStringList CleanLines(const QString& text);
// "<prefix>n" for the first n from 1 that `taken` does not hold.
QString FirstFreeNumbered(const QString& prefix, const QStringList& taken);

// --- data item options ----------------------------------------------------------

// The 13-value option list of a data item, as the loader decodes it: yes/no
// as "-1"/"0", the tidy group (one blank when none), the trimmed extension,
// the separator in double quotes, the cut length.
QString EncodeItemOptions(const TRParaItem& item);
// `userparaflag` with every item of `items` that links the tidy group `from`
// linked to `to` instead (an empty `to` unlinks them); the names of those
// items go to `relinked`.
QString RelinkTidyGroup(const QString& userparaflag, const QStringList& items, const QString& from,
    const QString& to, QStringList* relinked = nullptr);
// The option list is comma-separated, so these names and the separator may
// not hold a comma; a group name may not hold the block marks "<@" and "@>"
// either. Each returns the user's message, "" when the text is acceptable.
QString CheckSplitcode(const QString& splitcode);
QString CheckTidyGroupName(const QString& name);

// --- tidy groups ---------------------------------------------------------------

using TidyPair = QPair<QString, QString>; // find text, replacement
// The pairs of a group body: pieces between "<%~%>" that hold "<%=%>".
QList<TidyPair> ParseTidyBody(const QString& body);
// "<%~%>" + find + "<%=%>" + replacement + "<%~%>" … ; a pair already written is skipped.
QString BuildTidyBody(const QList<TidyPair>& pairs);
// The exchange form of a group body (the "导出" text) and back.
QString TidyBodyToText(const QString& body);
QString TidyTextToBody(const QString& text);
// The preset drop-down: entry names in menu order and the find texts each adds.
QStringList TidyPresetNames();
QStringList TidyPresetRows(const QString& name);

// --- field checks --------------------------------------------------------------

// Each returns the user's message ("" when the text is acceptable) and puts
// the tidied text into `out` (empty lines removed, lines trimmed).
QString CheckUrlattr(const QString& text, QString& out);
QString CheckFiletype(const QString& text, QString& out);
QString CheckFiledownsign(const QString& text, bool down, QString& out);
// The first line only, trimmed.
QString FirstLineOnly(const QString& text);
// Names of data items and pages may not hold < > = [ ] / @ % '.
bool HasForbiddenNameChar(const QString& name);
// A forced extension may not hold * " | < > : / \ ? . = [ ] @ % '.
bool HasForbiddenExtChar(const QString& ext);
inline const char* const kItemNameCharsText = "名称不能含有 < > [ ] = / @ % '等符号";
inline const char* const kPageNameCharsText = "名称不能含有“< > [ ] = / @ % ' ”等符号";
QString ExtCharsText();
QString FiletypeCharsText();

// The page structure check of the editor's "确定": the message of the first
// failing level ("" when every level passes).
QString CheckPageStructure(
    const QString& pagesname, const QString& pagesitem, const QString& pagesrule, const QString& pagesurl);

// `configs` with key "syncookies" set; a text that is not a JSON object
// starts again from {"syncookies":""}.
QString ConfigsWithSyncookies(const QString& configs, bool syncookies);

} // namespace qx
