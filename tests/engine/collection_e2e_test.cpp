// A plan run end to end against the fixture site from a prepared program
// folder: the list stage, then every article through the driver.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"

#include <QUrl>

namespace qx::test {
namespace {

class CollectionEndToEnd : public CollectTest {
protected:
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
    const int plan = addDefaultPlan();
    const int paged = addDefaultPlan(
        {{"Urllist", siteUrl("/site/list-paged.html")}, {"subpageflag", 1}, {"subpagemax", 10},
            {"RLpage", "<div class=\"pager\"><%content%></div>"}, {"RLpageurl", "<a href=\"<%fileid%>\">"},
            {"pagesname", "文章页"}, {"pagesrule", ""}, {"pagesurl", ""}});
    {
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }

    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)), 3)
        << infoText().toStdString();
    runList(plan);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3);
    runList(paged);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(paged)), 1);


    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(runFile(plan)) << infoText().toStdString();
    EXPECT_TRUE(runFile(plan)); // nothing left
    EXPECT_TRUE(controller->planFinished);
    EXPECT_EQ(countRows(QStringLiteral(
                  "planid=%1 and errflag=0 and postflag=1 and actionflag=1 and posttime is not null")
                            .arg(plan)),
        3);
    EXPECT_TRUE(runFile(paged)) << infoText().toStdString();

    const QString posted = postedText();
    for (const char* text : {"第一篇 新闻", "正文1的内容", "正文2的内容", "正文3的内容", "第一页正文",
             "第二页正文", "第三页正文"})
        EXPECT_TRUE(posted.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(posted.contains(QStringLiteral("#-^-#")));
}

TEST_F(CollectionEndToEnd, PublicationLimitIsAnnouncedOnlyWhenPostnumIsReached)
{
    const QString limitText = QStringLiteral("状态：已达到本次方案文章发布最大执行数量");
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
        ClearPanes(QStringLiteral("all"));
        controller->automatic = true;
        controller->planFinished = c.finishedBefore;
        ProcessState().postsucceed = 0;
        for (int i = 0; i < c.published; ++i)
            ASSERT_TRUE(runFile(plan)) << infoText().toStdString();
        controller->automatic = false;
        EXPECT_EQ(infoText().count(limitText), c.announcements) << infoText().toStdString();
        EXPECT_EQ(controller->planFinished, c.finishedBefore || c.announcements > 0);
    }
}

} // namespace
} // namespace qx::test
