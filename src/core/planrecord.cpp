/*
 * Gives the plan editor its column-level read and write, and turns the structured texts inside
 * `plan` columns into structs and back. Each reader tolerates an empty or malformed column by
 * falling back to a default, and each column builder writes text its reader accepts again: the
 * timetable block, the `logs` JSON and the `configs` JSON. The checks, rule choices, article
 * deletions and daily-count reset are standalone calls against the data module or an ini file,
 * with no shared state beyond the file-local constants and helpers.
 */
#include "core/planrecord.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "tags/rulepatterns.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace qx {
namespace {

// Both the reader and the writer of the timetable use this format, so stored times carry no
// seconds and read back exactly.
const QString kTimeFormat = QStringLiteral("HH:mm");
const QString kAutotime = QStringLiteral("autotime");

// Empty text, an array or broken JSON all give nullopt, which callers treat as "use the defaults".
std::optional<QJsonObject> objectOf(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Strings are trimmed and lower-cased, so " TRUE " and "-1" are true and "0" is false; anything
// else, such as "yes" or the empty strings PlanLogsColumn seeds, gives `def`.
bool boolOf(const QJsonValue& v, bool def)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString()) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("-1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
    }
    return def;
}

// Numbers are truncated by the cast (2.9 gives 2); strings are trimmed before parsing, so " 5 "
// gives 5; a Boolean or unparsable value gives `def`.
int intOf(const QJsonValue& v, int def)
{
    if (v.isDouble())
        return static_cast<int>(v.toDouble());
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}

// Compact output keeps the stored column on one line without spaces.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// Built once on first call; this is the only list of names SavePlanColumns passes on as writable.
const QStringList& PlanEditableColumns()
{
    static const QStringList cols = {
        QStringLiteral("rulecj"),
        QStringLiteral("rulemg"),
        QStringLiteral("rulepost"),
        QStringLiteral("deldownfile"),
        QStringLiteral("forcepost"),
        QStringLiteral("delerrfile"),
        QStringLiteral("selfchk"),
        QStringLiteral("chkmode"),
        QStringLiteral("prename"),
        QStringLiteral("filepath"),
        QStringLiteral("postsort"),
        QStringLiteral("plandelay"),
        QStringLiteral("istime"),
        QStringLiteral("autotime"),
        QStringLiteral("dayaction"),
        QStringLiteral("postnum"),
        QStringLiteral("keepfilename"),
        QStringLiteral("samefile"),
        QStringLiteral("logs"),
        QStringLiteral("configs"),
    };
    return cols;
}

bool ReadPlanColumns(DataModule& dm, int id, QVariantMap& out)
{
    return ReadMemberColumns(dm, CatalogueKind::Plan, id, out);
}

bool SavePlanColumns(DataModule& dm, int id, const QVariantMap& cols)
{
    return SaveMemberColumns(dm, CatalogueKind::Plan, id, PlanEditableColumns(), cols);
}

// --- timetable ---------------------------------------------------------------------

PlanTimetable ReadTimetable(const QString& column, const QTime& now)
{
    PlanTimetable t;
    // Example: "08:00;18:00;,1,3," splits into exactly three parts: start, end and day list.
    const QStringList parts = ReadNamedBlock(kAutotime, column).split(QLatin1Char(';'));
    // Any other part count leaves the days at their default of every day.
    if (parts.size() != 3) {
        t.start = t.end = now;
        return t;
    }
    t.start = QTime::fromString(parts[0].trimmed(), kTimeFormat);
    if (!t.start.isValid())
        t.start = now;
    t.end = QTime::fromString(parts[1].trimmed(), kTimeFormat);
    if (!t.end.isValid())
        t.end = now;
    // Each day is matched as ",d," so the day list needs its leading and trailing commas: ",1,3,"
    // sets days[0] and days[2]; "1,3" would set none.
    for (int d = 1; d <= 7; ++d)
        t.days[d - 1] = parts[2].contains(QLatin1Char(',') + QString::number(d) + QLatin1Char(','));
    return t;
}

