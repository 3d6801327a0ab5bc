// The collection half of an article: page chain, next-level addresses,
// first-page values, verdicts and clean-up, against the fixture site.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "engine/articlestage.h"
#include "net/transfer.h"
#include "support/proxyservers.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace qx::test {
namespace {

// Inserts article rows into the collection database and runs the stage functions on them against
// the fixture site served by CollectTest.
class ArticleStageTest : public CollectTest {
protected:
    // An unprocessed row for `link` in a plan with the default rules.
    int addArticle(const QString& link, const QVariantMap& ruleOverrides = {}, const QVariantMap& extra = {})
    {
        // Every call makes a new plan and stores it in m_plan, so runFile(m_plan) always targets
        // the article added last.
        const int plan = addDefaultPlan(ruleOverrides);
        QVariantMap r{{"planid", plan}, {"link", link}, {"title", QStringLiteral("列表标题")},
            {"litpic", "/img/t.jpg"}, {"listlink", siteUrl("/site/list-utf8.html")},
            {"paras", QStringLiteral("<@附加信息1@>extra-one<@/附加信息1@>")}, {"actionflag", 0}};
        // Entries in extra replace or add columns of the row before it is inserted.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            r.insert(it.key(), it.value());
        m_plan = plan;
        return insertRow("list", r);
    }
    TRDataFile load(int id)
    {
        TRDataPlan plan;
        TRDataFile file;
        // loadfile fills both plan and file from the row. Only the file is kept, and the test
        // fails if file.have is false.
        loadfile(*dm, id, plan, file);
        EXPECT_TRUE(file.have) << file.errmsg.toStdString();
        return file;
    }
    // Returns the value of the first user item with this title, or "<missing>", so an absent item
    // can be told apart from an empty value.
    QString item(const TRDataFile& file, const QString& name)
    {
        for (const TRParaItem& i : file.userparas) {
            if (i.title == name)
                return i.value;
        }
        return QStringLiteral("<missing>");
    }
    // Shared by all stage calls within one test, so failedFetches() counts every failed fetch
    // since the fixture was built.
    StageRun run;
    int m_plan = 0;
};

TEST_F(ArticleStageTest, ChainFetchesEveryLevelAndItemsComeFromTheirLevel)
{
    TRDataFile file = load(addArticle(siteUrl("/site/art/1.html")));
    // Clears any stop request left set by an earlier test, which would otherwise end the fetch at
    // once.
    StopRequest().store(false);
    ASSERT_TRUE(FetchPageChain(file, run)) << infoText().toStdString();
    // Slot 0 holds the list page, slot 1 the article and slot 2 the comment sub-page that the
    // article links to.
    ASSERT_EQ(file.Htmls.size(), 3);
    EXPECT_EQ(file.HtmlsLink[0], siteUrl("/site/list-utf8.html"));
    EXPECT_EQ(file.HtmlsLink[1], siteUrl("/site/art/1.html"));
    EXPECT_EQ(file.HtmlsLink[2], siteUrl("/site/art/1-comments.html"));
    EXPECT_TRUE(file.Htmls[1].contains(QStringLiteral("正文1的内容")));
    EXPECT_TRUE(file.Htmls[2].contains(QStringLiteral("评论1")));

    // Each item is cut from the page of its own level. The list title, address and thumbnail come
    // from the row itself.
    ASSERT_TRUE(CutFirstPageValues(file, run));
    EXPECT_EQ(item(file, "正文"), QStringLiteral("正文1的内容"));
    EXPECT_EQ(item(file, "来源"), QStringLiteral("来源1"));
    EXPECT_EQ(item(file, "评论"), QStringLiteral("评论1"));
    EXPECT_EQ(item(file, "标题"), QStringLiteral("列表标题"));
    EXPECT_EQ(item(file, "文章网址"), siteUrl("/site/art/1.html"));
    EXPECT_EQ(item(file, "缩略图"), QStringLiteral("/img/t.jpg"));
    EXPECT_EQ(run.failedFetches(), 0);
}

TEST_F(ArticleStageTest, NextLevelAddressComposition)
{
    struct Case {
        const char* name;
        const char* pagesurl; // template of the first level
        const char* expected; // path on the site, or a full address
    } cases[] = {
        {"relative link", "<%fileid%>", "/site/art/1-comments.html"},
        {"root template", "/c/<%FILEID%>?from=<%fileid%>", "/c/1-comments.html?from=1-comments.html"},
        {"empty template is the directory", "", "/site/art/"},
        {"list references", "/r?u=<[文章网址]>&t=<[标题]>&x=<[附加信息1]>&f=<%fileid%>",
            "/r?u={{LINK}}&t=列表标题&x=extra-one&f=1-comments.html"},
        {"absolute template", "http://other.test/<%fileid%>", "http://other.test/1-comments.html"},
    };
    // The cases cover a relative link resolved against the article's directory, a root template,
    // an empty template that gives the directory, references to list values, and an absolute
    // template.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataFile file = load(addArticle(siteUrl("/site/art/1.html"),
            {{"pagesurl",
                QString(QStringLiteral("<@文章页@>") + QString::fromUtf8(c.pagesurl)
                    + QStringLiteral("<@/文章页@>"))}}));
        // The three slots exist right after loading. Level 1 is filled by hand so that the address
        // can be composed without a fetch.
        ASSERT_EQ(file.HtmlsLink.size(), 3);
        file.HtmlsLink[1] = file.link;
        file.Htmls[1] = QString::fromUtf8(fixture("engine/site/art/1.html"));
        QString expected = QString::fromUtf8(c.expected);
        // The article address is only known at run time, so {{LINK}} stands for it. Expected
        // values that begin with a slash are then made absolute on the site.
        expected.replace("{{LINK}}", file.link);
        if (expected.startsWith('/'))
            expected = siteUrl(expected);
        EXPECT_EQ(NextLevelAddress(file, 1), expected);
    }

    // Page values go in once: a link that looks like a reference stays text.
    TRDataFile file = load(addArticle(
        siteUrl("/site/art/1.html"), {{"pagesurl", "<@文章页@><%fileid%>?t=<[标题]><@/文章页@>"}}));
    file.HtmlsLink[1] = file.link;
    file.Htmls[1] = QStringLiteral("<a class=\"more\" href=\"c<[标题]>.html\">");
    // The page's href contains a reference-like text that stays literal, while the template's own
    // reference is replaced with the list title.
    EXPECT_EQ(NextLevelAddress(file, 1), siteUrl("/site/art/c<[标题]>.html?t=列表标题"));
}

