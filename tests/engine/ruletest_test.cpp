// The step-by-step rule test against the fixture site: each test's entries,
// compared with what the list stage, the article stage and pagination give
// for the same rule and page.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "engine/articlestage.h"
#include "engine/liststage.h"
#include "engine/pagination.h"
#include "engine/processing.h"
#include "engine/ruletest.h"

#include <QDate>
#include <QSqlQuery>
#include <QTimer>

#include <deque>

namespace qx::test {
namespace {

struct Entry {
    TestColor color;
    QString text;
};

// Fixture for driving CollectionRuleTest. It records everything the tester writes through its
// RuleTestIo callbacks: entries, message boxes, prompts, input modes and busy switches. It answers
// input windows from the `inputs` queue. The records only grow, so loops over sub-cases call
// reset() before each new tester.
class RuleTestTest : public CollectTest {
protected:
    // A test over rule `ruleId` whose input window answers from `inputs` in
    // order (nullopt: cancelled).
    std::unique_ptr<CollectionRuleTest> tester(int ruleId)
    {
        // Every callback captures `this`, so a tester returned by this method must not outlive the
        // fixture.
        RuleTestIo io;
        io.output = [this](TestColor c, const QString& t) { entries.push_back({c, t}); };
        // The mode and prompt are recorded before the answer is chosen, so a cancelled window
        // still counts in `modes`. An empty queue answers like a queued nullopt, as a cancel.
        io.input = [this](TestInputMode mode, const QString& prompt) -> std::optional<TestInput> {
            modes.push_back(mode);
            prompts << prompt;
            if (inputs.empty())
                return std::nullopt;
            // Answers are consumed first in, first out: with two queued inputs, the first window
            // gets the first and the second window gets the second.
            std::optional<TestInput> next = inputs.front();
            inputs.pop_front();
            return next;
        };
        io.message = [this](const QString& text) { messages << text; };
        io.busy = [this](bool on) { busyCalls << on; };
        auto t = std::make_unique<CollectionRuleTest>(*dm, io);
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
        // value. A failed load is reported, but the tester is still returned.
        EXPECT_TRUE(t->load(ruleId));
        return t;
    }
    void reset()
    {
        // Queued inputs are cleared too, so an answer left unused by one case cannot answer the
        // next case's window.
        entries.clear();
        messages.clear();
        prompts.clear();
        modes.clear();
        inputs.clear();
        busyCalls.clear();
    }
    // The entry after the first entry equal to `label` ("<none>" when absent).
    QString after(const QString& label, int occurrence = 0) const
    {
        // The loop stops one short of the end because the following entry must exist; a label that
        // is the last entry counts as absent. `occurrence--` runs only when the text matches,
        // because && short-circuits. With occurrence 2, the entry after the third matching label
        // is returned.
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            if (entries[i].text == label && occurrence-- == 0)
                return entries[i + 1].text;
        }
        return QStringLiteral("<none>");
    }
    bool has(const QString& text, TestColor color) const
    {
        // Text and color must both match: the same text shown in another color does not count.
        return std::any_of(entries.cbegin(), entries.cend(),
            [&](const Entry& e) { return e.text == text && e.color == color; });
    }
    int count(const QString& text) const
    {
        return int(
            std::count_if(entries.cbegin(), entries.cend(), [&](const Entry& e) { return e.text == text; }));
    }
    QString dump() const
    {
        QString all;
        // Failure output: each entry is prefixed with its color's integer value, followed by the
        // message boxes joined with " | ".
        for (const Entry& e : entries)
            all += QStringLiteral("[%1] ").arg(int(e.color)) + e.text + QLatin1Char('\n');
        return all + QStringLiteral("messages: ") + messages.join(QStringLiteral(" | "));
    }
    QString column(int ruleId, const QString& name)
    {
        QSqlQuery q(dm->base());
        // The column name and rule id are formatted into the statement text. The query reads the
        // rule row in the base database that the tester wrote to.
        q.exec(QStringLiteral("select %1 from rule_c where id=%2").arg(name).arg(ruleId));
        // A missing row gives "<missing>", so a comparison with a real value fails visibly instead
        // of matching an empty string.
        return q.next() ? q.value(0).toString() : QStringLiteral("<missing>");
    }
    QString page(const QString& path) { return QString::fromUtf8(fixture("engine/site/" + path)); }
    TRDataFile loadedRecord(int ruleId)
    {
        TRDataFile file;
        // Loads the rule into datacj, then builds the item list from the rule's item names. Stage
        // functions such as CollectPageLinks, LogicPageAddresses and ApplyTidyGroup can then run
        // on the same rule the tester loaded.
        loadcj(*dm, ruleId, file.datacj);
        inititems(file, file.datacj.userparaname);
        return file;
    }

