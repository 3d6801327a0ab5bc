/*
 * Carries out the list stage's steps. TakeListUrl rotates the rule's list addresses and picks this
 * turn's, FetchListPage fetches it, and CutListArea narrows the page to the list area.
 * CutListEntries then turns the rule's marker pattern into ordered, filtered entries, and
 * UpdateArticleList stores the entries not yet known inside one transaction. Duplicates are found
 * through ListEntryIsNew and ArticleKnown by hashed link, title or both, as the plan's `chkmode`
 * chooses. Each step writes its own step and error lines to the panes, and an empty result is how
 * TakeListUrl, CutListArea and CutListEntries report failure.
 */
#include "engine/liststage.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/programaddress.h"
#include "engine/articlestage.h"
#include "tags/listcounters.h"
#include "tags/rulepatterns.h"
#include "text/hash.h"
#include "text/lines.h"
#include "text/pump.h"
#include "text/random.h"
#include "text/textutil.h"
#include "text/urls.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace qx {

namespace {

// Link, title and thumbnail values lose the layout characters a page wraps
// them in; other values are kept as they are.
QString stripLayoutChars(QString value)
{
    // Form feed, newline, carriage return, tab and vertical tab go; ordinary spaces stay, so a
    // title keeps the gaps between its words.
    value.remove(QLatin1Char('\f'));
    value.remove(QLatin1Char('\n'));
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\t'));
    value.remove(QLatin1Char('\v'));
    return value;
}

QString namedBlock(const QString& name, const QString& value)
{
    // For name "a" and value "x" this gives "<@a@>x<@/a@>".
    return QStringLiteral("<@") + name + QStringLiteral("@>") + value + QStringLiteral("<@/") + name
        + QStringLiteral("@>");
}

bool startsWithDriveSlash(const QString& url)
{
    // Matches a drive path written with a forward slash, such as "C:/pages/list.html"; the ASCII
    // test keeps letters of other scripts from counting as a drive.
    return url.size() >= 3 && url[0].isLetter() && url[0].unicode() < 128 && url[1] == u':' && url[2] == u'/';
}

QString makeAbsolute(const QString& url, const QString& root, const QString& directory)
{
    // A root-relative link is appended to SiteRoot of the list address.
    if (url.startsWith(u'/'))
        return root + url;
    if (IsAbsoluteUrl(url) || startsWithDriveSlash(url))
        return url;
    // Anything else counts as relative to the list page's folder and is appended to it as it
    // stands; no "../" is folded here.
    return directory + url;
}

bool containsAnyLine(const QString& text, const QString& lines)
{
    // Blank lines are skipped, so a list made only of blank lines matches nothing.
    for (const QString& line : SplitLines(lines)) {
        if (IsBlank(line))
            continue;
        if (ContainsNoCase(text, line))
            return true;
    }
    return false;
}

bool hasNonBlankLine(const QString& lines)
{
    for (const QString& line : SplitLines(lines)) {
        if (!IsBlank(line))
            return true;
    }
    return false;
}

// The title key earlier builds stored: every run of any Unicode space, not
// only ASCII whitespace, folded into one space. Article lists written by them
// hold titles with such characters under this key.
QString earlierTitleKey(const QString& title)
{
    // Example: "a", two ideographic spaces, "b" gives "a b". Since "&nbsp;" is replaced only after
    // the folding, "a &nbsp;b" gives "a  b", with two spaces.
    QString out;
    out.reserve(title.size());
    bool inRun = false;
    for (QChar c : title) {
        if (c.isSpace()) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return ReplaceText(out, u"&nbsp;", u" ", true);
}

} // namespace

// Takes the first line of `Urllist`, puts it back at the end and saves the rotated list to rule_c,
// so successive turns walk the addresses in a cycle: with "A\r\nB" this turn uses A and the rule
// becomes "B\r\nA".
QString TakeListUrl(DataModule& dm, TRDataCj& rule)
{
    WorkStep(QStringLiteral("获取列表网页地址"));
    QStringList lines = SplitLines(rule.Urllist);
    if (lines.isEmpty()) {
        WorkError(QStringLiteral("采集规则缺少列表网址！"));
        return QString();
    }
    QString line = TrimControl(lines.takeFirst());
    const QString url = ResolveListAddress(NextListAddress(line));
    // The trimmed line goes back, so the saved list loses control characters around its lines.
    lines.append(line);
    rule.Urllist = lines.join(QStringLiteral("\r\n"));

    QSqlQuery q = DataModule::query(dm.base());
    if (q.prepare(QStringLiteral("update rule_c set Urllist=:Urllist where id=:id"))) {
        q.bindValue(QStringLiteral(":Urllist"), rule.Urllist);
        q.bindValue(QStringLiteral(":id"), rule.id);
        q.exec(); // a rule that cannot be rotated still serves this turn
    }

    // The rotation is saved before this check, so a line that gives no address does not block the
    // next line on the following turn.
    if (url.isEmpty()) {
        WorkError(QStringLiteral("未取得有效的列表网址，请检查采集规则-列表设置！"));
        return QString();
    }
    WritePane(Pane::codeview_fx, QStringLiteral(">>列表网址："), PaneColor::Blue);
    WritePane(Pane::codeview_fx, url);
    WritePane(Pane::codeview_fx, SeparatorLine(), PaneColor::Green);
    return url;
}

FetchOutcome FetchListPage(TRDataCj& rule, const QString& url, QString& text)
{
    WorkStep(QStringLiteral("采集列表网页 ") + url);
    // With `listnorefer` set no referer is sent; otherwise the page names itself as its referer.
    const QString referer = rule.listnorefer ? QString() : url;
    const FetchOutcome outcome = FetchWithRetries(rule, url, referer, text, url, true);
    if (outcome == FetchOutcome::Ok) {
        // An empty page only writes an error: the caller still gets Ok and must look at `text`.
        if (text.isEmpty()) {
            WorkError(QStringLiteral("未采集到列表网页源文件！"));
        } else {
            WritePane(Pane::codeview, QStringLiteral("列表网页源文件："), PaneColor::Blue);
            WritePane(Pane::codeview, text + QStringLiteral("\r\n"));
            WritePane(Pane::codeview, SeparatorLine(), PaneColor::Green);
        }
    }
    return outcome;
}

QString ListAreaOf(const TRDataCj& rule, const QString& page)
{
    // With no list-area rule the whole page is the area.
    if (rule.RLlist.isEmpty())
        return page;
    return MatchAllFirstGroups(MakeContentPattern(rule.RLlist), page, QString(), true);
}

QString CutListArea(const TRDataCj& rule, const QString& page)
{
    WorkStep(QStringLiteral("分析列表区域"));
    const QString area = ListAreaOf(rule, page);
    if (area.isEmpty())
        WorkError(QStringLiteral("列表区域分析无结果，请检查列表区域规则！"));
    return area;
}

// Fills the entry from one match's name/value pairs and puts each value into the address template
// at its "<%name%>" marker. A pair with an empty name or value is skipped, so its marker stays in
// the address. For template "/show/<%fileid%>.html" and fileid "42" the link is "/show/42.html"
// made absolute.
ListEntry ComposeListEntry(
    const QList<Tsubpara>& match, const QString& urlTemplate, const QString& root, const QString& directory)
{
    ListEntry entry;
    QString url = urlTemplate;
    for (const Tsubpara& pair : match) {
        if (pair.name.isEmpty() || pair.value.isEmpty())
            continue;
        QString value = pair.value;
        if (pair.name == u"fileid") {
            value = stripLayoutChars(value);
            entry.fileid = value;
        } else if (pair.name == u"title") {
            value = stripLayoutChars(value);
            entry.title = value;
            entry.hasTitle = true;
        } else if (pair.name == u"litpic") {
            value = stripLayoutChars(value);
            entry.litpic = value;
        } else if (pair.name == u"itemdata1" || pair.name == u"itemdata2" || pair.name == u"itemdata3") {
            // "itemdata2" goes to index 1, and its block name ends in the same digit.
            entry.itemdata[pair.name.right(1).toInt() - 1] = value;
            entry.paras += namedBlock(QStringLiteral("附加信息") + pair.name.right(1), value);
        }
        // fileid, title and litpic values enter the address with layout characters removed; other
        // values enter it unchanged.
        url = ReplaceText(url, QString(QStringLiteral("<%") + pair.name + QStringLiteral("%>")), value, true);
    }
    entry.link = makeAbsolute(CleanUrl(url), root, directory);
    return entry;
}

bool AcceptListTitle(const QString& title, const QString& keywords, const QString& sensitive)
{
    if (hasNonBlankLine(keywords) && !containsAnyLine(title, keywords))
        return false;
    return !containsAnyLine(title, sensitive);
}

ListEntries CutListEntries(
    const TRDataCj& rule, const TRDataKey& key, const QString& area, const QString& listUrl)
{
    ListEntries entries;
    WorkStep(QStringLiteral("分析列表项"));
    // Without the fileid marker no entry could get an address.
    if (!ContainsNoCase(rule.RLlisttitle, u"<%fileid%>")) {
        WorkError(QStringLiteral("列表分析规则中缺少文章地址标记（<%fileid%>）！"));
        return entries;
    }
    const Tregpara matches = MatchNamedMarkers(rule.RLlisttitle, area, true);
    if (matches.isEmpty()) {
        WorkError(QStringLiteral("列表分析无结果，请检查采集规则-列表设置中的列表分析规则！"));
        return entries;
    }

    entries.matched = true;
    entries.found = int(matches.size());
    // An empty `Urlfile` makes the fileid value the address itself.
    QString urlTemplate = rule.Urlfile.trimmed();
    if (urlTemplate.isEmpty())
        urlTemplate = QStringLiteral("<%fileid%>");
    const QString root = SiteRoot(listUrl);
    const QString directory = SiteDirectory(listUrl);

    const int count = int(matches.size());
    QList<int> order(count);
    for (int k = 0; k < count; ++k)
        order[k] = k;
    // Shuffle: pass k picks among the first count-k places, which hold the indexes not yet moved.
    // With count 3, picks 1, 0, 0 turn [0,1,2] into [0,2,1], then [2,1,0], then [1,0,2].
    if (rule.sort == 2) {
        // Each pass draws one of the numbers not yet moved and puts it last.
        for (int k = 0; k < count; ++k) {
            const int pick = RandomBelow(count - k);
            order.append(order.takeAt(pick));
        }
    }
    // `sort` 1 reverses page order; other values than 1 and 2 keep it.
    if (rule.sort == 1)
        std::reverse(order.begin(), order.end());

    // `getnum` caps accepted entries, not matches looked at: entries refused below do not count
    // towards it.
    const bool limited = !rule.getall && rule.getnum > 0 && rule.getnum < count;
    for (const int index : order) {
        if (limited && entries.size() >= rule.getnum)
            break;
        const ListEntry entry = ComposeListEntry(matches[index], urlTemplate, root, directory);
        const QString& url = entry.link;
        const QString title = entry.hasTitle ? entry.title : url;
        // Length bounds apply only to a found title; an entry without one uses its link as the
        // title for the keyword checks and is stored with it.
        if (entry.hasTitle && (title.size() < rule.len_t || title.size() > rule.lentl))
            continue;
        if (url.isEmpty() || !AcceptListTitle(title, key.key_title, key.mg_title))
            continue;
        // The four lists stay parallel, one index per entry, which UpdateArticleList relies on.
        entries.titles << title;
        entries.links << url;
        entries.litpics << entry.litpic;
        entries.paras << entry.paras;
    }
    return entries;
}

// Looks for a stored article with the same link (`chkmode` 0), title (1) or both (2), limited to
// the plan's own rows when `selfchk` is set. Any other mode gives false. nullopt when the query
// cannot be prepared or run.
std::optional<bool> ArticleKnown(
    DataModule& dm, const TRDataPlan& plan, const QString& link, const QString& normalisedTitle)
{
    QString condition;
    switch (plan.chkmode) {
    case 0:
        condition = QStringLiteral("hashlink=:link");
        break;
    case 1:
        condition = QStringLiteral("hashtitle=:title");
        break;
    case 2:
        condition = QStringLiteral("hashlink=:link and hashtitle=:title");
        break;
    default:
        return false;
    }
    QString sql = QStringLiteral("select link, title from list where ");
    if (plan.selfchk)
        sql += QStringLiteral("planid=%1 and ").arg(plan.id);
    sql += condition;

    QSqlQuery q = DataModule::query(dm.data());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return std::nullopt;
    // Only the placeholders the chosen condition uses are bound.
    if (plan.chkmode != 1)
        q.bindValue(QStringLiteral(":link"), TextHash(link));
    if (plan.chkmode != 0)
        q.bindValue(QStringLiteral(":title"), TextHash(normalisedTitle));
    if (!q.exec())
        return std::nullopt;
    // Hash equality only nominates candidates: with hundreds of thousands of
    // rows two different addresses share a 32-bit hash now and then.
    while (q.next()) {
        // The stored texts are compared as well, so a row whose hash alone agrees is passed over.
        const bool sameLink = plan.chkmode == 1 || q.value(0).toString() == link;
        const bool sameTitle = plan.chkmode == 0 || q.value(1).toString() == normalisedTitle;
        if (sameLink && sameTitle)
            return true;
    }
    return false;
}

std::optional<bool> ListEntryIsNew(
    DataModule& dm, const TRDataPlan& plan, const QString& link, const QString& listTitle)
{
    // `chkmode` 3 turns duplicate checks off: every entry is new.
    if (plan.chkmode == 3)
        return true;
    const QString title = NormalizeSpaces(listTitle);
    const bool titleChecked = plan.chkmode == 1 || plan.chkmode == 2;
    // A blank title cannot be checked by title, so the entry is refused rather than stored.
    if (titleChecked && IsBlank(title))
        return false;
    std::optional<bool> known = ArticleKnown(dm, plan, link, title);
    if (known && !*known && titleChecked) {
        // An article stored by an earlier build under its key is known too,
        // so that it is not collected a second time.
        const QString earlier = earlierTitleKey(listTitle);
        // The second lookup runs only when the earlier key differs, sparing a query for plain
        // titles.
        if (earlier != title)
            known = ArticleKnown(dm, plan, link, earlier);
    }
    if (!known)
        return std::nullopt;
    // A blank title is never new, even when only links are checked (mode 0).
    return !IsBlank(title) && !*known;
}

ListUpdateResult UpdateArticleList(
    DataModule& dm, const TRDataPlan& plan, const QString& listUrl, const ListEntries& entries, int pauseMs)
{
    ListUpdateResult result;
    // Returns `inserted` 0 and no flags set, which the caller sees as nothing to do rather than a
    // failure.
    if (entries.size() == 0) {
        WorkState(QStringLiteral("无可用列表项"));
        WorkHint(QStringLiteral("1.当前列表网址中符合条件的文章可能已采集完成"));
        WorkHint(QStringLiteral("2.请在采集规则-列表设置中使用测试工具以检查列表分析规则设置正确"));
        return result;
    }
    WorkStep(QStringLiteral("开始更新采集列表"));
    QSqlDatabase db = dm.data();
    if (db.driver() && db.driver()->hasFeature(QSqlDriver::Transactions))
        db.commit(); // a transaction left open elsewhere would swallow ours
    const LargeUpdateCache cache(db);
    if (!db.transaction()) {
        WorkWarning(db.lastError().text());
        result.failed = true;
        return result;
    }

    QSqlQuery insert = DataModule::query(db);
    const bool prepared = insert.prepare(QStringLiteral(
        "insert into list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,chkflag,actionflag,"
        "posttime,postflag,errflag) values(:planid,:cid,:listlink,:title,:hashtitle,:link,:hashlink,:litpic,"
        ":paras,:chkflag,:actionflag,now(),:postflag,0)"));
    if (!prepared) {
        WorkWarning(insert.lastError().text());
        db.rollback();
        result.failed = true;
        return result;
    }

    QString report;
    int count = 0;
    const bool titleChecked = plan.chkmode == 1 || plan.chkmode == 2;
    // Walks the entries backwards, so with entries A, B, C the entry C is stored and numbered
    // first.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        // Pumped at each entry so that a stop request is seen during a long walk.
        PumpMessages();
        if (StopRequested()) {
            WorkState(QStringLiteral("操作停止"));
            result.stopped = true;
            break;
        }
        const QString& url = entries.links[i];
        const QString title = NormalizeSpaces(entries.titles[i]);
        if (plan.chkmode != 3) {
            if (titleChecked && IsBlank(title))
                continue;
            // `pauseMs` spaces out the duplicate queries; mode 3 makes none and so waits none.
            if (pauseMs > 0)
                WaitPumping(pauseMs);
            else
                PumpMessages();
            // The raw list title is passed, since ListEntryIsNew normalises it and also needs it
            // for the earlier key.
            const std::optional<bool> fresh = ListEntryIsNew(dm, plan, url, entries.titles[i]);
            if (!fresh) {
                WorkWarning(QStringLiteral("文章网址") + url
                    + QStringLiteral("有误，不能查询是否已存在该文章，处理下一篇"));
                continue;
            }
            if (!*fresh)
                continue;
        }
        const auto orNull = [](const QString& v) {
            // Empty thumbnail and extra-data values are stored as SQL NULL, not as empty text.
            return v.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v);
        };
        insert.bindValue(QStringLiteral(":planid"), plan.id);
        insert.bindValue(QStringLiteral(":cid"), plan.rulecj);
        insert.bindValue(QStringLiteral(":listlink"), listUrl);
        insert.bindValue(QStringLiteral(":title"), title);
        insert.bindValue(QStringLiteral(":hashtitle"), TextHash(title));
        insert.bindValue(QStringLiteral(":link"), url);
        insert.bindValue(QStringLiteral(":hashlink"), TextHash(url));
        insert.bindValue(QStringLiteral(":litpic"), orNull(entries.litpics[i]));
        insert.bindValue(QStringLiteral(":paras"), orNull(entries.paras[i]));
        insert.bindValue(QStringLiteral(":chkflag"), false);
        insert.bindValue(QStringLiteral(":actionflag"), false);
        insert.bindValue(QStringLiteral(":postflag"), false);
        // A failed insert only warns; later entries go on and the transaction is still committed
        // with the rest.
        if (!insert.exec()) {
            WritePane(
                Pane::codeview_fx, QStringLiteral("警告：") + insert.lastError().text(), PaneColor::Purple);
            continue;
        }
        ++count;
        report += QString::number(count) + QStringLiteral(".") + url + QStringLiteral("\r\n");
    }
    // Releases the statement before the transaction ends.
    insert.finish();

    // A stopped walk keeps nothing: the same page is offered again next turn,
    // and no turn ever leaves part of a page behind.
    if (result.stopped) {
        db.rollback();
        return result;
    }
    // On a failed commit `inserted` stays 0, since it is set only after the commit.
    if (!db.commit()) {
        WorkWarning(db.lastError().text());
        db.rollback();
        result.failed = true;
        return result;
    }
    result.inserted = count;
    if (count > 0) {
        WritePane(Pane::codeview_fx, QStringLiteral(">>列表项更新结果："), PaneColor::Blue);
        WritePane(Pane::codeview_fx, report);
        WritePane(Pane::codeview_fx, SeparatorLine(), PaneColor::Green);
    }
    WorkState(QStringLiteral("采集列表结束，入库数量：") + QString::number(count), PaneColor::Blue);
    return result;
}

} // namespace qx
