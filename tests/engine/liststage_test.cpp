// The list stage against the fixture site and a real article list.

#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "engine/liststage.h"
#include "text/hash.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimer>

#include <sqlite3.h>

namespace qx::test {
namespace {

// Tests the list stage: cutting the list area and entries from a page, filtering titles, rotating
// list addresses, checking duplicates, and the database update that inserts accepted entries. It
// also covers how a stage run reports faults and drives the view. Each test builds rules and plans
// through the CollectTest helpers (addDefaultPlan, addCollectionRule, addPlan, insertRow). It then
// either runs the whole stage through runList or calls one stage function directly, and checks
// rows in the list table and text in the info pane. The tests share the fixture's database, info
// pane, view recorder and process-wide stop flag, so several clear the panes or reset the flag
// first, keeping earlier output from satisfying a later assertion.
class ListStageTest : public CollectTest { };

// Loads a fixture page under engine/site/ and cuts the part between <ul class="list"> and </ul>
// through the <%content%> marker, so entry tests can work on the area without a fetch.
QString listArea(const QString& rel)
{
    const QString page = QString::fromUtf8(fixture(QStringLiteral("engine/site/") + rel));
    TRDataCj rule;
    rule.RLlist = QStringLiteral("<ul class=\"list\"><%content%></ul>");
    return CutListArea(rule, page);
}

TEST_F(ListStageTest, InsertsAcceptedEntriesOnceInWalkOrder)
{
    const int plan = addDefaultPlan();
    // runList drives the whole stage for the plan, fetching its list address from the fixture site
    // and writing accepted entries to the list table.
    runList(plan);

    // E4 carries a sensitive word and E5 is too short; the walk inserts E3
    // first so that E1 ends up last.
    ASSERT_EQ(countRows(), 3) << infoText().toStdString();
    // siteUrl with an empty path gives the fixture server's root, the prefix of every expected
    // absolute link.
    const QString root = siteUrl(QString());
    const QString links[] = {root + "/site/art/3.html", root + "/site/art/2.html", root + "/site/art/1.html"};
    const QString titles[]
        = {QStringLiteral("第三篇 报道"), QStringLiteral("第二篇&amp;消息"), QStringLiteral("第一篇 新闻")};
    // Row ids follow insertion order, so id 1 is the first row written (article 3) and id 3 the
    // last (article 1); each array is read at id - 1, and the &amp; in the second title is
    // expected exactly as written.
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        const QVariantMap r = row(id);
        EXPECT_EQ(r.value("link").toString(), links[id - 1]);
        EXPECT_EQ(r.value("title").toString(), titles[id - 1]);
        // Both hash columns must equal TextHash of the exact stored text, since duplicate lookups
        // search by these keys.
        EXPECT_EQ(r.value("hashlink").toInt(), TextHash(links[id - 1]));
        EXPECT_EQ(r.value("hashtitle").toInt(), TextHash(titles[id - 1]));
        EXPECT_EQ(r.value("planid").toInt(), plan);
        EXPECT_EQ(r.value("listlink").toString(), siteUrl("/site/list-utf8.html"));
        EXPECT_EQ(r.value("actionflag").toInt(), 0);
        EXPECT_EQ(r.value("errflag").toInt(), 0);
        EXPECT_FALSE(r.value("posttime").toString().isEmpty());
    }
    // Only row 3 (article 1) is expected to carry a thumbnail and an extra-info paragraph.
    EXPECT_EQ(row(3).value("litpic").toString(), QStringLiteral("/img/1.jpg"));
    EXPECT_EQ(row(3).value("paras").toString(), QStringLiteral("<@附加信息1@>作者甲<@/附加信息1@>"));
    EXPECT_TRUE(infoText().contains(QStringLiteral("状态：采集列表结束，入库数量：3")));