    std::vector<Entry> entries;
    QStringList messages;
    QStringList prompts;
    std::vector<TestInputMode> modes;
    // A nullopt element is an explicit cancel of the window it answers.
    std::deque<std::optional<TestInput>> inputs;
    QList<bool> busyCalls;
    // Stage state passed to FetchPageChain and CutFirstPageValues.
    StageRun run;
};

TEST_F(RuleTestTest, ListTestShowsWhatTheListStageStores)
{
    const int plan = addDefaultPlan();
    TRDataPlan p;
    loadplan(*dm, plan, p);
    const int rule = p.rulecj;

    auto t = tester(rule);
    // Addresses is the end point that runs every step through address composition.
    t->listTest(ListTestEnd::Addresses);
    const QString listUrl = siteUrl("/site/list-utf8.html");
    EXPECT_EQ(after(">>列表网址："), listUrl);
    EXPECT_TRUE(has("列表网页源文件：", TestColor::Maroon)) << dump().toStdString();
    EXPECT_TRUE(after("列表网页源文件：").contains("导航链接")); // the whole page
    const QString area = after(">>列表区域（<%content%>）：");
    EXPECT_TRUE(area.contains("第一篇") && area.contains("作者戊") && !area.contains("导航链接"));
    EXPECT_TRUE(has(">>列表区域规则分析完成。", TestColor::Teal));
    // Busy is switched on once and off once around the whole test.
    EXPECT_EQ(busyCalls, (QList<bool>{true, false}));

    // Every match is shown, numbered from 0, filtered entries included.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(count(QString::number(k) + "."), 1) << k;
    EXPECT_EQ(count("5."), 0);
    // The occurrence index is the match number, so occurrence 1 is the title of match "1.". The
    // shown value keeps its entity undecoded.
    EXPECT_EQ(after("文章标题（<%title%>）：", 1), QStringLiteral("第二篇&amp;消息"));
    EXPECT_EQ(after("缩略图（<%litpic%>）：", 2), QStringLiteral("img/3.jpg"));
    EXPECT_EQ(after("辅助地址1（itemdata1）：", 4), QStringLiteral("作者戊"));
    EXPECT_EQ(count("辅助地址2（itemdata2）："), 0); // only markers the rule has
    // All composed addresses are shown in one entry, separated by CRLF.
    const QStringList addresses = after(">>文章网址合成：").split("\r\n");
    ASSERT_EQ(addresses.size(), 5) << dump().toStdString();
    // The test stores the first composed address as the rule's test address.
    EXPECT_EQ(column(rule, "testurl"), addresses.first());

    // The list stage keeps three of the five (a sensitive word and a short
    // title are filtered); their links, thumbnails and extra values are the
    // ones the test showed.
    runList(plan);
    QSqlQuery q(dm->data());
    ASSERT_TRUE(q.exec("select link, litpic, paras from list order by id"));
    int rows = 0;
    while (q.next()) {
        ++rows;
        // Each stored link must be one of the shown addresses. Its index k then selects the shown
        // thumbnail and extra value of that same match. For example, a stored row whose link is
        // addresses[2] must carry the third match's thumbnail.
        const qsizetype k = addresses.indexOf(q.value(0).toString());
        ASSERT_GE(k, 0) << q.value(0).toString().toStdString();
        EXPECT_EQ(q.value(1).toString(), after("缩略图（<%litpic%>）：", int(k)));
        // Stored extra values are wrapped in the item's start and end tags.
        EXPECT_EQ(q.value(2).toString(),
            QString("<@附加信息1@>" + after("辅助地址1（itemdata1）：", int(k)) + "<@/附加信息1@>"));
    }
    EXPECT_EQ(rows, 3) << infoText().toStdString();
    EXPECT_EQ(addresses[0], siteUrl("/site/art/1.html"));
    EXPECT_EQ(addresses[1], siteUrl("/site/art/2.html"));
}

TEST_F(RuleTestTest, ListTestStopsWithTheStepsMessage)
{
    // Each case passes a few rule fields to addCollectionRule. It checks the step's message in its
    // color and that the heading of a later step never appears, which proves the test stopped
    // there.
    struct Case {
        const char* name;
        QVariantMap rule;
        ListTestEnd end;
        const char* message;
        TestColor color;
        const char* absent; // a later step that must not show
    } cases[] = {
        {"no list address", {{"Urllist", ""}}, ListTestEnd::Addresses,
            ">>错误：未取得有效的列表网址，请检查规则设置！", TestColor::Red, "列表网页源文件："},
        {"unreachable list", {{"Urllist", "http://127.0.0.1:1/list.html"}}, ListTestEnd::Addresses,
            ">>错误：访问列表网址失败！", TestColor::Red, ">>列表区域（<%content%>）："},
        {"area not found", {{"RLlist", "<ol><%content%></ol>"}}, ListTestEnd::Addresses,
            ">>错误：列表区域分析无结果，请检查列表区域规则！", TestColor::Red, ">>列表分析结果："},
        {"no link marker", {{"RLlisttitle", "<li><%title%></li>"}}, ListTestEnd::Addresses,
            ">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！", TestColor::Red, ">>列表分析结果："},
        {"no entry", {{"RLlisttitle", "<dd><%fileid%></dd>"}}, ListTestEnd::Addresses,
            ">>错误：列表分析无结果，请检查列表分析规则！", TestColor::Red, ">>列表分析结果："},
        {"template without link", {{"Urlfile", "/x/<%itemdata1%>"}}, ListTestEnd::Addresses,
            ">>警告：无有效文章网址合成规则", TestColor::Purple, ">>文章网址合成："},
        {"area test ends at the area", {}, ListTestEnd::Area, ">>列表区域（<%content%>）：", TestColor::Blue,
            ">>列表分析结果："},
        {"analysis test ends before the addresses", {}, ListTestEnd::Analysis, ">>列表分析结果：",
            TestColor::Blue, ">>文章网址合成："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so count() sees only this case's entries.
        reset();
        tester(addCollectionRule(c.rule))->listTest(c.end);
        EXPECT_TRUE(has(QString::fromUtf8(c.message), c.color)) << dump().toStdString();
        EXPECT_EQ(count(QString::fromUtf8(c.absent)), 0) << dump().toStdString();
    }

    reset();
    // With an empty area rule the test warns but analyses the whole page, so all five matches are
    // still composed.
    const int whole = addCollectionRule({{"RLlist", ""}});
    tester(whole)->listTest(ListTestEnd::Addresses);
    EXPECT_TRUE(has(">>警告：未设置列表区域规则！", TestColor::Purple));
    EXPECT_EQ(after(">>文章网址合成：").split("\r\n").size(), 5) << dump().toStdString();
    EXPECT_EQ(count("文章地址（<%fileid%>）："), 5);
}

TEST_F(RuleTestTest, StopDuringTheListFetchEndsTheTest)
{
    // The list address never answers. A stop request 200 ms later must end the fetch.
    auto t = tester(addCollectionRule({{"Urllist", siteUrl("/site/hang")}}));
    QTimer::singleShot(200, [] { StopRequest().store(true); });
    t->listTest(ListTestEnd::Addresses);
    // A stopped fetch shows neither the page source nor the fetch-failure error, yet busy is still
    // switched off.
    EXPECT_EQ(count("列表网页源文件："), 0);
    EXPECT_EQ(count(">>错误：访问列表网址失败！"), 0);
    EXPECT_EQ(busyCalls, (QList<bool>{true, false}));
}

TEST_F(RuleTestTest, DataItemTestGivesTheFirstPageValueOfTheStage)
{
    const int plan = addDefaultPlan();
    const int id
        = insertRow("list", {{"planid", plan}, {"link", siteUrl("/site/art/1.html")}, {"title", "t"}});
    TRDataPlan p;
    TRDataFile file;
    // The stage path: load the list row, fetch its page chain, then cut the first-page values into
    // file.userparas.
    loadfile(*dm, id, p, file);
    ASSERT_TRUE(FetchPageChain(file, run));
    ASSERT_TRUE(CutFirstPageValues(file, run));

    // The level indexes file.Htmls and file.HtmlsLink: level 1 is the first item's page, level 2
    // the second's.
    for (const auto& [name, level] : {std::pair{"正文", 1}, std::pair{"评论", 2}}) {
        SCOPED_TRACE(name);
        reset();
        inputs.push_back(TestInput{file.Htmls[level], file.HtmlsLink[level]});
        tester(p.rulecj)->dataItemTest(QString::fromUtf8(name));
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0], TestInputMode::PageSource);
        EXPECT_EQ(prompts[0], QStringLiteral("请在内容栏输入“%1”数据项所在网页的源代码").arg(name));
        QString stageValue;
        // The value the stage stored for this item. The shown analysis result must equal it.
        for (const TRParaItem& item : file.userparas) {
            if (item.title == QString::fromUtf8(name))
                stageValue = item.value;
        }
        EXPECT_FALSE(stageValue.isEmpty());
        EXPECT_EQ(after(QStringLiteral(">>“%1”数据项分析结果：").arg(name)), stageValue)
            << dump().toStdString();
        // Both levels must show this text in red.
        EXPECT_TRUE(has("未关联整理组", TestColor::Red));
    }
}

