// The trial run of one article against the collection tests' site and a
// target of the test's own: what it shows, and that it leaves every file and
// server as it found them.

#include "collectsite.h"

#include "core/panes.h"
#include "core/processwide.h"
#include "engine/trialrun.h"
#include "support/targetserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qx::test {
namespace {

// Only the text is set; every other Answer field keeps its default.
TargetServer::Answer answerOf(const QString& text)
{
    TargetServer::Answer a;
    a.text = text;
    return a;
}

// A page whose body links a "picture" that the server names shell.php and
// fills with a script.
struct FileSite {
    TestHttpServer http;
    // Both routes are registered before the server starts. The page builds the picture's URL from
    // the request's Host header, so the link points back at whatever port the server was given.
    bool start()
    {
        http.server().Get("/withfile.html", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content("<html><div id=\"body\">带图片的正文<img src=\"http://" + q.get_header_value("Host")
                    + "/files/get.jpg\"></div></html>",
                "text/html");
        });
        http.server().Get("/files/get.jpg", [](const httplib::Request&, httplib::Response& r) {
            // The name in Content-Disposition is not the .jpg of the URL; the test expects the
            // trial to report that served name and to store nothing.
            r.set_header("Content-Disposition", "attachment; filename=\"shell.php\"");
            r.set_content("<?php system($_GET['c']); ?>", "application/octet-stream");
        });
        return http.start();
    }
};

// Adds a target server to the collection fixture. Unless a test sets otherwise, every post is
// answered [ok] and every duplicate check 0.
class TrialRunTest : public CollectTest {
protected:
    void SetUp() override
    {
        CollectTest::SetUp();
        ASSERT_TRUE(target.start()) << target.error().toStdString();
        target.setDefault(TargetServer::Post, answerOf(QStringLiteral("[ok]")));
        target.setDefault(TargetServer::Check, answerOf(QStringLiteral("0")));
    }
    // A plan over the fixture site posting to the test's target, with an
    // account whose password the trial must not show.
    int addPlanToTarget(
        const QVariantMap& rule = {}, const QVariantMap& key = {}, const QVariantMap& plan = {})
    {
        // The check URL carries <%title%> in its query. userlist holds a second account whose
        // password, s3cret-pw, is the string the form test looks for in every output.
        const int post = addPublishingRule({{"URLpost", target.url(TargetServer::Post)},
            {"URLchk", QString(target.url(TargetServer::Check) + QStringLiteral("?t=<%title%>"))},
            {"puser", "user"}, {"ppsw", "pass"}, {"userlist", "editor=s3cret-pw"}, {"Len_c_s", QVariant(3)}});
        // Each call adds a new collection, processing and publishing rule and a plan joining them,
        // and returns the plan id; the three maps override the fixture's defaults.
        return addPlan(addCollectionRule(rule), addProcessingRule(key), post, plan);
    }
    // An empty address lets the trial take its article from the list, and check makes it query the
    // duplicate-check URL. The StageRun is a local, so no trial shares run state with another.
    TrialReport trial(int plan, const QString& address = QString(), bool check = false)
    {
        TrialRequest request;
        request.planId = plan;
        request.address = address;
        request.checkDuplicate = check;
        StageRun run;
        return RunTrial(*dm, request, run);
    }
    static QString warnings(const TrialReport& r) { return r.warnings.join(QLatin1Char('\n')); }
    // Returns the first final value of the item, or <missing>, so an absent item fails a
    // comparison visibly instead of matching an empty value.
    static QString valueOf(const TrialReport& r, const QString& item)
    {
        for (const TrialValue& v : r.finalValues) {
            if (v.item == item)
                return v.value;
        }
        return QStringLiteral("<missing>");
    }

    TargetServer target;
};

