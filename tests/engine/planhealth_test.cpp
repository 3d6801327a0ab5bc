// Rule health against a source site of the test's own whose list page can
// change its layout between turns, as a real site does under a running plan.

#include "collectsite.h"

#include "core/inifile.h"
#include "core/panes.h"
#include "core/planhealth.h"
#include "text/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace qx::test {
namespace {

// /list is the list page, in one of three forms; /art/N.html an article with
// a body and a source, /blank/N.html one whose body and source are empty.
struct ChangingSite {
    // Readable serves a ul.list whose entries hold a link, an image and a span. Redesigned serves
    // div.cards with one article and h2 per link. Gone answers 404 with an empty body. The first
    // test expects links only from Readable.
    enum class Layout { Readable, Redesigned, Gone };
    TestHttpServer http;
    // Atomic because the test thread stores it (source.layout = ...) while the server's handler
    // thread loads it.
    std::atomic<Layout> layout{Layout::Readable};
    // Guards links, which setLinks replaces on the test thread while the /list handler iterates
    // them.
    std::mutex lock;
    std::vector<std::string> links; // the list's article paths

    bool start()
    {
        http.server().Get("/list", [this](const httplib::Request&, httplib::Response& r) {
            // Loaded once per request, so the opening tag, the entries and the closing tag all
            // come from the same layout even if the test switches it meanwhile.
            const Layout now = layout.load();
            if (now == Layout::Gone) {
                r.status = 404;
                r.set_content("", "text/html");
                return;
            }
            std::string body = "<html><body>";
            body += now == Layout::Readable ? "<ul class=\"list\">\n" : "<div class=\"cards\">\n";
            // Held for the whole loop so setLinks cannot swap the vector while it is read. The
            // Gone branch returns before taking it.
            const std::lock_guard<std::mutex> guard(lock);
            int n = 0;
            for (const std::string& link : links) {
                // Titles are numbered by position in the list, not by the number in the path.
                // Among the second test's five links, /art/5.html is the fifth entry and gets
                // 健康文章5, the word that test marks as sensitive.
                const std::string title = "健康文章" + std::to_string(++n);
                body += now == Layout::Readable
                    ? "<li><a href=\"" + link + "\"><img src=\"x.jpg\">" + title + "</a><span>s</span></li>\n"
                    : "<article><h2><a href=\"" + link + "\">" + title + "</a></h2></article>\n";
            }
            body += now == Layout::Readable ? "</ul>" : "</div>";
            body += "</body></html>";
            r.set_content(body, "text/html");
        });
        // The number in the path is echoed into both items, so /art/3.html yields body 健康正文3 and
        // source 来源3.
        http.server().Get(R"(/art/(\d+)\.html)", [](const httplib::Request& q, httplib::Response& r) {
            const std::string n = q.matches[1];
            r.set_content("<html><div id=\"body\">健康正文" + n + "</div><div class=\"author\">来源" + n
                    + "</div></html>",
                "text/html");
        });
        // The body div holds only a space and there is no author div, so both items come out
        // empty. The second test counts one empty 正文 and one empty 来源 from /blank/2.html.
        http.server().Get(R"(/blank/(\d+)\.html)", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><div id=\"body\"> </div></html>", "text/html");
        });
        return http.start();
    }
    // Replaces the whole list under the lock and takes effect from the next /list request. An
    // empty vector gives a list with no entries.
    void setLinks(std::vector<std::string> paths)
    {
        const std::lock_guard<std::mutex> guard(lock);
        links = std::move(paths);
    }
};

class PlanHealthTest : public CollectTest {
protected:
    void SetUp() override
    {
        CollectTest::SetUp();
        ASSERT_TRUE(source.start()) << source.http.error().toStdString();
    }
    void TearDown() override
    {
        // Undoes SetClock, so a fixed clock from one test does not carry into the next.
        ResetClock();
        CollectTest::TearDown();
    }
    // One article level with the body and the source.
    int addPlan()
    {
        // The list address is the source's /list. The item rules take the inner text of div
        // id=body and div class=author, which /art pages serve and /blank pages lack.
        return addDefaultPlan({{"Urllist", source.http.url(QStringLiteral("/list"))}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文\r\n来源<@/文章页@>"}, {"pagesrule", ""}, {"pagesurl", ""},
            {"userparaname", "正文\r\n来源"},
            {"userpararule",
                "<@正文@><div id=\"body\"><%content%></div><@/正文@>"
                "<@来源@><div class=\"author\"><%content%></div><@/来源@>"},
            {"userparaflag", "<@正文@>0,0,0,,0,,-1<@/正文@><@来源@>0,0,0,,0,,0<@/来源@>"}});
    }
    PlanHealth health(int plan, int staleDays = kDefaultStaleDays)
    {
        // Computed from the data database as of Now(), so it follows SetClock. The stale test
        // passes staleDays explicitly to vary the threshold.
        return ComputePlanHealth(dm->data(), plan, staleDays, Now());
    }
    QVariantMap today(int plan)
    {
        // Reads the plan's planhealth row into a map keyed by column name. An empty map means no
        // row yet, and a second row for the plan fails the test.
        QVariantMap out;
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(QStringLiteral("select * from planhealth where planid=%1").arg(plan)));
        if (!q.next())
            return out;
        for (int i = 0; i < q.record().count(); ++i)
            out.insert(q.record().fieldName(i), q.value(i));
        EXPECT_FALSE(q.next()) << "one row per plan and day";
        return out;
    }
    ChangingSite source;
};