TEST_F(RuleTestTest, DataItemOptionsRunInTheirOrder)
{
    // Several matches, trimmed, decoded, tidied by a group, decoded again and cut.
    const int rule = addCollectionRule({{"userparaname", "正文\r\n来源"},
        {"userpararule", "<@来源@><i><%content%></i><@/来源@>"},
        {"userparaflag", "<@来源@>-1,0,0,组1,0,,0,-1,0,-1,\"\",0,6<@/来源@>"}, {"zhengliname", "组1"},
        {"zhengliitem", "<@组1@>bc<%=%>&amp;X<@/组1@>"}, {"pagesitem", "<@文章页@>正文\r\n来源<@/文章页@>"}});
    // Three <i> matches: " &#x41;bc ", "de" and " ". Trimming empties the third, which is dropped,
    // giving "&#x41;bc#-0-#de". Decoding turns &#x41; into A. The group turns "bc" into "&amp;X",
    // giving "A&amp;X#-0-#de". Decoding again gives "A&X#-0-#de", and the cut keeps the first six
    // characters, "A&X#-0".
    inputs.push_back(TestInput{"<i> &#x41;bc </i><i>de</i><i> </i>", QString()});
    tester(rule)->dataItemTest("来源");
    EXPECT_EQ(after(">>“来源”数据项分析结果："), QStringLiteral("&#x41;bc#-0-#de")) << dump().toStdString();
    EXPECT_EQ(after(">>“来源”数据项分析结果解码："), QStringLiteral("Abc#-0-#de"));
    EXPECT_EQ(after(">>“来源”数据项整理结果："), QStringLiteral("A&amp;X#-0-#de"));
    EXPECT_EQ(after(">>“来源”数据项整理结果解码："), QStringLiteral("A&X#-0-#de"));
    EXPECT_EQ(after(">>“来源”数据项截取值："), QStringLiteral("A&X#-0"));
    EXPECT_EQ(count("未关联整理组"), 0);
}

