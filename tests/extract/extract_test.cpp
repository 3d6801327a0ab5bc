// Rule proposals read off pages written the way Chinese news and forum sites
// write them (GBK and UTF-8, the body in nested blocks with advertisements
// and "相关阅读" inside, a list of each layout), checked with the same
// matching the collection stages run, and hostile pages that must end in a
// clear reason.

#include "extract/extract.h"
#include "support/sandbox.h"
#include "support/testutil.h"
#include "tags/listcounters.h"
#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"
#include "text/pagedecode.h"

#include <QFile>

namespace qx::extract {
namespace {

// Decodes a fixture under the extract folder with DecodePage, so each case, whether GBK or UTF-8,
// reaches the proposer already as text.
QString page(const QString& relative)
{
    return DecodePage(test::fixture(QStringLiteral("extract/") + relative));
}

QString demoPage(const QString& name)
{
    // Reads the demo site from the source tree, not from the fixtures.
    QFile f(QStringLiteral(QX_SOURCE_DIR "/resources/demo/site/") + name);
    // A failed open is recorded as a failure naming the file, but the function still returns
    // whatever readAll gave, so the calling test then fails on its own checks too.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return DecodePage(f.readAll());
}

// Counts matches case-insensitively, overlapping ones included, because each search resumes one
// character past the last hit. For example, "aaa" in "aaaa" is found at 0 and 1, giving 2.
int occurrences(const QString& text, const QString& needle)
{
    int n = 0;
    // Ignoring case makes the uniqueness check stricter: an anchor that reappears in other letter
    // case still counts as a second occurrence.
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + 1, Qt::CaseInsensitive))
        ++n;
    return n;
}

// One page, the address it is proposed under, the title it must yield, and two lists of text
// checked against the proposed body text.
struct ArticleCase {
    const char* name;
    QString html;
    QString address;
    QString title;
    QStringList inBody; // sentences of the article
    QStringList notInBody; // the page's furniture
};

TEST(ArticleProposal, BodyTitleAndUniqueAnchorsOfEachLayout)
{
    // The demo case has no body sentences to look for, so only its furniture and the anchor checks
    // apply to it.
    const ArticleCase cases[] = {
        {"news, GBK, nested blocks", page(QStringLiteral("news-gbk/news/2026/1201/1002.html")),
            QStringLiteral("http://news.test/news/2026/1201/1002.html"), Q("冬季农产品供应充足价格平稳"),
            {Q("入冬以来，本地农产品批发市场"), Q("冷链运输车辆增加了三成"), Q("保障居民的菜篮子。")},
            {Q("热点排行"), Q("网友评论"), Q("版权所有"), Q("当前位置")}},
        {"forum, UTF-8, table cells", page(QStringLiteral("forum-utf8/bbs/thread-102-1-1.html")),
            QStringLiteral("http://bbs.test/bbs/thread-102-1-1.html"), Q("分享：周末带孩子去郊外露营的经验"),
            {Q("上周末带孩子去郊外露营"), Q("防潮垫和睡袋"), Q("营地的垃圾一定要全部带走。")},
            {Q("顶一下"), Q("签名："), Q("积分"), Q("Powered by")}},
        {"the demo site", demoPage(QStringLiteral("article-02.html")),
            QStringLiteral("http://demo.test/article-02.html"), Q("演示文章二：采集规则做什么"), {},
            {Q("返回列表")}},
    };
    for (const ArticleCase& c : cases) {
        // Every failure below carries the case's name.
        SCOPED_TRACE(c.name);
        const ArticleProposal a = ProposeArticle(c.html, c.address);
        // An ASSERT leaves the whole test body, so a case that fails here also skips the cases
        // after it.
        ASSERT_TRUE(a.ok) << a.reason.toStdString();
        EXPECT_EQ(a.title, c.title);
        for (const QString& s : c.inBody)
            EXPECT_TRUE(a.bodyText.contains(s)) << s.toStdString() << "\n" << a.bodyText.toStdString();
        for (const QString& s : c.notInBody)
            EXPECT_FALSE(a.bodyText.contains(s)) << s.toStdString();
        EXPECT_FALSE(a.bodyText.isEmpty());
        // The start anchor is the page's only one, and the rule cuts exactly
        // the block shown, with the article stage's matching.
        EXPECT_EQ(occurrences(c.html, a.bodyAnchors.start), 1) << a.bodyAnchors.start.toStdString();
        // The rule built from the anchors must cut the very HTML the proposal reports, character
        // for character.
        EXPECT_EQ(CutWithRule(a.bodyAnchors.rule(), c.html), a.bodyHtml);
        // The title rule's cut becomes text with its whitespace collapsed before it is compared,
        // so line breaks or indentation inside the title element do not matter.
        EXPECT_EQ(HtmlToText(CutWithRule(a.titleAnchors.rule(), c.html)).simplified(), c.title);
    }
}