    // Clearing the panes lets the next checks see only the second run's messages; that run meets
    // the same three articles already stored, so the count stays 3, and either the empty-list
    // message or a zero insert count is accepted.
    ClearPanes(PaneGroup::All);
    runList(plan);
    EXPECT_EQ(countRows(), 3);
    EXPECT_TRUE(infoText().contains(QStringLiteral("状态：无可用列表项"))
        || infoText().contains(QStringLiteral("入库数量：0")))
        << infoText().toStdString();
}

TEST_F(ListStageTest, ListAddressesRotateAndAreStoredBack)
{
    const QString a = siteUrl("/site/list-utf8.html");
    const QString b = siteUrl("/site/list-gbk.html");
    const QString c = siteUrl("/site/missing.html");
    // The collection rule holds three list addresses separated by CRLF; the third is never taken
    // in this test and only moves through the rotation.
    const int cj = addCollectionRule({{"Urllist", QString(a + "\r\n" + b + "\r\n" + c)}});
    TRDataCj rule;
    loadcj(*dm, cj, rule);
    // TakeListUrl returns the first address and writes the list back with that address moved to
    // the end: a,b,c becomes b,c,a, so the reloaded rule yields b next.
    EXPECT_EQ(TakeListUrl(*dm, rule), a);
    TRDataCj stored;
    loadcj(*dm, cj, stored);
    EXPECT_EQ(stored.Urllist, b + "\r\n" + c + "\r\n" + a);
    EXPECT_EQ(TakeListUrl(*dm, stored), b);

    TRDataCj counters;
    counters.id = cj;
    // An address with a <%s=...%> counter marker is expanded; successive calls on the same rule
    // object give list_1 and then list_2.
    counters.Urllist = siteUrl("/site/list_<%s=0,1,3,1,1%>.html");
    EXPECT_EQ(TakeListUrl(*dm, counters), siteUrl("/site/list_1.html"));
    EXPECT_EQ(TakeListUrl(*dm, counters), siteUrl("/site/list_2.html"));

    // With no list address the call returns an empty string and writes an error to the info pane.
    TRDataCj none;
    none.id = cj;
    EXPECT_TRUE(TakeListUrl(*dm, none).isEmpty());
    EXPECT_TRUE(infoText().contains(QStringLiteral("错误：采集规则缺少列表网址！")));
}

TEST_F(ListStageTest, OrderAndLimitFollowSortAndGetnum)
{
    // Expected holds the file stems of accepted links: sort 0 keeps page order 1 to 5, sort 1
    // reverses it, getnum caps the count unless getall is set, getnum 0 takes all, and getnum 9
    // above the five entries also takes all.
    struct Case {
        int sort;
        int getnum;
        bool getall;
        QStringList expected; // page walk order of the accepted entries
    } cases[] = {
        {0, 2, false, {"1", "2"}},
        {1, 2, false, {"5", "4"}},
        {0, 2, true, {"1", "2", "3", "4", "5"}},
        {0, 0, false, {"1", "2", "3", "4", "5"}},
        {1, 9, false, {"5", "4", "3", "2", "1"}},
    };
    const QString area = listArea("list-utf8.html");
    TRDataKey key;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sort " << c.sort << " getnum " << c.getnum);
        TRDataCj rule;
        rule.RLlisttitle
            = QStringLiteral("<a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>");
        rule.sort = c.sort;
        rule.getnum = c.getnum;
        rule.getall = c.getall;
        // lentl is the maximum title length; 100 keeps every fixture title from being dropped by
        // length.
        rule.lentl = 100;
        const ListEntries e = CutListEntries(rule, key, area, QStringLiteral("http://h.test/site/list.html"));
        QStringList got;
        for (const QString& link : e.links)
            got << link.section('/', -1).section('.', 0, 0);
        EXPECT_EQ(got, c.expected);
    }

    // Random order: every entry exactly once.
    TRDataCj rule;
    rule.RLlisttitle = QStringLiteral("<a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>");
    // With sort 2 the order cannot be asserted, so the links are sorted and checked for five
    // entries with no duplicates.
    rule.sort = 2;
    rule.lentl = 100;
    QStringList shuffled = CutListEntries(rule, key, area, QStringLiteral("http://h.test/")).links;
    shuffled.sort();
    EXPECT_EQ(shuffled.size(), 5);
    EXPECT_EQ(shuffled.removeDuplicates(), 0);
}

