#include "engine/collectionstages.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/planhealth.h"
#include "core/trialtrace.h"
#include "engine/articlestage.h"
#include "engine/downloadstage.h"
#include "engine/liststage.h"
#include "engine/pagination.h"
#include "engine/processing.h"
#include "engine/publish.h"
#include "engine/runlog.h"
#include "engine/uploadstage.h"
#include "engine/workview.h"
#include "text/clock.h"
#include "text/files.h"
#include "text/pump.h"

#include <QDir>
#include <QSqlQuery>

#include <exception>

namespace qx {

namespace {

struct Outcome {
    bool decided = false; // a verdict is to be written
    ArticleVerdict verdict;
    bool published = false;
    bool cleanup = false;
};

// What the rule health learns of an article: set as far as the article got
// (no data item is empty before the items were cut).
struct ItemFindings {
    bool emptyTitle = false;
    bool emptyBody = false;
    QStringList emptyItems;
};

void noteEmptyItems(const TRDataFile& file, ItemFindings& found)
{
    for (const TRParaItem& item : file.userparas) {
        if (!item.value.trimmed().isEmpty())
            continue;
        if (item.title == QStringView(kBodyItemName))
            found.emptyBody = true;
        if (!found.emptyItems.contains(item.title))
            found.emptyItems << item.title;
    }
}

ArticleCounts healthCounts(const Outcome& outcome, const ItemFindings& found)
{
    ArticleCounts counts;
    if (outcome.published)
        counts.outcome = ArticleOutcome::Published;
    else if (outcome.verdict.chkflag || outcome.verdict.errflag == ArticleError::Duplicate)
        // A filter word or an article the target already has: the rule read
        // the article as it should.
        counts.outcome = ArticleOutcome::Filtered;
    else
        counts.outcome = ArticleOutcome::Failed;
    counts.emptyBodyOrTitle = found.emptyTitle || found.emptyBody;
    counts.emptyItems = found.emptyItems;
    return counts;
}

// The verdict and what the rule health counts of it, in one transaction: the
// health records never count an article that the list does not show decided.
bool writeVerdictWithHealth(
    DataModule& dm, int planId, int articleId, const Outcome& outcome, const ItemFindings& found)
{
    QSqlDatabase db = dm.data();
    if (!db.transaction())
        return false;
    ArticleCounts counts = healthCounts(outcome, found);
    counts.articleId = articleId;
    if (WriteArticleVerdict(dm, articleId, outcome.verdict) && RecordArticle(db, planId, counts)
        && db.commit())
        return true;
    db.rollback();
    return false;
}

Outcome fail(ArticleError errflag, bool chkflag = false, bool postflag = false, bool cleanup = false)
{
    Outcome o;
    o.decided = true;
    o.verdict.errflag = errflag;
    o.verdict.chkflag = chkflag;
    o.verdict.postflag = postflag;
    o.cleanup = cleanup;
    return o;
}

// The article list cannot take a verdict (a full disk, a read-only
// folder): going on would only do work that no run could remember.
void listUnwritable()
{
    WorkError(QStringLiteral("无法写入文章数据库data.sdb，操作停止！"));
    WorkHint(QStringLiteral("请检查磁盘空间及程序文件夹的写入权限"));
    StopRequest().store(true);
}

// Exactly the text that was read, a null (a NULL column) told from an empty one.
bool sameStoredText(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

// The plan's time for one article ran out: a site of endless sub-pages or
// slow answers holds the plan's one worker no longer.
bool budgetSpent(const TRDataPlan& plan, const TRDataFile& file)
{
    if (!file.deadline.hasExpired())
        return false;
    WorkError(QStringLiteral("文章处理超过时间限制（%1秒），本文作为失败处理").arg(plan.articletimeout));
    return true;
}

// Steps 5 to 13 of one loaded article; no verdict when stopped. A trial
// (`file.trial`) takes the same steps and stops where a run would write: its
// files go to the trial's own folder, nothing is uploaded, the row is not
// marked and the post is only built.
Outcome processArticle(
    StageRun& run, DataModule& dm, const TRDataPlan& plan, TRDataFile& file, ItemFindings& found)
{
    const bool chain = FetchPageChain(file, run);
    if (!run.stopped() && budgetSpent(plan, file))
        return fail(ArticleError::PageFetch);
    if (!chain)
        return run.stopped() ? Outcome{} : fail(ArticleError::PageFetch);
    if (run.stopped())
        return {};

    const int titleResult = ProcessTitleItem(file);
    if (run.stopped())
        return {};
    if (titleResult != kItemAccepted) {
        found.emptyTitle = file.title.trimmed().isEmpty();
        if (found.emptyTitle)
            found.emptyItems << QStringLiteral("标题");
        return fail(ArticleError::TitleRejected, titleResult == kItemRejectedByFilter);
    }

    file.errflag = ArticleError::None;
    const bool askTarget = !file.trial || file.trial->checkDuplicate;
    if (!TranslateTitleAndCheck(file) || (!run.stopped() && askTarget && !CheckDuplicate(file))) {
        if (run.stopped())
            return {};
        const ArticleError code
            = file.errflag == ArticleError::None ? ArticleError::CheckFailed : file.errflag;
        return fail(code, false, code == ArticleError::Duplicate);
    }
    if (run.stopped())
        return {};

    if (!CutFirstPageValues(file, run))
        return {};
    if (!run.stopped())
        RunPagination(file, run);
    if (run.stopped())
        return {};
    if (budgetSpent(plan, file))
        return fail(ArticleError::PageFetch);
    const int itemResult = ProcessDataItems(file);
    if (run.stopped())
        return {};
    noteEmptyItems(file, found);
    if (itemResult != kItemAccepted)
        return fail(ArticleError::ItemRejected, itemResult == kItemRejectedByFilter);

    TRDataPlan trialPlan;
    if (file.trial) {
        trialPlan = plan;
        trialPlan.filepath = file.trial->downloadFolder;
    }
    const bool downloaded = DownloadArticleFiles(file, file.trial ? trialPlan : plan, dm.programDir());
    if (run.stopped())
        return {};
    if ((!downloaded && !plan.forcepost) || budgetSpent(plan, file))
        return fail(ArticleError::Download, false, false, true);

    PreparePostParas(file);
    if (run.stopped())
        return {};

    if (plan.postsort && !file.trial && !upload(plan, file))
        return fail(ArticleError::Upload, false, false, true);
    if (run.stopped())
        return {};

    // While the post is out the row already says it failed: a post that
    // reached the site is never sent again, even when a kill, a stop or a
    // full disk keeps its verdict from being written. A row that cannot be
    // marked is not posted at all.
    const bool replies = file.datapost.isreply;
    ArticleVerdict sending;
    sending.errflag = replies ? ArticleError::PostWithReplies : ArticleError::Post;
    if (!file.trial && !WriteArticleVerdict(dm, file.id, sending)) {
        listUnwritable();
        return {};
    }
    const bool posted = replies ? PostArticleWithReplies(file) : PostArticle(file);
    if (run.stopped())
        return {};
    if (!posted)
        return fail(replies ? ArticleError::PostWithReplies : ArticleError::Post, false, false, true);

    if (!plan.postsort && !file.trial && HasFilesToUpload(file)
        && !UploadAfterPosting(dm, FtpWorker(), plan, file))
        return fail(ArticleError::Upload, false, true, true);
    if (run.stopped())
        return {};

    Outcome done;
    done.decided = true;
    done.published = true;
    done.verdict.errflag = ArticleError::None;
    done.verdict.postflag = true;
    done.verdict.stamp = true;
    return done;
}

} // namespace

ArticleStepsResult RunArticleSteps(StageRun& run, DataModule& dm, const TRDataPlan& plan, TRDataFile& file)
{
    ItemFindings found;
    const Outcome outcome = processArticle(run, dm, plan, file, found);
    ArticleStepsResult result;
    result.decided = outcome.decided;
    result.published = outcome.published;
    result.error = outcome.verdict.errflag;
    result.filtered = outcome.verdict.chkflag;
    return result;
}

void CollectionStages::workcjlist(PlanRun& c)
{
    if (c.currentPlan() == 0 || StopRequested())
        return;
    TRDataPlan plan;
    try {
        runListStage(c, plan);
    } catch (const std::exception& e) {
        WorkError(QString::fromLocal8Bit(e.what()));
        StopRequest().store(true);
    } catch (...) {
        WorkError(QStringLiteral("未知错误"));
        StopRequest().store(true);
    }
    c.view().setGridEnabled(true);
    if (plan.have && plan.log_use)
        WriteRunLogEntry(RunLogKind::List, QString(), plan);
}

void CollectionStages::runListStage(PlanRun& c, TRDataPlan& plan)
{
    if (c.restartDue())
        return;
    DataModule& dm = c.data();
    const int planId = c.currentPlan();
    {
        QSqlQuery q = DataModule::query(dm.base());
        if (q.exec(QStringLiteral("SELECT name FROM plan where id=%1").arg(planId)) && q.next())
            c.view().showPlanName(q.value(0).toString());
    }

    ClearRunLogBuffers();
    ClearPanes(PaneGroup::Pages);
    WriteEmptyLine(Pane::Info);
    WriteInfo(TimeStamp(), PaneColor::Blue);
    WorkStep(QStringLiteral("采集目录开始"), PaneColor::Blue);

    loadplan(dm, planId, plan);
    if (plan.have && plan.nosaveclist) {
        QSqlQuery q = DataModule::query(dm.data());
        q.exec(QStringLiteral("DELETE FROM list where postflag=1 and planid=%1;").arg(planId));
        q.exec(QStringLiteral("vacuum"));
    }
    if (plan.have && plan.log_use)
        StartRunLog(plan);
    if (plan.have)
        c.setPlanDelay(plan.plandelay);

    if (chkplandata(plan) > 0) {
        WriteInfo(plan.errmsg, PaneColor::Red);
        return;
    }
    TRDataCj cj;
    loadcj(dm, plan.rulecj, cj);
    if (chkcj(cj, plan.name) > 0) {
        WriteInfo(cj.errmsg, PaneColor::Red);
        return;
    }
    TRDataKey key;
    loadkey(dm, plan.rulemg, key);
    if (chkkey(key, plan.name) > 0) {
        WriteInfo(key.errmsg, PaneColor::Red);
        return;
    }
    if (c.stopped())
        return;

    const QString url = TakeListUrl(dm, cj);
    if (url.isEmpty() || c.stopped())
        return;

    WorkView& view = c.view();
    view.setGridEnabled(false);
    view.setGridBusy(true);
    QString page;
    const FetchOutcome outcome = FetchListPage(cj, url, page);
    // A stop during the fetch gives no page; it is reported and counted like
    // any other list page that did not arrive.
    if (outcome == FetchOutcome::Stopped)
        page.clear();
    c.stopped();
    if (outcome != FetchOutcome::Ok) {
        if (c.active()) {
            WorkError(QStringLiteral("访问列表网址失败！"));
            WorkHint(QStringLiteral("请检查采集规则-列表设置中列表网址及自动列表网址"));
        } else {
            StopRequest().store(true);
            WorkState(QStringLiteral("操作停止！"));
        }
    }
    // What the rule health learns of this list turn; a turn the user stopped
    // says nothing about the rule and is not counted.
    ListTurnCounts counts;
    (outcome == FetchOutcome::Ok && !page.isEmpty() ? counts.pagesFetched : counts.pagesFailed) = 1;
    auto record = [&] {
        if (StopRequested())
            return;
        RecordListTurn(dm.data(), planId, counts);
        ReportHealthChange(dm, planId);
    };
    if (page.isEmpty()) {
        c.pageFetchFailed();
        view.setGridBusy(false);
        WorkState(QStringLiteral("未获得列表内容，操作停止！"));
        record();
        return;
    }
    if (c.stopped())
        return;

    const QString area = CutListArea(cj, page);
    if (area.isEmpty() || c.stopped()) {
        view.setGridBusy(false);
        record();
        return;
    }
    const ListEntries entries = CutListEntries(cj, key, area, url);
    counts.links = entries.found;
    if (!entries.matched || c.stopped()) {
        view.setGridBusy(false);
        record();
        return;
    }
    const ListUpdateResult stored = UpdateArticleList(dm, plan, url, entries, m_listPauseMs);
    view.setGridBusy(false);
    if (stored.failed) {
        listUnwritable();
        return;
    }
    counts.newArticles = stored.inserted;
    record();
    c.reopenWorkQuery();
}

bool CollectionStages::workfile(PlanRun& c, const QString& fileidIn)
{
    if (c.restartDue())
        return false;
    if (c.stopped())
        return false;
    QString fileid = fileidIn.trimmed();
    if (fileid.isEmpty()) {
        fileid = c.nextArticleId();
        if (fileid.isEmpty()) {
            WorkState(QStringLiteral("没有待处理的文章"), PaneColor::Black, Gap::Before);
            c.finishPlan();
            // The plan's turn ends here.
            if (c.currentPlan() > 0)
                ReportHealthChange(c.data(), c.currentPlan());
            return true;
        }
    }

    DataModule& dm = c.data();
    TRDataPlan plan;
    TRDataFile file;
    bool published = false;
    try {
        ClearPanes(PaneGroup::Pages);
        // An id that is no integer finds no row, like a missing one.
        loadfile(dm, RowIdFromText(fileid).value_or(0), plan, file);
        if (plan.articletimeout > 0)
            file.deadline.setRemainingTime(qint64(plan.articletimeout) * 1000);
        const QString loadedLgCookies = file.datacj.lgcookies;
        const QString loadedPostCookies = file.datapost.postcookies;
        if (!file.have) {
            WriteInfo(file.errmsg, PaneColor::Red);
        } else {
            ClearRunLogBuffers();
            if (plan.log_use)
                StartRunLog(plan);
            c.setCurrentPlan(file.planid);
            WriteEmptyLine(Pane::Info);
            WriteInfo(TimeStamp());
            WorkStep(QStringLiteral("开始处理文章： ") + file.title, PaneColor::Blue);
            WritePane(Pane::codeview_result, QStringLiteral("\r\n>>文章标题："), PaneColor::Green);
            WritePane(Pane::codeview_result, file.title, PaneColor::Blue);
            c.view().setGridBusy(true);

            ItemFindings found;
            const Outcome outcome = processArticle(c, dm, plan, file, found);
            if (outcome.decided && !StopRequested()) {
                if (!writeVerdictWithHealth(dm, file.planid, file.id, outcome, found))
                    listUnwritable();
                if (outcome.cleanup)
                    CleanupFailedArticle(file);
            }
            if (outcome.published && !StopRequested()) {
                if (file.datacj.down && !file.savepath.isEmpty())
                    DeleteMatchingFiles(QDir(file.savepath).filePath(QStringLiteral("*._tmp")));
                // Writing back the texts the rows already hold would only
                // take qx.sdb's write lock for nothing.
                if (!sameStoredText(file.datacj.lgcookies, loadedLgCookies)
                    || !sameStoredText(file.datapost.postcookies, loadedPostCookies))
                    StoreRuleCookies(dm, plan, file);
                const bool limitReached = c.countPublished(plan.postnum);
                WorkState(QStringLiteral("文章处理结束"));
                WriteInfo(TimeStamp());
                if (limitReached) {
                    WorkState(
                        QStringLiteral("已达到本次方案文章发布最大执行数量"), PaneColor::Black, Gap::Before);
                    ReportHealthChange(dm, file.planid);
                }
                WriteEmptyLine(Pane::Info);
                published = true;
            }
        }
    } catch (const std::exception& e) {
        WorkError(QString::fromLocal8Bit(e.what()));
        StopRequest().store(true);
    } catch (...) {
        WorkError(QStringLiteral("未知错误"));
        StopRequest().store(true);
    }

    // The final step runs whatever happened above.
    if (StopRequested())
        CleanupFailedArticle(file);
    c.view().refreshArticleGrid();
    if (file.have && plan.log_use)
        WriteRunLogEntry(RunLogKind::File, file.title, plan);
    file.Htmls.clear();
    file.HtmlsLink.clear();
    file.userparas.clear();
    file.postparas.clear();
    PumpMessages();
    return published;
}

} // namespace qx