TEST_F(ArticleStageTest, SingleLevelAndMissingSubPage)
{
    TRDataFile one = load(addArticle(
        siteUrl("/site/art/2.html"), {{"pagesname", "文章页"}, {"pagesrule", ""}, {"pagesurl", ""}}));
    ASSERT_TRUE(FetchPageChain(one, run));
    // A plan with a single article level fetches only the list page and the article, and logs one
    // page-start line.
    EXPECT_EQ(one.Htmls.size(), 2);
    EXPECT_EQ(infoText().count(QStringLiteral("执行：开始采集页面")), 1);

    ClearPanes(PaneGroup::All);
    TRDataFile partial = load(addArticle(siteUrl("/site/art/nolink.html")));
    ASSERT_TRUE(FetchPageChain(partial, run));
    EXPECT_TRUE(infoText().contains(QStringLiteral("警告：获取下级采集页网址失败，部分数据项将无法取值！")));
    // When no sub-page address is found, the fetch still succeeds with a warning and leaves level
    // 2 empty.
    EXPECT_TRUE(partial.Htmls[2].isEmpty());
    ASSERT_TRUE(CutFirstPageValues(partial, run));
    // An item whose level page is empty comes back empty, not "<missing>".
    EXPECT_EQ(item(partial, "评论"), QString());
    EXPECT_EQ(item(partial, "正文"), QStringLiteral("没有评论链接的正文"));
}