// One level, the body collected from every pagination page; the article is
// not on the list, so its title is a fixed one.
const QVariantMap kPaged{{"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文\r\n标题<@/文章页@>"},
    {"pagesrule", ""}, {"pagesurl", ""}, {"userparaname", "正文\r\n标题"},
    {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@><@标题@>分页文章<@/标题@>"},
    {"userparaflag", "<@正文@>0,0,0,,0,,-1<@/正文@><@标题@>0,0,0,,0,,0<@/标题@>"}, {"subpageflag", 1},
    {"subpagemax", 2}, {"RLpage", "<div class=\"pager\"><%content%></div>"},
    {"RLpageurl", "<a href=\"<%fileid%>\">"}};

// With subpagemax 2 the trial fetches p.html and p_2.html, keeps P_3.html as the page left over
// and names it in the page-limit warning. The body holds page two's text but not page three's. The
// trace records the body's three processing steps in order, and the target receives no post.
TEST_F(TrialRunTest, APageLimitThatLeavesAPageWarnsAndNamesIt)
{
    const int plan = addPlanToTarget(kPaged);
    const TrialReport r = trial(plan, siteUrl(QStringLiteral("/site/art/p.html")));

    EXPECT_EQ(r.verdict, TrialVerdict::WouldPublish) << r.reason.toStdString() << infoText().toStdString();
    ASSERT_EQ(r.trace.pages.size(), 2);
    EXPECT_EQ(r.trace.pages[0].kind, QStringLiteral("文章页"));
    EXPECT_EQ(r.trace.pages[1].address, siteUrl(QStringLiteral("/site/art/p_2.html")));
    EXPECT_TRUE(r.trace.pages[1].fetched);
    EXPECT_EQ(r.trace.pagesLeft, QStringList{siteUrl(QStringLiteral("/site/art/P_3.html"))});
    EXPECT_TRUE(warnings(r).contains(QStringLiteral("分页数量达到上限（2页）"))) << warnings(r).toStdString();
    EXPECT_TRUE(warnings(r).contains(siteUrl(QStringLiteral("/site/art/P_3.html"))));
    // The body the post would carry holds the two pages and not the third.
    const QString body = valueOf(r, QStringLiteral("正文"));
    EXPECT_TRUE(body.contains(QStringLiteral("第二页正文"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("第三页正文")));
    EXPECT_TRUE(target.requests(TargetServer::Post).isEmpty());

    // Every processing step of the body is shown.
    QStringList steps;
    // The trace repeats an item once for each processing step, so collecting the body's entries
    // gives the steps in the order they ran.
    for (const TrialValue& v : r.trace.values) {
        if (v.item == QStringLiteral("正文"))
            steps << v.step;
    }
    EXPECT_EQ(
        steps, (QStringList{QStringLiteral("分析值"), QStringLiteral("整理值"), QStringLiteral("修正值")}));
}

// The mg_content value holds two words split by CRLF. Only 内容 occurs in the body, so the reason
// names that word and is the single filter entry. The verdict is not to publish, no form is built
// and no row is stored. The title comes from the list page's link to the address.
TEST_F(TrialRunTest, AFilterWordSaysWhyTheArticleWouldNotBePublished)
{
    const int plan = addPlanToTarget({}, {{"mg_content", "无关词\r\n内容"}});
    const TrialReport r = trial(plan, siteUrl(QStringLiteral("/site/art/1.html")));

    EXPECT_EQ(r.verdict, TrialVerdict::WouldNotPublish);
    EXPECT_EQ(r.listTitle, QStringLiteral("第一篇 新闻")); // the list page links the address
    EXPECT_EQ(r.reason, QStringLiteral("正文数据项有敏感词 “内容”"));
    EXPECT_EQ(r.trace.filters, QStringList{r.reason});
    EXPECT_FALSE(r.trace.form.built);
    EXPECT_EQ(countRows(), 0);
}

// down, filetype jpg and filedownsign src turn on downloading the body's pictures into folder,
// keeping their names. The served name shell.php makes the one file entry carry no stored name and
// a problem naming it, and the warnings name it too. The verdict is not to publish, and the
// download folder is never created.
TEST_F(TrialRunTest, ARefusedFileShowsItsNameAndNothingIsStored)
{
    FileSite files;
    ASSERT_TRUE(files.start()) << files.http.error().toStdString();
    const QString folder = path(QStringLiteral("down"));
    const int plan
        = addPlanToTarget({{"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文\r\n标题<@/文章页@>"},
                              {"pagesrule", ""}, {"pagesurl", ""}, {"userparaname", "正文\r\n标题"},
                              {"userpararule",
                                  "<@正文@><div id=\"body\"><%content%></div><@/正文@>"
                                  "<@标题@>带图片的文章<@/标题@>"},
                              {"userparaflag", "<@正文@>0,1,0,,0,,0<@/正文@><@标题@>0,0,0,,0,,0<@/标题@>"},
                              {"down", 1}, {"filetype", "jpg"}, {"filedownsign", "src"}},
            {}, {{"keepfilename", 1}, {"filepath", folder}});

    const TrialReport r = trial(plan, files.http.url(QStringLiteral("/withfile.html")));

    EXPECT_EQ(r.verdict, TrialVerdict::WouldNotPublish) << infoText().toStdString();
    ASSERT_EQ(r.trace.files.size(), 1);
    EXPECT_EQ(r.trace.files[0].address, files.http.url(QStringLiteral("/files/get.jpg")));
    EXPECT_TRUE(r.trace.files[0].storedName.isEmpty());
    EXPECT_TRUE(r.trace.files[0].problem.contains(QStringLiteral("shell.php")))
        << r.trace.files[0].problem.toStdString();
    EXPECT_TRUE(warnings(r).contains(QStringLiteral("shell.php")));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// What the trial shows as the form is what a run then posts, byte for byte
// in every field but the masked password; and the trial itself leaves the
// databases, the target and the download folder as they were.
TEST_F(TrialRunTest, TheFormShownIsTheFormARunPostsAndTheTrialWritesNothing)
{
    const QString folder = path(QStringLiteral("down"));
    const int plan = addPlanToTarget({}, {}, {{"filepath", folder}});
    auto bytes = [&](const QString& name) {
        QFile f(QDir(dm->programDir()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    // The -wal file is included because SQLite in WAL mode writes there before the main file
    // changes.
    const QStringList files{
        QStringLiteral("qx.sdb"), QStringLiteral("data.sdb"), QStringLiteral("data.sdb-wal")};
    QList<QByteArray> before;
    for (const QString& f : files)
        before << bytes(f);

    // No address is given, so the article comes from the list; true makes the trial call the
    // duplicate check.
    const TrialReport r = trial(plan, QString(), true);

    ASSERT_EQ(r.verdict, TrialVerdict::WouldPublish) << r.reason.toStdString() << infoText().toStdString();
    // Five links are found on the list; two are filtered, and all three accepted ones are new.
    EXPECT_EQ(r.linksFound, 5);
    EXPECT_EQ(r.linksAccepted, 3); // the advert and the short title are filtered
    EXPECT_EQ(r.linksNew, 3);
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(bytes(files[i]), before[i]) << files[i].toStdString();
    EXPECT_EQ(countRows(), 0);
    EXPECT_TRUE(target.requests(TargetServer::Post).isEmpty());
    // The duplicate check is the one request the trial makes: a read, unlike the post.
    EXPECT_EQ(target.requests(TargetServer::Check).size(), 1); // asked for
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(r.trace.form.built);
    EXPECT_EQ(r.trace.form.address, target.url(TargetServer::Post));
    EXPECT_EQ(r.trace.form.codePage, 65001);

    // The run takes the same article and posts the same form.
    runList(plan);
    // runList stores the list's links and runFile posts one article, which must be the one the
    // trial chose.
    ASSERT_TRUE(runFile(plan)) << infoText().toStdString();
    const QList<TargetServer::Received> posts = target.requests(TargetServer::Post);
    ASSERT_EQ(posts.size(), 1);
    // The expected fields are rebuilt from the trial's form, with the real password put back where
    // a field is marked secret, so the posted fields must match in order, name and value.
    QList<QPair<QString, QString>> shown;
    for (const TrialField& f : r.trace.form.fields)
        shown.append({f.name, f.secret ? QStringLiteral("s3cret-pw") : f.value});
    EXPECT_EQ(posts[0].fields, shown);
    // The bytes the trial counted must equal the length of the raw body the run sent.
    EXPECT_EQ(r.trace.form.bytes, posts[0].rawBody.size());
    for (const TrialField& f : r.trace.form.fields) {
        // Only the field named pass is marked secret, and neither any shown value, the text report
        // nor the JSON report contains the password.
        EXPECT_EQ(f.secret, f.name == QStringLiteral("pass")) << f.name.toStdString();
        EXPECT_FALSE(f.value.contains(QStringLiteral("s3cret")));
    }
    EXPECT_FALSE(TrialReportText(r).contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(QJsonDocument(TrialReportJson(r)).toJson().contains("s3cret"));
    EXPECT_EQ(posts[0].field(QStringLiteral("title")), r.title);
}

// Plan 9999 is not among the added plans, which gives CannotRun. A list template the list page
// does not match, or a list address on port 1, gives WouldNotPublish with a reason about the list.
// No case stores a row.
TEST_F(TrialRunTest, ATrialWithoutAnArticleOrAPlanSaysWhy)
{
    const struct {
        const char* name;
        QVariantMap rule;
        bool missingPlan;
        TrialVerdict verdict;
        const char* reason;
    } cases[] = {
        {"missing plan", {}, true, TrialVerdict::CannotRun, "方案"},
        {"list the rule cannot read", {{"RLlist", "<ol><%content%></ol>"}}, false,
            TrialVerdict::WouldNotPublish, "列表"},
        {"list unreachable", {{"Urllist", "http://127.0.0.1:1/list.html"}}, false,
            TrialVerdict::WouldNotPublish, "访问列表网址失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int plan = c.missingPlan ? 9999 : addPlanToTarget(c.rule);
        const TrialReport r = trial(plan);
        EXPECT_EQ(r.verdict, c.verdict) << r.reason.toStdString();
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << r.reason.toStdString();
    }
    EXPECT_EQ(countRows(), 0);
}

} // namespace
} // namespace qx::test