// A rule read off one page of a site, with another page of it as a sample,
// still cuts the right body on a third page whose text, length and
// pagination differ.
TEST(ArticleProposal, RuleHoldsOnTheSitesOtherPages)
{
    // first is the page the rule is read from, sample is a second page handed to the proposer with
    // it, and other is a third page the proposer never sees.
    struct Case {
        const char* name;
        QString first, sample, other;
        QStringList otherBody;
        QStringList notInOther;
    } const cases[] = {
        {"news: a paginated article first", QStringLiteral("news-gbk/news/2026/1201/1001.html"),
            QStringLiteral("news-gbk/news/2026/1201/1002.html"),
            QStringLiteral("news-gbk/news/2026/1201/1003.html"),
            {Q("第十届青少年科技创新大赛"), Q("鼓励更多青少年投身科技创新。")}, {Q("网友评论"), Q("分享到")}},
        {"news: its second page", QStringLiteral("news-gbk/news/2026/1201/1002.html"),
            QStringLiteral("news-gbk/news/2026/1201/1003.html"),
            QStringLiteral("news-gbk/news/2026/1201/1001_2.html"), {Q("增设养老服务站"), Q("也有新面貌。")},
            {Q("下一页"), Q("网友评论")}},
        {"forum: another thread", QStringLiteral("forum-utf8/bbs/thread-101-1-1.html"),
            QStringLiteral("forum-utf8/bbs/thread-102-1-1.html"),
            QStringLiteral("forum-utf8/bbs/thread-103-1-1.html"),
            {Q("家里攒了好几部旧手机"), Q("交给正规的回收点，大家觉得呢？")}, {Q("顶一下"), Q("签名")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra argument is a list of (html, address) pairs. All addresses share one made-up
        // host, so only the relative path tells the pages apart.
        const ArticleProposal a = ProposeArticle(page(c.first), QStringLiteral("http://site.test/") + c.first,
            {{page(c.sample), QStringLiteral("http://site.test/") + c.sample}});
        ASSERT_TRUE(a.ok) << a.reason.toStdString();
        // The rule from the first two pages is applied to the third page unchanged, then made text
        // for the checks.
        const QString cut = HtmlToText(CutWithRule(a.bodyAnchors.rule(), page(c.other)));
        for (const QString& s : c.otherBody)
            EXPECT_TRUE(cut.contains(s)) << s.toStdString() << "\n" << a.bodyAnchors.rule().toStdString();
        for (const QString& s : c.notInOther)
            EXPECT_FALSE(cut.contains(s)) << s.toStdString();
    }
}

TEST(ArticleProposal, PaginationTimeAndSourceOfANewsArticle)
{
    const QString address = QStringLiteral("http://news.test/news/2026/1201/1001.html");
    const QString html = page(QStringLiteral("news-gbk/news/2026/1201/1001.html"));
    const ArticleProposal a = ProposeArticle(html, address);
    ASSERT_TRUE(a.ok) << a.reason.toStdString();
    // Mode 1 is what a page linking to further pages of itself yields, and mode 0 is what a single
    // page yields (see the end of this test).
    EXPECT_EQ(a.pagination.mode, 1);
    // The relative "1001_2.html" link is reported resolved against the page address, as the only
    // further page.
    EXPECT_EQ(a.pagination.pages, QStringList{QStringLiteral("http://news.test/news/2026/1201/1001_2.html")});
    // The limit must at least cover the article's two pages, 1001 and 1001_2.
    EXPECT_GE(a.pagination.pageLimit, 2);
    // The links as the pagination stage cuts them from the area.
    const QString area = MatchFirstGroup(MakeContentPattern(a.pagination.areaRule), html, true);
    EXPECT_TRUE(area.contains(QStringLiteral("1001_2.html"))) << area.toStdString();
    EXPECT_FALSE(area.contains(Q("分享到")));
    EXPECT_EQ(a.time.value, QStringLiteral("2026-12-01 09:30"));
    // The time and the source each come as a value plus anchors, and cutting with their rule must
    // give the value back exactly.
    EXPECT_EQ(CutWithRule(a.time.anchors.rule(), html), a.time.value);
    EXPECT_EQ(a.source.value, Q("示例日报"));
    EXPECT_EQ(CutWithRule(a.source.anchors.rule(), html), a.source.value);

    // A page without further pages proposes none.
    const ArticleProposal single
        = ProposeArticle(page(QStringLiteral("news-gbk/news/2026/1201/1002.html")), address);
    ASSERT_TRUE(single.ok);
    // A page without further pages must report mode 0.
    EXPECT_EQ(single.pagination.mode, 0);
}

// Advertisements and "相关阅读" inside the body block leave through tidy
// rules that the tidy group applies as the content stage does.
TEST(ArticleProposal, TidyRulesTakeAdsAndRelatedReadingOutOfTheBody)
{
    const QString html = page(QStringLiteral("news-gbk/news/2026/1201/1003.html"));
    const ArticleProposal a
        = ProposeArticle(html, QStringLiteral("http://news.test/news/2026/1201/1003.html"));
    ASSERT_TRUE(a.ok) << a.reason.toStdString();
    // The raw body text still holds the related-reading box and the advertisement, which shows
    // that the body rule alone does not remove them and the tidy rules do.
    EXPECT_TRUE(a.bodyText.contains(Q("相关阅读")));
    EXPECT_TRUE(a.bodyText.contains(Q("冬季特卖")));
    ASSERT_FALSE(a.tidyRules.isEmpty());
    // The tidy rules are applied in the order listed, each with an empty replacement, starting
    // from the body cut. The result must equal the proposal's own tidiedHtml.
    QString tidied = CutWithRule(a.bodyAnchors.rule(), html);
    for (const QString& find : a.tidyRules)
        tidied = ApplyTidyRule(tidied, find, QString(), nullptr);
    EXPECT_EQ(tidied, a.tidiedHtml);
    // These are the related-reading heading, the advertisement and a related link's title, all of
    // which must be gone from the tidied text.
    for (const QString& gone : {Q("相关阅读"), Q("冬季特卖"), Q("老城区改造经验谈")})
        EXPECT_FALSE(a.tidiedText.contains(gone)) << gone.toStdString();
    // These are sentences from the start, the middle and the end of the article, all of which must
    // survive tidying.
    for (const QString& kept : {Q("第十届青少年科技创新大赛"), Q("具有较强的实用价值"), Q("投身科技创新。")})
        EXPECT_TRUE(a.tidiedText.contains(kept)) << kept.toStdString();

    // A body with nothing to take out keeps its text.
    const ArticleProposal forum = ProposeArticle(
        page(QStringLiteral("forum-utf8/bbs/thread-101-1-1.html")), QStringLiteral("http://bbs.test/t.html"));
    ASSERT_TRUE(forum.ok);
    // With nothing to remove, no tidy rules are proposed and the tidied text equals the body text.
    EXPECT_TRUE(forum.tidyRules.isEmpty());
    EXPECT_EQ(forum.tidiedText, forum.bodyText);
}

// The addresses and titles are compared as whole lists, so both the page order and the count of
// entries must match.
struct ListCase {
    const char* name;
    QString html;
    QString address;
    QStringList addresses;
    QStringList titles;
    QString secondPage; // the list address of page 2, "" when the page shows none
};

TEST(ListProposal, AreaAndEntryRulesCutEveryArticleWithTheListStagesMatching)
{
    const ListCase cases[] = {
        {"news list, GBK", page(QStringLiteral("news-gbk/news/list.html")),
            QStringLiteral("http://news.test/news/list.html"),
            {QStringLiteral("http://news.test/news/2026/1201/1001.html"),
                QStringLiteral("http://news.test/news/2026/1201/1002.html"),
                QStringLiteral("http://news.test/news/2026/1201/1003.html")},
            {Q("城市更新让老街区焕发新活力"), Q("冬季农产品供应充足价格平稳"),
                Q("青少年科技创新大赛落下帷幕")},
            QStringLiteral("http://news.test/news/list_2.html")},
        {"forum thread table", page(QStringLiteral("forum-utf8/bbs/forum-12-1.html")),
            QStringLiteral("http://bbs.test/bbs/forum-12-1.html"),
            {QStringLiteral("http://bbs.test/bbs/thread-101-1-1.html"),
                QStringLiteral("http://bbs.test/bbs/thread-102-1-1.html"),
                QStringLiteral("http://bbs.test/bbs/thread-103-1-1.html")},
            {Q("新手求助：家里的绿萝叶子发黄怎么办"), Q("分享：周末带孩子去郊外露营的经验"),
                Q("讨论：旧手机回收到底值不值得")},
            QStringLiteral("http://bbs.test/bbs/forum-12-2.html")},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The proposal reports each article link with its address and title.
        const ListProposal l = ProposeList(c.html, c.address);
        ASSERT_TRUE(l.ok) << l.reason.toStdString();
        QStringList addresses;
        QStringList titles;
        for (const ListLink& link : l.links) {
            addresses << link.address;
            titles << link.title;
        }
        EXPECT_EQ(addresses, c.addresses);
        EXPECT_EQ(titles, c.titles);
        // The list stage's own cut: the area, then the named markers in it.
        const QString area = MatchAllFirstGroups(MakeContentPattern(l.areaRule), c.html, QString(), true);
        const Tregpara rows = MatchNamedMarkers(l.linkRule, area, true);
        // The link rule must yield exactly one row per expected article.
        EXPECT_EQ(rows.size(), c.addresses.size()) << l.linkRule.toStdString();
        // The sidebar's heading must fall outside the area, so the sidebar's links are not
        // collected.
        EXPECT_FALSE(area.contains(Q("热点排行")));
        EXPECT_EQ(l.pagination.nextAddress, c.secondPage);
        // The check only runs when a template was proposed. NextListAddress gets a copy, so
        // whatever it does to its argument leaves the proposal as it was.
        if (!l.pagination.addressTemplate.isEmpty()) {
            QString line = l.pagination.addressTemplate;
            EXPECT_EQ(NextListAddress(line), c.secondPage);
        }
    }
}

TEST(ListProposal, TheDemoSitesListGivesEveryEntry)
{
    const QString html = demoPage(QStringLiteral("index.html"));
    const ListProposal l = ProposeList(html, QStringLiteral("http://demo.test/index.html"));
    ASSERT_TRUE(l.ok) << l.reason.toStdString();
    // The count is exact, and only the two ends of the list are pinned.
    ASSERT_EQ(l.links.size(), 11);
    EXPECT_EQ(l.links.first().address, QStringLiteral("http://demo.test/article-01.html"));
    EXPECT_EQ(l.links.first().title, Q("演示文章一：欢迎使用 Quorvix3"));
    EXPECT_EQ(l.links.last().address, QStringLiteral("http://demo.test/article-10.html"));
    // The demo list shows no second page, so no next address is proposed.
    EXPECT_TRUE(l.pagination.nextAddress.isEmpty());
}

TEST(HostilePages, EndInAClearReason)
{
    QString deep;
    // Five thousand opening div tags that are never closed.
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<div>");
    deep += QStringLiteral("text");
    QString links = QStringLiteral("<html><body>");
    for (int i = 0; i < 300; ++i)
        links += QStringLiteral("<a href=\"/x%1.html\">link number %1</a> ").arg(i);
    links += QStringLiteral("</body></html>");
    // Five thousand characters in one paragraph, against the 4096-character limit set just below.
    QString big
        = QStringLiteral("<html><body><p>") + QString(5000, u'字') + QStringLiteral("</p></body></html>");
    ExtractLimits small;
    small.maxInputChars = 4096;
    QString many = QStringLiteral("<html><body>");
    // Twelve hundred elements, against a limit of 1000.
    for (int i = 0; i < 1200; ++i)
        many += QStringLiteral("<span>a</span>");
    ExtractLimits few;
    few.maxElements = 1000;
    // The cases that need no limit use default ExtractLimits.
    struct Case {
        const char* name;
        QString html;
        ExtractLimits limits;
        QString why;
    } const cases[] = {
        {"nested thousands deep", deep, {}, Q("嵌套过深")},
        {"larger than the limit", big, small, Q("超过大小上限")},
        {"more elements than the limit", many, few, Q("元素过多")},
        {"a frameset instead of a body",
            QStringLiteral("<html><frameset><frame src=\"a.html\"><frame src=\"b.html\"></frameset></html>"),
            {}, Q("没有正文部分")},
        {"no body text", QStringLiteral("<html><head><title>t</title></head><body>  </body></html>"), {},
            Q("没有可见文字")},
        {"only links", links, {}, Q("只有链接")},
        {"text without sentences", QStringLiteral("<html><body><b>a</b> <i>b</i></body></html>"), {},
            Q("没有成段的正文")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArticleProposal a = ProposeArticle(c.html, QStringLiteral("http://h.test/a.html"), c.limits);
        EXPECT_FALSE(a.ok);
        // Every reason starts with the shared prefix and then names the cause this case expects.
        EXPECT_TRUE(a.reason.startsWith(S(kCouldNotPropose))) << a.reason.toStdString();
        EXPECT_TRUE(a.reason.contains(c.why)) << a.reason.toStdString();
    }
    // A list page without a group of article links, and the deep page as a list.
    const ListProposal none = ProposeList(
        QStringLiteral("<html><body><p>只有一段文字。</p></body></html>"), QStringLiteral("http://h.test/"));
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.reason.contains(Q("找不到成组的文章链接"))) << none.reason.toStdString();
    // Deep nesting must be reported the same way when the page is proposed as a list.
    const ListProposal deepList = ProposeList(deep, QStringLiteral("http://h.test/"));
    EXPECT_FALSE(deepList.ok);
    EXPECT_TRUE(deepList.reason.contains(Q("嵌套过深")));
}

} // namespace
} // namespace qx::extract