TEST_F(ArticleStageTest, FixedValueItemsDropTheirMarkers)
{
    TRDataFile file = load(addArticle(siteUrl("/site/art/1.html"),
        {{"userpararule",
             "<@来源@>本站<%var%>原创<%Title%><@/来源@><@正文@><div id=\"body\"><%content%></div><@/正文@>"},
            {"userparaflag", "<@正文@>-1,0,0,<@/正文@>"}}));
    // Two body divs on the page; the flag marks the item as global, so both matches are kept.
    file.Htmls[1] = QStringLiteral("<div id=\"body\">a</div><div id=\"body\">b</div>");
    ASSERT_TRUE(CutFirstPageValues(file, run));
    // The fixed value keeps its text and loses the <%var%> and <%Title%> markers.
    EXPECT_EQ(item(file, "来源"), QStringLiteral("本站原创"));
    EXPECT_EQ(item(file, "正文"), QStringLiteral("a#-0-#b")); // isglobal joins every match
    EXPECT_EQ(item(file, "评论"), QString()); // its level page is empty
}

TEST_F(ArticleStageTest, VerdictsOfTheCollectionHalf)
{
    struct Case {
        const char* name;
        QString link;
        const char* message;
        int failedFetches;
    } cases[] = {
        // The HTTP client reports a reply without a body as a failed fetch.
        {"empty page", siteUrl("/site/art/empty.html"), "错误：访问采集页网址失败！", 1},
        {"page never answers", siteUrl("/site/hang"), "错误：访问采集页网址失败！", 1},
        {"sub-page empty", siteUrl("/site/art/toempty.html"), "错误：访问采集页网址失败！", 1},
    };
    // Each case adds its article in a new plan and compares the controller's failed-fetch count
    // before and after the run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        const int before = controller->failedFetches();
        const int id = addArticle(c.link);
        int flagWhenRefreshed = -1;
        // Records actionflag at the moment the grid refreshes, which shows that the verdict is in
        // the row before the refresh.
        view.onRefresh = [&] { flagWhenRefreshed = row(id).value("actionflag").toInt(); };
        EXPECT_FALSE(runFile(m_plan));
        view.onRefresh = nullptr;
        EXPECT_EQ(flagWhenRefreshed, 1) << "the grid is refreshed once the verdict is written";
        const QVariantMap r = row(id);
        EXPECT_EQ(r.value("errflag").toInt(), 2);
        EXPECT_EQ(r.value("actionflag").toInt(), 1);
        EXPECT_EQ(r.value("postflag").toInt(), 0);
        EXPECT_TRUE(infoText().contains(QString::fromUtf8(c.message))) << infoText().toStdString();
        EXPECT_EQ(controller->failedFetches() - before, c.failedFetches);
    }
}

