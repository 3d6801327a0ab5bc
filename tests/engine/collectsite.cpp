/*
 * Serves the collection tests' web site and prepares each test's program folder. One process-wide
 * CollectSite is built on the first get(): its routes are registered before the server starts, and
 * a start failure is kept in startError for SetUp to report rather than thrown. CollectTest::SetUp
 * opens the sandboxed folder, applies the tests' base and transfer settings, then builds a
 * WorkController over CollectionStages; TearDown undoes this in reverse. The add* helpers put
 * overrides on top of default rule columns and insert rows, and runList and runFile wrap one stage
 * call in the controller's begin/end bracket.
 */
#include "collectsite.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/schema.h"
#include "net/transfer.h"
#include "support/programfolder.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <chrono>
#include <thread>

namespace qx::test {

namespace {

// Answers /site/<name> with the fixture file of that name, trying the name in lower case when the
// exact one is missing, so /site/List-UTF8.html still finds list-utf8.html. A name containing
// '..', or a file that cannot be opened, gets a 404 with a short HTML body. Each {{ROOT}} in the
// file is replaced by the server's base address before it is sent.
void serveFixture(CollectSite& site, const httplib::Request& q, httplib::Response& r)
{
    // Drops the six characters of '/site/': '/site/art/1.html' becomes 'art/1.html'.
    const QString relative = QString::fromStdString(q.path).mid(int(std::strlen("/site/")));
    const QDir root(fixturePath(QStringLiteral("engine/site")));
    QString file = root.filePath(relative);
    if (!QFile::exists(file))
        file = root.filePath(relative.toLower());
    QFile f(file);
    if (relative.contains(QStringLiteral("..")) || !f.open(QIODevice::ReadOnly)) {
        r.status = 404;
        r.set_content("<html>missing</html>", "text/html");
        return;
    }
    QByteArray body = f.readAll();
    // url of an empty path is the server's own base address, so fixture links point back at this
    // server whatever port it got.
    body.replace("{{ROOT}}", site.url(QString()).toUtf8());
    r.set_content(bytes(body), "text/html");
}

// The special routes are registered before the catch-all '/site/.*'. cpp-httplib tries handlers in
// registration order, so with the catch-all first, /site/hang and the others would be looked up as
// fixture files and answered with 404.
void addRoutes(CollectSite& site)
{
    httplib::Server& s = site.http.server();
    using httplib::Request;
    using httplib::Response;
    // Waits up to 40 × 100 ms = 4 s, well past the tests' one-second read timeout, unless release
    // is set. TearDown sets release so that a handler still sleeping does not hold its server
    // thread for long.
    s.Get("/site/hang", [&site](const Request&, Response& r) {
        ++site.hangServed;
        for (int i = 0; i < 40 && !site.release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.set_content("<html>too late</html>", "text/html");
    });
    s.Get("/site/hijack", [&site](const Request&, Response& r) {
        // Replies 1 and 2 carry the signature text; from reply 3 on, the real UTF-8 list fixture
        // is served.
        const int n = ++site.hijackServed;
        if (n <= 2)
            r.set_content("<html>HIJACKED-by-ISP " + std::to_string(n) + "</html>", "text/html");
        else
            r.set_content(bytes(fixture(QStringLiteral("engine/site/list-utf8.html"))), "text/html");
    });
    s.Get("/site/hijacked", [&site](const Request&, Response& r) {
        // The article link changes with every reply (art/1.html, art/2.html, …), so each fetch of
        // this list yields a link not seen before.
        const int n = ++site.hijackedServed;
        r.set_content("<html><ul class=\"list\"><li><a href=\"art/" + std::to_string(n)
                + ".html\"><img src=\"x.jpg\">劫持页面 hijacked-BY-isp</a><span>x</span></li></ul></html>",
            "text/html");
    });
    // Each page N links to N + 1 through a pager div, so pagination never runs out. endlessServed
    // counts the pages fetched, which lets a test see how many the engine followed.
    s.Get(R"(/site/endless/(\d+)\.html)", [&site](const Request& q, Response& r) {
        ++site.endlessServed;
        const int n = std::stoi(q.matches[1]);
        r.set_content("<html><div id=\"body\">无尽" + std::to_string(n)
                + "</div><div class=\"pager\"><a href=\"" + std::to_string(n + 1)
                + ".html\">next</a></div></html>",
            "text/html");
    });
    s.Post("/post.php", [&site](const Request& q, Response& r) {
        // Handlers run on server threads while tests read posts, so both sides take this lock.
        const std::lock_guard<std::mutex> lock(site.postsLock);
        site.posts.push_back(q.body);
        r.set_content("[ok]", "text/html");
    });
    s.Get(R"(/site/.*)", [&site](const Request& q, Response& r) { serveFixture(site, q, r); });
}

} // namespace

// Builds the /list page once and copies it into its handler, registers /list, /art and /paged,
// then starts the server. Returns false when the server fails to start, with the reason in
// http.error().
bool HostileSite::start(const QString& secret, const QString& folder)
{
    const std::string file = secret.toStdString();
    const std::string dir = folder.toStdString();
    // Shapes each entry like the default RLlisttitle: a link, an image, the title, then a span.
    auto entry = [](const std::string& link, const std::string& title) {
        return "<li><a href=\"" + link + "\"><img src=\"x.jpg\">" + title + "</a><span>s</span></li>\n";
    };
    const std::string list = "<html><body><ul class=\"list\">\n" + entry("file://" + file, "小写本地文件")
        + entry("FILE://" + file, "大写本地文件") + entry("&#102;ile:///." + file, "实体本地文件")
        + entry("file://" + dir, "本地文件夹") + entry("art", "下级页面指向本地")
        + entry("/paged", "分页指向本地")
        + entry("/art?esc",
            "转义\x1b]0;新标题\x07\x1b[2J\xc2\x9b"
            "1m标题")
        + "</ul></body></html>";
    httplib::Server& s = http.server();
    s.Get(
        "/list", [list](const httplib::Request&, httplib::Response& r) { r.set_content(list, "text/html"); });
    // The 'more' class matches the default collection rule's pagesrule, so the local link is taken
    // as the address of the article's sub-page.
    s.Get("/art", [file](const httplib::Request&, httplib::Response& r) {
        r.set_content(
            "<html><div id=\"body\">正文</div><a class=\"more\" href=\"file://" + file + "\">评论</a></html>",
            "text/html");
    });
    // The pager div matches the RLpage and RLpageurl rules the test sets, so the local link is
    // taken as a pagination page.
    s.Get("/paged", [file](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><div id=\"body\">分页正文</div><div class=\"pager\"><a href=\"file://" + file
                + "\">2</a></div></html>",
            "text/html");
    });
    return http.start();
}

// A function-local static initialised by a lambda runs once, even with concurrent callers. The
// site is allocated and never freed here, so it keeps serving for the whole test run. A start
// failure does not throw; it is stored in startError for SetUp to report.
CollectSite& CollectSite::get()
{
    static CollectSite* site = [] {
        auto* s = new CollectSite;
        addRoutes(*s);
        if (!s->http.start())
            s->startError = s->http.error();
        return s;
    }();
    return *site;
}

// Fails the test at once when the shared site could not start. release is cleared so that
// /site/hang waits again in this test. setBase needs dm, so it runs after the folder is opened; it
// also installs the tests' transfer settings. setListPauseMs(0) takes out the list stage's pause.
void CollectTest::SetUp()
{
    SandboxedTest::SetUp();
    ASSERT_TRUE(site().startError.isEmpty()) << site().startError.toStdString();
    site().release = false;

    dm = OpenProgramFolder(dir());
    setBase(QStringLiteral("trymax"), 0);

    controller = std::make_unique<WorkController>(*dm, view, stages);
    stages.setListPauseMs(0);
    ClearPanes(PaneGroup::All);
}

// release is set first so that a handler still in /site/hang stops waiting. The controller holds a
// reference to *dm, so it is destroyed before both databases are closed and dm is freed.
void CollectTest::TearDown()
{
    site().release = true;
    controller.reset();
    if (dm) {
        dm->closeData();
        dm->closeBase();
    }
    dm.reset();
    SandboxedTest::TearDown();
}

int CollectTest::insertRow(const QString& table, const QVariantMap& columns)
{
    return InsertRow(table == u"list" ? dm->data() : dm->base(), table, columns);
}

int CollectTest::addCollectionRule(const QVariantMap& overrides)
{
    QVariantMap c{
        {QStringLiteral("name"), QStringLiteral("测试采集")},
        {QStringLiteral("Urllist"), siteUrl(QStringLiteral("/site/list-utf8.html"))},
        {QStringLiteral("RLlist"), QStringLiteral("<ul class=\"list\"><%content%></ul>")},
        {QStringLiteral("RLlisttitle"),
            QStringLiteral("<li><a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>"
                           "<span><%itemdata1%></span></li>")},
        {QStringLiteral("len_t"), 2},
        {QStringLiteral("lentl"), 40},
        {QStringLiteral("getall"), 1},
        {QStringLiteral("sort"), 0},
        {QStringLiteral("pagesname"), QStringLiteral("文章页\r\n评论页")},
        {QStringLiteral("pagesitem"),
            QStringLiteral("<@文章页@>正文\r\n来源<@/文章页@><@评论页@>评论<@/评论页@>")},
        {QStringLiteral("pagesrule"),
            QStringLiteral("<@文章页@><a class=\"more\" href=\"<%fileid%>\"><@/文章页@>")},
        {QStringLiteral("pagesurl"), QStringLiteral("<@文章页@><%fileid%><@/文章页@>")},
        {QStringLiteral("userparaname"), QStringLiteral("正文\r\n来源\r\n评论")},
        {QStringLiteral("userpararule"),
            QStringLiteral("<@正文@><div id=\"body\"><%content%></div><@/正文@>"
                           "<@来源@><div class=\"author\"><%content%></div><@/来源@>"
                           "<@评论@><div class=\"c\"><%content%></div><@/评论@>")},
        {QStringLiteral("userparaflag"),
            QStringLiteral(
                "<@正文@>0,0,0,,0,,-1<@/正文@><@来源@>0,0,0,,0,,0<@/来源@><@评论@>0,0,0,,0,,0<@/评论@>")},
        {QStringLiteral("spfrompage"), QStringLiteral("文章页")},
        {QStringLiteral("subpageflag"), 0},
    };
    // QVariantMap::insert replaces an existing key, so an override can change a default or add a
    // column, but it cannot remove a default.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        c.insert(it.key(), it.value());
    return insertRow(QStringLiteral("rule_c"), c);
}

int CollectTest::addProcessingRule(const QVariantMap& overrides)
{
    QVariantMap c{{QStringLiteral("name"), QStringLiteral("测试处理")},
        {QStringLiteral("mg_title"), QStringLiteral("广告")}};
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        c.insert(it.key(), it.value());
    return insertRow(QStringLiteral("rule_key"), c);
}

int CollectTest::addPublishingRule(const QVariantMap& overrides)
{
    QVariantMap c{{QStringLiteral("name"), QStringLiteral("测试发布")},
        {QStringLiteral("URLpost"), siteUrl(QStringLiteral("/post.php"))},
        {QStringLiteral("ptitle"), QStringLiteral("title")},
        {QStringLiteral("pcontent"), QStringLiteral("body")}};
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        c.insert(it.key(), it.value());
    return insertRow(QStringLiteral("rule_post"), c);
}

int CollectTest::addPlan(int rulecj, int rulemg, int rulepost, const QVariantMap& overrides)
{
    QVariantMap c{{QStringLiteral("name"), QStringLiteral("测试方案")}, {QStringLiteral("rulecj"), rulecj},
        {QStringLiteral("rulemg"), rulemg}, {QStringLiteral("rulepost"), rulepost},
        {QStringLiteral("chkmode"), 0}, {QStringLiteral("plandelay"), 7}};
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        c.insert(it.key(), it.value());
    // Runnable plans sit in a plan group, as the plan tree shows them.
    if (!c.contains(QStringLiteral("g_id"))) {
        // The group is created for the first plan without a g_id and reused by later ones. gtest
        // builds a new fixture for each test, so every test gets its own group.
        if (m_planGroup == 0)
            m_planGroup = insertRow(QStringLiteral("glist"),
                {{QStringLiteral("g_name"), QStringLiteral("测试分组")},
                    {QStringLiteral("g_type"), QStringLiteral("plan")}});
        c.insert(QStringLiteral("g_id"), m_planGroup);
    }
    return insertRow(QStringLiteral("plan"), c);
}

int CollectTest::addDefaultPlan(const QVariantMap& ruleOverrides, const QVariantMap& planOverrides)
{
    return addPlan(addCollectionRule(ruleOverrides), addProcessingRule(), addPublishingRule(), planOverrides);
}

void CollectTest::setBase(const QString& column, const QVariant& value)
{
    QSqlQuery q(dm->base());
    // Column names cannot be bound, so the column goes into the SQL text and only the value is
    // bound. Every row of base is updated.
    ASSERT_TRUE(q.prepare(QStringLiteral("update base set %1=:v").arg(column)));
    q.bindValue(QStringLiteral(":v"), value);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    // The reloaded base settings are the starting point. The read timeout is then cut to one
    // second, proxies are turned off for all hosts, and the result is installed process-wide.
    loadbase(*dm, BaseSettings());
    TransferSettings t = TransferSettings::fromBase(BaseSettings());
    t.readtimeout = 1;
    t.isproxy = 0;
    t.noProxy = QStringLiteral("*");
    SetTransferSettings(t);
}

void CollectTest::runList(int planId)
{
    // The current plan is set before begin, so the bracket opens on the plan to be run.
    controller->setCurrentPlan(planId);
    controller->begin();
    stages.workcjlist(controller->stageRun());
    controller->end();
}

bool CollectTest::runFile(int planId, const QString& fileid)
{
    controller->setCurrentPlan(planId);
    controller->begin();
    const bool result = stages.workfile(controller->stageRun(), fileid);
    controller->end();
    return result;
}

// Returns -1 when the query fails or gives no row. The EXPECT records a failed query without
// stopping the test, so the caller's own comparison fails as well.
int CollectTest::countRows(const QString& where)
{
    QSqlQuery q(dm->data());
    EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from list where ") + where));
    return q.next() ? q.value(0).toInt() : -1;
}

// Copies every column of the list row with that id into a map keyed by column name. An unknown id
// or a failed query gives an empty map.
QVariantMap CollectTest::row(int id)
{
    QVariantMap out;
    QSqlQuery q(dm->data());
    if (!q.exec(QStringLiteral("select * from list where id=%1").arg(id)) || !q.next())
        return out;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out.insert(r.fieldName(i), r.value(i));
    return out;
}

QString CollectTest::infoText() const
{
    return Panes().text(Pane::Info);
}

} // namespace qx::test