TEST_F(PlanHealthTest, ListTheRuleCannotReadTurnsPlanUnhealthyAfterThreeTurnsAndAGoodTurnHealsIt)
{
    source.setLinks({"/art/1.html", "/art/2.html"});
    const int plan = addPlan();
    EXPECT_EQ(health(plan).state, HealthState::Unknown);

    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 2) << infoText().toStdString();
    EXPECT_EQ(health(plan).state, HealthState::Healthy);

    // The site is redesigned, then the page is gone for a turn, then back in
    // the new design: three turns without a link.
    const ChangingSite::Layout bad[]
        = {ChangingSite::Layout::Redesigned, ChangingSite::Layout::Gone, ChangingSite::Layout::Redesigned};
    // Each bad turn adds one to emptyListTurns, the Gone turn included. After turns 0 and 1 the
    // plan is still Healthy and no health line is written. After the third it is Unhealthy, and
    // the warning carrying the hint appears. ClearPanes keeps infoText to the current turn's
    // output.
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        source.layout = bad[turn];
        ClearPanes(PaneGroup::All);
        runList(plan);
        const PlanHealth h = health(plan);
        EXPECT_EQ(h.emptyListTurns, turn + 1);
        if (turn < 2) {
            EXPECT_EQ(h.state, HealthState::Healthy);
            EXPECT_FALSE(infoText().contains(QStringLiteral("规则健康状态")));
        } else {
            EXPECT_EQ(h.state, HealthState::Unhealthy);
            EXPECT_TRUE(h.hint.contains(QStringLiteral("列表连续3轮未找到文章链接"))) << h.hint.toStdString();
            EXPECT_TRUE(infoText().contains(QStringLiteral("警告：方案[测试方案]规则健康状态：异常")))
                << infoText().toStdString();
            EXPECT_TRUE(infoText().contains(h.hint));
        }
    }
    // Still broken: the warning is not repeated every turn.
    ClearPanes(PaneGroup::All);
    runList(plan);
    EXPECT_EQ(health(plan).state, HealthState::Unhealthy);
    EXPECT_FALSE(infoText().contains(QStringLiteral("规则健康状态")));

    // A readable list with three links resets the count to 0 and writes a recovery line within
    // that same turn.
    source.layout = ChangingSite::Layout::Readable;
    source.setLinks({"/art/1.html", "/art/2.html", "/art/3.html"});
    ClearPanes(PaneGroup::All);
    runList(plan);
    EXPECT_EQ(health(plan).state, HealthState::Healthy);
    EXPECT_EQ(health(plan).emptyListTurns, 0);
    EXPECT_TRUE(infoText().contains(QStringLiteral("方案[测试方案]规则健康状态已恢复正常")))
        << infoText().toStdString();

    const QVariantMap day = today(plan);
    // Six list turns ran, and the Gone one is counted in listfailed rather than listpages. links
    // sums every link found, 2 + 3 = 5. newarticles is 3 because /art/1 and /art/2 came back in
    // the last turn and added no rows.
    EXPECT_EQ(day.value("listpages").toInt(), 5); // two readable, three redesigned
    EXPECT_EQ(day.value("listfailed").toInt(), 1);
    EXPECT_EQ(day.value("links").toInt(), 5);
    EXPECT_EQ(day.value("newarticles").toInt(), countRows(QStringLiteral("planid=%1").arg(plan)));
    EXPECT_EQ(day.value("newarticles").toInt(), 3);
}