// From a network origin, only http, https or scheme-less host addresses pass. Local paths, drive
// letters, file URLs in any spelling and other schemes are refused, and so is a file URL with an
// empty origin. From a local origin, local addresses pass as well.
TEST(PageAddressGate, NetworkPagesLeadOnlyToWebAddresses)
{
    const struct {
        const char* address;
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://h.test/a.html", "http://h.test/list.html", true},
        {"HTTPS://h.test/a.html", "http://h.test/list.html", true},
        {"h.test/a.html", "http://h.test/list.html", true}, // fetched over http
        {"file:///etc/passwd", "http://h.test/list.html", false},
        {"FILE:///etc/passwd", "https://h.test/list.html", false},
        {"&#102;ile:///etc/passwd", "http://h.test/list.html", false},
        {"file://localhost/etc/passwd", "http://h.test/list.html", false},
        {"/etc/passwd", "http://h.test/list.html", false},
        {"C:/Windows/win.ini", "http://h.test/list.html", false},
        {"C:\\Windows\\win.ini", "http://h.test/list.html", false},
        {"ftp://h.test/a.zip", "http://h.test/list.html", false},
        {"gopher://h.test/", "http://h.test/list.html", false},
        {"file:///etc/passwd", "", false},
        // Below a local page, local addresses are the point.
        {"file:///data/a.html", "file:///data/", true},
        {"/data/a.html", "/data/", true},
        {"F:/data/a.html", "F:/data/", true},
        {"http://h.test/a.html", "F:/data/list.html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " from " << c.origin);
        EXPECT_EQ(PageAddressAllowed(QString::fromUtf8(c.address), QString::fromUtf8(c.origin)), c.allowed);
    }
}

TEST_F(ArticleStageTest, HugeAccessDelayWaitsInsteadOfWrappingAround)
{
    // 2147484 s is the first delay whose milliseconds do not fit an int.
    TRDataCj rule;
    // 2147484 × 1000 = 2,147,484,000 ms, which is above the int maximum of 2,147,483,647.
    rule.accessdelay = 2147484;
    site().hangServed = 0;
    // The stop comes after 300 ms, while the fetch is still waiting out the delay. So the result
    // is Stopped and the hang route never sees a request.
    QTimer::singleShot(300, [] { StopRequest().store(true); });
    QString text;
    const QString address = siteUrl("/site/hang");
    EXPECT_EQ(FetchWithRetries(rule, address, address, text, address), FetchOutcome::Stopped);
    EXPECT_EQ(site().hangServed, 0);
}

TEST_F(ArticleStageTest, StopDuringAFetchLeavesTheRowUnprocessed)
{
    const int id = addArticle(siteUrl("/site/hang"));
    QTimer::singleShot(200, [] { StopRequest().store(true); });
    view.shown.clear();
    // The hang route never answers, so only the stop ends the article.
    EXPECT_FALSE(runFile(m_plan));
    // The busy cursor shows while the article runs; the stop restores it and
    // the grid is refreshed all the same.
    ASSERT_FALSE(view.shown.isEmpty());
    EXPECT_EQ(view.shown.first(), QStringLiteral("busy"));
    EXPECT_TRUE(view.shown.contains(QStringLiteral("refresh")));
    EXPECT_EQ(view.shown.last(), QStringLiteral("idle"));
    const QVariantMap r = row(id);
    // A stopped article keeps actionflag and errflag at 0, counts no failed fetch and stays the
    // next article, so a later run starts again with it.
    EXPECT_EQ(r.value("actionflag").toInt(), 0);
    EXPECT_EQ(r.value("errflag").toInt(), 0);
    EXPECT_EQ(controller->failedFetches(), 0);
    EXPECT_EQ(controller->nextArticleId(), QString::number(id));
}

TEST_F(ArticleStageTest, NothingLeftFinishesThePlan)
{
    const int plan = addDefaultPlan();
    // The new plan has no rows, so the turn finds nothing to do and reports the plan as finished.
    controller->startTurn(plan);
    EXPECT_TRUE(runFile(plan));
    EXPECT_TRUE(controller->planFinished());
    EXPECT_TRUE(infoText().contains(QStringLiteral("状态：没有待处理的文章")));
}

TEST_F(ArticleStageTest, VerdictFlagsAndCleanUp)
{
    const int id = addArticle(siteUrl("/site/art/1.html"));
    struct Case {
        ArticleVerdict verdict;
        int postflag;
        int chkflag;
        bool stamped;
    } cases[] = {
        {{ArticleError::TitleRejected, false, true, false}, 0, 1, false},
        {{ArticleError::Duplicate, true, false, false}, 1, 0, false},
        {{ArticleError::None, true, false, true}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StoredCode(c.verdict.errflag));
        // Every case starts from a clean row, so each set of flags comes from this verdict alone.
        QSqlQuery(dm->data())
            .exec(QStringLiteral("update list set postflag=0, chkflag=0, actionflag=0, posttime=NULL"));
        ASSERT_TRUE(WriteArticleVerdict(*dm, id, c.verdict));
        const QVariantMap r = row(id);
        EXPECT_EQ(r.value("errflag").toInt(), StoredCode(c.verdict.errflag));
        EXPECT_EQ(r.value("actionflag").toInt(), 1);
        EXPECT_EQ(r.value("postflag").toInt(), c.postflag);
        EXPECT_EQ(r.value("chkflag").toInt(), c.chkflag);
        EXPECT_EQ(!r.value("posttime").isNull(), c.stamped);
    }

    TRDataFile file;
    file.datacj.down = true;
    file.savepath = path("down");
    // upfiles is a comma list. The query string is dropped, so down/a.jpg goes, b.png goes, and so
    // does the c._tmp leftover, while keep.txt stays.
    file.upfiles = QStringLiteral("http://x/a.jpg?w=1,b.png");
    for (const char* name : {"down/a.jpg", "down/b.png", "down/c._tmp", "down/keep.txt"})
        writeFile(QString::fromLatin1(name), "x");
    CleanupFailedArticle(file);
    EXPECT_EQ(QDir(path("down")).entryList(QDir::Files), QStringList{"keep.txt"});

    // With downloading off, clean-up deletes nothing, so b.png survives.
    file.datacj.down = false;
    writeFile("down/b.png", "x");
    CleanupFailedArticle(file);
    EXPECT_TRUE(QFile::exists(path("down/b.png")));
}

// Links on a page may point anywhere: the rule's login cookies go only to
// the site of its list and login addresses, in both fetch modes. The second
// site is the same server named "localhost".
TEST_F(ArticleStageTest, RuleCookiesGoOnlyToTheRulesSites)
{
    // Echoes the request's Cookie header in the body, so the test sees what the fetch sent.
    TestHttpServer echo;
    echo.server().Get(R"(/.*)", [](const httplib::Request& q, httplib::Response& r) {
        r.set_content("cookie[" + q.get_header_value("Cookie") + "]", "text/html");
    });
    echo.server().Post(R"(/.*)", [](const httplib::Request& q, httplib::Response& r) {
        r.set_content("cookie[" + q.get_header_value("Cookie") + "]", "text/html");
    });
    ASSERT_TRUE(echo.start()) << echo.error().toStdString();
    const QString here = echo.url(QString());
    // The same server reached as localhost counts as another site.
    const QString other = QStringLiteral("http://localhost:%1").arg(echo.port());
    struct Case {
        QString list;
        QString login;
        QString article;
        const char* seen;
    } cases[] = {
        {here + "/list.html", QString(), here + "/a.html?x=1", "cookie[login=1]"},
        {here + "/list.html", QString(), other + "/a.html?x=1", "cookie[]"},
        {here + "/list.html", other + "/login.php", other + "/a.html?x=1", "cookie[login=1]"},
        {QStringLiteral("file:///srv/list.html"), QString(), here + "/a.html?x=1", "cookie[]"},
    };
    // Each case runs in the plain fetch mode and again with usegetpost set.
    for (const bool mixed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.article.toStdString() + (mixed ? " mixed" : ""));
            TRDataCj rule;
            rule.Urllist = c.list + QStringLiteral("\r\n");
            rule.URLlogin = c.login;
            rule.lgcookies = QStringLiteral("login=1");
            rule.usegetpost = mixed;
            QString text;
            ASSERT_EQ(FetchWithRetries(rule, c.article, QString(), text, c.list), FetchOutcome::Ok);
            EXPECT_EQ(text, QString::fromLatin1(c.seen));
        }
    }
}

