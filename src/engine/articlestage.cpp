/*
 * Collects one article's pages and values and records its verdict. FetchWithRetries wraps a single
 * request in attempts, per-attempt delays, a deadline and repeat rounds for replies that carry the
 * hijack signature. FetchPageChain calls it once per level, stores each page 1-based in file.Htmls
 * and its address in file.HtmlsLink, and reaches the next level through NextLevelAddress, which
 * chains SubPagePairs and ComposeNextLevelAddress. CutFirstPageValues later reads those pages by
 * each item's pageindex. The rule's cookies live in file.datacj, are replaced after every request,
 * and StoreRuleCookies writes them back.
 */
#include "engine/articlestage.h"

#include "core/trialtrace.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/programaddress.h"
#include "net/httpclient.h"
#include "tags/rulepatterns.h"
#include "tags/valuetags.h"
#include "text/filenames.h"
#include "text/files.h"
#include "text/lines.h"
#include "text/pump.h"
#include "text/textutil.h"
#include "text/urls.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <algorithm>

namespace qx {

namespace {

// The cap on whole-fetch repeats while replies carry the hijack signature. When the sixth round
// still carries it, that text is returned as a success.
constexpr int kMaxFetchRounds = 6;

// A single request. `text` is cleared first, so a failed request always leaves it empty.
bool fetchOnce(TRDataCj& rule, const QString& address, const QString& referer, QString& text,
    const QDeadlineTimer& deadline)
{
    text.clear();
    // Addresses come from pages: the rule's cookies stay with its own site
    // (fromRule binds them to the rule's sites). Both halves of the mixed
    // fetch collect, so both use the proxy; `proxyget` only keeps it away
    // from posts to the user's own site.
    HttpRequest request = HttpRequest::fromRule(rule, address, referer);
    // A finite deadline becomes the request's budget, clamped at zero so that an expired deadline
    // never gives a negative value.
    if (!deadline.isForever())
        request.budgetMs = std::max<qint64>(deadline.remainingTime(), 0);
    const HttpResult result = rule.usegetpost ? FetchAddressMixed(request) : FetchAddress(request);
    // The rule's cookies are replaced by the result's on every request, whether it failed or not.
    rule.lgcookies = result.cookies;
    if (result.ok())
        text = result.text;
    return result.ok();
}

// The page a level's address was cut from: the previous level, and for the
// article page the list it was listed on (the rule's list addresses when the
// row does not say).
QString pageOrigin(const TRDataFile& file, int level)
{
    // Only level 1 with an empty HtmlsLink[0] falls back to the first list address. QList::value
    // returns "" out of range, so a short HtmlsLink gives an empty origin rather than a crash.
    if (level > 1 || !file.HtmlsLink.value(0).isEmpty())
        return file.HtmlsLink.value(level - 1);
    return ResolveListAddress(TrimControl(SplitLines(file.datacj.Urllist).value(0)));
}

} // namespace

QString AbsolutePageAddress(const QString& address, const QString& base)
{
    // The leading-slash test runs before the absolute test. Drive addresses such as local paths
    // are kept unchanged, like full URLs.
    if (address.startsWith(u'/'))
        return SiteRoot(base) + address;
    if (IsAbsoluteUrl(address) || IsDriveAddress(address))
        return address;
    return SiteDirectory(base) + address;
}

bool PageAddressAllowed(const QString& address, const QString& origin)
{
    if (IsLocalAddress(CleanUrl(origin)))
        return true;
    // The same test FetchAddress uses to send an address to the disk reader.
    const QString cleaned = CleanUrl(address);
    if (IsLocalAddress(cleaned))
        return false;
    // An address without a scheme is fetched over http.
    if (!IsAbsoluteUrl(cleaned))
        return true;
    return cleaned.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || cleaned.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Worst case, with trymax 3 and accessdelay 2: each round makes up to 3 attempts after 2-second
// waits, and 6 rounds give 18 requests and 36 seconds of waiting, unless the deadline cuts it
// short.
FetchOutcome FetchWithRetries(TRDataCj& rule, const QString& address, const QString& referer, QString& text,
    const QString& origin, bool listPage, const QDeadlineTimer& deadline)
{
    if (!PageAddressAllowed(address, origin)) {
        text.clear();
        WorkWarning(QStringLiteral("网络页面中的网址只能是http或https网址，不访问：") + address);
        return FetchOutcome::Failed;
    }
    const TRDATABASE& base = BaseSettings();
    // A trymax of zero or below still allows one attempt.
    const int attempts = std::max(1, base.trymax);
    for (int round = 1; round <= kMaxFetchRounds; ++round) {
        bool fetched = false;
        for (int attempt = 1; attempt <= attempts && !fetched; ++attempt) {
            if (StopRequested())
                return FetchOutcome::Stopped;
            // The wait pumps messages. A false return is treated as a stop during the delay.
            if (rule.accessdelay > 0) {
                if (!WaitPumping(SecondsToMs(rule.accessdelay)))
                    return FetchOutcome::Stopped;
            } else {
                PumpMessages();
            }
            if (StopRequested())
                return FetchOutcome::Stopped;
            // The deadline is checked after the delay, so the delay itself spends the article's
            // budget.
            if (deadline.hasExpired()) {
                text.clear();
                return FetchOutcome::Failed;
            }
            if (listPage) {
                WritePane(Pane::codeview, QStringLiteral("访问列表网址:"), PaneColor::Blue);
                WritePane(Pane::codeview, address);
            }
            fetched = fetchOnce(rule, address, referer, text, deadline);
            if (!fetched) {
                if (StopRequested())
                    return FetchOutcome::Stopped;
                if (attempt < attempts)
                    WorkState(QStringLiteral("访问网页失败，尝试重新访问"), PaneColor::Green);
            }
        }
        // When every attempt of a round fails, the fetch fails at once. No later round is tried.
        if (!fetched) {
            text.clear();
            return FetchOutcome::Failed;
        }
        // A hijacked or damaged reply carries the signature; a fresh round
        // usually gets the real page.
        if (base.Trojancode.isEmpty() || !ContainsNoCase(text, base.Trojancode))
            return FetchOutcome::Ok;
    }
    return FetchOutcome::Ok;
}

// names[level-1] is the sub-page rule for the page of this level, which is Htmls[level]. A level
// outside either list returns "", so with two names level 3 yields nothing. The pairs and the
// address are only echoed to the analysis pane.
QString NextLevelAddress(TRDataFile& file, int level)
{
    const TRDataCj& cj = file.datacj;
    const QStringList names = SplitLines(cj.pagesname);
    if (level < 1 || level > names.size() || level >= file.Htmls.size())
        return QString();
    const QString name = TrimControl(names[level - 1]);
    const QList<Tsubpara> pairs = SubPagePairs(cj, name, file.Htmls[level]);
    if (pairs.isEmpty())
        return QString();

    WritePane(Pane::codeview_fx, QStringLiteral(">>下级页面分析"), PaneColor::Blue);
    for (const Tsubpara& pair : pairs) {
        WritePane(Pane::codeview_fx, pair.name + QStringLiteral("："), PaneColor::Teal);
        WritePane(Pane::codeview_fx, pair.value);
    }
    WritePane(Pane::codeview_fx, SeparatorLine(), PaneColor::Green);

    const QString address = ComposeNextLevelAddress(file, name, pairs, file.HtmlsLink[level]);
    WritePane(Pane::codeview_fx, QStringLiteral(">>下级页面网址合成:"), PaneColor::Blue);
    WritePane(Pane::codeview_fx, address);
    WritePane(Pane::codeview_fx, SeparatorLine(), PaneColor::Green);
    return address;
}

QList<Tsubpara> SubPagePairs(const TRDataCj& cj, const QString& pageName, const QString& page)
{
    QString rule = ReadNamedBlock(pageName, cj.pagesrule);
    // With the istrimrule base setting, control characters are trimmed from the rule before
    // matching. Unnamed groups of the first match are dropped, so a match with only unnamed groups
    // ends the chain.
    if (BaseSettings().istrimrule)
        rule = TrimControl(rule);
    const Tregpara matches = MatchNamedMarkers(rule, page, false);
    QList<Tsubpara> pairs;
    if (!matches.isEmpty()) {
        for (const Tsubpara& pair : matches.first()) {
            if (!pair.name.isEmpty())
                pairs.append(pair);
        }
    }
    return pairs;
}

// Pairs fill <%name%> markers, and list fields fill <[标题]>-style markers. For example, pair id=42
// in the template "show.php?id=<%id%>" gives "show.php?id=42", which is then joined to the
// directory of `pageAddress`.
QString ComposeNextLevelAddress(
    const TRDataFile& file, const QString& pageName, const QList<Tsubpara>& pairs, const QString& pageAddress)
{
    // The pairs and the list values are all page text: one pass puts them in,
    // so that a value that looks like a marker is not replaced in turn.
    TemplateValues values;
    for (const Tsubpara& pair : pairs)
        values.append({QStringLiteral("<%") + pair.name + QStringLiteral("%>"), pair.value});
    const std::pair<const char16_t*, QString> fields[] = {
        {u"文章网址", file.link},
        {u"标题", file.listtitle},
        {u"缩略图", file.litpic},
        {u"附加信息1", ReadNamedBlock(QStringLiteral("附加信息1"), file.listparas)},
        {u"附加信息2", ReadNamedBlock(QStringLiteral("附加信息2"), file.listparas)},
        {u"附加信息3", ReadNamedBlock(QStringLiteral("附加信息3"), file.listparas)},
    };
    for (const auto& [field, value] : fields)
        values.append({QStringLiteral("<[") + QString::fromUtf16(field) + QStringLiteral("]>"), value});
    const QString address = SubstituteOnce(ReadNamedBlock(pageName, file.datacj.pagesurl).trimmed(), values);
    return AbsolutePageAddress(CleanUrl(address), pageAddress);
}

bool FetchPageChain(TRDataFile& file, StageRun& run)
{
    // The lists only grow, so entries already there are kept. That includes slot 0, which
    // pageOrigin reads as the list page. With no page names, the loop never runs and the chain
    // succeeds without fetching anything.
    const qsizetype levels = SplitLines(file.datacj.pagesname).size();
    if (file.Htmls.size() < levels + 1)
        file.Htmls.resize(levels + 1);
    if (file.HtmlsLink.size() < levels + 1)
        file.HtmlsLink.resize(levels + 1);

    QString address = file.link;
    for (int level = 1; level <= levels; ++level) {
        if (run.stopped())
            return false;
        WorkStep(QStringLiteral("开始采集页面： ") + address);
        file.HtmlsLink[level] = address;
        QString text;
        // Each level is fetched with its own address as the referer.
        const FetchOutcome outcome = FetchWithRetries(
            file.datacj, address, address, text, pageOrigin(file, level), false, file.deadline);
        if (outcome == FetchOutcome::Stopped) {
            run.stopped();
            return false;
        }
        // The trial note is made before the failure check, so a failed page appears too, with
        // fetched false and 0 chars, because a failed fetch clears `text`.
        if (file.trial)
            file.trial->page(QStringLiteral("文章页"), address, outcome == FetchOutcome::Ok, text.size());
        if (outcome == FetchOutcome::Failed) {
            // Once the run is no longer active, a failed fetch becomes a stop request instead of
            // an error that is counted and reported.
            if (run.active()) {
                run.pageFetchFailed();
                WorkError(QStringLiteral("访问采集页网址失败！"));
                WorkHint(QStringLiteral(
                    "请使用采集规则-列表设置中的测试工具检查列表分析规则以及文章网址合成栏！"));
            } else {
                StopRequest().store(true);
            }
            return false;
        }
        // A successful fetch that returns an empty page also ends the chain as a failure, but it
        // is not counted by pageFetchFailed.
        if (text.isEmpty()) {
            WorkError(QStringLiteral("采集结果为空！"));
            WorkHint(QStringLiteral("请检查采集的目标网址是否能正常访问"));
            return false;
        }
        file.Htmls[level] = text;
        WritePane(
            Pane::codeview, QStringLiteral(">>") + address + QStringLiteral("页面源文件:"), PaneColor::Blue);
        WritePane(Pane::codeview, text);
        WritePane(Pane::codeview, SeparatorLine(), PaneColor::Green);
        WorkState(QStringLiteral("采集页面完成"));

        // The last level composes no address. An empty next address returns true and leaves the
        // deeper Htmls entries empty.
        if (level < levels) {
            address = NextLevelAddress(file, level);
            if (address.isEmpty()) {
                WorkWarning(QStringLiteral("获取下级采集页网址失败，部分数据项将无法取值！"));
                return true;
            }
        }
    }
    return true;
}

bool CutFirstPageValues(TRDataFile& file, StageRun& run)
{
    for (qsizetype i = 0; i < file.userparas.size(); ++i) {
        if (run.stopped())
            return false;
        // A turn for the window between items, not a delay.
        if (i > 0)
            PumpMessages();
        TRParaItem& item = file.userparas[i];
        // The title item always takes the already-processed title, and its rule is never applied.
        if (item.title == u"标题") {
            item.value = file.title;
            continue;
        }
        // Thumbnail and article-address items start from the list values. A non-empty rule then
        // overwrites them.
        if (item.title == u"缩略图")
            item.value = file.litpic;
        else if (item.title == u"文章网址")
            item.value = file.link;
        if (item.rule.isEmpty())
            continue;
        // A rule with <%content%> is a capture pattern applied to Htmls[pageindex]. An
        // out-of-range index or an unfetched level gives an empty value. Global items join every
        // match with kContentSeparator; other items take the first match.
        if (ContainsNoCase(item.rule, u"<%content%>")) {
            const QString page = (item.pageindex >= 0 && item.pageindex < file.Htmls.size())
                ? file.Htmls[item.pageindex]
                : QString();
            if (page.isEmpty()) {
                item.value.clear();
                continue;
            }
            const QString pattern = MakeContentPattern(item.rule);
            item.value = item.isglobal
                ? MatchAllFirstGroups(pattern, page, QString::fromUtf16(kContentSeparator), true)
                : MatchFirstGroup(pattern, page, true);
        } else {
            // A rule without the marker is a fixed text, with every <%…%> marker removed.
            item.value = ReplacePattern(
                item.rule, QStringLiteral("<\\%[\\s\\S]*?\\%>"), QString(), false, true, true);
        }
    }
    return true;
}

bool WriteArticleVerdict(DataModule& dm, int id, const ArticleVerdict& verdict)
{
    // actionflag is always set to 1, which takes the row out of the work query's actionflag=0 set.
    // The other flags are only ever set to 1, so an earlier postflag or chkflag survives a later
    // verdict. The result is false when prepare or exec fails.
    QString sql = QStringLiteral("update list set errflag=:errflag, actionflag=1");
    if (verdict.postflag)
        sql += QStringLiteral(", postflag=1");
    if (verdict.chkflag)
        sql += QStringLiteral(", chkflag=1");
    if (verdict.stamp)
        sql += QStringLiteral(", posttime=now()");
    sql += QStringLiteral(" where id=%1").arg(id);
    QSqlQuery q = DataModule::query(dm.data());
    if (!q.prepare(sql))
        return false;
    q.bindValue(QStringLiteral(":errflag"), StoredCode(verdict.errflag));
    return q.exec();
}

void CleanupFailedArticle(const TRDataFile& file)
{
    // Nothing is deleted when upfiles is empty. That includes the *._tmp files, which are removed
    // only after the listed ones.
    if (!file.datacj.down || file.savepath.isEmpty() || file.upfiles.isEmpty())
        return;
    const QDir folder(file.savepath);
    // Each comma-separated entry loses its query part and is reduced to a file name. For example,
    // "a.jpg?v=2" becomes "a.jpg", which is then deleted from savepath.
    for (const QString& entry : file.upfiles.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString name = entry.trimmed();
        const qsizetype query = name.indexOf(u'?');
        if (query >= 0)
            name.truncate(query);
        name = FileNameOf(name);
        if (!name.isEmpty())
            QFile::remove(folder.filePath(name));
    }
    DeleteMatchingFiles(folder.filePath(QStringLiteral("*._tmp")));
}

void StoreRuleCookies(DataModule& dm, const TRDataPlan& plan, const TRDataFile& file)
{
    // There are two independent updates and no transaction, so one rule's cookies can be stored
    // without the other's. A rule id that matches no row changes nothing.
    QSqlQuery q = DataModule::query(dm.base());
    if (q.prepare(QStringLiteral("update rule_c set lgcookies=:lgcookies where id=:id"))) {
        q.bindValue(QStringLiteral(":lgcookies"), file.datacj.lgcookies);
        q.bindValue(QStringLiteral(":id"), plan.rulecj);
        q.exec();
    }
    QSqlQuery p = DataModule::query(dm.base());
    if (p.prepare(QStringLiteral("update rule_post set postcookies=:postcookies where id=:id"))) {
        p.bindValue(QStringLiteral(":postcookies"), file.datapost.postcookies);
        p.bindValue(QStringLiteral(":id"), plan.rulepost);
        p.exec();
    }
}

} // namespace qx