TEST_F(RuleTestTest, DataItemRefusals)
{
    // One item with a content marker, one fixed-text rule without a marker, one item with no rule,
    // and one name with neither rule nor page.
    const int rule = addCollectionRule({{"userparaname", "正文\r\n来源\r\n评论\r\n空"},
        {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@><@来源@>本站原创<@/来源@>"}});
    struct Case {
        const char* item;
        std::optional<TestInput> input;
        const char* message; // a message box, or "" for none
        const char* entry; // an information window entry, or ""
        size_t asked; // input windows opened
    } cases[] = {
        {" ", std::nullopt, "请选择需要测试的数据项", "", 0},
        {"空", std::nullopt, "“空”数据项无采集规则，不采集本数据项", "", 0},
        {"来源", std::nullopt, "", ">>警告：“来源”数据项的采集规则无项目内容标记，规则内容作为数据项固定值",
            0},
        {"正文", TestInput{}, "没有输入用于测试的网页源代码", "", 1},
        {"正文", std::nullopt, "", "", 1}, // cancelled: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        reset();
        inputs.push_back(c.input);
        tester(rule)->dataItemTest(QString::fromUtf8(c.item));
        EXPECT_EQ(messages.join("|"), QString::fromUtf8(c.message));
        // When no entry is expected, the information window must stay completely empty.
        if (*c.entry) {
            EXPECT_TRUE(has(QString::fromUtf8(c.entry), TestColor::Purple)) << dump().toStdString();
        } else {
            EXPECT_TRUE(entries.empty()) << dump().toStdString();
        }
        EXPECT_EQ(modes.size(), c.asked);
    }
}

TEST_F(RuleTestTest, SubPageTestsComposeTheAddressTheChainFetches)
{
    // A relative template: the address is composed against the article page's own address.
    const int plan = addDefaultPlan({{"pagesurl", "<@文章页@>../art/<%FILEID%><@/文章页@>"}});
    const int id
        = insertRow("list", {{"planid", plan}, {"link", siteUrl("/site/art/1.html")}, {"title", "t"}});
    TRDataPlan p;
    TRDataFile file;
    loadfile(*dm, id, p, file);
    ASSERT_TRUE(FetchPageChain(file, run));

    // The level-1 page and its address are given, as the chain fetched them.
    inputs.push_back(TestInput{file.Htmls[1], siteUrl("/site/art/1.html")});
    tester(p.rulecj)->nextPageAddressTest("文章页");
    EXPECT_EQ(modes, (std::vector<TestInputMode>{TestInputMode::SourceOrFetch}));
    EXPECT_EQ(prompts, QStringList{"请在下栏粘贴“文章页”的网页源代码"});
    // The analysed page address is shown with a trailing CRLF.
    EXPECT_EQ(after("fileid："), QStringLiteral("1-comments.html\r\n"));
    EXPECT_TRUE(has(">>“文章页”的下级页面网址分析结果", TestColor::Blue));
    // The composed address must be exactly the address the chain fetched as level 2.
    EXPECT_EQ(after(">>“文章页”的下级页面网址合成结果："), file.HtmlsLink[2]) << dump().toStdString();
    EXPECT_FALSE(file.Htmls[2].isEmpty()); // the chain reached that address

    // The analysis test alone, on a page without the link.
    reset();
    // On a page without the link, analysis shows the no-data text and the composition step never
    // appears.
    inputs.push_back(TestInput{page("art/nolink.html"), QString()});
    tester(p.rulecj)->nextPageRuleTest("文章页");
    EXPECT_EQ(after(">>“文章页”的下级页面网址分析结果"), QStringLiteral("无数据"));
    EXPECT_EQ(count(">>“文章页”的下级页面网址合成结果："), 0);

    struct Case {
        const char* name;
        QVariantMap rule;
        bool address; // the address test, else the analysis test
        const char* message;
        const char* error;
    } cases[] = {
        {"no page", {}, false, "请选择需要测试的页面", ""},
        {"no rule", {{"pagesrule", ""}}, false, "“文章页”无下级页面网址规则", ""},
        {"rule without link", {{"pagesrule", "<@文章页@><a href=\"<%itemdata1%>\"><@/文章页@>"}}, false, "",
            ">>错误：“文章页”的下级页面网址规则无页面地址标记，规则无效"},
        {"no template", {{"pagesurl", ""}}, true, "“文章页”无下级页面网址合成规则", ""},
        {"template without link", {{"pagesurl", "<@文章页@>x.html<@/文章页@>"}}, true, "",
            ">>错误：“文章页”的下级页面网址合成规则无页面地址标记，规则无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        auto t = tester(addCollectionRule(c.rule));
        // Only the "no page" case passes an empty page name; the others name the article page.
        const QString pageName = std::strcmp(c.name, "no page") == 0 ? QString() : QStringLiteral("文章页");
        if (c.address)
            t->nextPageAddressTest(pageName);
        else
            t->nextPageRuleTest(pageName);
        EXPECT_EQ(messages.join("|"), QString::fromUtf8(c.message));
        if (*c.error) {
            EXPECT_TRUE(has(QString::fromUtf8(c.error), TestColor::Red)) << dump().toStdString();
        }
        // Every case stops before an input window opens.
        EXPECT_TRUE(modes.empty());
    }
}

// Base paged rule: pagination on the article page, with an area rule, a link rule and an address
// template that appends a reference to an item's value. At most 10 pages.
const QVariantMap kPagedRule{{"pagesname", "文章页"}, {"spfrompage", "文章页"}, {"subpageflag", 1},
    {"subpagemax", 10}, {"RLpage", "<div class=\"pager\"><%content%></div>"},
    {"RLpageurl", "<a href=\"<%fileid%>\">"}, {"URLpage", "<%fileid%>?from=<[来源]>"}};

TEST_F(RuleTestTest, PaginationTestsGiveTheStagesLinks)
{
    const int rule = addCollectionRule(kPagedRule);
    const QString first = siteUrl("/site/art/p.html");
    // The pager of p.html holds three links: p.html, p_2.html and P_3.html, the last with a
    // capital letter.
    inputs.push_back(TestInput{page("art/p.html"), first});
    tester(rule)->paginationAddressTest();
    EXPECT_EQ(modes, (std::vector<TestInputMode>{TestInputMode::PageSource}));
    EXPECT_EQ(prompts, QStringList{"请在下栏输入网页文章页的源代码"});
    EXPECT_EQ(after(">>分页区域（<%content%>）："),
        QStringLiteral("<a href=\"p.html\">1</a><a href=\"p_2.html\">2</a><a href=\"P_3.html\">3</a>"));
    EXPECT_EQ(after(">>分页地址（<%fileid%>）："), QStringLiteral("p.html\r\np_2.html\r\nP_3.html"));

    // The same addresses as the collect mode of the stage, data references
    // of the (here empty) items removed.
    TRDataFile file = loadedRecord(rule);
    // The stage's collect mode on the same page and address. The referenced item is empty, so
    // "?from=" ends with nothing.
    const QStringList stage = CollectPageLinks(file, page("art/p.html"), first);
    ASSERT_EQ(stage.size(), 3);
    // Link 2 is resolved against the first page's address.
    EXPECT_EQ(stage[1], siteUrl("/site/art/p_2.html?from="));
    EXPECT_EQ(after(">>分页网址合成结果："), stage.join("\r\n")) << dump().toStdString();

    struct Case {
        const char* name;
        QVariantMap rule;
        const char* message;
        const char* error;
        const char* area; // the shown area ("" when the test stops before)
    } cases[] = {
        {"no owner page", {{"spfrompage", ""}}, "未选择所属采集页", "", ""},
        {"no area rule", {{"RLpage", ""}}, "未填写分页区域规则", "", ""},
        {"area without marker", {{"RLpage", "<div class=\"pager\">"}}, "",
            ">>错误：分页区域规则无区域标记，规则无效", ""},
        {"no link rule", {{"RLpageurl", ""}}, "未填写分页链接规则", "", "<a href"},
        {"link without marker", {{"RLpageurl", "<a href=\"<%var%>\">"}}, "",
            ">>错误：分页链接规则无分页地址标记，规则无效", "<a href"},
        {"no template", {{"URLpage", ""}}, "未填写分页网址合成规则", "", "<a href"},
        {"template without marker", {{"URLpage", "x.html"}}, "",
            ">>错误：分页网址合成规则无分页地址标记，规则无效", "<a href"},
        {"area not found", {{"RLpage", "<div class=\"none\"><%content%></div>"}}, "", "", "无数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        QVariantMap r = kPagedRule;
        // insert replaces existing keys, so each case overrides only its own fields of kPagedRule.
        for (auto it = c.rule.cbegin(); it != c.rule.cend(); ++it)
            r.insert(it.key(), it.value());
        inputs.push_back(TestInput{page("art/p.html"), first});
        tester(addCollectionRule(r))->paginationAddressTest();
        EXPECT_EQ(messages.join("|"), QString::fromUtf8(c.message));
        if (*c.error) {
            EXPECT_TRUE(has(QString::fromUtf8(c.error), TestColor::Red)) << dump().toStdString();
        }
        // An empty `area` means the test stops before the area is shown. "无数据" is the text shown
        // for an area rule that matches nothing.
        if (*c.area) {
            EXPECT_TRUE(after(">>分页区域（<%content%>）：").startsWith(QString::fromUtf8(c.area)));
        } else {
            EXPECT_EQ(count(">>分页区域（<%content%>）："), 0);
        }
    }
}

TEST_F(RuleTestTest, PaginationTestsListThePagesARunWouldTake)
{
    const QString first = siteUrl("/site/art/p.html");
    struct Case {
        int subpagemax;
        bool address; // the address test, else the link test
        QStringList taken;
        QStringList left;
    } cases[] = {
        {2, false, {first, siteUrl("/site/art/p_2.html")}, {siteUrl("/site/art/P_3.html")}},
        {10, false, {first, siteUrl("/site/art/p_2.html"), siteUrl("/site/art/P_3.html")}, {}},
        // The template makes the link back to page 1 another address, which
        // a run would take as page 2: the list shows it.
        {2, true, {first, siteUrl("/site/art/p.html?from=")},
            {siteUrl("/site/art/p_2.html?from="), siteUrl("/site/art/P_3.html?from=")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subpagemax << (c.address ? " address" : " link"));
        reset();
        QVariantMap r = kPagedRule;
        r["subpagemax"] = c.subpagemax;
        if (!c.address)
            r["URLpage"] = "";
        inputs.push_back(TestInput{page("art/p.html"), first});
        auto t = tester(addCollectionRule(r));
        if (c.address)
            t->paginationAddressTest();
        else
            t->paginationLinkTest();
        // The heading carries the page limit, so each case looks up its own heading.
        const QString heading = QStringLiteral(">>采集时取的分页（最大分页数%1，含本页，按本页的分页链接）：")
                                    .arg(c.subpagemax);
        EXPECT_EQ(after(heading), c.taken.join("\r\n")) << dump().toStdString();
        const QString warning
            = QStringLiteral("警告：已达到最大分页数%1，后面的分页未采集").arg(c.subpagemax);
        const auto warned = std::find_if(
            entries.cbegin(), entries.cend(), [&](const Entry& e) { return e.text.startsWith(warning); });
        if (c.left.isEmpty()) {
            EXPECT_EQ(warned, entries.cend()) << dump().toStdString();
        } else {
            ASSERT_NE(warned, entries.cend()) << dump().toStdString();
            EXPECT_EQ(warned->color, TestColor::Purple);
            EXPECT_EQ(after(warned->text), c.left.join("\r\n"));
        }
    }
}

TEST_F(RuleTestTest, LogicPreviewShowsAtMostAHundredOfTheStagesAddresses)
{
    // Logic pagination: the decomposition rule takes fileid from the page address. The template
    // builds q_<fileid>_<step>.html for steps from 2 to 999999 by 1, far more than the preview
    // shows.
    const QVariantMap logic{{"pagesname", "文章页"}, {"spfrompage", "文章页"}, {"subpageflag", 2},
        {"subpageRL2", "/a/<%fileid%>.html"}, {"subpageurl2", "q_<%fileid%>_<%step%>.html"},
        {"subpagestart", "2"}, {"subpageend", "999999"}, {"subpagestep", 1}};
    const QString address = QStringLiteral("http://h.test/a/p.html");
    const int rule = addCollectionRule(logic);
    // The address is padded with spaces, yet the decomposed value is "p", so the padding does not
    // reach the rule.
    inputs.push_back(TestInput{"  " + address + "  ", QString()});
    tester(rule)->logicPreviewTest();
    EXPECT_EQ(modes, (std::vector<TestInputMode>{TestInputMode::Address}));
    EXPECT_EQ(prompts, QStringList{"请在下栏输入网页文章页的网址"});
    EXPECT_EQ(after(">>网址分解分页地址（<%fileid%>）："), QStringLiteral("p"));
    const QStringList preview = after(">>分页网址合成结果部分预览：").split("\r\n");
    ASSERT_EQ(preview.size(), 100) << dump().toStdString();
    const QStringList stage = LogicPageAddresses(loadedRecord(rule), address);
    // The preview equals elements 1 to 100 of the stage's list, whose element 0 is skipped. The
    // first step, 2, gives q_p_2.html, resolved against /a/.
    EXPECT_EQ(preview, stage.mid(1, 100));
    EXPECT_EQ(preview.first(), QStringLiteral("http://h.test/a/q_p_2.html")); // relative to the page

    struct Case {
        QVariantMap rule;
        const char* message;
        const char* error;
    } cases[] = {
        {{{"spfrompage", ""}}, "未选择所属采集页", ""},
        {{{"subpageRL2", ""}}, "未填写网址分解规则", ""},
        {{{"subpageRL2", "/a/<%var%>.html"}}, "", ">>错误：网址分解规则无分页地址标记，规则无效"},
        {{{"subpagestart", ""}}, "未填写分页增量起始编号", ""},
        {{{"subpagestart", "x"}}, "分页增量起始编号必须为数字", ""},
        {{{"subpageend", ""}}, "未填写分页增量结束编号", ""},
        {{{"subpageend", "9a"}}, "分页增量结束编号必须为数字", ""},
        {{{"subpagestep", 0}}, "未填写分页增量步长", ""},
        {{{"subpageurl2", ""}}, "未填写分页网址合成规则", ""},
        {{{"subpageurl2", "q_<%step%>.html"}}, "", ">>错误：分页网址合成规则无分页地址标记，规则无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message[0] ? c.message : c.error);
        reset();
        // Each case breaks one field of the logic rule. It gets a message box or a red error, and
        // the preview never appears.
        QVariantMap r = logic;
        for (auto it = c.rule.cbegin(); it != c.rule.cend(); ++it)
            r.insert(it.key(), it.value());
        inputs.push_back(TestInput{address, QString()});
        tester(addCollectionRule(r))->logicPreviewTest();
        EXPECT_EQ(messages.join("|"), QString::fromUtf8(c.message));
        if (*c.error) {
            EXPECT_TRUE(has(QString::fromUtf8(c.error), TestColor::Red)) << dump().toStdString();
        }
        EXPECT_EQ(count(">>分页网址合成结果部分预览："), 0);
    }

    reset();
    // ".htm" does not match "/a/<%fileid%>.html", so both the decomposition and the preview show
    // no data.
    inputs.push_back(TestInput{QStringLiteral("http://h.test/a/p.htm"), QString()});
    tester(rule)->logicPreviewTest();
    EXPECT_EQ(after(">>网址分解分页地址（<%fileid%>）："), QStringLiteral("无数据"));
    EXPECT_EQ(after(">>分页网址合成结果部分预览："), QStringLiteral("无数据"));

    reset();
    inputs.push_back(TestInput{});
    tester(rule)->decompositionTest();
    EXPECT_EQ(messages, QStringList{"没有输入用于测试的网址"});
}

TEST_F(RuleTestTest, TidyTestAppliesTheGridRowsAsTheStageAppliesTheGroup)
{
    // The grid rows hold, as pairs, the same four replacements that the stored group writes with
    // <%=%> and <%~%>.
    const QList<TidyPair> rows{{"<p>", ""}, {"</p>", "<[time=yyyy]>"},
        {"<b><%itemdata%></b>", "[<%itemdata%>]"}, {"<%null%>", "空"}};
    const int rule = addCollectionRule({{"zhengliname", "组1"},
        {"zhengliitem",
            "<@组1@><p><%=%><%~%></p><%=%><[time=yyyy]><%~%><b><%itemdata%></"
            "b><%=%>[<%itemdata%>]<%~%><%null%><%=%>空<@/组1@>"}});
    const QString text = QStringLiteral("<p>a<b>x</b>c</p>");
    // "<p>a<b>x</b>c</p>": <p> is deleted, </p> becomes the time label, and <b>x</b> becomes [x].
    // The result is "a[x]c" followed by the current year.
    inputs.push_back(TestInput{text, QString()});
    tester(rule)->tidyTest("组1", rows);
    EXPECT_EQ(modes, (std::vector<TestInputMode>{TestInputMode::Plain}));
    EXPECT_EQ(prompts, QStringList{"请在下栏粘贴需要进行整理的测试数据"});
    const QString shown = entries.empty() ? QString() : entries.back().text;
    EXPECT_EQ(shown, QString(QStringLiteral("a[x]c") + QString::number(QDate::currentDate().year())));
    // The stage's application of the stored group must give the same text as the grid rows.
    EXPECT_EQ(shown, ApplyTidyGroup(loadedRecord(rule).datacj.zhengliitem, text, "组1"));
    EXPECT_TRUE(has(">>“组1”整理结果：", TestColor::Blue));

    reset();
    tester(rule)->tidyTest(" ", rows);
    EXPECT_EQ(messages, QStringList{"请选择整理组"});
    reset();
    // The second row has an empty rule, so the message names row 2 and no input window opens.
    tester(rule)->tidyTest("组1", {{"a", "b"}, {"", "c"}});
    EXPECT_EQ(messages, QStringList{"规则不能为空，请修改第2条替换规则"});
    EXPECT_TRUE(modes.empty());
}

TEST_F(RuleTestTest, FetchSourceRemembersTheAddressAndUsesTheListAsReferer)
{
    const int rule = addCollectionRule();
    auto t = tester(rule);
    QString source;
    // The padded address is fetched. It is also stored, trimmed, as the rule's test address.
    ASSERT_TRUE(t->fetchSource("  " + siteUrl("/site/art/2.html") + " ", source));
    EXPECT_TRUE(source.contains(QStringLiteral("正文2")) || source.contains(QStringLiteral("文章2")))
        << source.toStdString();
    EXPECT_EQ(column(rule, "testurl"), siteUrl("/site/art/2.html"));
    // A failed fetch returns false and leaves `source` empty.
    EXPECT_FALSE(t->fetchSource("http://127.0.0.1:1/x.html", source));
    EXPECT_TRUE(source.isEmpty());
}

TEST_F(RuleTestTest, RegexTesterPatternAndMatches)
{
    // <%fileid%> becomes a lazy capture, <%var%> a lazy non-capturing run, and other text is
    // literal.
    EXPECT_EQ(RegexTesterPattern("<a href=\"<%fileid%>\"><%var%></a>"),
        QStringLiteral("<a href=\"([\\s\\S]*?)\">[\\s\\S]*?</a>"));
    // A leading <%content%> is anchored with ^, and literal parentheses are escaped.
    EXPECT_EQ(RegexTesterPattern("<%content%>(x)"), QStringLiteral("^([\\s\\S]*?)\\(x\\)"));
    // Markers in another letter case stay literal text.
    EXPECT_EQ(RegexTesterPattern("<%TITLE%>"), QStringLiteral("<%TITLE%>"));

    const QString source = QStringLiteral("<LI>a</li><li>b</li>");
    // Matching ignores letter case, since "<LI>" matches. Each match lists the whole match
    // followed by its captures. Passing false returns only the first match.
    const QList<QStringList> all = RegexTesterMatches("<li><%title%></li>", source, true);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], (QStringList{"<LI>a</li>", "a"}));
    EXPECT_EQ(all[1], (QStringList{"<li>b</li>", "b"}));
    EXPECT_EQ(RegexTesterMatches("<li><%title%></li>", source, false).size(), 1);
    EXPECT_TRUE(RegexTesterMatches("<ol><%title%></ol>", source, true).isEmpty());
}

} // namespace
} // namespace qx::test