TEST_F(ListStageTest, TitleLengthAndWordFilters)
{
    TRDataCj rule;
    rule.RLlisttitle = QStringLiteral("<li><%title%>|<%fileid%></li>");
    rule.len_t = 5;
    rule.lentl = 8;
    const QString area
        = QStringLiteral("<li>四个字啊|a4</li><li>五个字的题|a5</li><li>八个字的标题正好|a8</li>"
                         "<li>九个字的标题太长了|a9</li>");
    TRDataKey key;
    const ListEntries e = CutListEntries(rule, key, area, QStringLiteral("http://h.test/d/"));
    EXPECT_EQ(e.links, (QStringList{"http://h.test/d/a5", "http://h.test/d/a8"}));

    // Keywords and sensitive words are CRLF-separated lines. A title needs at least one keyword
    // line when any is given and must contain no sensitive line; empty lines do not count as a
    // match, and case folding covers ASCII letters only, so hELLo matches Hello.
    struct Case {
        const char* title;
        const char* keywords;
        const char* sensitive;
        bool accepted;
    } cases[] = {
        {"Hello 世界", "", "", true},
        {"Hello 世界", "HELLO", "", true},
        {"Hello 世界", "\r\n  \r\nbye", "", false},
        {"Hello 世界", "bye\r\n世界", "", true},
        {"Hello 世界", "", "WORLD\r\nhELLo", false},
        {"Ünïcode", "ünïcode", "", false}, // only A-Z fold
        {"ＡＢＣ", "abc", "", false}, // full-width letters are not ASCII
        {"a b", " b", "", true}, // lines are searched as written
        {"ab", " b", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(AcceptListTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.keywords),
                      QString::fromUtf8(c.sensitive)),
            c.accepted);
    }
}

TEST_F(ListStageTest, DuplicateCheckFollowsChkmodeAndSelfchk)
{
    // The three rules are shared by all cases; each case empties the list table, adds a fresh plan
    // with its own chkmode and selfchk, and seeds one row with the same link and a fixed title.
    const int cj = addCollectionRule();
    const int key = addProcessingRule();
    const int post = addPublishingRule();
    const QString link = siteUrl("/site/art/1.html");
    struct Case {
        int chkmode;
        bool selfchk;
        bool ownPlanRow; // the known row belongs to the plan itself
        const char* title; // of the new entry
        bool inserted;
    } cases[] = {
        {0, false, false, "别的标题", false}, // link known to another plan
        {0, true, false, "别的标题", true}, // only the plan's own rows count
        {0, true, true, "别的标题", false},
        {1, false, false, "已有 \t\r\n标题", false}, // an ASCII whitespace run is one blank
        {1, false, false, "已有\xC2\xA0\t标题", false}, // stored under an earlier build's key
        {1, false, false, "已有　　标题", false}, // likewise
        {1, false, false, "已有&nbsp;标题", false},
        {1, false, false, "已有　标题", false},
        {2, false, false, "已有 标题", false},
        {2, false, false, "不同标题", true},
        {3, false, true, "已有 标题", true}, // no check at all
        {1, false, false, " &nbsp; ", false}, // blank titles are never inserted
        {0, false, false, " ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "chkmode " << c.chkmode << " selfchk " << c.selfchk << " " << c.title);
        QSqlQuery(dm->data()).exec(QStringLiteral("delete from list"));
        const int plan = addPlan(cj, key, post, {{"chkmode", c.chkmode}, {"selfchk", c.selfchk}});
        // When ownPlanRow is false, the seeded row is filed under plan + 1000, an id other than
        // the new plan's, so it stands for another plan's article.
        insertRow("list",
            {{"planid", c.ownPlanRow ? plan : plan + 1000}, {"link", link}, {"hashlink", TextHash(link)},
                {"title", QStringLiteral("已有 标题")},
                {"hashtitle", TextHash(QStringLiteral("已有 标题"))}});
        TRDataPlan p;
        // Reading the plan back lets UpdateArticleList see the chkmode and selfchk just stored.
        loadplan(*dm, plan, p);
        ListEntries e;
        // The four parallel lists are filled in step, one element per entry, with empty thumbnail
        // and paras.
        e.titles << QString::fromUtf8(c.title);
        e.links << link;
        e.litpics << QString();
        e.paras << QString();
        const ListUpdateResult r = UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0);
        EXPECT_EQ(r.inserted, c.inserted ? 1 : 0);
        // countRows includes the seeded row, so an insert gives 2 and a rejection leaves 1.
        EXPECT_EQ(countRows(), c.inserted ? 2 : 1);
    }
}

