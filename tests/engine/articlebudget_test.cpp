// The plan's time budget per article against a hostile site that never ends:
// pagination whose pages link on for ever and answer slowly, and an article
// full of slow pictures under forced posting. Each article must end as a
// failure with a message instead of holding the plan's one worker.

#include "collectsite.h"

#include "core/panes.h"
#include "support/testutil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qx::test {
namespace {

// Delay in milliseconds for every page and picture answer. Under a one-second budget only about
// three such answers fit one after another: 3 × 300 = 900 ms.
constexpr int kSlowMs = 300;

class ArticleBudget : public CollectTest {
protected:
    // Registers two list pages, one leading to an endless page chain and one to an article with
    // slow pictures, plus a post endpoint that counts posts. It returns whether the server
    // started.
    bool startSite()
    {
        httplib::Server& s = m_http.server();
        using httplib::Request;
        using httplib::Response;
        s.Get("/list-pages.html", [](const Request&, Response& r) {
            r.set_content(
                "<html><ul class=\"list\"><li><a href=\"/pages/1.html\"><img src=\"/t.jpg\">无尽分页</a>"
                "<span>s</span></li></ul></html>",
                "text/html; charset=utf-8");
        });
        // Each page n answers after kSlowMs and links to n+1.html relative to itself, so following
        // the pager never runs out of pages.
        s.Get(R"(/pages/(\d+)\.html)", [this](const Request& q, Response& r) {
            ++m_pagesServed;
            std::this_thread::sleep_for(std::chrono::milliseconds(kSlowMs));
            // matches[1] is the digit group, so /pages/7.html gives 7, and the page links on to
            // 8.html.
            const int n = std::stoi(q.matches[1]);
            r.set_content("<html><div id=\"body\">第" + std::to_string(n)
                    + "页</div><div class=\"author\">作者</div><div class=\"pager\"><a href=\""
                    + std::to_string(n + 1) + ".html\">next</a></div></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/list-pictures.html", [](const Request&, Response& r) {
            r.set_content(
                "<html><ul class=\"list\"><li><a href=\"/pictures.html\"><img src=\"/t.jpg\">慢图文章</a>"
                "<span>s</span></li></ul></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/pictures.html", [this](const Request&, Response& r) {
            // The picture addresses are absolute, built from the server root, so they point back
            // at this server's slow route.
            const std::string root = m_http.url(QString()).toStdString();
            std::string body = "<html><div id=\"body\">正文";
            for (int i = 0; i < kPictures; ++i)
                body += "<img src=\"" + root + "/slow/" + std::to_string(i) + ".jpg\">";
            r.set_content(body + "</div></html>", "text/html; charset=utf-8");
        });
        s.Get(R"(/slow/(\d+)\.jpg)", [this](const Request&, Response& r) {
            ++m_picturesServed;
            std::this_thread::sleep_for(std::chrono::milliseconds(kSlowMs));
            r.set_content(m_jpeg, "image/jpeg");
        });
        // Counts every post; when the budget is spent the tests expect this to stay at zero.
        s.Post("/post.php", [this](const Request&, Response& r) {
            ++m_posts;
            r.set_content("[ok]", "text/html");
        });
        return m_http.start();
    }

    // Builds a plan whose rule follows the pager's next links as sub-pages, up to subpagemax of
    // them. articletimeout goes into the plan's configs.
    int pagesPlan(int articletimeout, int subpagemax)
    {
        const int cj = addCollectionRule({{"Urllist", m_http.url(QStringLiteral("/list-pages.html"))},
            {"subpageflag", 1}, {"subpagemax", subpagemax},
            {"RLpage", "<div class=\"pager\"><%content%></div>"}, {"RLpageurl", "<a href=\"<%fileid%>\">"},
            {"pagesname", "文章页"}, {"pagesrule", ""}, {"pagesurl", ""}});
        return addPlan(cj, addProcessingRule(), publishing(), configs(articletimeout));
    }

    int picturesPlan(int articletimeout)
    {
        const int cj = addCollectionRule({{"Urllist", m_http.url(QStringLiteral("/list-pictures.html"))},
            {"down", 1}, {"filetype", "jpg"}, {"filedownsign", "src"}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"pagesrule", ""}, {"pagesurl", ""},
            {"userparaname", "正文"}, {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@>"},
            {"userparaflag", "<@正文@>0,-1,0,,0,,0<@/正文@>"}});
        // forcepost is set, and downloads go to a sandbox folder, so the slow pictures are fetched
        // as part of the article.
        QVariantMap plan = configs(articletimeout);
        plan.insert(QStringLiteral("forcepost"), 1);
        plan.insert(QStringLiteral("filepath"), path(QStringLiteral("down")));
        return addPlan(cj, addProcessingRule(), publishing(), plan);
    }

    int publishing() { return addPublishingRule({{"URLpost", m_http.url(QStringLiteral("/post.php"))}}); }

    static QVariantMap configs(int articletimeout)
    {
        // For example, configs(1) gives {"articletimeout":1}. The second test passes 0 and shows
        // that the article then runs to the end.
        return {{QStringLiteral("configs"), QStringLiteral("{\"articletimeout\":%1}").arg(articletimeout)}};
    }

    static constexpr int kPictures = 30;
    // The counters are atomic because the server's handler threads raise them while the test
    // thread reads them.
    std::string m_jpeg = bytes(fixture(QStringLiteral("image/photo.jpg")));
    std::atomic<int> m_pagesServed{0};
    std::atomic<int> m_picturesServed{0};
    std::atomic<int> m_posts{0};
    // Last, so that it goes first: a slow answer still in flight when the
    // test ends must find the picture and the counters it uses.
    TestHttpServer m_http;
};

TEST_F(ArticleBudget, ASpentBudgetEndsTheArticleAsFailedWithAMessage)
{
    ASSERT_TRUE(startSite()) << m_http.error().toStdString();
    const QString message = QStringLiteral("文章处理超过时间限制（1秒），本文作为失败处理");
    const int pages = pagesPlan(1, 200);
    const int pictures = picturesPlan(1);
    // Each case holds a reference to the counter of its own route, so one loop can check both
    // sites.
    const struct {
        const char* what;
        int plan;
        int errflag;
        const std::atomic<int>& served;
        int bound; // what the site offered
    } cases[] = {
        {"endless pagination", pages, StoredCode(ArticleError::PageFetch), m_pagesServed, 200},
        {"slow pictures under forced posting", pictures, StoredCode(ArticleError::Download), m_picturesServed,
            kPictures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Collecting the list must yield exactly one row for the plan before the article is run.
        runList(c.plan);
        ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(c.plan)), 1) << infoText().toStdString();
        ClearPanes(PaneGroup::All);
        // runFile reports false because the article ends as a failure.
        EXPECT_FALSE(runFile(c.plan));
        // The row must be processed (actionflag 1), unposted (postflag 0) and carry the stored
        // code of the case's error.
        EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=%2 and postflag=0 and actionflag=1")
                                .arg(c.plan)
                                .arg(c.errflag)),
            1)
            << infoText().toStdString();
        EXPECT_TRUE(infoText().contains(message)) << infoText().toStdString();
        // Far from everything the site would have served.
        EXPECT_LT(c.served.load(), c.bound / 2);
    }
    EXPECT_EQ(m_posts.load(), 0);
}

TEST_F(ArticleBudget, NoBudgetLetsASlowArticleFinish)
{
    ASSERT_TRUE(startSite()) << m_http.error().toStdString();
    // With no budget and a cap of six pages at 300 ms each, the article takes about 1.8 s, longer
    // than the one-second budget above, and still finishes.
    const int plan = pagesPlan(0, 6);
    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 1) << infoText().toStdString();
    EXPECT_TRUE(runFile(plan)) << infoText().toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1").arg(plan)), 1)
        << infoText().toStdString();
    // Exactly six pages are served: the sub-page cap stops the chain, not a time limit.
    EXPECT_EQ(m_pagesServed.load(), 6);
    EXPECT_EQ(m_posts.load(), 1);
}

} // namespace
} // namespace qx::test
