/*
 * Runs the collection rule tests behind the rule editor. load must fill m_rule before any test
 * runs. Each test then asks the user through m_io.input for page source, an address or plain text,
 * and feeds it to the same stage functions a collection run uses. Results go out as coloured text
 * through m_io.output, and notices through m_io.message. The private steps build on one another:
 * nextPagePairs serves both next-page tests, paginationArea feeds paginationLinks, and
 * decomposition feeds logicPreviewTest. Tests write the test address and cookies back to the
 * rule_c row of the current rule. RegexTesterPattern and RegexTesterMatches serve the separate
 * regex tester.
 */
#include "engine/ruletest.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/processwide.h"
#include "core/programaddress.h"
#include "engine/articlestage.h"
#include "engine/liststage.h"
#include "engine/pagination.h"
#include "engine/processing.h"
#include "tags/listcounters.h"
#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"
#include "tags/valuetags.h"
#include "text/entities.h"
#include "text/lines.h"
#include "text/textutil.h"
#include "text/urls.h"

#include <QSqlQuery>

namespace qx {

namespace {

// Name of the user item that trimItem trims as one text instead of value by value.
const QString kTitleItem = QStringLiteral("标题");

QString quoted(const QString& name)
{
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// The item trimmed as the stage trims it: the title as one text with the
// blanks around its separators removed, any other item value by value.
QString trimItem(const TRParaItem& item, const QString& value)
{
    if (item.title != kTitleItem)
        return TrimItemValues(value);
    // The replace runs only when the separator is present. It swallows ordinary blanks and U+3000
    // on both sides of each "#-0-#" and leaves the separator in their place.
    QString result = FullTrim(value);
    if (result.contains(QString::fromUtf16(kContentSeparator)))
        result = ReplacePattern(result, QStringLiteral("[\\s\u3000]*#-0-#[\\s\u3000]*"),
            QString::fromUtf16(kContentSeparator), false, true, true);
    return result;
}

std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    // Blanks around the digits are allowed. Any other text, an empty one included, gives no value,
    // and logicPreviewTest reports that as not a number.
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QString TestSeparator()
{
    // 71 equals signs followed by CRLF close a section in the result pane. TestDashLine, which has
    // no line end, separates entries inside one section.
    return QString(71, QLatin1Char('=')) + QStringLiteral("\r\n");
}

QString TestDashLine()
{
    return QString(71, QLatin1Char('-'));
}

CollectionRuleTest::CollectionRuleTest(DataModule& dm, RuleTestIo io)
    : m_dm(dm)
    , m_io(std::move(io))
{
}

void CollectionRuleTest::out(TestColor color, const QString& text)
{
    // Each m_io callback may be unset; the test then carries on without showing that output.
    if (m_io.output)
        m_io.output(color, text);
}

void CollectionRuleTest::say(const QString& text)
{
    if (m_io.message)
        m_io.message(text);
}

bool CollectionRuleTest::ruleUsable(
    const QString& rule, const QString& missing, QStringView marker, const QString& fault)
{
    // An empty rule is a user notice through say. A rule lacking its marker is a red error in the
    // output pane. Either way the caller stops.
    if (rule.isEmpty()) {
        say(missing);
        return false;
    }
    if (!ContainsNoCase(rule, marker)) {
        out(TestColor::Red, fault);
        return false;
    }
    return true;
}

std::optional<TestInput> CollectionRuleTest::ask(TestInputMode mode, const QString& prompt)
{
    // Without an input callback, every test that needs input ends here as if the user had
    // cancelled.
    if (!m_io.input)
        return std::nullopt;
    std::optional<TestInput> input = m_io.input(mode, prompt);
    // Whenever the user answers and the rule syncs cookies, m_rule.lgcookies is written back to
    // rule_c.
    if (input && m_rule.syncookies)
        storeCookies();
    return input;
}

bool CollectionRuleTest::load(int ruleId)
{
    // loadcj reports through have and errmsg. On failure the message goes to the user, and the
    // caller must not run tests on the half-filled rule.
    loadcj(m_dm, ruleId, m_rule);
    if (!m_rule.have)
        say(m_rule.errmsg);
    return m_rule.have;
}

void CollectionRuleTest::storeTestUrl(const QString& url)
{
    m_rule.testurl = url;
    QSqlQuery q = DataModule::query(m_dm.base());
    // The in-memory rule takes the address even when prepare or exec fails, so the next test in
    // this session still starts from it.
    if (q.prepare(QStringLiteral("update rule_c set testurl=:testurl where id=:id"))) {
        q.bindValue(QStringLiteral(":testurl"), url);
        q.bindValue(QStringLiteral(":id"), m_rule.id);
        q.exec(); // the address only helps the next test
    }
}

void CollectionRuleTest::storeCookies()
{
    QSqlQuery q = DataModule::query(m_dm.base());
    // Writes whatever cookies the last request left in m_rule.
    if (q.prepare(QStringLiteral("update rule_c set lgcookies=:lgcookies where id=:id"))) {
        q.bindValue(QStringLiteral(":lgcookies"), m_rule.lgcookies);
        q.bindValue(QStringLiteral(":id"), m_rule.id);
        q.exec();
    }
}

QString CollectionRuleTest::firstListAddress() const
{
    // Only the first line of the list addresses is used. An empty list gives "", which callers
    // treat as no address.
    const QStringList lines = SplitLines(m_rule.Urllist);
    if (lines.isEmpty())
        return QString();
    QString line = TrimControl(lines.first());
    return ResolveListAddress(NextListAddress(line)); // on a copy: the stored counters stay
}

// Builds a work record for the stage functions from a copy of the rule and its user items. It gets
// one page slot per named page level, grown to reach level. Example: pagesname with three lines
// and level 5 gives max(3, 5) + 1 = 6 slots, with the source in slot 5. A negative level leaves
// every slot empty.
TRDataFile CollectionRuleTest::record(const QString& source, int level) const
{
    TRDataFile file;
    file.datacj = m_rule;
    inititems(file, m_rule.userparaname);
    const qsizetype levels = SplitLines(m_rule.pagesname).size();
    file.Htmls.resize(std::max<qsizetype>(levels, level) + 1);
    // HtmlsLink is kept the same length so that each page slot has a link slot.
    file.HtmlsLink.resize(file.Htmls.size());
    if (level >= 0)
        file.Htmls[level] = source;
    return file;
}

QString CollectionRuleTest::pageAddress(const TestInput& input) const
{
    // Order of preference: the address typed with the input, then the stored test URL, then the
    // first list address.
    const QString typed = TrimControl(input.address);
    if (!typed.isEmpty())
        return typed;
    if (!TrimControl(m_rule.testurl).isEmpty())
        return TrimControl(m_rule.testurl);
    return firstListAddress();
}

bool CollectionRuleTest::fetchSource(const QString& address, QString& source)
{
    source.clear();
    const QString url = TrimControl(address);
    if (url.isEmpty())
        return false;
    // The address may be the test article address cut from a list page, so
    // it is judged as the stages judge it: local only below a local list.
    const FetchOutcome outcome
        = FetchWithRetries(m_rule, url, firstListAddress(), source, firstListAddress());
    // The address is stored and cookies are saved even when the fetch failed; only the return
    // value tells the outcome.
    storeTestUrl(url);
    if (m_rule.syncookies)
        storeCookies();
    return outcome == FetchOutcome::Ok;
}

void CollectionRuleTest::listTest(ListTestEnd end)
{
    const QString url = firstListAddress();
    if (url.isEmpty()) {
        out(TestColor::Red, QStringLiteral(">>错误：未取得有效的列表网址，请检查规则设置！"));
        return;
    }
    out(TestColor::Blue, QStringLiteral(">>列表网址："));
    out(TestColor::Black, url);
    out(TestColor::Green, TestSeparator());
    if (m_io.busy)
        m_io.busy(true);
    // Idle switches the busy indicator off on every return path below, the early ones included.
    struct Idle {
        const RuleTestIo& io;
        ~Idle()
        {
            if (io.busy)
                io.busy(false);
        }
    } idle{m_io};

    QString page;
    // When listnorefer is set the third argument is empty; otherwise the list address itself goes
    // there.
    const FetchOutcome outcome
        = FetchWithRetries(m_rule, url, m_rule.listnorefer ? QString() : url, page, url, false);
    // A stop ends the test silently. A failure is reported but still goes on to show whatever page
    // text arrived.
    if (outcome == FetchOutcome::Stopped)
        return;
    if (m_rule.syncookies)
        storeCookies();
    if (outcome == FetchOutcome::Failed)
        out(TestColor::Red, QStringLiteral(">>错误：访问列表网址失败！"));
    if (page.isEmpty()) {
        out(TestColor::Red, QStringLiteral(">>错误：未采集到列表网页！"));
        return;
    }
    out(TestColor::Maroon, QStringLiteral("列表网页源文件："));
    out(TestColor::Black, page + QStringLiteral("\r\n"));
    out(TestColor::Green, TestSeparator());
    // end sets how far the test goes: Source stops after the page, Area after the list area, and
    // Analysis after the entries. Any other value also shows the composed addresses. A stop
    // request ends the test at the same checkpoints.
    if (end == ListTestEnd::Source || StopRequested())
        return;

    // A missing area rule only warns. The test goes on with whatever ListAreaOf returns, and the
    // area section is not printed.
    if (m_rule.RLlist.isEmpty())
        out(TestColor::Purple, QStringLiteral(">>警告：未设置列表区域规则！"));
    const QString area = ListAreaOf(m_rule, page);
    if (area.isEmpty()) {
        out(TestColor::Red, QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！"));
        return;
    }
    if (!m_rule.RLlist.isEmpty()) {
        out(TestColor::Teal, QStringLiteral(">>列表区域规则分析完成。"));
        out(TestColor::Green, TestDashLine());
        out(TestColor::Blue, QStringLiteral(">>列表区域（<%content%>）："));
        out(TestColor::Black, area);
        out(TestColor::Green, TestSeparator());
    }
    if (end == ListTestEnd::Area || StopRequested())
        return;

    // Without <%fileid%> no entry can yield an article address, so the analysis is not attempted.
    if (!ContainsNoCase(m_rule.RLlisttitle, u"<%fileid%>")) {
        out(TestColor::Red, QStringLiteral(">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"));
        return;
    }
    const Tregpara matches = MatchNamedMarkers(m_rule.RLlisttitle, area, true);
    if (matches.isEmpty()) {
        out(TestColor::Red, QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！"));
        return;
    }
    // An empty article URL template means the bare <%fileid%>, so the matched address itself is
    // used. A template without that marker composes no addresses.
    QString urlTemplate = m_rule.Urlfile.trimmed();
    if (urlTemplate.isEmpty())
        urlTemplate = QStringLiteral("<%fileid%>");
    const bool usable = ContainsNoCase(urlTemplate, u"<%fileid%>");
    const QString root = SiteRoot(url);
    const QString directory = SiteDirectory(url);

    out(TestColor::Blue, QStringLiteral(">>列表分析结果："));
    QStringList addresses;
    for (qsizetype k = 0; k < matches.size(); ++k) {
        const ListEntry entry = ComposeListEntry(matches[k], urlTemplate, root, directory);
        // has tells whether match k gave a non-empty value for a marker. Optional fields (litpic,
        // itemdata1 to itemdata3) are shown only when the rule captured them.
        const auto has = [&matches, k](QStringView name) {
            for (const Tsubpara& pair : matches[k]) {
                if (pair.name == name && !pair.value.isEmpty())
                    return true;
            }
            return false;
        };
        out(TestColor::Green, TestDashLine());
        out(TestColor::Blue, QString::number(k) + QStringLiteral("."));
        out(TestColor::Teal, QStringLiteral("文章地址（<%fileid%>）："));
        out(TestColor::Black, entry.fileid);
        out(TestColor::Teal, QStringLiteral("文章标题（<%title%>）："));
        out(TestColor::Black, entry.title);
        if (has(u"litpic")) {
            out(TestColor::Teal, QStringLiteral("缩略图（<%litpic%>）："));
            out(TestColor::Black, entry.litpic);
        }
        for (int d = 0; d < 3; ++d) {
            if (!has(QString(QStringLiteral("itemdata") + QString::number(d + 1))))
                continue;
            out(TestColor::Teal, QStringLiteral("辅助地址%1（itemdata%1）：").arg(d + 1));
            out(TestColor::Black, entry.itemdata[d]);
        }
        if (usable)
            addresses << entry.link;
    }
    // The first composed article address becomes the test URL, so the next article test starts
    // from it.
    if (!addresses.isEmpty())
        storeTestUrl(addresses.first());
    out(TestColor::Green, TestSeparator());
    if (end == ListTestEnd::Analysis)
        return;

    if (usable) {
        out(TestColor::Blue, QStringLiteral(">>文章网址合成："));
        out(TestColor::Black, addresses.join(QStringLiteral("\r\n")));
        out(TestColor::Green, TestSeparator());
    } else {
        out(TestColor::Purple, QStringLiteral(">>警告：无有效文章网址合成规则"));
    }
}

void CollectionRuleTest::dataItemTest(const QString& itemName)
{
    const QString name = itemName.trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("请选择需要测试的数据项"));
        return;
    }
    // The item is taken from the rule's user items. A name not among them is read by name from the
    // raw user item rules and trimmed when the base settings ask for it.
    const TRDataFile items = record();
    const TRParaItem* found = nullptr;
    for (const TRParaItem& candidate : items.userparas) {
        if (candidate.title == name) {
            found = &candidate;
            break;
        }
    }
    TRParaItem item = found ? *found : TRParaItem{};
    if (!found) {
        item.title = name;
        item.rule = ReadNamedBlock(name, m_rule.userpararule);
        if (BaseSettings().istrimrule)
            item.rule = TrimControl(item.rule);
    }
    if (item.rule.isEmpty()) {
        say(quoted(name) + QStringLiteral("数据项无采集规则，不采集本数据项"));
        return;
    }
    // A rule without <%content%> is a fixed value, not a pattern, so there is nothing to test
    // against a page.
    if (!ContainsNoCase(item.rule, u"<%content%>")) {
        out(TestColor::Purple,
            QStringLiteral(">>警告：") + quoted(name)
                + QStringLiteral("数据项的采集规则无项目内容标记，规则内容作为数据项固定值"));
        return;
    }
    const std::optional<TestInput> input = ask(TestInputMode::PageSource,
        QStringLiteral("请在内容栏输入") + quoted(name) + QStringLiteral("数据项所在网页的源代码"));
    if (!input)
        return;
    if (input->text.isEmpty()) {
        say(QStringLiteral("没有输入用于测试的网页源代码"));
        return;
    }

    // The pasted source goes into the item's page level; a negative pageindex is taken as level 0.
    const TRDataFile file = record(input->text, std::max(0, item.pageindex));
    QString value = ItemValueFromRule(file, item);
    if (item.istrim)
        value = trimItem(item, value);
    out(TestColor::Blue, QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项分析结果："));
    out(TestColor::Black, value);
    out(TestColor::Black, QString());
    // Each step works on the previous step's output, in this order: extraction, trim, decoding,
    // tidy group, trim again, decoding, cut. The pane shows the value after each step.
    if (item.isdecode) {
        value = DecodeEscapes(value);
        out(TestColor::Blue, QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项分析结果解码："));
        out(TestColor::Black, value);
    }

    if (!TrimControl(item.zlgroup).isEmpty()) {
        value = ApplyTidyGroup(m_rule.zhengliitem, value, item.zlgroup);
        if (item.istrim)
            value = trimItem(item, value);
        out(TestColor::Blue, QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项整理结果："));
        out(TestColor::Black, value);
        if (item.isdecode) {
            value = DecodeEscapes(value);
            out(TestColor::Blue,
                QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项整理结果解码："));
            out(TestColor::Black, value);
        }
    } else {
        out(TestColor::Blue, QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项整理结果："));
        out(TestColor::Red, QStringLiteral("未关联整理组"));
        out(TestColor::Black, QString());
    }

    // cutlen counts UTF-16 units. With cutlen 5, "abcdefgh" becomes "abcde"; 0 or less leaves the
    // value whole.
    if (item.cutlen > 0) {
        value = value.left(item.cutlen);
        out(TestColor::Blue, QStringLiteral(">>") + quoted(name) + QStringLiteral("数据项截取值："));
        out(TestColor::Black, value);
    }
}

// Shared by both next-page tests: it validates the page's rule, asks for the source and prints the
// pairs. input receives the answer so that callers can use the typed address. nullopt means the
// test already ended with a notice or error.
std::optional<QList<Tsubpara>> CollectionRuleTest::nextPagePairs(const QString& pageName, TestInput& input)
{
    const QString page = pageName.trimmed();
    if (page.isEmpty()) {
        say(QStringLiteral("请选择需要测试的页面"));
        return std::nullopt;
    }
    QString rule = ReadNamedBlock(page, m_rule.pagesrule);
    if (BaseSettings().istrimrule)
        rule = TrimControl(rule);
    if (rule.isEmpty()) {
        say(quoted(page) + QStringLiteral("无下级页面网址规则"));
        return std::nullopt;
    }
    // <%fileid%> is the marker that yields the next page's address, so a rule without it is
    // refused.
    if (!ContainsNoCase(rule, u"<%fileid%>")) {
        out(TestColor::Red,
            QStringLiteral(">>错误：") + quoted(page)
                + QStringLiteral("的下级页面网址规则无页面地址标记，规则无效"));
        return std::nullopt;
    }
    const std::optional<TestInput> asked = ask(TestInputMode::SourceOrFetch,
        QStringLiteral("请在下栏粘贴") + quoted(page) + QStringLiteral("的网页源代码"));
    if (!asked)
        return std::nullopt;
    if (asked->text.isEmpty()) {
        say(QStringLiteral("没有输入用于测试的网页源代码"));
        return std::nullopt;
    }
    input = *asked;

    const QList<Tsubpara> pairs = SubPagePairs(m_rule, page, input.text);
    out(TestColor::Blue, QStringLiteral(">>") + quoted(page) + QStringLiteral("的下级页面网址分析结果"));
    for (const Tsubpara& pair : pairs) {
        out(TestColor::Teal, pair.name + QStringLiteral("："));
        out(TestColor::Black, pair.value + QStringLiteral("\r\n"));
    }
    if (pairs.isEmpty())
        out(TestColor::Black, QStringLiteral("无数据"));
    out(TestColor::Green, TestSeparator());
    return pairs;
}

void CollectionRuleTest::nextPageRuleTest(const QString& pageName)
{
    TestInput input;
    nextPagePairs(pageName, input);
}

void CollectionRuleTest::nextPageAddressTest(const QString& pageName)
{
    const QString page = pageName.trimmed();
    const QString urlTemplate = ReadNamedBlock(page, m_rule.pagesurl).trimmed();
    // An empty page name skips these checks, and nextPagePairs then reports the missing selection.
    if (!page.isEmpty() && urlTemplate.isEmpty()) {
        say(quoted(page) + QStringLiteral("无下级页面网址合成规则"));
        return;
    }
    if (!page.isEmpty() && !ContainsNoCase(urlTemplate, u"<%fileid%>")) {
        out(TestColor::Red,
            QStringLiteral(">>错误：") + quoted(page)
                + QStringLiteral("的下级页面网址合成规则无页面地址标记，规则无效"));
        return;
    }
    TestInput input;
    const std::optional<QList<Tsubpara>> pairs = nextPagePairs(page, input);
    // An ended test, or a source that gave no pairs, leaves nothing to compose.
    if (!pairs || pairs->isEmpty())
        return;
    // Without an article the list references of a template stay empty.
    const TRDataFile file = record();
    // The page's own address, typed or stored, is handed to the composition along with the pairs.
    const QString address = ComposeNextLevelAddress(file, page, *pairs, pageAddress(input));
    out(TestColor::Blue, QStringLiteral(">>") + quoted(page) + QStringLiteral("的下级页面网址合成结果："));
    out(TestColor::Black, address);
    out(TestColor::Green, TestSeparator());
}

// First step of the pagination tests. It requires the collection page the pagination belongs to
// and an area rule containing <%content%>, then shows the area cut from the pasted source. An
// empty area is still returned, so later steps run and show no data.
std::optional<QString> CollectionRuleTest::paginationArea(TestInput& input)
{
    const QString page = m_rule.spfrompage.trimmed();
    if (page.isEmpty()) {
        say(QStringLiteral("未选择所属采集页"));
        return std::nullopt;
    }
    if (!ruleUsable(m_rule.RLpage, QStringLiteral("未填写分页区域规则"), u"<%content%>",
            QStringLiteral(">>错误：分页区域规则无区域标记，规则无效")))
        return std::nullopt;
    const std::optional<TestInput> asked = ask(
        TestInputMode::PageSource, QStringLiteral("请在下栏输入网页") + page + QStringLiteral("的源代码"));
    if (!asked)
        return std::nullopt;
    if (asked->text.isEmpty()) {
        say(QStringLiteral("没有输入用于测试的网页源代码"));
        return std::nullopt;
    }
    input = *asked;
    const QString area = MatchFirstGroup(MakeContentPattern(m_rule.RLpage), input.text, true);
    out(TestColor::Blue, QStringLiteral(">>分页区域（<%content%>）："));
    out(TestColor::Black, area.isEmpty() ? QStringLiteral("无数据") : area);
    return area;
}

std::optional<QStringList> CollectionRuleTest::paginationLinks(TestInput& input)
{
    const std::optional<QString> area = paginationArea(input);
    if (!area)
        return std::nullopt;
    if (!ruleUsable(m_rule.RLpageurl, QStringLiteral("未填写分页链接规则"), u"<%fileid%>",
            QStringLiteral(">>错误：分页链接规则无分页地址标记，规则无效")))
        return std::nullopt;
    // The first group of each match is joined with CRLF and then split again. An empty result
    // gives an empty list rather than one empty entry.
    const QString links
        = MatchAllFirstGroups(FileidPattern(m_rule.RLpageurl), *area, QStringLiteral("\r\n"), true);
    out(TestColor::Blue, QStringLiteral(">>分页地址（<%fileid%>）："));
    out(TestColor::Black, links.isEmpty() ? QStringLiteral("无数据") : links);
    return links.isEmpty() ? QStringList() : links.split(QStringLiteral("\r\n"));
}

void CollectionRuleTest::paginationAreaTest()
{
    TestInput input;
    paginationArea(input);
}

void CollectionRuleTest::paginationLinkTest()
{
    TestInput input;
    const std::optional<QStringList> links = paginationLinks(input);
    if (!links || links->isEmpty())
        return;
    const TRDataFile file = record();
    const QString base = pageAddress(input);
    QStringList addresses;
    // Blank links are skipped, but j keeps counting, so each address keeps its link's original
    // position.
    for (qsizetype j = 0; j < links->size(); ++j) {
        if (!IsBlank(links->at(j)))
            addresses << PaginationAddress(file, links->at(j), int(j), base);
    }
    showPagesTaken(base, addresses);
}

void CollectionRuleTest::showPagesTaken(const QString& firstAddress, const QStringList& addresses)
{
    // Only this page's links are known here; a run reads each further page's
    // links as well, so the list can grow there, never past the limit.
    QStringList left;
    // Addresses beyond subpagemax come back in left. The first of them goes into the limit
    // message, and all of them are listed after it.
    const QStringList taken = PagesTaken(firstAddress, addresses, m_rule.subpagemax, &left);
    out(TestColor::Blue,
        QStringLiteral(">>采集时取的分页（最大分页数%1，含本页，按本页的分页链接）：")
            .arg(m_rule.subpagemax));
    out(TestColor::Black, taken.join(QStringLiteral("\r\n")));
    if (!left.isEmpty()) {
        out(TestColor::Purple, QStringLiteral("警告：") + PageLimitMessage(m_rule.subpagemax, left.first()));
        out(TestColor::Black, left.join(QStringLiteral("\r\n")));
    }
}

void CollectionRuleTest::paginationAddressTest()
{
    TestInput input;
    const std::optional<QStringList> links = paginationLinks(input);
    // Unlike paginationLinkTest, an empty link list still goes on to the composition rule check,
    // and the pane then shows no data.
    if (!links)
        return;
    if (!ruleUsable(m_rule.URLpage, QStringLiteral("未填写分页网址合成规则"), u"<%fileid%>",
            QStringLiteral(">>错误：分页网址合成规则无分页地址标记，规则无效")))
        return;
    const TRDataFile file = record();
    const QString base = pageAddress(input);
    QStringList addresses;
    for (qsizetype j = 0; j < links->size(); ++j) {
        if (!IsBlank(links->at(j)))
            addresses << PaginationAddress(file, links->at(j), int(j), base);
    }
    out(TestColor::Blue, QStringLiteral(">>分页网址合成结果："));
    out(TestColor::Black,
        addresses.isEmpty() ? QStringLiteral("无数据") : addresses.join(QStringLiteral("\r\n")));
    if (!addresses.isEmpty())
        showPagesTaken(base, addresses);
}

// Asks for a page address and cuts its <%fileid%> part out with subpageRL2. address receives the
// trimmed input for logicPreviewTest. An empty key is still returned.
std::optional<QString> CollectionRuleTest::decomposition(QString& address)
{
    const QString page = m_rule.spfrompage.trimmed();
    if (page.isEmpty()) {
        say(QStringLiteral("未选择所属采集页"));
        return std::nullopt;
    }
    if (!ruleUsable(m_rule.subpageRL2, QStringLiteral("未填写网址分解规则"), u"<%fileid%>",
            QStringLiteral(">>错误：网址分解规则无分页地址标记，规则无效")))
        return std::nullopt;
    const std::optional<TestInput> asked
        = ask(TestInputMode::Address, QStringLiteral("请在下栏输入网页") + page + QStringLiteral("的网址"));
    if (!asked)
        return std::nullopt;
    address = TrimControl(asked->text);
    if (address.isEmpty()) {
        say(QStringLiteral("没有输入用于测试的网址"));
        return std::nullopt;
    }
    const QString key = MatchFirstGroup(FileidPattern(m_rule.subpageRL2), address, true);
    out(TestColor::Blue, QStringLiteral(">>网址分解分页地址（<%fileid%>）："));
    out(TestColor::Black, key.isEmpty() ? QStringLiteral("无数据") : key);
    return key;
}

void CollectionRuleTest::decompositionTest()
{
    QString address;
    decomposition(address);
}

void CollectionRuleTest::logicPreviewTest()
{
    QString address;
    const std::optional<QString> key = decomposition(address);
    if (!key)
        return;
    // Start and end must both be filled in and be whole numbers. They are checked in this order,
    // and the first failure ends the test.
    const struct {
        const QString& text;
        const char16_t* missing;
        const char16_t* notNumber;
    } numbers[] = {
        {m_rule.subpagestart, u"未填写分页增量起始编号", u"分页增量起始编号必须为数字"},
        {m_rule.subpageend, u"未填写分页增量结束编号", u"分页增量结束编号必须为数字"},
    };
    for (const auto& n : numbers) {
        if (n.text.trimmed().isEmpty()) {
            say(QString::fromUtf16(n.missing));
            return;
        }
        if (!wholeNumber(n.text)) {
            say(QString::fromUtf16(n.notNumber));
            return;
        }
    }
    // The stored step is a number already; 0 is what an empty field reads as.
    if (m_rule.subpagestep <= 0) {
        say(QStringLiteral("未填写分页增量步长"));
        return;
    }
    if (!ruleUsable(m_rule.subpageurl2, QStringLiteral("未填写分页网址合成规则"), u"<%fileid%>",
            QStringLiteral(">>错误：分页网址合成规则无分页地址标记，规则无效")))
        return;
    QStringList addresses;
    // An empty key yields no addresses, and the pane shows no data.
    if (!key->isEmpty()) {
        const TRDataFile file = record();
        AppendLogicAddresses(file, address, *key, *wholeNumber(m_rule.subpagestart),
            *wholeNumber(m_rule.subpageend), addresses, kMaxPreview);
        // The generator gets kMaxPreview as its limit, and the list is also cut to that size here,
        // so the preview never exceeds it.
        if (addresses.size() > kMaxPreview)
            addresses.resize(kMaxPreview);
    }
    out(TestColor::Blue, QStringLiteral(">>分页网址合成结果部分预览："));
    out(TestColor::Black,
        addresses.isEmpty() ? QStringLiteral("无数据") : addresses.join(QStringLiteral("\r\n")));
}

// Runs the edited rows, not the stored group, over pasted text. Each row works on the previous
// row's output, so row order matters. A row with an empty search part is refused, named by its
// 1-based number.
void CollectionRuleTest::tidyTest(const QString& groupName, const QList<TidyPair>& rows)
{
    const QString group = groupName.trimmed();
    if (group.isEmpty()) {
        say(QStringLiteral("请选择整理组"));
        return;
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows[r].first.isEmpty()) {
            say(QStringLiteral("规则不能为空，请修改第") + QString::number(r + 1)
                + QStringLiteral("条替换规则"));
            return;
        }
    }
    const std::optional<TestInput> input
        = ask(TestInputMode::Plain, QStringLiteral("请在下栏粘贴需要进行整理的测试数据"));
    if (!input)
        return;
    QString value = input->text;
    for (const TidyPair& row : rows)
        value = ApplyTidyRule(value, row.first, row.second, nullptr);
    out(TestColor::Blue, QStringLiteral(">>") + quoted(group) + QStringLiteral("整理结果："));
    out(TestColor::Green, TestSeparator());
    out(TestColor::Black, value);
}

// Turns an extraction rule into a plain pattern for the regex tester. The four content markers
// each become the lazy capture from kLazyCapture, and <%var%> becomes the lazy wildcard from
// kLazyAny. AnchorLazyEnds then has the last word on both ends.
QString RegexTesterPattern(const QString& rule)
{
    QString pattern = PrepareRulePattern(rule);
    for (const char16_t* marker : {u"<%fileid%>", u"<%title%>", u"<%litpic%>", u"<%content%>"})
        pattern.replace(QString::fromUtf16(marker), QString::fromUtf16(kLazyCapture));
    pattern.replace(QStringLiteral("<%var%>"), QString::fromUtf16(kLazyAny));
    return AnchorLazyEnds(pattern);
}

QList<QStringList> RegexTesterMatches(const QString& rule, const QString& source, bool findAll)
{
    return MatchAllGroups(RegexTesterPattern(rule), source, findAll);
}

} // namespace qx