// Ideographic spaces each become a blank after the whitespace runs have
// collapsed, and other Unicode spaces stay: the stored title and its key.
TEST_F(ListStageTest, TitleKeyKeepsUnicodeSpacesApart)
{
    // Each title gets its own link, and none of the four counts as a duplicate of another under
    // chkmode 1, so all four are inserted.
    const int plan = addPlan(addCollectionRule(), addProcessingRule(), addPublishingRule(), {{"chkmode", 1}});
    TRDataPlan p;
    loadplan(*dm, plan, p);
    const QString titles[] = {QStringLiteral("甲　　乙"), QStringLiteral("甲 乙"),
        QStringLiteral("丙\u00a0丁"), QStringLiteral("丙 丁")};
    ListEntries e;
    for (const QString& title : titles) {
        e.titles.prepend(title); // walked from the last entry
        // The link number is the list size before prepending, giving art/0 to art/3.
        e.links.prepend(siteUrl(QStringLiteral("/site/art/") + QString::number(e.links.size()) + ".html"));
        e.litpics << QString();
        e.paras << QString();
    }
    EXPECT_EQ(UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0).inserted, 4);
    // countRows filters on both the title and its hash, so a row whose key was computed from
    // another form of the title would not be counted.
    for (const QString& stored : {QStringLiteral("甲  乙"), QStringLiteral("甲 乙"),
             QStringLiteral("丙\u00a0丁"), QStringLiteral("丙 丁")}) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_EQ(
            countRows(QStringLiteral("title='%1' and hashtitle=%2").arg(stored).arg(TextHash(stored))), 1);
    }
}

TEST_F(ListStageTest, HashCollisionDoesNotHideANewArticle)
{
    // U+8241 U+00C4 and "BA" give the same 32-bit hash.
    const QString known = QStringLiteral("http://h.test/a/BA");
    const QString fresh = QStringLiteral("http://h.test/a/") + QChar(0x8241) + QChar(0x00C4);
    // These asserts guard the premise: if TextHash changed, the test would no longer exercise a
    // collision.
    ASSERT_EQ(TextHash(known), TextHash(fresh));
    ASSERT_NE(known, fresh);

    const int plan = addDefaultPlan();
    insertRow("list",
        {{"planid", plan}, {"link", known}, {"hashlink", TextHash(known)}, {"title", QStringLiteral("标题")},
            {"hashtitle", TextHash(QStringLiteral("标题"))}});
    TRDataPlan p;
    loadplan(*dm, plan, p);
    // The hash only narrows the search and the link text decides: both calls must return a value,
    // true for the stored link and false for the colliding one.
    EXPECT_EQ(ArticleKnown(*dm, p, known, QStringLiteral("x")), std::optional<bool>(true));
    EXPECT_EQ(ArticleKnown(*dm, p, fresh, QStringLiteral("x")), std::optional<bool>(false));

    ListEntries e;
    e.titles << QStringLiteral("新标题") << QStringLiteral("旧的");
    e.links << fresh << known;
    e.litpics << QString() << QString();
    e.paras << QString() << QString();
    // Of the two entries only fresh is inserted, since known is already stored for this plan.
    EXPECT_EQ(UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0).inserted, 1);
    EXPECT_EQ(countRows(QStringLiteral("link='") + fresh + QStringLiteral("'")), 1);

    // The duplicate query runs on the hash indexes.
    QSqlQuery q(dm->data());
    // Each explain query plan row carries its detail text in column 3; the joined text must name
    // idx_list_hashlink, the index the duplicate lookup relies on.
    ASSERT_TRUE(q.exec(QStringLiteral("explain query plan select link, title from list where hashlink=1")));
    QString plan2;
    while (q.next())
        plan2 += q.value(3).toString();
    EXPECT_TRUE(plan2.contains(QStringLiteral("idx_list_hashlink"))) << plan2.toStdString();
}

TEST_F(ListStageTest, StopDuringTheUpdateKeepsNothing)
{
    const int plan = addDefaultPlan();
    TRDataPlan p;
    loadplan(*dm, plan, p);
    ListEntries e;
    for (int i = 0; i < 5; ++i) {
        e.titles << QStringLiteral("标题%1").arg(i);
        e.links << QStringLiteral("http://h.test/%1").arg(i);
        e.litpics << QString();
        e.paras << QString();
    }
    // Resets the process-wide stop flag so a stop left by an earlier test does not end this update
    // at once.
    StopRequest().store(false);
    int passes = 0;
    QTimer timer;
    // The zero-interval timer fires only when the event loop runs, so the stop on the third
    // timeout can arrive only if UpdateArticleList lets events run during the update.
    QObject::connect(&timer, &QTimer::timeout, [&passes] {
        if (++passes == 3)
            StopRequest().store(true);
    });
    timer.start(0);
    const ListUpdateResult r = UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0);
    timer.stop();
    EXPECT_TRUE(r.stopped);
    // Nothing written before the stop is kept.
    EXPECT_EQ(r.inserted, 0);
    EXPECT_EQ(countRows(), 0);
    EXPECT_TRUE(infoText().contains(QStringLiteral("状态：操作停止")));
    // The connection is usable afterwards: no transaction was left open.
    StopRequest().store(false);
    // A second run without a stop inserts all five, which also shows that the stopped run left no
    // rows that would count as duplicates.
    EXPECT_EQ(UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0).inserted, 5);
    EXPECT_EQ(countRows(), 5);
}