QString TimetableColumn(const PlanTimetable& t)
{
    // Emits a leading comma and a comma after each ticked day, so start 08:00, end 18:00 and days
    // 1 and 3 give "08:00;18:00;,1,3,", the shape ReadTimetable expects.
    QString value = t.start.toString(kTimeFormat) + QLatin1Char(';') + t.end.toString(kTimeFormat)
        + QStringLiteral(";,");
    for (int d = 1; d <= 7; ++d)
        if (t.days[d - 1])
            value += QString::number(d) + QLatin1Char(',');
    return QStringLiteral("<@autotime@>") + value + QStringLiteral("<@/autotime@>");
}

QString TimetableFault(const PlanTimetable& t)
{
    // Checked first, so a timetable with no day and a bad range reports the missing weekday.
    if (std::none_of(t.days.begin(), t.days.end(), [](bool d) { return d; }))
        return QString::fromUtf8(kNoWeekdayText);
    // Minutes only: the stored text has no seconds.
    const int from = t.start.hour() * 60 + t.start.minute();
    const int to = t.end.hour() * 60 + t.end.minute();
    // Equal times fail too, as does a range over midnight: 22:00 to 02:00 gives from 1320 and to
    // 120.
    if (to <= from)
        return QString::fromUtf8(kEndBeforeStartText);
    return {};
}

// --- logs -------------------------------------------------------------------------------

PlanLogs ReadPlanLogs(const QString& column)
{
    PlanLogs l;
    const auto o = objectOf(column);
    // An unparsable column keeps the struct's dataInfo of true, but a parsed object lacking
    // "data_info" reads it as false.
    if (!o)
        return l;
    l.use = boolOf(o->value(QStringLiteral("use")), false);
    // Out-of-range values are pulled in rather than rejected: a type of 5 becomes 2, a maxsize of
    // 5 becomes 10, and a missing maxsize gives 100.
    l.type = std::clamp(intOf(o->value(QStringLiteral("type")), 0), 0, 2);
    l.path = o->value(QStringLiteral("path")).toString();
    l.maxsize = std::clamp(intOf(o->value(QStringLiteral("maxsize")), 100), 10, 99999);
    l.cycle = std::clamp(intOf(o->value(QStringLiteral("cycle")), 2), 0, 3);
    l.dataInfo = boolOf(o->value(QStringLiteral("data_info")), false);
    l.dataPost = boolOf(o->value(QStringLiteral("data_post")), false);
    l.dataResult = boolOf(o->value(QStringLiteral("data_result")), false);
    return l;
}

QString PlanLogsColumn(const PlanLogs& logs)
{
    QJsonObject o;
    // Every key is seeded as an empty string, so the object always holds all nine keys;
    // "currfilename" is never filled here and stays empty.
    for (const char* key :
        {"use", "currfilename", "type", "path", "maxsize", "cycle", "data_info", "data_post", "data_result"})
        o.insert(QLatin1String(key), QString());
    o.insert(QStringLiteral("use"), logs.use);
    // Numbers go out as decimal text, which intOf reads back through its string path.
    o.insert(QStringLiteral("type"), QString::number(logs.type));
    o.insert(QStringLiteral("path"), logs.path);
    o.insert(QStringLiteral("maxsize"), QString::number(logs.maxsize));
    o.insert(QStringLiteral("cycle"), QString::number(logs.cycle));
    o.insert(QStringLiteral("data_info"), logs.dataInfo);
    o.insert(QStringLiteral("data_post"), logs.dataPost);
    o.insert(QStringLiteral("data_result"), logs.dataResult);
    return compact(o);
}

// --- configs ---------------------------------------------------------------------------

void ReadPlanConfigs(const QString& configs, int ymdir, QString& filesubpath, bool& nosaveclist)
{
    // Cleared first, so a non-blank column that is not an object yields an empty path and false.
    filesubpath.clear();
    nosaveclist = false;
    // Only a blank column takes the `ymdir` template; a malformed one does not.
    if (configs.trimmed().isEmpty()) {
        filesubpath = DownloadSubdirTemplate(ymdir);
        return;
    }
    if (const auto o = objectOf(configs)) {
        filesubpath = o->value(QStringLiteral("filesubpath")).toString();
        nosaveclist = boolOf(o->value(QStringLiteral("nosaveclist")), false);
    }
}

QString PlanConfigsColumn(const QString& configs, const QString& filesubpath, bool nosaveclist)
{
    // A parsed object is kept whole, so keys other than the two set below survive the rewrite.
    QJsonObject o = objectOf(configs).value_or(
        QJsonObject{{QStringLiteral("filesubpath"), QString()}, {QStringLiteral("nosaveclist"), QString()}});
    o.insert(QStringLiteral("filesubpath"), filesubpath.trimmed());
    o.insert(QStringLiteral("nosaveclist"), nosaveclist);
    return compact(o);
}