// The mixed fetch collects in both halves, so its post half uses the proxy
// even when the proxy is kept for collecting only.
TEST_F(ArticleStageTest, MixedFetchPostsThroughTheProxyForCollecting)
{
    TestHttpProxy proxy(dir());
    ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();
    // Points transfers at the local proxy and clears the bypass list so that no address goes
    // around it. proxyget then keeps the proxy for collecting only.
    TransferSettings settings = CurrentTransferSettings();
    settings.isproxy = static_cast<int>(ProxyMode::Http);
    settings.proxyURL = QStringLiteral("127.0.0.1");
    settings.proxyport = proxy.port();
    settings.noProxy.clear();
    SetTransferSettings(settings);
    BaseSettings().proxyget = true;
    TRDataCj rule;
    rule.Urllist = siteUrl("/site/list-utf8.html");
    rule.usegetpost = true;
    QString text;
    ASSERT_EQ(
        FetchWithRetries(rule, siteUrl("/post.php?x=1"), QString(), text, rule.Urllist), FetchOutcome::Ok);
    EXPECT_EQ(text, QStringLiteral("[ok]"));
    // The proxy's log shows that the post half of the mixed fetch went through it.
    EXPECT_TRUE(proxy.log().contains(QStringLiteral("/post.php"))) << proxy.log().toStdString();
}

} // namespace
} // namespace qx::test
