/*
 * Takes one article through the real collection and publishing steps as a trial and reports
 * whether a run would publish it. RunTrial loads a saved plan, or builds one from the chosen
 * rules, and then loads the rules. It picks the article from the list page, or takes the address
 * the user gave, and runs RunArticleSteps with file.trial pointing at the report's trace and a
 * temporary download folder. It then sets the verdict, reason and warnings. Two scope guards
 * created at its start copy Info pane lines into the report and clear the stop flag for the
 * trial's span. TrialReportText and TrialReportJson render the report, and RunTrialCommand is the
 * command-line entry that turns the verdict into an exit code.
 */
#include "engine/trialrun.h"

#include "core/commandline.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/programaddress.h"
#include "engine/articlestage.h"
#include "engine/collectionstages.h"
#include "engine/liststage.h"
#include "engine/workstart.h"
#include "tags/listcounters.h"
#include "text/clock.h"
#include "text/lines.h"
#include "text/textutil.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace qx {

namespace {

// This is the body data item's title. collectWarnings checks its length against the publishing
// minimum, and RunTrial uses its presence in the trace to tell that item processing got as far as
// the body.
const QString kBodyItem = QStringLiteral("正文");
const QString kCrLf = QStringLiteral("\r\n");

// The trial's own lines of the work record, with their kind.
class MessageCapture {
public:
    explicit MessageCapture(QList<TrialLine>& lines)
    {
        // The lambda keeps a reference to `lines`, so the list must outlive the capture. In
        // RunTrial the report is declared first and is therefore destroyed after the capture.
        m_connection = QObject::connect(
            &Panes(), &PaneModel::lineAppended, [&lines](Pane pane, const QString& text, PaneColor color) {
                // Only non-blank Info pane lines are kept. A purple line is flagged as a warning
                // and a red line as an error, and these flags are what collectWarnings and
                // reasonOf read.
                if (pane != Pane::Info || text.trimmed().isEmpty())
                    return;
                lines.append({text, color == PaneColor::Purple, color == PaneColor::Red});
            });
    }
    ~MessageCapture() { QObject::disconnect(m_connection); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    QMetaObject::Connection m_connection;
};

// The stop request as the trial found it comes back when it ends.
class StopScope {
public:
    // The flag is saved and then cleared, so a stop left over from earlier does not end the trial
    // at once. The destructor writes the saved value back, which also overwrites any stop
    // requested during the trial.
    StopScope()
        : m_before(StopRequested())
    {
        StopRequest().store(false);
    }
    ~StopScope() { StopRequest().store(m_before); }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    bool m_before;
};

// The first list address with its markers expanded; the stored counters
// stay where they are.
QString firstListAddress(const TRDataCj& rule)
{
    // Only the first line of the rule's list addresses is used.
    const QStringList lines = SplitLines(rule.Urllist);
    if (lines.isEmpty())
        return QString();
    QString line = TrimControl(lines.first());
    return ResolveListAddress(NextListAddress(line));
}

// The plan's first unprocessed row, the one a run takes next; 0 when none.
int pendingRow(DataModule& dm, int planId)
{
    QSqlQuery q = DataModule::query(dm.data());
    // A row with actionflag 0 is unprocessed, and the lowest id is taken. A failed query counts
    // the same as no row, giving 0.
    if (!q.exec(QStringLiteral("select id from list where actionflag=0 and planid=%1 order by id limit 1")
                    .arg(planId))
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

QString withoutPrefix(const QString& line)
{
    // Strips a label ending in a full-width colon within the first four characters. In "警告：abc"
    // the colon is at index 2, giving "abc". A colon at index 0 or past 3 leaves the line whole.
    const qsizetype colon = line.indexOf(QStringLiteral("："));
    return colon > 0 && colon <= 3 ? line.mid(colon + 1) : line;
}

QString shortened(const QString& text, qsizetype limit = 80)
{
    // Whitespace runs become single spaces. A 100-character value then shows its first 80
    // characters plus an ellipsis.
    QString one = text.simplified();
    return one.size() > limit ? one.left(limit) + QStringLiteral("…") : one;
}

// What a user must look at first, from what the trial saw.
void collectWarnings(TrialReport& report, const TRDataFile& file, bool itemsDone)
{
    QStringList& out = report.warnings;
    const TrialTrace& trace = report.trace;
    // A non-empty pagesLeft means the page count reached subpagemax.
    if (!trace.pagesLeft.isEmpty()) {
        out << QStringLiteral("分页数量达到上限（%1页），未采集的分页：%2")
                   .arg(file.datacj.subpagemax)
                   .arg(trace.pagesLeft.join(QStringLiteral("，")));
    }
    // Item checks run only when processing reached the body, because empty items in an unfinished
    // run say nothing about the rules.
    if (itemsDone) {
        for (const TRParaItem& item : file.userparas) {
            if (item.value.trimmed().isEmpty())
                out << QStringLiteral("数据项“%1”为空").arg(item.title);
        }
        for (const TRParaItem& item : file.userparas) {
            // The minimum comes from the publishing rule and is compared with the trimmed length
            // in UTF-16 units.
            const int minimum = file.datapost.Len_c_s;
            if (item.title == kBodyItem && item.value.trimmed().size() < minimum) {
                out << QStringLiteral("正文字数（%1）小于发布规则的最少字数（%2）")
                           .arg(item.value.trimmed().size())
                           .arg(minimum);
            }
        }
    }
    // This warns only when both titles are known and differ.
    if (!report.listTitle.isEmpty() && !report.title.isEmpty() && report.title != report.listTitle)
        out << QStringLiteral("标题经处理后改变：“%1” → “%2”").arg(report.listTitle, report.title);
    for (const TrialFile& f : trace.files) {
        if (!f.problem.isEmpty())
            out << QStringLiteral("文件未保存：%1（%2）").arg(f.address, f.problem);
    }
    // Warning lines from the work record come after the trial's own warnings, with their label
    // stripped, and a line already in the list is not added again.
    for (const TrialLine& line : std::as_const(report.messages)) {
        if (line.warning && !out.contains(withoutPrefix(line.text)))
            out << withoutPrefix(line.text);
    }
}

// The order of choice is: the last filter when the result was filtered, then a duplicate on the
// target site, then the newest error line, then any filter, then a generic failure.
QString reasonOf(const TrialReport& report, const ArticleStepsResult& result)
{
    if (result.filtered && !report.trace.filters.isEmpty())
        return report.trace.filters.last();
    if (result.error == ArticleError::Duplicate)
        return QStringLiteral("目标网站已有该文章");
    for (qsizetype i = report.messages.size() - 1; i >= 0; --i) {
        if (report.messages.at(i).error)
            return withoutPrefix(report.messages.at(i).text);
    }
    if (!report.trace.filters.isEmpty())
        return report.trace.filters.last();
    return QStringLiteral("文章处理失败");
}

// The list page of the rule, read as the list stage reads it; false (with
// the verdict set) when it cannot be read.
bool readList(DataModule& dm, const TRDataPlan& plan, TRDataFile& file, TrialReport& report, StageRun& run,
    ListEntries& entries, QString& url)
{
    url = firstListAddress(file.datacj);
    if (url.isEmpty()) {
        report.verdict = TrialVerdict::CannotRun;
        report.reason = QStringLiteral("采集规则没有列表网址");
        return false;
    }
    report.listAddress = url;
    WorkStep(QStringLiteral("采集列表： ") + url);
    QString page;
    const FetchOutcome outcome = FetchListPage(file.datacj, url, page);
    // Stop is checked before the fetch result, so a stopped fetch is reported as Stopped rather
    // than as an unreachable list.
    if (outcome == FetchOutcome::Stopped || run.stopped()) {
        report.verdict = TrialVerdict::Stopped;
        report.reason = QStringLiteral("试运行已停止");
        return false;
    }
    if (outcome != FetchOutcome::Ok || page.isEmpty()) {
        report.verdict = TrialVerdict::WouldNotPublish;
        report.reason = QStringLiteral("访问列表网址失败：") + url;
        return false;
    }
    const QString area = CutListArea(file.datacj, page);
    // An empty list area gives no entries, so every count below comes from a default ListEntries.
    entries = area.isEmpty() ? ListEntries{} : CutListEntries(file.datacj, file.datakey, area, url);
    report.linksFound = entries.found;
    report.linksAccepted = int(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<bool> fresh = ListEntryIsNew(dm, plan, entries.links[i], entries.titles[i]);
        // An entry whose newness cannot be decided (an empty optional) is not counted as new.
        report.linksNew += fresh && *fresh ? 1 : 0;
    }
    return true;
}

// The article takes entry `i` of the list page as the list stage stores it.
void takeEntry(TRDataFile& file, const ListEntries& entries, qsizetype i, const QString& url)
{
    file.listlink = url;
    // The list address is stored both as the article's list link and as its first page link, as
    // the list stage stores it.
    file.HtmlsLink[0] = url;
    file.link = entries.links[i];
    file.title = NormalizeSpaces(entries.titles[i]);
    // listtitle keeps the list's title so that RunTrial can later compare it with the processed
    // title.
    file.listtitle = file.title;
    // value(i) gives an empty string when the thumbnail or extra-value lists are shorter than the
    // links.
    file.litpic = entries.litpics.value(i).trimmed();
    file.listparas = entries.paras.value(i).trimmed();
}

// Picks the article a run would take next; false (with the verdict set)
// when there is none to try.
bool takeFromList(
    DataModule& dm, const TRDataPlan& plan, TRDataFile& file, TrialReport& report, StageRun& run)
{
    ListEntries entries;
    QString url;
    // The list is read even when a pending row is used, so the report's link counts always
    // describe the current page.
    if (!readList(dm, plan, file, report, run, entries, url))
        return false;
    // A run takes the rows the list already holds first, then the new
    // entries in the order the list update inserts them: from the last.
    if (const int row = plan.id > 0 ? pendingRow(dm, plan.id) : 0; row > 0) {
        TRDataPlan rowPlan;
        // loadfile fills the article and its rules from the stored row. rowPlan is not used
        // afterwards.
        loadfile(dm, row, rowPlan, file);
        if (!file.have) {
            report.verdict = TrialVerdict::CannotRun;
            report.reason = file.errmsg;
            return false;
        }
        report.pendingRow = true;
        WorkState(QStringLiteral("文章列表中有待处理的文章，试运行取其第一篇"));
        return true;
    }
    // Entries are scanned from the last one, so the first new entry met is the one the list update
    // would insert first.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const std::optional<bool> fresh = ListEntryIsNew(dm, plan, entries.links[i], entries.titles[i]);
        if (fresh && *fresh) {
            takeEntry(file, entries, i, url);
            return true;
        }
    }
    report.verdict = TrialVerdict::WouldNotPublish;
    // The reason tells apart a list with no links at all from a list whose links are all already
    // known.
    report.reason = entries.found == 0 ? QStringLiteral("列表页没有找到文章链接，请检查列表规则")
                                       : QStringLiteral("列表页没有新文章");
    return false;
}

// The address the user gave: its title, thumbnail and extra values come
// from the list page when the page links it, as a run would have them.
bool takeAddress(DataModule& dm, const TRDataPlan& plan, TRDataFile& file, TrialReport& report, StageRun& run,
    const QString& address)
{
    // The user's own address is no page's link: it may be local as a list
    // address may.
    file.link = address;
    file.listlink = address;
    file.HtmlsLink[0] = address;
    // With no list address the article simply has no list values, and no warning is given.
    if (IsBlank(file.datacj.Urllist))
        return true;
    ListEntries entries;
    QString url;
    // A separate report keeps the list's verdict and reason from becoming the trial's. Only a stop
    // is passed on, and any other failure becomes a warning.
    TrialReport listReport;
    if (!readList(dm, plan, file, listReport, run, entries, url)) {
        if (listReport.verdict == TrialVerdict::Stopped) {
            report.verdict = TrialVerdict::Stopped;
            report.reason = listReport.reason;
            return false;
        }
        report.warnings << QStringLiteral("未能读取列表页，文章没有列表标题：") + listReport.reason;
        return true;
    }
    report.listAddress = listReport.listAddress;
    report.linksFound = listReport.linksFound;
    report.linksAccepted = listReport.linksAccepted;
    report.linksNew = listReport.linksNew;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The address must equal a link exactly, ignoring case. Partial matches do not count.
        if (entries.links[i].compare(address, Qt::CaseInsensitive) == 0) {
            takeEntry(file, entries, i, url);
            return true;
        }
    }
    // A missing match still lets the trial run the article, without list values.
    report.warnings << QStringLiteral("列表页中没有这个网址，文章没有列表标题等列表中的值");
    return true;
}

QJsonArray stringArray(const QStringList& list)
{
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

QString verdictKey(TrialVerdict verdict)
{
    switch (verdict) {
    case TrialVerdict::WouldPublish:
        return QStringLiteral("publish");
    case TrialVerdict::WouldNotPublish:
        return QStringLiteral("skip");
    case TrialVerdict::Stopped:
        return QStringLiteral("stopped");
    case TrialVerdict::CannotRun:
        break;
    }
    // CannotRun, and any value outside the enum, map to "error".
    return QStringLiteral("error");
}

} // namespace

TrialReport RunTrial(DataModule& dm, const TrialRequest& request, StageRun& run)
{
    TrialReport report;
    MessageCapture capture(report.messages);
    // The capture is made before the stop guard, so the stop flag is restored before capture ends
    // and no later Info line reaches the report.
    StopScope stopScope;

    TRDataPlan plan;
    if (request.planId > 0) {
        loadplan(dm, request.planId, plan);
        // A positive check result ends the trial with only the reason set.
        if (chkplandata(plan) > 0) {
            report.reason = plan.errmsg;
            return report;
        }
    } else {
        // A collection rule tried with the rules chosen beside it: a plan
        // with the defaults a new plan has.
        plan.have = true;
        plan.name = QStringLiteral("试运行");
        plan.rulecj = request.ruleCj;
        plan.rulemg = request.ruleKey;
        plan.rulepost = request.rulePost;
    }
    report.planId = plan.id;
    report.planName = plan.name;

    TRDataFile file;
    file.planid = plan.id;
    file.cid = plan.rulecj;
    // cid and planid are set before loading, because the rules are chosen from the plan into this
    // record.
    loadfilerules(dm, plan, file);
    if (!file.have) {
        report.reason = file.errmsg;
        return report;
    }
    WriteEmptyLine(Pane::Info);
    WorkStep(QStringLiteral("试运行开始：") + plan.name, PaneColor::Blue);

    const QString typed = request.address.trimmed();
    // An empty address takes the article a run would choose. Otherwise the user's address is
    // tried.
    if (!(typed.isEmpty() ? takeFromList(dm, plan, file, report, run)
                          : takeAddress(dm, plan, file, report, run, typed))) {
        WorkState(QStringLiteral("试运行结束：") + report.reason);
        return report;
    }
    file.posttime = Now();
    file.posttime2 = file.posttime;
    if (plan.articletimeout > 0)
        file.deadline.setRemainingTime(qint64(plan.articletimeout) * 1000);
    report.articleAddress = file.link;
    report.listTitle = file.listtitle;

    // The folder and everything saved in it are removed when `downloads` leaves scope at return.
    QTemporaryDir downloads;
    if (!downloads.isValid()) {
        report.reason = QStringLiteral("无法创建临时文件夹：") + downloads.errorString();
        return report;
    }
    report.trace.checkDuplicate = request.checkDuplicate;
    report.trace.downloadFolder = downloads.path();
    // The trace pointer is set only for the article steps and cleared at once, so `file` holds no
    // pointer into the report once the call is over.
    file.trial = &report.trace;
    WorkStep(QStringLiteral("试运行文章： ") + file.link);
    const ArticleStepsResult result = RunArticleSteps(run, dm, plan, file);
    file.trial = nullptr;

    report.title = file.title;
    for (const TRParaItem& item : std::as_const(file.userparas))
        report.finalValues.append({item.title, QStringLiteral("结果"), item.value});
    const bool itemsDone = std::any_of(report.trace.values.cbegin(), report.trace.values.cend(),
        [](const TrialValue& v) { return v.item == kBodyItem; });
    // An undecided result or a stop counts as Stopped, whatever the published flag says.
    if (!result.decided || StopRequested()) {
        report.verdict = TrialVerdict::Stopped;
        report.reason = QStringLiteral("试运行已停止");
    } else if (result.published) {
        report.verdict = TrialVerdict::WouldPublish;
    } else {
        report.verdict = TrialVerdict::WouldNotPublish;
        report.reason = reasonOf(report, result);
    }
    collectWarnings(report, file, itemsDone);
    WorkState(report.verdict == TrialVerdict::WouldPublish ? QStringLiteral("试运行结束：文章将被发布")
                                                           : QStringLiteral("试运行结束：") + report.reason,
        PaneColor::Blue);
    return report;
}

QString TrialReportText(const TrialReport& report)
{
    // Each section appears only when it has content, with a blank line before it.
    QStringList out;
    switch (report.verdict) {
    case TrialVerdict::WouldPublish:
        out << QStringLiteral("结果：文章将被发布");
        break;
    case TrialVerdict::WouldNotPublish:
        out << QStringLiteral("结果：文章不会被发布（%1）").arg(report.reason);
        break;
    case TrialVerdict::Stopped:
        out << QStringLiteral("结果：试运行已停止");
        break;
    case TrialVerdict::CannotRun:
        out << QStringLiteral("结果：不能试运行（%1）").arg(report.reason);
        break;
    }
    if (!report.warnings.isEmpty()) {
        out << QString() << QStringLiteral("警告：");
        for (const QString& w : report.warnings)
            out << QStringLiteral("  ! ") + w;
    }
    if (!report.listAddress.isEmpty()) {
        out << QString() << QStringLiteral("列表：") + report.listAddress;
        // The counts line is shown only when linksFound is not negative.
        if (report.linksFound >= 0)
            out << QStringLiteral("  找到链接 %1，通过过滤 %2，新文章 %3")
                       .arg(report.linksFound)
                       .arg(report.linksAccepted)
                       .arg(report.linksNew);
        if (report.pendingRow)
            out << QStringLiteral("  取文章列表中第一篇待处理的文章");
    }
    if (!report.articleAddress.isEmpty()) {
        out << QString() << QStringLiteral("文章：") + report.articleAddress;
        if (!report.listTitle.isEmpty())
            out << QStringLiteral("  列表标题：") + report.listTitle;
        if (!report.title.isEmpty())
            out << QStringLiteral("  处理后标题：") + report.title;
    }
    const TrialTrace& trace = report.trace;
    if (!trace.pages.isEmpty() || !trace.pagesLeft.isEmpty()) {
        out << QString() << QStringLiteral("页面：");
        for (const TrialPage& p : trace.pages)
            out << QStringLiteral("  %1 %2 %3")
                       .arg(p.kind, p.address,
                           p.fetched ? QStringLiteral("（%1字符）").arg(p.chars)
                                     : QStringLiteral("（失败）"));
        for (const QString& left : trace.pagesLeft)
            out << QStringLiteral("  未采集（页数上限） ") + left;
    }
    if (!trace.values.isEmpty()) {
        out << QString() << QStringLiteral("数据项处理：");
        for (const TrialValue& v : trace.values)
            out << QStringLiteral("  [%1] %2：%3").arg(v.item, v.step, shortened(v.value));
    }
    if (!trace.filters.isEmpty()) {
        out << QString() << QStringLiteral("过滤：");
        for (const QString& f : trace.filters)
            out << QStringLiteral("  ") + f;
    }
    if (!trace.files.isEmpty()) {
        out << QString() << QStringLiteral("文件：");
        for (const TrialFile& f : trace.files) {
            out << QStringLiteral("  ") + f.address;
            out << (f.problem.isEmpty()
                    ? QStringLiteral("    保存为 %1，发布后地址 %2").arg(f.storedName, f.remote)
                    : QStringLiteral("    ") + f.problem);
        }
    }
    if (trace.form.built) {
        out << QString()
            << QStringLiteral("发布表单：%1（代码页 %2，%3 字节）")
                   .arg(trace.form.address)
                   .arg(trace.form.codePage)
                   .arg(trace.form.bytes);
        for (const TrialField& f : trace.form.fields)
            out << QStringLiteral("  %1 = %2").arg(f.name, f.value);
        for (qsizetype i = 0; i < trace.form.replies.size(); ++i)
            out << QStringLiteral("  回复%1 = %2").arg(i + 1).arg(shortened(trace.form.replies.at(i)));
    }
    if (!report.messages.isEmpty()) {
        out << QString() << QStringLiteral("工作记录：");
        for (const TrialLine& line : report.messages)
            out << QStringLiteral("  ") + line.text;
    }
    // Lines are joined with line feeds and end with one.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject TrialReportJson(const TrialReport& report)
{
    QJsonObject o;
    // verdict, reason, plan, warnings, article and the trace arrays are always present; list and
    // form appear only when they have content.
    o.insert(QStringLiteral("verdict"), verdictKey(report.verdict));
    o.insert(QStringLiteral("reason"), report.reason);
    o.insert(QStringLiteral("plan"),
        QJsonObject{{QStringLiteral("id"), report.planId}, {QStringLiteral("name"), report.planName}});
    o.insert(QStringLiteral("warnings"), stringArray(report.warnings));
    if (!report.listAddress.isEmpty()) {
        o.insert(QStringLiteral("list"),
            QJsonObject{{QStringLiteral("address"), report.listAddress},
                {QStringLiteral("links_found"), report.linksFound},
                {QStringLiteral("links_accepted"), report.linksAccepted},
                {QStringLiteral("links_new"), report.linksNew},
                {QStringLiteral("pending_row"), report.pendingRow}});
    }
    o.insert(QStringLiteral("article"),
        QJsonObject{{QStringLiteral("address"), report.articleAddress},
            {QStringLiteral("list_title"), report.listTitle}, {QStringLiteral("title"), report.title}});
    const TrialTrace& trace = report.trace;
    QJsonArray pages;
    for (const TrialPage& p : trace.pages)
        pages.append(QJsonObject{{QStringLiteral("kind"), p.kind}, {QStringLiteral("address"), p.address},
            {QStringLiteral("fetched"), p.fetched}, {QStringLiteral("chars"), qint64(p.chars)}});
    o.insert(QStringLiteral("pages"), pages);
    o.insert(QStringLiteral("pages_left"), stringArray(trace.pagesLeft));
    QJsonArray values;
    for (const TrialValue& v : trace.values)
        values.append(QJsonObject{{QStringLiteral("item"), v.item}, {QStringLiteral("step"), v.step},
            {QStringLiteral("value"), v.value}});
    o.insert(QStringLiteral("values"), values);
    QJsonObject items;
    // Items are keyed by title, so a repeated title keeps its last value.
    for (const TrialValue& v : report.finalValues)
        items.insert(v.item, v.value);
    o.insert(QStringLiteral("items"), items);
    o.insert(QStringLiteral("filters"), stringArray(trace.filters));
    QJsonArray files;
    for (const TrialFile& f : trace.files)
        files.append(
            QJsonObject{{QStringLiteral("address"), f.address}, {QStringLiteral("stored_name"), f.storedName},
                {QStringLiteral("remote"), f.remote}, {QStringLiteral("problem"), f.problem}});
    o.insert(QStringLiteral("files"), files);
    if (trace.form.built) {
        QJsonArray fields;
        for (const TrialField& f : trace.form.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("value"), f.value},
                {QStringLiteral("secret"), f.secret}});
        o.insert(QStringLiteral("form"),
            QJsonObject{{QStringLiteral("address"), trace.form.address},
                {QStringLiteral("code_page"), trace.form.codePage},
                {QStringLiteral("bytes"), qint64(trace.form.bytes)}, {QStringLiteral("fields"), fields},
                {QStringLiteral("replies"), stringArray(trace.form.replies)}});
    }
    QJsonArray messages;
    for (const TrialLine& line : report.messages)
        messages.append(line.text);
    o.insert(QStringLiteral("messages"), messages);
    return o;
}

int RunTrialCommand(const CommandLine& cl)
{
    DataModule dm(cl.programDir);
    // Opening would make an empty file where none is.
    if (!QFileInfo::exists(dm.basePath()) || !QFileInfo::exists(dm.dataPath()) || !dm.openBase()
        || !dm.openData()) {
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(QStringLiteral("程序文件夹中缺少数据库文件qx.sdb或data.sdb，或无法打开")));
        return 1;
    }
    // The work settings must be loaded before the trial, because the stages read them.
    LoadWorkSettings(dm);
    TrialRequest request;
    request.planId = cl.trialPlan;
    request.address = cl.trialUrl;
    request.checkDuplicate = cl.trialCheck;
    StageRun run;
    const TrialReport report = RunTrial(dm, request, run);
    if (cl.json)
        std::printf(
            "%s\n", QJsonDocument(TrialReportJson(report)).toJson(QJsonDocument::Indented).constData());
    else
        std::printf("%s", qUtf8Printable(TrialReportText(report)));
    std::fflush(stdout);
    // Exit codes: 0 would publish, 4 would not publish, 3 stopped, 2 cannot run, and 1 when the
    // databases are missing. The reason goes to stderr for 4 only in text mode, and always for 2.
    switch (report.verdict) {
    case TrialVerdict::WouldPublish:
        return 0;
    case TrialVerdict::WouldNotPublish:
        if (!cl.json)
            std::fprintf(stderr, "%s\n", qUtf8Printable(report.reason));
        return 4;
    case TrialVerdict::Stopped:
        return 3;
    case TrialVerdict::CannotRun:
        break;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(report.reason));
    return 2;
}

} // namespace qx
