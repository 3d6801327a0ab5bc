/*
 * Keeps per-plan health statistics in the data database and turns them into a verdict. Two tables
 * work together: `planhealth` holds one counter row per plan and ISO day, and `planhealthstate`
 * holds one running row per plan (empty list turns, the outcome codes of recent articles, first
 * day, last success, last reported verdict). RecordListTurn and RecordArticle feed both tables as
 * a plan runs, and each first makes the missing rows through ensureRows. ComputePlanHealth reads
 * only the state row. ReportHealthChange writes to the work record only when the verdict differs
 * from the one last reported, and RunHealthReport prints every plan's verdict for the command
 * line.
 */
#include "core/planhealth.h"

#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/messages.h"
#include "text/clock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace qx {
namespace {

// Both statements go through one script call, and IF NOT EXISTS lets them run on every start.
// `day` is stored as ISO text so that the string comparison in the cleanup orders days correctly.
const QString kTables = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS \"planhealth\" (\"planid\" INTEGER NOT NULL, \"day\" TEXT NOT NULL, "
    "\"listpages\" INTEGER DEFAULT 0, \"listfailed\" INTEGER DEFAULT 0, \"links\" INTEGER DEFAULT 0, "
    "\"newarticles\" INTEGER DEFAULT 0, \"published\" INTEGER DEFAULT 0, \"failed\" INTEGER DEFAULT 0, "
    "\"filtered\" INTEGER DEFAULT 0, \"emptyitems\" TEXT DEFAULT '{}', \"lastsuccess\" TEXT, "
    "PRIMARY KEY (\"planid\", \"day\"));"
    "CREATE TABLE IF NOT EXISTS \"planhealthstate\" (\"planid\" INTEGER PRIMARY KEY, "
    "\"emptyturns\" INTEGER DEFAULT 0, \"recent\" TEXT DEFAULT '', \"firstday\" TEXT, \"lastsuccess\" TEXT, "
    "\"reported\" TEXT DEFAULT '');");

// One character per article in `recent`: its outcome, in upper case when the
// body or the title came out empty.
QChar outcomeCode(const ArticleCounts& counts)
{
    // Any outcome other than Published or Filtered counts as failed.
    char c = 'f';
    if (counts.outcome == ArticleOutcome::Published)
        c = 'p';
    else if (counts.outcome == ArticleOutcome::Filtered)
        c = 'x';
    // For example, a published article with an empty title gives 'P'. ComputePlanHealth tests the
    // case to find empty windows and lower-cases the code to find failed ones.
    const QChar code = QLatin1Char(c);
    return counts.emptyBodyOrTitle ? code.toUpper() : code;
}

// ISO text such as "2024-05-01", the key of the day rows.
QString today()
{
    return Now().date().toString(Qt::ISODate);
}

// The day's row and the plan's state row, made when missing.
bool ensureRows(const QSqlDatabase& data, int planId, const QString& day)
{
    // "or ignore" keeps an existing row and its counters, so repeated calls on one day add
    // nothing. `firstday` is set only when the state row is first made.
    QSqlQuery q = DataModule::query(data);
    if (!q.prepare(QStringLiteral("insert or ignore into planhealth (planid, day) values (:planid, :day)")))
        return false;
    q.bindValue(QStringLiteral(":planid"), planId);
    q.bindValue(QStringLiteral(":day"), day);
    if (!q.exec())
        return false;
    QSqlQuery s = DataModule::query(data);
    if (!s.prepare(QStringLiteral(
            "insert or ignore into planhealthstate (planid, firstday) values (:planid, now())")))
        return false;
    s.bindValue(QStringLiteral(":planid"), planId);
    return s.exec();
}

QString addEmptyItems(const QString& stored, const QStringList& names)
{
    // Stored text that is not a JSON object gives an empty object, so counting starts from zero.
    QJsonObject counts = QJsonDocument::fromJson(stored.toUtf8()).object();
    // A name listed twice counts twice. For example, {"title":2} with ["title","body"] gives
    // {"body":1,"title":3}.
    for (const QString& name : names)
        counts.insert(name, counts.value(name).toInt() + 1);
    return QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact));
}

// A NULL column or text not in this exact millisecond format gives an invalid time, which callers
// treat as "no time".
QDateTime storedTime(const QVariant& v)
{
    if (v.isNull())
        return {};
    return QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Falls back to the id's digits when the plan row is missing, so messages always name something.
QString planName(const QSqlDatabase& base, int planId)
{
    QSqlQuery q = DataModule::query(base);
    if (q.exec(QStringLiteral("select name from plan where id=%1").arg(planId)) && q.next())
        return q.value(0).toString();
    return QString::number(planId);
}

} // namespace

