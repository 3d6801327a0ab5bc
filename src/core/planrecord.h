#pragma once

// What the plan editor reads and writes: the raw columns of one `plan` row,
// the structured texts inside them (the timetable block of `autotime`, the
// `logs` and `configs` JSON objects) and the checks it runs before it stores
// a plan.
//
// Usage: ReadPlanColumns gives the row as stored, the editor changes the map
// and SavePlanColumns writes the editable columns back; the controller then
// reads the row with loadplan. Column names come only from the table's own
// list; every value is a bound parameter and ids are integers. Nothing here
// throws. User-interface thread only.

#include "core/catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <array>

namespace qx {

class DataModule;

// --- the row ------------------------------------------------------------------

// Every column of `plan` except `id`, `name`, `g_id` (the catalogue owns
// those) and `ymdir` (replaced by "filesubpath" of `configs`).
const QStringList& PlanEditableColumns();
bool ReadPlanColumns(DataModule& dm, int id, QVariantMap& out);
bool SavePlanColumns(DataModule& dm, int id, const QVariantMap& cols);

// --- timetable ------------------------------------------------------------------

// Weekdays are counted as the stored text counts them: 1 Sunday … 7 Saturday.
struct PlanTimetable {
    QTime start;
    QTime end;
    std::array<bool, 7> days{true, true, true, true, true, true, true}; // [d - 1]
};
// The `autotime` column read: start and end fall back to `now` when they do
// not parse; a value that is not three parts gives now, now and every day.
PlanTimetable ReadTimetable(const QString& column, const QTime& now);
// "<@autotime@>hh:mm;hh:mm;,d,d,…<@/autotime@>".
QString TimetableColumn(const PlanTimetable& t);
// Why a timetable can never start the plan ("" when it can): the controller
// runs a plan from the start (inclusive) to the end (exclusive) on the ticked days.
QString TimetableFault(const PlanTimetable& t);
inline const char* const kNoWeekdayText = "定时设置中至少要选择一天";
inline const char* const kEndBeforeStartText = "定时设置的结束时间必须晚于起始时间";

// --- run log settings --------------------------------------------------------------

struct PlanLogs {
    bool use = false;
    int type = 0; // 0 all, 1 warnings, 2 errors
    QString path;
    int maxsize = 100; // kilobytes
    int cycle = 2; // 0 day, 1 three days, 2 week, 3 month
    bool dataInfo = true;
    bool dataPost = false;
    bool dataResult = false;
};
// The `logs` column read; an empty or malformed column gives the defaults.
PlanLogs ReadPlanLogs(const QString& column);
// The column text: the switches as Booleans, the rest as decimal text.
QString PlanLogsColumn(const PlanLogs& logs);

// --- configs --------------------------------------------------------------------------

// "filesubpath" and "nosaveclist" of `configs`; an empty column takes the
// sub-directory of the older `ymdir` choice.
void ReadPlanConfigs(const QString& configs, int ymdir, QString& filesubpath, bool& nosaveclist);
// `configs` with both keys set; a text that is not a JSON object starts
// again from {"filesubpath":"","nosaveclist":""}.
QString PlanConfigsColumn(const QString& configs, const QString& filesubpath, bool nosaveclist);

// --- checks --------------------------------------------------------------------------

// A file name prefix may not hold " * / : < > ? \ |.
bool PrefixHasForbiddenChar(const QString& prefix);
QString PrefixCharsText();
// The message of the first of the three rules the plan lacks ("" when all are set).
QString PlanRulesFault(const QString& planName, int rulecj, int rulemg, int rulepost);

// --- rule choices --------------------------------------------------------------------

// The rules of a kind under their groups (rules whose group is missing are
// left out), both levels in the catalogue's order. False when the statement failed.
bool LoadRuleChoices(DataModule& dm, CatalogueKind kind, QList<CatalogueGroup>& out);

// --- articles and daily counts ------------------------------------------------------------

// Deletes the plan's unpublished articles (its collection rule changed).
bool DeleteUnpublishedPlanArticles(DataModule& dm, int planId);
// Deletes every article of the plan (the plan is deleted).
bool DeletePlanArticles(DataModule& dm, int planId);
// The daily quota of a plan restarted with `dayaction` runs from `now`, unless
// the ini count already holds that value. True when the count was written.
bool ResetDailyCount(const QString& iniPath, int planId, int dayaction, const QDateTime& now);

} // namespace qx