TEST_F(PlanHealthTest, RecordedCountsMatchTheArticleList)
{
    // Two good articles, one with an empty body (its post is refused), one
    // whose page is gone, and a list entry the processing rule filters out.
    source.setLinks({"/art/1.html", "/blank/2.html", "/art/3.html", "/gone/4.html", "/art/5.html"});
    const int plan = addPlan();
    {
        QSqlQuery q(dm->base());
        // The sensitive title word in rule_key of the base database is set to 健康文章5, the title
        // /list gives the fifth entry. So /art/5.html is dropped at list time, leaving four rows,
        // and the recorded filtered count stays 0.
        ASSERT_TRUE(q.exec(QStringLiteral("update rule_key set mg_title='健康文章5'")));
    }
    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 4) << infoText().toStdString();
    // More file turns than rows. The check after confirms no row is left at actionflag 0.
    for (int i = 0; i < 5; ++i)
        runFile(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)), 0);

    const QVariantMap day = today(plan);
    EXPECT_EQ(day.value("links").toInt(), 5);
    EXPECT_EQ(day.value("newarticles").toInt(), countRows(QStringLiteral("planid=%1").arg(plan)));
    // Only /art/1 and /art/3 publish. /blank/2 fails on its empty body and /gone/4 on the 404 the
    // server gives any unregistered path, so failed is 2.
    EXPECT_EQ(day.value("published").toInt(), countRows(QStringLiteral("planid=%1 and errflag=0").arg(plan)));
    EXPECT_EQ(day.value("published").toInt(), 2);
    EXPECT_EQ(day.value("failed").toInt(),
        countRows(QStringLiteral("planid=%1 and errflag<>0 and chkflag=0").arg(plan)));
    EXPECT_EQ(day.value("failed").toInt(), 2);
    EXPECT_EQ(day.value("filtered").toInt(), 0);
    // emptyitems is stored as JSON text mapping each item name to how many articles left it empty.
    // /blank/2.html left both items empty once.
    const QJsonObject empty = QJsonDocument::fromJson(day.value("emptyitems").toString().toUtf8()).object();
    EXPECT_EQ(empty, QJsonObject({{QStringLiteral("正文"), 1}, {QStringLiteral("来源"), 1}}))
        << day.value("emptyitems").toString().toStdString();
    QSqlQuery last(dm->data());
    ASSERT_TRUE(
        last.exec(QStringLiteral("select max(posttime) from list where planid=%1 and errflag=0").arg(plan))
        && last.next());
    // The stored lastsuccess text and PlanHealth.lastSuccess, formatted with milliseconds, must
    // both equal the newest posttime of a published row.
    EXPECT_EQ(day.value("lastsuccess").toString(), last.value(0).toString());
    EXPECT_EQ(health(plan).lastSuccess.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
        last.value(0).toString());
}

TEST_F(PlanHealthTest, TenEmptyBodiesInARowMakeThePlanUnhealthy)
{
    std::vector<std::string> links;
    for (int i = 1; i <= kRecentArticles; ++i)
        links.push_back("/blank/" + std::to_string(i) + ".html");
    source.setLinks(links);
    const int plan = addPlan();
    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), kRecentArticles);
    // Health is checked before each file turn. It stays Healthy while fewer than kRecentArticles
    // empty articles have been processed, and turns Unhealthy only after the last one.
    for (int i = 0; i < kRecentArticles; ++i) {
        EXPECT_EQ(health(plan).state, HealthState::Healthy) << i;
        runFile(plan);
    }
    const PlanHealth h = health(plan);
    EXPECT_EQ(h.state, HealthState::Unhealthy);
    EXPECT_TRUE(h.hint.contains(QStringLiteral("正文或标题全部为空"))) << h.hint.toStdString();

    // One good article is enough to clear it.
    source.setLinks({"/art/11.html"});
    // /art/11.html is new to the plan, so this list turn stores it and the following file turn
    // publishes it.
    runList(plan);
    runFile(plan);
    EXPECT_EQ(health(plan).state, HealthState::Healthy) << infoText().toStdString();
}

TEST_F(PlanHealthTest, PlanThatPublishesNothingForTheSetDaysIsStale)
{
    // The clock is fixed before the publication, so lastSuccess gets a known time that the cases
    // offset from.
    SetClock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    source.setLinks({"/art/1.html"});
    const int plan = addPlan();
    runList(plan);
    runFile(plan);
    ASSERT_TRUE(health(plan).lastSuccess.isValid()) << infoText().toStdString();

    // Each case moves the clock to later seconds after that time. Exactly seven days with a
    // seven-day setting is already Stale, while six is not. A setting of 0 switches the check off,
    // even after 400 days.
    struct Case {
        const char* name;
        qint64 later; // seconds after the publication
        int staleDays;
        HealthState state;
    } cases[] = {
        {"six days", 6 * 86400, 7, HealthState::Healthy},
        {"seven days", 7 * 86400, 7, HealthState::Stale},
        {"set to thirty", 8 * 86400, 30, HealthState::Healthy},
        {"switched off", 400 * 86400, 0, HealthState::Healthy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)).addSecs(c.later));
        EXPECT_EQ(health(plan, c.staleDays).state, c.state);
    }

    // The ini setting is what the end of a turn reads.
    IniFile(dm->programDir() + QStringLiteral("Quorvix.ini"))
        .writeInteger(QStringLiteral("base"), QStringLiteral("staledays"), 3);
    EXPECT_EQ(StaleDays(dm->programDir()), 3);
    // Four days after the publication, past the 3-day setting, a list turn with no links writes
    // the stale state to the info pane.
    SetClock(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    source.setLinks({});
    ClearPanes(PaneGroup::All);
    runList(plan);
    EXPECT_TRUE(infoText().contains(QStringLiteral("规则健康状态：停滞"))) << infoText().toStdString();
    // Rows older than 90 days are dropped by the next list turn.
    SetClock(QDateTime(QDate(2026, 6, 30), QTime(10, 0)));
    runList(plan);
    QSqlQuery q(dm->data());
    ASSERT_TRUE(
        q.exec(QStringLiteral("select min(day) from planhealth where planid=%1").arg(plan)) && q.next());
    // The earliest remaining row is today's. So every row from the earlier days, all more than 90
    // days back, was dropped, and the new turn wrote its own.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("2026-06-30"));
}

} // namespace
} // namespace qx::test
