// Pagination in collect and logic mode against the fixture site.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "engine/pagination.h"
#include "text/pump.h"

namespace qx::test {
namespace {

// Tests pagination in collect mode, which finds further pages through a pager area on each page,
// and in logic mode, which builds page addresses from a start, end and step. Each test loads an
// article through firstPage: it adds a plan whose body item 正文 is also collected from pagination
// pages, inserts a list row, loads it, and fetches and cuts the first page. RunPagination or
// AppendPageValues then appends each further page's value with separators. Assertions read the
// joined body, the count of page-start messages in the info pane and the fixture site's served
// counters, with ClearPanes before each case keeping counts per case. One StageRun member is
// passed to every call within a test.
class PaginationTest : public CollectTest {
protected:
    // The article `path` loaded with a one-level rule whose body item is
    // collected from the pagination pages too, its first page fetched and cut.
    TRDataFile firstPage(const QString& path, const QVariantMap& rule)
    {
        // Default one-level rule values come first and the caller's entries overwrite them key by
        // key, so cases list only what they change.
        QVariantMap r{{"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"pagesrule", ""},
            {"pagesurl", ""}};
        for (auto it = rule.cbegin(); it != rule.cend(); ++it)
            r.insert(it.key(), it.value());
        const int plan = addDefaultPlan(r);
        const int id = insertRow("list", {{"planid", plan}, {"link", siteUrl(path)}, {"title", "t"}});
        TRDataPlan p;
        TRDataFile file;
        // loadfile fills the plan and file from the new list row; the file must start at
        // subpageindex 1, and these EXPECTs record failures without returning early.
        loadfile(*dm, id, p, file);
        EXPECT_TRUE(file.have) << file.errmsg.toStdString();
        EXPECT_EQ(file.subpageindex, 1);
        EXPECT_TRUE(FetchPageChain(file, run));
        EXPECT_TRUE(CutFirstPageValues(file, run));
        return file;
    }
    static QString body(const TRDataFile& file)
    {
        for (const TRParaItem& i : file.userparas) {
            if (i.title == u"正文")
                return i.value;
        }
        return QString();
    }
    // The first page fetched in firstPage writes no such message, so the count covers further
    // pages only.
    int pagesFetched() const { return int(infoText().count(QStringLiteral("执行：开始采集分页"))); }

    StageRun run;
};

// Collect mode with at most 10 pages: the pager area is cut from div.pager and each page link from
// an href.
const QVariantMap kCollect{{"subpageflag", 1}, {"subpagemax", 10},
    {"RLpage", "<div class=\"pager\"><%content%></div>"}, {"RLpageurl", "<a href=\"<%fileid%>\">"}};

TEST_F(PaginationTest, CollectModeJoinsEveryPageOnceAndIgnoresLinksBack)
{
    TRDataFile file = firstPage("/site/art/p.html", kCollect);
    RunPagination(file, run);
    // Each further page is appended after #-^-##-0-#, so three pages give two separators.
    EXPECT_EQ(body(file), QStringLiteral("第一页正文#-^-##-0-#第二页正文#-^-##-0-#第三页正文"));
    EXPECT_EQ(pagesFetched(), 2) << infoText().toStdString(); // P_3 and p_3 are one address
}

TEST_F(PaginationTest, CollectModeBounds)
{
    struct Case {
        int subpagemax;
        int fetched;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subpagemax);
        ClearPanes(PaneGroup::All);
        QVariantMap rule = kCollect;
        rule["subpagemax"] = c.subpagemax;
        site().endlessServed = 0;
        TRDataFile file = firstPage("/site/endless/1.html", rule);
        RunPagination(file, run);
        EXPECT_EQ(pagesFetched(), c.fetched);
        EXPECT_EQ(site().endlessServed, c.fetched + 1);
        EXPECT_EQ(body(file).count(QStringLiteral("#-^-#")), c.fetched);
    }
}

TEST_F(PaginationTest, ALimitThatLeavesLinkedPagesSaysSo)
{
    struct Case {
        const char* path;
        int subpagemax;
        int fetched;
        // next is the first linked page left unfetched; the warning names subpagemax and, when a
        // page is left, ends with that page's full address in full-width parentheses.
        const char* next; // the first page left, "" when none is
    } cases[] = {
        {"/site/art/p.html", 2, 1, "/site/art/P_3.html"},
        {"/site/art/p.html", 3, 2, ""}, // the third page links back only
        {"/site/art/p.html", 10, 2, ""},
        {"/site/art/p.html", 1, 0, "/site/art/p_2.html"},
        {"/site/endless/1.html", 4, 3, "/site/endless/5.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " max " << c.subpagemax);
        ClearPanes(PaneGroup::All);
        QVariantMap rule = kCollect;
        rule["subpagemax"] = c.subpagemax;
        TRDataFile file = firstPage(c.path, rule);
        RunPagination(file, run);
        EXPECT_EQ(pagesFetched(), c.fetched);
        const QString warning
            = QStringLiteral("警告：已达到最大分页数%1，后面的分页未采集").arg(c.subpagemax);
        // When a page is left the warning must appear exactly once; when the limit only cuts off
        // links back to pages already taken, no limit warning appears.
        if (*c.next) {
            EXPECT_EQ(infoText().count(warning), 1) << infoText().toStdString();
            EXPECT_TRUE(infoText().contains(
                warning + QStringLiteral("（下一页：") + siteUrl(c.next) + QStringLiteral("）")))
                << infoText().toStdString();
        } else {
            EXPECT_FALSE(infoText().contains(QStringLiteral("最大分页数"))) << infoText().toStdString();
        }
    }
}

TEST_F(PaginationTest, EmptyItemGetsTheMarkThenTheValues)
{
    TRDataFile file = firstPage("/site/art/p.html", kCollect);
    for (TRParaItem& i : file.userparas) {
        if (i.title == u"正文")
            i.value.clear();
    }
    // Each call appends the body item cut from the given page HTML.
    AppendPageValues(file, QStringLiteral("<div id=\"body\">二</div>"));
    AppendPageValues(file, QStringLiteral("<div id=\"body\">三</div>"));
    // An empty value gets only the #-^-# mark before the first appended text; a later page adds
    // #-^-##-0-# as it would after a non-empty start.
    EXPECT_EQ(body(file), QStringLiteral("#-^-#二#-^-##-0-#三"));
}

TEST_F(PaginationTest, LogicModeStopsAtTheLastPage)
{
    // subpageRL2 splits the current address so <%fileid%> takes the part before _1.html, and
    // subpageurl2 builds each page from start 2 to end 99 by step 1; a page must contain
    // subpagecode to count, and one containing subpageendcode ends the walk.
    const QVariantMap logic{{"subpageflag", 2}, {"subpageRL2", "<%fileid%>_1.html"},
        {"subpageurl2", "<%fileid%>_<%step%>.html"}, {"subpagestart", "2"}, {"subpageend", "99"},
        {"subpagestep", 1}, {"subpagecode", "逻辑"}, {"spcodevalid", 1}, {"subpageendcode", "末页"},
        {"spendcodevalid", 1}};
    TRDataFile file = firstPage("/site/art/a_1.html", logic);
    RunPagination(file, run);
    EXPECT_EQ(body(file), QStringLiteral("逻辑第1页#-^-##-0-#逻辑第2页#-^-##-0-#逻辑第3页"));
    EXPECT_TRUE(infoText().contains(QStringLiteral("提示：已到达尾页")));
    // Only two further pages are fetched although the end is 99, because the third page carries
    // the end text.
    EXPECT_EQ(pagesFetched(), 2);

    // A validity text that no page has: the first further page is refused.
    ClearPanes(PaneGroup::All);
    QVariantMap strict = logic;
    strict["subpagecode"] = "不存在的文字";
    TRDataFile refused = firstPage("/site/art/a_1.html", strict);
    RunPagination(refused, run);
    EXPECT_EQ(body(refused), QStringLiteral("逻辑第1页"));
    EXPECT_TRUE(infoText().contains(QStringLiteral("提示：非有效分页")));
}

TEST_F(PaginationTest, LogicAddressLists)
{
    // LogicPageAddresses returns the current address followed by the numbered ones; the cases pin
    // zero padding taken from the start, counting down when start exceeds end, and a non-numeric
    // start giving only the current address plus an error.
    struct Case {
        const char* start;
        const char* end;
        int step;
        QStringList numbers; // after the level's own address
        const char* message;
    } cases[] = {
        {"01", "05", 1, {"01", "02", "03", "04"}, ""},
        {"10", "1", 3, {"10", "7", "4"}, ""},
        {"3", "3", 1, {"3"}, ""},
        {"1", "9", 0, {"1"}, ""}, // a step of 0 ends at once
        {"x", "9", 1, {}, "错误：数据分页-逻辑方式中分页增量起始编号必须为数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " step " << c.step);
        ClearPanes(PaneGroup::All);
        TRDataFile file;
        file.datacj.subpageRL2 = QStringLiteral("<%fileid%>.html");
        file.datacj.subpageurl2 = QStringLiteral("<%fileid%>_<%step%>.html");
        file.datacj.subpagestart = QString::fromUtf8(c.start);
        file.datacj.subpageend = QString::fromUtf8(c.end);
        file.datacj.subpagestep = c.step;
        const QStringList list = LogicPageAddresses(file, QStringLiteral("http://h.test/a/p.html"));
        QStringList expected{QStringLiteral("http://h.test/a/p.html")};
        for (const QString& n : c.numbers)
            expected << QStringLiteral("http://h.test/a/p_") + n + QStringLiteral(".html");
        EXPECT_EQ(list, expected);
        if (*c.message) {
            EXPECT_TRUE(infoText().contains(QString::fromUtf8(c.message))) << infoText().toStdString();
        }
    }

    TRDataFile wide;
    wide.datacj.subpageRL2 = QStringLiteral("<%fileid%>.html");
    wide.datacj.subpageurl2 = QStringLiteral("<%fileid%>_<%step%>.html");
    wide.datacj.subpagestart = QStringLiteral("1");
    wide.datacj.subpageend = QStringLiteral("999999999");
    wide.datacj.subpagestep = 1;
    // A very wide range is capped at 2001 addresses: the current one plus 2000 numbered ones.
    EXPECT_EQ(LogicPageAddresses(wide, QStringLiteral("http://h.test/a/p.html")).size(), 2001);
}

TEST_F(PaginationTest, RuleFaultsEndPaginationWithTheirMessages)
{
    // Each rule fault is reported and ends pagination before any further page, so the body stays
    // the first page's value alone.
    struct Case {
        QVariantMap rule;
        const char* message;
    } cases[] = {
        {{{"subpageflag", 1}, {"subpagemax", 5}, {"RLpage", "<div>"},
             {"RLpageurl", "<a href=\"<%fileid%>\">"}},
            "错误：数据分页-采集方式中分页区域规则无效"},
        {{{"subpageflag", 1}, {"subpagemax", 5}, {"RLpageurl", "<a href=\"x\">"}},
            "错误：数据分页-采集方式中分页链接规则未填或无效"},
        {{{"subpageflag", 1}, {"subpagemax", 5}, {"RLpageurl", "<a href=\"<%fileid%>\">"}, {"URLpage", "/x"}},
            "错误：数据分页-采集方式中分页网址合成无效"},
        {{{"subpageflag", 1}, {"subpagemax", 5}, {"RLpage", "<nav><%content%></nav>"},
             {"RLpageurl", "<a href=\"<%fileid%>\">"}},
            "提示：数据分页-分析分页区域无匹配"},
        {{{"subpageflag", 2}, {"subpageRL2", ""}}, "错误：数据分页-逻辑方式中当前网址分解规则未填或无效"},
        {{{"subpageflag", 2}, {"subpageRL2", "<%fileid%>.html"}, {"subpagestart", ""}},
            "错误：数据分页-逻辑方式中分页增量起始编号未填"},
        {{{"subpageflag", 2}, {"subpageRL2", "<%fileid%>.html"}, {"subpagestart", "1"}, {"subpageend", ""}},
            "错误：数据分页-逻辑方式中分页增量结束编号未填"},
        {{{"subpageflag", 2}, {"subpageRL2", "<%fileid%>.html"}, {"subpagestart", "1"}, {"subpageend", "3"},
             {"subpageurl2", "p_<%step%>"}},
            "错误：数据分页-逻辑方式中分页网址合成规则未填或无效"},
        {{{"subpageflag", 2}, {"subpageRL2", "nomatch/<%fileid%>.html"}, {"subpagestart", "1"},
             {"subpageend", "3"}, {"subpageurl2", "<%fileid%>_<%step%>"}},
            "警告：分页网址分解结果为空！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearPanes(PaneGroup::All);
        TRDataFile file = firstPage("/site/art/p.html", c.rule);
        RunPagination(file, run);
        EXPECT_TRUE(infoText().contains(QString::fromUtf8(c.message))) << infoText().toStdString();
        EXPECT_EQ(pagesFetched(), 0);
        EXPECT_EQ(body(file), QStringLiteral("第一页正文"));
    }
}

} // namespace
} // namespace qx::test