// --- checks ----------------------------------------------------------------------------

bool PrefixHasForbiddenChar(const QString& prefix)
{
    // Nine characters, with the quote and backslash escaped in the literal.
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    return std::any_of(prefix.cbegin(), prefix.cend(), [](QChar c) { return forbidden.contains(c); });
}

QString PrefixCharsText()
{
    return QStringLiteral("文件名不能含有* \" | < > : / \\ ? 等符号");
}

QString PlanRulesFault(const QString& planName, int rulecj, int rulemg, int rulepost)
{
    // A throwaway plan holding only the name and the three rule ids; a nonzero result from
    // chkplandata returns the message it left in errmsg.
    TRDataPlan plan;
    plan.have = true;
    plan.name = planName;
    plan.rulecj = rulecj;
    plan.rulemg = rulemg;
    plan.rulepost = rulepost;
    return chkplandata(plan) == 0 ? QString() : plan.errmsg;
}

// --- rule choices -----------------------------------------------------------------------

bool LoadRuleChoices(DataModule& dm, CatalogueKind kind, QList<CatalogueGroup>& out)
{
    out.clear();
    // Plans are not offered as rule choices, so this kind returns false with an empty list.
    if (kind == CatalogueKind::Plan)
        return false;
    const QString table = MemberTable(kind);
    QSqlQuery q = DataModule::query(dm.base());
    // The inner join drops members whose G_id has no Glist row; the table name comes from
    // MemberTable, not from user text.
    if (!q.exec(QStringLiteral("select %1.id,%1.name,%1.G_id,Glist.G_name from %1 INNER JOIN Glist ON "
                               " %1.G_id = Glist.G_id order by Glist.G_name,%1.name")
                    .arg(table)))
        return false;
    // Groups are found by id with a linear search, so two groups of the same name but different
    // ids stay apart.
    while (q.next()) {
        const int gid = q.value(2).toInt();
        auto g
            = std::find_if(out.begin(), out.end(), [gid](const CatalogueGroup& x) { return x.gid == gid; });
        if (g == out.end()) {
            out.append(CatalogueGroup{gid, q.value(3).toString(), {}});
            // Taken after the append, so it points at the group just added.
            g = std::prev(out.end());
        }
        g->members.append(CatalogueMember{q.value(0).toInt(), gid, q.value(1).toString()});
    }
    SortCatalogue(out);
    return true;
}

// --- articles and daily counts ---------------------------------------------------------------

bool DeleteUnpublishedPlanArticles(DataModule& dm, int planId)
{
    QSqlQuery q = DataModule::query(dm.data());
    if (!q.prepare(QStringLiteral("delete from list where postflag=:postflag and planid=:planid ")))
        return false;
    // Only rows whose postflag is false are removed; published articles stay.
    q.bindValue(QStringLiteral(":postflag"), false);
    q.bindValue(QStringLiteral(":planid"), planId);
    return q.exec();
}

bool DeletePlanArticles(DataModule& dm, int planId)
{
    QSqlQuery q = DataModule::query(dm.data());
    // planId is an integer, so the appended text is only digits.
    return q.exec(QStringLiteral("delete from list where planid=") + QString::number(planId));
}

bool ResetDailyCount(const QString& iniPath, int planId, int dayaction, const QDateTime& now)
{
    // Nothing is read or written for an empty path or a non-positive id.
    if (iniPath.isEmpty() || planId <= 0)
        return false;
    IniFile ini(iniPath);
    const QString section = QStringLiteral("planday");
    const QString countKey = QStringLiteral("plan") + QString::number(planId);
    // The default of -1 makes a missing key count as different. Example: a stored 20 with
    // dayaction 20 writes nothing; a stored 20 with dayaction 30 writes 30 and the time.
    if (ini.readInteger(section, countKey, -1) == dayaction)
        return false;
    ini.writeInteger(section, countKey, dayaction);
    // The time key pairs with the count key: plan 5 uses "plan5" and "plantime5".
    ini.writeString(section, QStringLiteral("plantime") + QString::number(planId), now.toString(Qt::ISODate));
    return true;
}

} // namespace qx
