#pragma once

// What the processing rule editor reads and writes: the raw columns of one
// `rule_key` row, the watermark key of its `configs`, the tidying of its line
// lists and the synonym table file.
//
// Usage: ReadKeyColumns gives the row as stored (no loader trimming), the
// editor changes the map in memory and SaveKeyColumns writes the editable
// columns back; the processing stage then reads the row with loadkey. Column
// names come only from the table's own list; every value is a bound parameter
// and the id an integer. Nothing here throws. User-interface thread only.

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qx {

class DataModule;

// Every column of `rule_key` except `id`, `name` and `g_id` (the catalogue's).
const QStringList& KeyEditableColumns();
// The whole row keyed by column name; false when it is missing or the
// statement failed.
bool ReadKeyColumns(DataModule& dm, int id, QVariantMap& out);
// Writes every editable column present in `cols`; other keys are ignored.
bool SaveKeyColumns(DataModule& dm, int id, const QVariantMap& cols);

// The ranges the editor's controls hold values to.
inline constexpr int kUsenumMax = 999999;
inline constexpr int kPsortlevelMax = 10;
inline constexpr int kImgalphaMax = 255;
inline constexpr double kLogoRatioMin = 0.1;
inline constexpr double kLogoRatioMax = 100.0;
inline constexpr int kWordsplitMax = 5;
inline constexpr int kImgmarkfilenameMax = 200;

// `imgwz` as a position 1..9; any other value is the centre (5).
int MarkPosition(int imgwz);

// "imgwzrandom" of `configs` as the processing stage reads it: only a JSON
// true ticks it (false when `configs` is empty or not a JSON object).
bool ConfigsImgwzrandom(const QString& configs);
// `configs` with "imgwzrandom" set and every other key kept; a text that is
// not a JSON object starts again from {"imgwzrandom":""}.
QString ConfigsWithImgwzrandom(const QString& configs, bool random);

// A line list with every line trimmed and empty lines dropped, joined by CR LF.
QString TidyLineList(const QString& text);

// The synonym table file: a UTF-8 or UTF-16 byte-order mark selects that
// encoding, otherwise the system code page. False (and `text` empty) when the
// file cannot be read.
bool ReadWordTable(const QString& path, QString& text);
// Writes the lines in the system code page without a byte-order mark, CR LF
// between lines. False on a write error.
bool WriteWordTable(const QString& path, const QString& text);

} // namespace qx
