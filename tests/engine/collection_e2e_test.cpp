// A plan run end to end against the fixture site from a prepared program
// folder: the list stage, then every article through the driver.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"

#include <QUrl>

namespace qx::test {
namespace {

// Adds to CollectTest a reader for what the publishing stage sent to the fixture site's /post.php.
class CollectionEndToEnd : public CollectTest {
protected:
    // Joins every posted body, one per line, as form-decoded text. '+' becomes a space before
    // percent decoding, so a literal plus sent as %2B still comes back as '+'. Runs under
    // postsLock because the server's handler threads append to posts while the test reads them.
    QString postedText()
    {
        const std::lock_guard<std::mutex> lock(site().postsLock);
        QString all;
        for (const std::string& body : site().posts)
            all += QUrl::fromPercentEncoding(QByteArray::fromStdString(body).replace('+', ' '))
                + QStringLiteral("\n");
        return all;
    }
};

TEST_F(CollectionEndToEnd, ListThenArticles)
{
    // The first plan reads the default list-utf8.html fixture. The second reads list-paged.html
    // with pagination on (at most ten pages) and a single article page with no sub-page rule, so
    // its extra pages come only from the pager.
    const int plan = addDefaultPlan();
    const int paged = addDefaultPlan(
        {{"Urllist", siteUrl("/site/list-paged.html")}, {"subpageflag", 1}, {"subpagemax", 10},
            {"RLpage", "<div class=\"pager\"><%content%></div>"}, {"RLpageurl", "<a href=\"<%fileid%>\">"},
            {"pagesname", "文章页"}, {"pagesrule", ""}, {"pagesurl", ""}});
    {
        // The site and its post list live for the whole process, so posts from earlier tests are
        // dropped first.
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }

    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)), 3)
        << infoText().toStdString();
    // Listing the same plan again must add nothing: its three links are already known, so the
    // total stays 3.
    runList(plan);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3);
    runList(paged);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(paged)), 1);

    // Each call takes the next pending row, so three calls publish the three articles.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(runFile(plan)) << infoText().toStdString();
    // With no pending row left, the call still succeeds and marks the plan finished.
    EXPECT_TRUE(runFile(plan)); // nothing left
    EXPECT_TRUE(controller->planFinished());
    EXPECT_EQ(countRows(QStringLiteral(
                  "planid=%1 and errflag=0 and postflag=1 and actionflag=1 and posttime is not null")
                            .arg(plan)),
        3);
    // The single paged article must come out holding the text of all three of its pages, as
    // checked below.
    EXPECT_TRUE(runFile(paged)) << infoText().toStdString();

    const QString posted = postedText();
    for (const char* text : {"第一篇 新闻", "正文1的内容", "正文2的内容", "正文3的内容", "第一页正文",
             "第二页正文", "第三页正文"})
        EXPECT_TRUE(posted.contains(QString::fromUtf8(text))) << text;
    // The #-^-# sequence must be absent from every posted body.
    EXPECT_FALSE(posted.contains(QStringLiteral("#-^-#")));
}

TEST_F(CollectionEndToEnd, PublicationLimitIsAnnouncedOnlyWhenPostnumIsReached)
{
    const QString limitText = QStringLiteral("状态：已达到本次方案文章发布最大执行数量");
    // Each case gives the plan's postnum (0 means no limit), whether the plan is marked finished
    // before any article runs, how many articles are published, and how many times the limit line
    // must appear.
    struct Case {
        const char* name;
        int postnum;
        bool finishedBefore; // the plan had already counted as finished, e.g. a double click
        int published;
        int announcements;
    } cases[] = {
        {"limit not reached", 5, true, 1, 0},
        {"limit reached by the second", 2, false, 2, 1},
        {"no limit", 0, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own plan, which sees only its own rows as known.
        const int plan = addDefaultPlan({}, {{"postnum", c.postnum}, {"selfchk", 1}});
        runList(plan);
        ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3);
        // The panes are cleared for each case, so the count of limit lines at the end covers this
        // case only.
        ClearPanes(PaneGroup::All);
        controller->setAutomatic(true);
        controller->startTurn(plan);
        // The plan is finished before anything is published; the limit line must still not appear.
        if (c.finishedBefore)
            controller->stageRun().finishPlan();
        for (int i = 0; i < c.published; ++i)
            ASSERT_TRUE(runFile(plan)) << infoText().toStdString();
        controller->setAutomatic(false);
        EXPECT_EQ(infoText().count(limitText), c.announcements) << infoText().toStdString();
        // Finished means marked beforehand or announced. For the second case, false || 1 > 0 gives
        // true; in the first case, the early mark alone gives true.
        EXPECT_EQ(controller->planFinished(), c.finishedBefore || c.announcements > 0);
    }
}

