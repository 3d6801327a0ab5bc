/*
 * Fetches the further pages of an article's pagination level and appends to the `issp` data items
 * what their rules find on each page. RunPagination picks collect or logic mode from
 * `subpageflag`. Collect mode reads the next addresses from the pagination links of each fetched
 * page. Logic mode builds the whole address list up front with LogicPageAddresses and
 * AppendLogicAddresses. Both walk their list in order, fetch each page with the previous address
 * as referer, and stop at an empty fetch, a stop request or the file's deadline. The TRDataFile is
 * the shared state: its level pages and addresses are read, and its items' values and trial trace
 * are written.
 */
#include "engine/pagination.h"

#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/trialtrace.h"
#include "tags/rulepatterns.h"
#include "tags/valuetags.h"
#include "text/pump.h"
#include "text/textutil.h"
#include "text/urls.h"

#include <algorithm>

namespace qx {

namespace {

// The bound LogicPageAddresses passes to AppendLogicAddresses, applied both to the list's length
// and to the number of counter passes.
constexpr qsizetype kMaxLogicAddresses = 2000;

void ruleFault(const char16_t* error, const char16_t* hint)
{
    WriteInfo(QString::fromUtf16(error), PaneColor::Red);
    WriteInfo(QString::fromUtf16(hint), PaneColor::Green);
}

void showAnalysis(const QString& heading, const QString& text)
{
    WritePane(Pane::codeview_fx, heading, PaneColor::Blue);
    WritePane(Pane::codeview_fx, text);
    WritePane(Pane::codeview_fx, SeparatorLine(), PaneColor::Green);
}

bool listHolds(const QStringList& list, const QString& address)
{
    return std::any_of(list.cbegin(), list.cend(),
        [&address](const QString& held) { return held.compare(address, Qt::CaseInsensitive) == 0; });
}

// Removes every "<[...]>" span, the lazy match ending each one at its first "]>"; both address
// builders call it after ExpandDataReferences, so whatever that step leaves in this form is
// dropped.
QString stripReferences(const QString& text)
{
    return ReplacePattern(text, QStringLiteral("<\\[[\\s\\S]*?\\]>"), QString(), false, true, true);
}

// An empty result ends pagination.
QString fetchPaginationPage(
    TRDataFile& file, const QString& address, const QString& referer, bool collectMode, StageRun& run)
{
    WorkStep(QStringLiteral("开始采集分页： ") + address);
    QString text;
    // The previous page's address is passed as the referer, and the file's deadline goes along
    // with the rule's fetch options.
    const FetchOutcome outcome
        = FetchWithRetries(file.datacj, address, referer, text, referer, false, file.deadline);
    if (outcome == FetchOutcome::Stopped) {
        run.stopped();
        return QString();
    }
    if (file.trial)
        file.trial->page(QStringLiteral("分页"), address, outcome == FetchOutcome::Ok, text.size());
    // A failed fetch while the run is still active is only a hint; when run.active() is false, the
    // process-wide stop flag is raised instead.
    if (outcome == FetchOutcome::Failed) {
        if (run.active())
            WorkHint(QStringLiteral("未访问到分页网址，请检查分页网址是否正确"), PaneColor::Black);
        else
            StopRequest().store(true);
        return QString();
    }
    // An empty page ends pagination in both modes, but only collect mode writes a hint for it.
    if (text.isEmpty()) {
        if (collectMode)
            WorkHint(QStringLiteral("未取得分页网页源码"), PaneColor::Black);
        return QString();
    }
    WritePane(
        Pane::codeview, QStringLiteral(">>分页") + address + QStringLiteral("源文件:"), PaneColor::Blue);
    WritePane(Pane::codeview, text);
    WritePane(Pane::codeview, SeparatorLine(), PaneColor::Green);
    WorkState(QStringLiteral("分页采集完成"));
    return text;
}

bool pageContains(const QString& page, const QString& code)
{
    return !code.isEmpty() && ContainsNoCase(page, code);
}

// With spendcodevalid 1 the page is the last when it contains the end code, with 0 when it lacks
// it, and any other value never marks a last page. An empty end code is never found, so with 0
// every page would count as last; both callers test `subpageendcode` first.
bool isLastPage(const TRDataCj& cj, const QString& page)
{
    const bool contains = pageContains(page, cj.subpageendcode);
    return (contains && cj.spendcodevalid == 1) || (!contains && cj.spendcodevalid == 0);
}

// Zero-pads up to `width` and never truncates: padded(7, 3) is "007", and padded(1234, 3) stays
// "1234".
QString padded(qint64 number, qsizetype width)
{
    QString text = QString::number(number);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return text;
}

// The pagination links of `page`; `report` writes the analysis and the
// hints of an unmatched area or link list.
QStringList pageLinks(const TRDataFile& file, const QString& page, const QString& firstAddress, bool report)
{
    const TRDataCj& cj = file.datacj;
    QString area = page;
    // Without an area rule, the whole page is searched for links.
    if (!IsBlank(cj.RLpage)) {
        area = MatchFirstGroup(MakeContentPattern(cj.RLpage), page, true);
        if (IsBlank(area)) {
            if (report)
                WorkHint(QStringLiteral("数据分页-分析分页区域无匹配"), PaneColor::Black);
            return {};
        }
        if (report)
            showAnalysis(QStringLiteral(">>分页区域分析结果："), area);
    }
    const QString links
        = MatchAllFirstGroups(FileidPattern(cj.RLpageurl), area, QStringLiteral("\r\n"), true);
    if (IsBlank(links)) {
        if (report)
            WorkHint(QStringLiteral("数据分页-分析分页链接无匹配"), PaneColor::Black);
        return {};
    }
    if (report)
        showAnalysis(QStringLiteral(">>分页链接分析结果："), links);

    QStringList result;
    // Each match is one CRLF-separated line. `j` counts blank lines as well, so the index handed
    // to PaginationAddress is the line's position among all matches.
    const QStringList lines = links.split(QStringLiteral("\r\n"));
    for (qsizetype j = 0; j < lines.size(); ++j) {
        if (!IsBlank(lines[j]))
            result.append(PaginationAddress(file, lines[j], int(j), firstAddress));
    }
    return result;
}

// All three rule checks run before any fetch, and a failing one only writes its fault. `addresses`
// starts with the level's own address at index 0, so `addresses[k]` is the k-th further page and
// the first page counts toward `subpagemax`.
void runCollectMode(TRDataFile& file, int level, StageRun& run)
{
    const TRDataCj& cj = file.datacj;
    if (!cj.RLpage.isEmpty() && !ContainsNoCase(cj.RLpage, u"<%content%>")) {
        ruleFault(u"错误：数据分页-采集方式中分页区域规则无效",
            u"提示：请检查采集规则-数据分页-采集方式中的分页区域规则");
        return;
    }
    if (cj.RLpageurl.isEmpty() || !ContainsNoCase(cj.RLpageurl, u"<%fileid%>")) {
        ruleFault(u"错误：数据分页-采集方式中分页链接规则未填或无效",
            u"提示：请检查采集规则-数据分页-采集方式中的分页链接规则");
        return;
    }
    if (!cj.URLpage.isEmpty() && !ContainsNoCase(cj.URLpage, u"<%fileid%>")) {
        ruleFault(u"错误：数据分页-采集方式中分页网址合成无效",
            u"提示：请检查采集规则-数据分页-采集方式中的分页网址合成栏");
        return;
    }

    QStringList addresses{file.HtmlsLink[level]};
    QString current = file.Htmls[level];
    int k = 1;
    // With subpagemax 3, pages 1 and 2 are fetched and k leaves the loop at 3; with subpagemax 1
    // or less, no page is fetched.
    for (; k < cj.subpagemax; ++k) {
        PumpMessages();
        if (run.stopped() || file.deadline.hasExpired())
            return;
        // Links are read from the page fetched last, so pages that only link their neighbours
        // still extend the list one page at a time.
        for (const QString& link : CollectPageLinks(file, current, addresses.first())) {
            if (!listHolds(addresses, link))
                addresses.append(link);
        }
        // No address beyond the pages already read means the pagination is complete, and no limit
        // warning is written.
        if (addresses.size() <= k)
            return;
        const QString text = fetchPaginationPage(file, addresses[k], addresses[k - 1], true, run);
        if (text.isEmpty())
            return;
        AppendPageValues(file, text);
        current = text;
    }
    // The limit reached: an article cut short must say so, or its missing
    // pages go unnoticed. The last page's links are read without the
    // analysis entries, which would only repeat the ones above.
    for (const QString& link : pageLinks(file, current, addresses.first(), false)) {
        if (!listHolds(addresses, link))
            addresses.append(link);
    }
    // Example: with subpagemax 3 and five known addresses, the warning names addresses[3] and the
    // trial keeps addresses[3] and [4] as the pages left.
    if (addresses.size() > k) {
        WorkWarning(PageLimitMessage(cj.subpagemax, addresses[k]));
        if (file.trial)
            file.trial->pagesLeft = addresses.mid(k);
    }
}

// Ends before any rule check when the level's own page already is the last one. The whole address
// list is built before the first fetch, and each fetched page must pass the validity-code test
// before its values are appended.
void runLogicMode(TRDataFile& file, int level, StageRun& run)
{
    const TRDataCj& cj = file.datacj;
    if (!cj.subpageendcode.isEmpty() && isLastPage(cj, file.Htmls[level]))
        return;
    if (IsBlank(cj.subpageRL2) || !ContainsNoCase(cj.subpageRL2, u"<%fileid%>")) {
        ruleFault(u"错误：数据分页-逻辑方式中当前网址分解规则未填或无效",
            u"提示：请检查采集规则-数据分页-逻辑方式中的当前网址分解栏");
        return;
    }
    if (cj.subpagestart.isEmpty()) {
        ruleFault(u"错误：数据分页-逻辑方式中分页增量起始编号未填",
            u"提示：请检查采集规则-数据分页-逻辑方式中的分页增量起始编号栏");
        return;
    }
    if (cj.subpageend.isEmpty()) {
        ruleFault(u"错误：数据分页-逻辑方式中分页增量结束编号未填",
            u"提示：请检查采集规则-数据分页-逻辑方式中的分页增量结束编号栏");
        return;
    }
    if (cj.subpageurl2.isEmpty() || !ContainsNoCase(cj.subpageurl2, u"<%fileid%>")) {
        ruleFault(u"错误：数据分页-逻辑方式中分页网址合成规则未填或无效",
            u"提示：请检查采集规则-数据分页-逻辑方式中的分页网址合成栏");
        return;
    }

    const QStringList addresses = LogicPageAddresses(file, file.HtmlsLink[level]);
    for (qsizetype k = 1; k < addresses.size(); ++k) {
        PumpMessages();
        if (run.stopped() || file.deadline.hasExpired())
            return;
        const QString text = fetchPaginationPage(file, addresses[k], addresses[k - 1], false, run);
        if (text.isEmpty())
            return;
        // spcodevalid 1 requires the page to contain `subpagecode`, and any other value requires
        // it to be absent. An empty code is never found, so then only a value other than 1 lets
        // pages through. An invalid page's values are not appended.
        if (pageContains(text, cj.subpagecode) != (cj.spcodevalid == 1)) {
            WorkHint(QStringLiteral("非有效分页"), PaneColor::Black);
            return;
        }
        AppendPageValues(file, text);
        // The end-code test comes after AppendPageValues, so the last page's values are kept.
        if (!cj.subpageendcode.isEmpty() && isLastPage(cj, text)) {
            WorkHint(QStringLiteral("已到达尾页"), PaneColor::Black);
            return;
        }
    }
}

} // namespace

// Items are handled in `userparas` order, and only `issp` items whose rule holds <%content%> take
// part. The mark is added even when nothing matched: starting empty, a page finding "x" and then
// one finding nothing give "#-^-#x#-^-##-0-#".
void AppendPageValues(TRDataFile& file, const QString& page)
{
    for (TRParaItem& item : file.userparas) {
        if (!item.issp || !ContainsNoCase(item.rule, u"<%content%>"))
            continue;
        const QString pattern = MakeContentPattern(item.rule);
        const QString values = item.isglobal
            ? MatchAllFirstGroups(pattern, page, QString::fromUtf16(kContentSeparator), true)
            : MatchFirstGroup(pattern, page, true);
        if (item.value.isEmpty())
            item.value = QString::fromUtf16(kPaginationMark) + values;
        else
            item.value
                += QString::fromUtf16(kPaginationMark) + QString::fromUtf16(kContentSeparator) + values;
    }
}

QStringList CollectPageLinks(const TRDataFile& file, const QString& page, const QString& firstAddress)
{
    return pageLinks(file, page, firstAddress, true);
}

QString PageLimitMessage(int subpagemax, const QString& nextAddress)
{
    return QStringLiteral("已达到最大分页数%1，后面的分页未采集（下一页：%2）；要采集全部分页，请加大采集规则"
                          "“数据分页”中的“最大分页数”")
        .arg(std::max(subpagemax, 1))
        .arg(nextAddress);
}

// Example: first "A", links "B", "a", "C" and subpagemax 2. "a" is dropped as a repeat of "A", the
// result is A, B, and `left` gets C.
QStringList PagesTaken(
    const QString& firstAddress, const QStringList& links, int subpagemax, QStringList* left)
{
    QStringList all{firstAddress};
    for (const QString& link : links) {
        if (!IsBlank(link) && !listHolds(all, link))
            all.append(link);
    }
    const qsizetype taken = std::max(subpagemax, 1);
    if (left)
        *left = all.mid(taken);
    return all.mid(0, taken);
}

QString FileidPattern(const QString& rule)
{
    return ReplaceText(ExpandVarMarker(PrepareRulePattern(rule)), u"<%fileid%>", kLazyCapture, true);
}

// A blank `URLpage` keeps the link as it is. Data references are expanded with the link's `index`,
// and any leftover <%...%> marker and <[...]> span is removed before CleanUrl and the resolution
// against `firstAddress`.
QString PaginationAddress(const TRDataFile& file, const QString& link, int index, const QString& firstAddress)
{
    QString address = link;
    if (!IsBlank(file.datacj.URLpage))
        address = ReplaceText(file.datacj.URLpage, u"<%fileid%>", link, true);
    address = ExpandDataReferences(file, address, index);
    address = ReplacePattern(address, QStringLiteral("<%[\\s\\S]*?%>"), QString(), false, true, true);
    address = stripReferences(address);
    address = CleanUrl(address).trimmed();
    return AbsolutePageAddress(address, firstAddress);
}

// A blank decomposition result, or a start or end that is not an integer, leaves only the level's
// address, so logic mode then fetches nothing. The numbers are parsed after trimming, while
// AppendLogicAddresses pads to the widths of the untrimmed texts.
QStringList LogicPageAddresses(const TRDataFile& file, const QString& levelAddress)
{
    const TRDataCj& cj = file.datacj;
    QStringList addresses{levelAddress};
    const QString key = MatchFirstGroup(FileidPattern(cj.subpageRL2), levelAddress, true);
    if (IsBlank(key)) {
        WorkWarning(QStringLiteral("分页网址分解结果为空！"));
        return addresses;
    }
    showAnalysis(QStringLiteral(">>分页网址分解结果："), key);

    bool ok = false;
    const qint64 start = cj.subpagestart.trimmed().toLongLong(&ok);
    if (!ok) {
        WorkError(QStringLiteral("数据分页-逻辑方式中分页增量起始编号必须为数字"));
        return addresses;
    }
    const qint64 end = cj.subpageend.trimmed().toLongLong(&ok);
    if (!ok) {
        WorkError(QStringLiteral("数据分页-逻辑方式中分页增量结束编号必须为数字"));
        return addresses;
    }

    if (!AppendLogicAddresses(file, levelAddress, key, start, end, addresses, kMaxLogicAddresses))
        WorkHint(QStringLiteral("分页数量已超过上限，更多将忽略"));
    showAnalysis(QStringLiteral(">>分页网址合成结果:"), addresses.join(QStringLiteral("\r\n")));
    return addresses;
}

bool AppendLogicAddresses(const TRDataFile& file, const QString& levelAddress, const QString& key,
    qint64 start, qint64 end, QStringList& addresses, qsizetype bound)
{
    const TRDataCj& cj = file.datacj;
    // The template is resolved once: <%fileid%> becomes the key, and data references are expanded
    // with index 0. Each pass then only substitutes <%step%>.
    QString pattern = ReplaceText(cj.subpageurl2, u"<%fileid%>", key, true);
    pattern = stripReferences(ExpandDataReferences(file, pattern, 0));
    pattern = AbsolutePageAddress(pattern, levelAddress);

    const qint64 low = std::min(start, end);
    const qint64 high = std::max(start, end);
    // The counter text starts as the rule's own start text, so its leading zeros survive in the
    // first address.
    QString numberText = cj.subpagestart;
    qint64 number = start;
    // Besides the address bound, the passes themselves are bounded: a step of
    // 0, or a template without <%step%>, repeats one address that the list
    // never takes twice, so the list alone would never end a wide range.
    for (qsizetype pass = 0;; ++pass) {
        const QString address = CleanUrl(ReplaceText(pattern, u"<%step%>", numberText, true)).trimmed();
        if (!listHolds(addresses, address))
            addresses.append(address);
        // Compared as text, so a start and end that are the same text stop here after one address.
        if (numberText == cj.subpageend)
            break;
        qint64 next = number;
        bool overflow = false;
        // Ascending counts pad to the width of the start text, descending ones to the end text.
        // "001" to "120" by 5 gives "006" next, and "120" to "001" gives "115". With start equal
        // to end, neither branch runs and the range test below ends the loop.
        if (start < end) {
            overflow = __builtin_add_overflow(number, qint64(cj.subpagestep), &next);
            numberText = padded(next, cj.subpagestart.size());
        } else if (start > end) {
            overflow = __builtin_sub_overflow(number, qint64(cj.subpagestep), &next);
            numberText = padded(next, cj.subpageend.size());
        }
        number = next;
        // Each pass appends at most one address, so the list reaches bound + 1 entries before this
        // returns false: 2001 with the 2000 bound, the level's own address included.
        if (addresses.size() > bound || pass >= bound)
            return false;
        PumpMessages();
        // An overflowing step ends the loop, keeping the addresses built so far.
        if (overflow || !(number > low && number < high))
            break;
    }
    return true;
}

// Level 0 never paginates: `subpageindex` must name a level from 1 up that both Htmls and
// HtmlsLink have. subpageflag 1 is collect mode, 2 is logic mode, and any other value skips
// pagination.
void RunPagination(TRDataFile& file, StageRun& run)
{
    const int mode = file.datacj.subpageflag;
    if (mode != 1 && mode != 2)
        return;
    const int level = file.subpageindex;
    if (level < 1 || level >= file.Htmls.size() || level >= file.HtmlsLink.size())
        return;
    if (mode == 1)
        runCollectMode(file, level, run);
    else
        runLogicMode(file, level, run);
}

} // namespace qx