bool EnsurePlanHealthTables(const QSqlDatabase& data)
{
    return DataModule::execScript(data, kTables);
}

bool RecordListTurn(const QSqlDatabase& data, int planId, const ListTurnCounts& counts)
{
    // Ids of zero or below are refused before any row is made.
    if (planId <= 0)
        return false;
    QSqlDatabase db = data;
    // The counters, the empty-turn streak and the cleanup commit together or are all rolled back.
    if (!db.transaction())
        return false;
    const QString day = today();
    bool ok = ensureRows(db, planId, day);
    if (ok) {
        QSqlQuery q = DataModule::query(db);
        ok = q.prepare(QStringLiteral(
            "update planhealth set listpages=listpages+:pages, listfailed=listfailed+:failed, "
            "links=links+:links, newarticles=newarticles+:fresh where planid=:planid and day=:day"));
        q.bindValue(QStringLiteral(":pages"), counts.pagesFetched);
        q.bindValue(QStringLiteral(":failed"), counts.pagesFailed);
        q.bindValue(QStringLiteral(":links"), counts.links);
        q.bindValue(QStringLiteral(":fresh"), counts.newArticles);
        q.bindValue(QStringLiteral(":planid"), planId);
        q.bindValue(QStringLiteral(":day"), day);
        ok = ok && q.exec();
    }
    if (ok) {
        QSqlQuery q = DataModule::query(db);
        // Any link found ends the streak. A turn with no links extends it, and a long enough
        // streak makes the plan unhealthy in ComputePlanHealth.
        ok = q.prepare(counts.links > 0
                ? QStringLiteral("update planhealthstate set emptyturns=0 where planid=:planid")
                : QStringLiteral("update planhealthstate set emptyturns=emptyturns+1 where planid=:planid"));
        q.bindValue(QStringLiteral(":planid"), planId);
        ok = ok && q.exec();
    }
    if (ok) {
        // A few rows per plan and day: dropping the old ones with every list
        // turn costs next to nothing.
        QSqlQuery q = DataModule::query(db);
        ok = q.prepare(QStringLiteral("delete from planhealth where day < :cutoff"));
        // With kHealthKeepDays of 30, rows older than the date 30 days before today go.
        q.bindValue(QStringLiteral(":cutoff"), Now().date().addDays(-kHealthKeepDays).toString(Qt::ISODate));
        ok = ok && q.exec();
    }
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

bool RecordArticle(const QSqlDatabase& data, int planId, const ArticleCounts& counts)
{
    // Unlike RecordListTurn, this runs without a transaction, so a failure partway can leave the
    // day row updated and the state row not.
    if (planId <= 0)
        return false;
    const QString day = today();
    if (!ensureRows(data, planId, day))
        return false;
    QString emptyItems;
    {
        QSqlQuery q = DataModule::query(data);
        if (!q.prepare(QStringLiteral("select emptyitems from planhealth where planid=:planid and day=:day")))
            return false;
        q.bindValue(QStringLiteral(":planid"), planId);
        q.bindValue(QStringLiteral(":day"), day);
        if (!q.exec() || !q.next())
            return false;
        // The JSON map is merged here in C++ because SQL can only replace the column text.
        emptyItems = addEmptyItems(q.value(0).toString(), counts.emptyItems);
    }
    const bool published = counts.outcome == ArticleOutcome::Published;
    // The counter column is picked from a fixed set of three names, so interpolating it into the
    // statement stays within those columns.
    QString column = QStringLiteral("failed");
    if (published)
        column = QStringLiteral("published");
    else if (counts.outcome == ArticleOutcome::Filtered)
        column = QStringLiteral("filtered");
    QSqlQuery q = DataModule::query(data);
    QString sql = QStringLiteral("update planhealth set %1=%1+1, emptyitems=:empty").arg(column);
    // The time the article list shows for the publication, to the millisecond.
    const QString postTime
        = QStringLiteral("coalesce((select posttime from list where id=%1), now())").arg(counts.articleId);
    if (published)
        sql += QStringLiteral(", lastsuccess=") + postTime;
    sql += QStringLiteral(" where planid=:planid and day=:day");
    if (!q.prepare(sql))
        return false;
    q.bindValue(QStringLiteral(":empty"), emptyItems);
    q.bindValue(QStringLiteral(":planid"), planId);
    q.bindValue(QStringLiteral(":day"), day);
    if (!q.exec())
        return false;

    QSqlQuery s = DataModule::query(data);
    QString state
        = QStringLiteral("update planhealthstate set recent=substr(coalesce(recent,'') || :code, -%1)")
              .arg(kRecentArticles);
    if (published)
        state += QStringLiteral(", lastsuccess=") + postTime;
    state += QStringLiteral(" where planid=:planid");
    if (!s.prepare(state))
        return false;
    s.bindValue(QStringLiteral(":code"), QString(outcomeCode(counts)));
    s.bindValue(QStringLiteral(":planid"), planId);
    return s.exec();
}

QString HealthStateKey(HealthState state)
{
    // Unknown and any value outside the listed cases share the fallback after the switch.
    switch (state) {
    case HealthState::Healthy:
        return QStringLiteral("healthy");
    case HealthState::Unhealthy:
        return QStringLiteral("unhealthy");
    case HealthState::Stale:
        return QStringLiteral("stale");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString HealthStateName(HealthState state)
{
    switch (state) {
    case HealthState::Healthy:
        return QStringLiteral("正常");
    case HealthState::Unhealthy:
        return QStringLiteral("异常");
    case HealthState::Stale:
        return QStringLiteral("停滞");
    case HealthState::Unknown:
        break;
    }
    return QStringLiteral("无记录");
}

int StaleDays(const QString& programDir)
{
    // Reads staledays from the [base] section. A missing key gives kDefaultStaleDays.
    const IniFile ini(programDir + QStringLiteral("/Quorvix.ini"));
    return ini.readInteger(QStringLiteral("base"), QStringLiteral("staledays"), kDefaultStaleDays);
}

PlanHealth ComputePlanHealth(const QSqlDatabase& data, int planId, int staleDays, const QDateTime& now)
{
    // Every early return hands back this object with only the plan id filled in, which callers
    // read as having no record.
    PlanHealth h;
    h.planId = planId;
    QSqlQuery q = DataModule::query(data);
    if (!q.prepare(QStringLiteral(
            "select emptyturns, recent, firstday, lastsuccess from planhealthstate where planid=:planid")))
        return h;
    q.bindValue(QStringLiteral(":planid"), planId);
    if (!q.exec() || !q.next())
        return h;
    h.emptyListTurns = q.value(0).toInt();
    const QString recent = q.value(1).toString().right(kRecentArticles);
    const QDateTime first = storedTime(q.value(2));
    h.lastSuccess = storedTime(q.value(3));

    // The checks run in a fixed order, and the first that matches decides: empty list turns, then
    // an all-empty window, then an all-failed window, then staleness.
    if (h.emptyListTurns >= kEmptyListTurns) {
        h.state = HealthState::Unhealthy;
        h.hint = QStringLiteral(
            "列表连续%1轮未找到文章链接，请用采集规则-列表设置中的测试工具检查列表网址及列表分析规则")
                     .arg(h.emptyListTurns);
        return h;
    }
    // A window that is not yet full is never judged.
    if (recent.size() >= kRecentArticles) {
        const bool allFailed = std::all_of(
            recent.cbegin(), recent.cend(), [](QChar c) { return c.toLower() == QLatin1Char('f'); });
        const bool allEmpty
            = std::all_of(recent.cbegin(), recent.cend(), [](QChar c) { return c.isUpper(); });
        // Tested before allFailed, so a window made only of 'F' is reported as empty content.
        if (allEmpty) {
            h.state = HealthState::Unhealthy;
            h.hint = QStringLiteral("最近%1篇文章的正文或标题全部为空，请检查采集规则-数据项设置中的采集规则")
                         .arg(kRecentArticles);
            return h;
        }
        if (allFailed) {
            h.state = HealthState::Unhealthy;
            h.hint = QStringLiteral("最近%1篇文章全部处理失败，请查看工作记录中的错误及提示")
                         .arg(kRecentArticles);
            return h;
        }
    }
    // A plan that never published is measured from the day its state row was made.
    const QDateTime since = h.lastSuccess.isValid() ? h.lastSuccess : first;
    // A staleDays of zero or below turns the check off. With 7 days and a last success 8 days and
    // 3 hours ago, the check matches and the hint says 8 days.
    if (staleDays > 0 && since.isValid() && since.secsTo(now) >= qint64(staleDays) * 86400) {
        h.state = HealthState::Stale;
        const qint64 days = since.secsTo(now) / 86400;
        h.hint = h.lastSuccess.isValid()
            ? QStringLiteral("已有%1天未发布文章（最后发布于%2）")
                  .arg(days)
                  .arg(h.lastSuccess.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            : QStringLiteral("自%1起从未发布文章").arg(first.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        return h;
    }
    h.state = HealthState::Healthy;
    return h;
}

std::optional<PlanHealth> ReportHealthChange(DataModule& dm, int planId)
{
    const QSqlDatabase data = dm.data();
    const PlanHealth h = ComputePlanHealth(data, planId, StaleDays(dm.programDir()), Now());
    // A plan with no state row reports nothing and keeps its stored verdict.
    if (h.state == HealthState::Unknown)
        return std::nullopt;
    QString reported;
    {
        QSqlQuery q = DataModule::query(data);
        if (!q.exec(QStringLiteral("select reported from planhealthstate where planid=%1").arg(planId))
            || !q.next())
            return std::nullopt;
        reported = q.value(0).toString();
    }
    const QString key = HealthStateKey(h.state);
    // The verdict is stored as its key, so a plan repeats no message until its state changes.
    if (reported == key)
        return std::nullopt;
    QSqlQuery u = DataModule::query(data);
    u.prepare(QStringLiteral("update planhealthstate set reported=:key where planid=:planid"));
    u.bindValue(QStringLiteral(":key"), key);
    u.bindValue(QStringLiteral(":planid"), planId);
    u.exec();
    // The plan name comes from the base database, while the health rows live in the data database.
    const QString name = planName(dm.base(), planId);
    if (NeedsAttention(h.state)) {
        WorkWarning(QStringLiteral("方案[%1]规则健康状态：%2").arg(name, HealthStateName(h.state)),
            PaneColor::Purple, Gap::Before);
        WorkHint(h.hint);
    } else if (!reported.isEmpty()) {
        // The first verdict of a plan that starts out well needs no line.
        WorkState(QStringLiteral("方案[%1]规则健康状态已恢复正常").arg(name), PaneColor::Blue, Gap::Before);
    }
    return h;
}

int RunHealthReport(const QString& programDir, bool json)
{
    DataModule dm(programDir);
    // Opening would make an empty file where none is.
    if (!QFileInfo::exists(dm.basePath()) || !dm.openBase()) {
        std::fprintf(
            stderr, "%s\n", qUtf8Printable(QStringLiteral("程序文件夹中缺少数据库文件qx.sdb或无法打开")));
        return 1;
    }
    struct Plan {
        int id;
        QString name;
    };
    QList<Plan> plans;
    {
        QSqlQuery q = DataModule::query(dm.base());
        if (!q.exec(QStringLiteral("select id, name from plan order by id"))) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(QStringLiteral("读取方案失败")));
            return 1;
        }
        while (q.next())
            plans.append({q.value(0).toInt(), q.value(1).toString()});
    }
    // A folder that never ran has no article list yet: every plan is unknown.
    const bool haveData = QFileInfo::exists(dm.dataPath()) && dm.openData();
    const int staleDays = StaleDays(programDir);
    const QDateTime now = Now();
    bool allWell = true;
    QJsonArray items;
    QString text = QStringLiteral("编号\t方案\t状态\t提示\n");
    for (const Plan& p : plans) {
        PlanHealth h;
        h.planId = p.id;
        // Without the data database, each plan keeps the default PlanHealth, which is printed as
        // having no record.
        if (haveData)
            h = ComputePlanHealth(dm.data(), p.id, staleDays, now);
        if (NeedsAttention(h.state))
            allWell = false;
        QJsonObject o;
        o.insert(QStringLiteral("id"), p.id);
        o.insert(QStringLiteral("name"), p.name);
        o.insert(QStringLiteral("state"), HealthStateKey(h.state));
        o.insert(QStringLiteral("hint"), h.hint);
        o.insert(QStringLiteral("emptyListTurns"), h.emptyListTurns);
        o.insert(QStringLiteral("lastSuccess"),
            h.lastSuccess.isValid() ? QJsonValue(h.lastSuccess.toString(Qt::ISODate)) : QJsonValue());
        items.append(o);
        // The multi-argument arg fills %2 to %4 in one pass, so a "%3" inside a plan name is not
        // replaced again.
        text += QStringLiteral("%1\t%2\t%3\t%4\n").arg(p.id).arg(p.name, HealthStateName(h.state), h.hint);
    }
    if (plans.isEmpty())
        text += QStringLiteral("（没有方案）\n");
    if (json) {
        QJsonObject root;
        root.insert(QStringLiteral("healthy"), allWell);
        root.insert(QStringLiteral("staleDays"), staleDays);
        root.insert(QStringLiteral("plans"), items);
        std::printf("%s\n", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("%s", qUtf8Printable(text));
    }
    std::fflush(stdout);
    // Exit code 5 means at least one plan needs attention. 1 means the database or the plan list
    // could not be read.
    return allWell ? 0 : 5;
}

} // namespace qx