TEST_F(CollectionEndToEnd, NetworkPagesNeverLeadToLocalFiles)
{
    // Both files sit in the sandbox, and their absolute paths are handed to the hostile site,
    // which links to them from its pages.
    writeFile(QStringLiteral("secret.txt"), "TOP-SECRET-CONTENT");
    writeFile(QStringLiteral("private/only-seen-in-a-listing.txt"), "x");
    HostileSite hostile;
    ASSERT_TRUE(hostile.start(path(QStringLiteral("secret.txt")), path(QStringLiteral("private/"))))
        << hostile.http.error().toStdString();
    {
        // Posts are cleared here too, because the checks below look for the file contents in every
        // posted body.
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }
    // Two levels, and pagination on the first.
    const int plan = addDefaultPlan(
        {{"Urllist", hostile.url(QStringLiteral("/list"))}, {"subpageflag", 1}, {"subpagemax", 10},
            {"RLpage", "<div class=\"pager\"><%content%></div>"}, {"RLpageurl", "<a href=\"<%fileid%>\">"}});

    runList(plan);
    // All seven /list entries become rows, local links included. What is checked is that none of
    // them is ever read when its row is run.
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 7) << infoText().toStdString();
    QString shown;
    // Every row is run once, and after each run all five panes are gathered, so a file's content
    // is caught whichever pane it appears in.
    for (int i = 0; i < 7; ++i) {
        runFile(plan);
        for (const Pane pane :
            {Pane::Info, Pane::codeview, Pane::codeview_fx, Pane::codeview_post, Pane::codeview_result})
            shown += Panes().text(pane);
    }

    for (const char* secret : {"TOP-SECRET-CONTENT", "only-seen-in-a-listing"}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(shown.contains(QString::fromUtf8(secret)));
        EXPECT_FALSE(postedText().contains(QString::fromUtf8(secret)));
        // arg turns '%%1%' into '%<text>%', a LIKE pattern that matches the text anywhere.
        // coalesce keeps rows whose paras is null: without it the concatenation would be null and
        // never match.
        EXPECT_EQ(countRows(QStringLiteral("title || link || coalesce(paras, '') like '%%1%'")
                                .arg(QString::fromUtf8(secret))),
            0);
    }
    // The local links, the sub-page behind /art and the entry under the
    // escape-laden title fail as pages that cannot be fetched; /paged loses
    // only its pagination page and is published.
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=1 and errflag=2").arg(plan)), 6);
    // Pagination of /paged names a local file, yet the article itself is fetched over HTTP and
    // published.
    EXPECT_EQ(
        countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1 and link like '%/paged'").arg(plan)),
        1);
    EXPECT_TRUE(postedText().contains(QStringLiteral("分页正文")));
    EXPECT_TRUE(shown.contains(QStringLiteral("错误：访问采集页网址失败！")));
    EXPECT_TRUE(shown.contains(QStringLiteral("提示：未访问到分页网址，请检查分页网址是否正确")));

    // A rule whose list address is a local folder still reads its local pages.
    const QString folder = fixturePath(QStringLiteral("engine/site/local")) + QStringLiteral("/");
    // This plan lists the fixture folder engine/site/local instead of a web page. Its two pages
    // must be read and published.
    const int local = addDefaultPlan({{"Urllist", folder}, {"RLlist", ""},
        {"RLlisttitle", "Path:  <%fileid%>.html"}, {"Urlfile", "<%fileid%>.html"}, {"len_t", 0},
        {"lentl", 500}, {"pagesname", "文章页"}, {"pagesrule", ""}, {"pagesurl", ""}});
    runList(local);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(local)), 2) << infoText().toStdString();
    EXPECT_TRUE(runFile(local)) << infoText().toStdString();
    EXPECT_TRUE(runFile(local)) << infoText().toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1").arg(local)), 2);
    EXPECT_TRUE(postedText().contains(QStringLiteral("本地正文1")));
    EXPECT_TRUE(postedText().contains(QStringLiteral("本地正文2")));
}

} // namespace
} // namespace qx::test