// A run of months must not hold a page cache that grows with the article
// list: the large cache lasts for one list update only.
TEST_F(ListStageTest, ALargeUpdateGivesItsPageCacheBack)
{
    const int plan = addDefaultPlan();
    TRDataPlan p;
    loadplan(*dm, plan, p);
    ListEntries e;
    // 8000 entries with a 400-character filler in both title and link make the database several
    // megabytes, far beyond the default cache.
    const QString filler(400, QLatin1Char('x'));
    for (int i = 0; i < 8000; ++i) {
        e.titles << QStringLiteral("标题%1 ").arg(i) + filler;
        e.links << QStringLiteral("http://h.test/%1/").arg(i) + filler;
        e.litpics << QString();
        e.paras << QString();
    }
    QSqlDatabase db = dm->data();
    // The Qt SQLite driver's handle is a QVariant holding a sqlite3*; the type-name check guards
    // the cast that follows.
    const QVariant handle = db.driver()->handle();
    ASSERT_STREQ(handle.typeName(), "sqlite3*");
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    // SQLITE_DBSTATUS_CACHE_USED reports the heap bytes used by this connection's page cache;
    // highwater is a required out-parameter, and the reset flag 0 leaves it untouched.
    const auto cacheUsed = [h] {
        int used = 0;
        int highwater = 0;
        sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
        return used;
    };
    const auto pragma = [&db](const char* name) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && q.next()
            ? q.value(0).toLongLong()
            : -1;
    };
    // The size is recorded so the test can check that the update restores it.
    const qint64 sizeBefore = pragma("cache_size");

    ASSERT_EQ(UpdateArticleList(*dm, p, QStringLiteral("http://list"), e, 0).inserted, 8000);
    // page_count times page_size is the database size in bytes; below 6 MB the cache bound would
    // prove nothing.
    ASSERT_GT(pragma("page_count") * pragma("page_size"), 6 * 1024 * 1024) << "too small to show anything";
    EXPECT_EQ(pragma("cache_size"), sizeBefore);
    // The default keeps 2000 KB of pages; the list is several times that.
    constexpr int kBound = 3 * 1024 * 1024;
    // Right after the update the cache must be back under 3 MB, which a cache still sized for the
    // whole list could exceed.
    EXPECT_LT(cacheUsed(), kBound);
    QSqlQuery scan(db);
    // The full scan reads every page, and finish() releases the statement before the measurement,
    // so the bound also holds once the restored cache size governs a large read.
    ASSERT_TRUE(scan.exec(QStringLiteral("select sum(length(title)+length(link)) from list")) && scan.next());
    scan.finish();
    EXPECT_LT(cacheUsed(), kBound);
}

// The last of `a` and `b` that the view was asked to show, "" when neither.
QString lastShown(const QStringList& shown, const char* a, const char* b)
{
    // Walks backwards so the latest of the two states wins: for shown {busy, idle, busy} with busy
    // and idle it returns busy.
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        if (shown[i] == QLatin1String(a) || shown[i] == QLatin1String(b))
            return shown[i];
    }
    return QString();
}

TEST_F(ListStageTest, StageNamesThePlanAndHoldsTheGridWhileItWrites)
{
    const int plan = addDefaultPlan({}, {{"name", QStringLiteral("早间新闻")}});
    view.shown.clear();
    runList(plan);
    ASSERT_EQ(countRows(), 3) << infoText().toStdString();
    // Expected order: the plan name, then the grid disabled and busy while rows are written, then
    // idle, enabled and idle again.
    EXPECT_EQ(view.shown, (QStringList{"plan:早间新闻", "disabled", "busy", "idle", "enabled", "idle"}));
}

