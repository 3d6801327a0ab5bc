// A plan run end to end against the fixture site from a prepared program
// folder: the list stage, then every article through the driver.

#include "collectsite.h"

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

} // namespace
} // namespace qx::test