TEST_F(ListStageTest, FaultsEndTheStageWithTheirMessages)
{
    struct Case {
        const char* name;
        QVariantMap rule;
        const char* message;
        bool stopWhileFetching = false;
    } cases[] = {
        {"no link marker", {{"RLlisttitle", "<li><a href=\"<%title%>\">"}},
            "错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"},
        {"area matches nothing", {{"RLlist", "<table id=\"none\"><%content%></table>"}},
            "错误：列表区域分析无结果，请检查列表区域规则！"},
        {"entries match nothing", {{"RLlisttitle", "<dd><%fileid%></dd>"}},
            "错误：列表分析无结果，请检查采集规则-列表设置中的列表分析规则！"},
        {"everything filtered", {{"len_t", 30}}, "状态：无可用列表项"},
        {"page never answers", {{"Urllist", "/site/hang"}}, "状态：未获得列表内容，操作停止！"},
        {"stopped while the page loads", {{"Urllist", "/site/hang"}}, "状态：操作停止！", true},
    };
    // Cases are taken by reference because a relative Urllist is rewritten in place to the fixture
    // server's address.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        if (c.rule.value("Urllist").toString().startsWith('/'))
            c.rule["Urllist"] = siteUrl(c.rule.value("Urllist").toString());
        // failedFetches accumulates on the shared controller, so each case compares the
        // difference.
        const int failedBefore = controller->failedFetches();
        view.shown.clear();
        if (c.stopWhileFetching)
            QTimer::singleShot(200, [] { StopRequest().store(true); });
        runList(addDefaultPlan(c.rule));
        EXPECT_TRUE(infoText().contains(QString::fromUtf8(c.message))) << infoText().toStdString();
        EXPECT_EQ(countRows(), 0);
        // A list page that did not arrive, stopped or not, is reported and counted.
        const bool noPage = c.rule.value("Urllist").toString().endsWith(QStringLiteral("/site/hang"));
        EXPECT_EQ(controller->failedFetches() - failedBefore, noPage ? 1 : 0);
        if (noPage) {
            EXPECT_TRUE(infoText().contains(QStringLiteral("状态：未获得列表内容，操作停止！")))
                << infoText().toStdString();
        }
        // Whatever ended the stage, the grid is usable again.
        EXPECT_EQ(lastShown(view.shown, "busy", "idle"), QStringLiteral("idle"));
        EXPECT_EQ(lastShown(view.shown, "disabled", "enabled"), QStringLiteral("enabled"));
    }
}

TEST_F(ListStageTest, HijackedPagesAreFetchedAgain)
{
    // Stores the signature text as a base setting; replies containing it are fetched again, and
    // the /site/hijack route counts what it serves in hijackServed.
    setBase("Trojancode", "hijacked-BY-isp");
    site().hijackServed = 0;
    runList(addDefaultPlan({{"Urllist", siteUrl("/site/hijack")}}));
    EXPECT_EQ(site().hijackServed, 3);
    EXPECT_EQ(countRows(), 3);

    // A signature on every reply: six rounds, then the last page is used.
    site().hijackedServed = 0;
    runList(addDefaultPlan({{"Urllist", siteUrl("/site/hijacked")}}));
    EXPECT_EQ(site().hijackedServed, 6);
    // The row for art/6.html shows which of the served pages was cut.
    EXPECT_EQ(countRows(QStringLiteral("link like '%/art/6.html'")), 1);
}

TEST_F(ListStageTest, GbkListAndLocalFolderList)
{
    // The GBK page must decode to the same titles as the UTF-8 one, including the literal &amp;.
    runList(addDefaultPlan({{"Urllist", siteUrl("/site/list-gbk.html")}}));
    EXPECT_EQ(countRows(QStringLiteral("title='第一篇 新闻'")), 1);
    EXPECT_EQ(countRows(QStringLiteral("title='第二篇&amp;消息'")), 1);

    // A local folder serves as the list address: RLlist is emptied, entries are cut from text of
    // the form Path:  <%fileid%>.html, Urlfile adds the extension back, and len_t 0 with lentl 500
    // lets long path titles through.
    const QString folder = fixturePath("engine/site/local") + QStringLiteral("/");
    const int plan
        = addDefaultPlan({{"Urllist", folder}, {"RLlist", ""}, {"RLlisttitle", "Path:  <%fileid%>.html"},
            {"Urlfile", "<%fileid%>.html"}, {"len_t", 0}, {"lentl", 500}});
    runList(plan);
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 2) << infoText().toStdString();
    // A POSIX path is made absolute with the root of a local address.
    EXPECT_EQ(countRows(QStringLiteral("link='file://%1item1.html' and title=link").arg(folder)), 1);
}

} // namespace
} // namespace qx::test
