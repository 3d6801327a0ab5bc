// One article with pictures through the whole driver: listed, collected,
// its files downloaded once and marked, and posted with every item pointing
// to the addresses the files will have on the target site.

#include "collectsite.h"

#include "core/panes.h"
#include "support/testutil.h"

#include <QDir>
#include <QUrl>

#include <atomic>

namespace qx::test {
namespace {

// Runs the collect, download and post stages end to end against one local HTTP server that acts as
// both the source site and the target's post address. Handlers run on the server's threads, so the
// picture counters are atomic and the captured post body sits behind m_lock.
class DownloadEndToEnd : public CollectTest {
protected:
    // A source site with one article whose body shows two pictures and
    // whose summary shows the first again, and the target's post address.
    bool startSite()
    {
        // Every route must be registered before m_http.start() at the end. The articles build
        // their picture addresses from the server root at request time, because the port is known
        // only once the server runs.
        httplib::Server& s = m_http.server();
        using httplib::Request;
        using httplib::Response;
        // The link is relative and is resolved against the list address. No handler serves /t.jpg,
        // and the thumbnail lies outside both collected items.
        s.Get("/list.html", [](const Request&, Response& r) {
            r.set_content(
                "<html><ul class=\"list\"><li><a href=\"/art/1.html\"><img src=\"/t.jpg\">图片文章</a>"
                "<span>s</span></li></ul></html>",
                "text/html; charset=utf-8");
        });
        // The summary repeats a.jpg so the first test can check that one address shared by two
        // items is fetched and saved once.
        s.Get("/art/1.html", [this](const Request&, Response& r) {
            const std::string root = m_http.url(QString()).toStdString();
            r.set_content("<html><div id=\"body\"><p>正文开始<img src=\"" + root + "/img/a.jpg\"><img src=\""
                    + root + "/img/b.png\">正文结束</p></div><div id=\"sum\"><img src=\"" + root
                    + "/img/a.jpg\">摘要</div></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/list-broken.html", [](const Request&, Response& r) {
            r.set_content(
                "<html><ul class=\"list\"><li><a href=\"/art/2.html\"><img src=\"/t.jpg\">坏图文章</a>"
                "<span>s</span></li></ul></html>",
                "text/html; charset=utf-8");
        });
        // a.jpg comes before gone.jpg, so one picture is saved before the second one fails. The
        // summary has no picture.
        s.Get("/art/2.html", [this](const Request&, Response& r) {
            const std::string root = m_http.url(QString()).toStdString();
            r.set_content("<html><div id=\"body\"><img src=\"" + root + "/img/a.jpg\"><img src=\"" + root
                    + "/img/gone.jpg\"></div><div id=\"sum\">摘要</div></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/img/gone.jpg", [](const Request&, Response& r) {
            // Half a picture, then the connection drops: the attempt leaves
            // its temporary file behind.
            r.set_content_provider(100000, "image/jpeg", [](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call writes 4000 of the declared 100000 bytes. Any later call returns
                // false, which ends the response early, so the client gets a truncated body.
                if (offset > 0)
                    return false;
                const std::string part(4000, 'x');
                sink.write(part.data(), part.size());
                return true;
            });
        });
        s.Get("/img/a.jpg", [this](const Request&, Response& r) {
            // Compared with 1 after the run, even though a.jpg appears in both items of article 1.
            ++m_aServed;
            r.set_content(bytes(fixture(QStringLiteral("image/photo.jpg"))), "image/jpeg");
        });
        s.Get("/img/b.png", [this](const Request&, Response& r) {
            ++m_bServed;
            r.set_content(bytes(fixture(QStringLiteral("image/photo.png"))), "image/png");
        });
        s.Post("/post.php", [this](const Request& q, Response& r) {
            const std::lock_guard<std::mutex> lock(m_lock);
            // The body is form-encoded, where '+' stands for a space, and
            // QUrl::fromPercentEncoding leaves '+' alone, so it is replaced first. Replacing after
            // decoding would also turn a literal plus sent as %2B into a space.
            m_posted = QUrl::fromPercentEncoding(QByteArray::fromStdString(q.body).replace('+', ' '));
            r.set_content("[ok]", "text/html");
        });
        // Returns false when the server cannot start; the tests then print m_http.error().
        return m_http.start();
    }

    // Adds a collection rule, a processing rule and a publishing rule, plus a plan that joins
    // them, and returns the plan id for runList and runFile.
    int addPlanFor(const QString& list)
    {
        // Downloads are on for jpg and png (separated by CRLF) found in src attributes. The items
        // 正文 and 摘要 are cut from the article by their div patterns.
        const int cj = addCollectionRule(
            {{"Urllist", m_http.url(list)}, {"down", 1}, {"filetype", "jpg\r\npng"}, {"filedownsign", "src"},
                {"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文\r\n摘要<@/文章页@>"},
                {"pagesrule", ""}, {"pagesurl", ""}, {"userparaname", "正文\r\n摘要"},
                {"userpararule",
                    "<@正文@><div id=\"body\"><%content%></div><@/正文@><@摘要@><div "
                    "id=\"sum\"><%content%></div><@/摘要@>"},
                {"userparaflag", "<@正文@>0,-1,0,,0,,0<@/正文@><@摘要@>0,-1,0,,0,,0<@/摘要@>"}});
        const int key
            = addProcessingRule({{"imgmark", 1}, {"imgmarkfilename", path(QStringLiteral("mark.png"))},
                {"imgwz", 9}, {"imgalpha", 153}, {"logow", 1}, {"logoh", 1}});
        // The summary field takes the 摘要 item, and the file list goes out as "files". Remote
        // addresses are URLfile plus "/" plus the saved name, as the first test rebuilds them.
        const int post = addPublishingRule({{"URLpost", m_http.url(QStringLiteral("/post.php"))},
            {"paralistvalue", "<@summary@><[摘要]><@/summary@>"}, {"pfiles", "files"},
            {"URLfile", "http://target.example/up"}});
        // No subfolder is set, so files land directly in <sandbox>/down with the prefix "p".
        return addPlan(cj, key, post, {{"filepath", path(QStringLiteral("down"))}, {"prename", "p"}});
    }

    TestHttpServer m_http;
    std::atomic<int> m_aServed{0};
    std::atomic<int> m_bServed{0};
    std::mutex m_lock;
    QString m_posted;
};

TEST_F(DownloadEndToEnd, PicturesAreDownloadedOnceMarkedAndPostedUnderTheirRemoteAddresses)
{
    ASSERT_TRUE(startSite()) << m_http.error().toStdString();
    writeFile(QStringLiteral("mark.png"), fixture(QStringLiteral("image/mark.png")));
    const int plan = addPlanFor(QStringLiteral("/list.html"));

    // runList must come first: it stores one row per listed article, and runFile then works
    // through those rows.
    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 1) << infoText().toStdString();
    EXPECT_TRUE(runFile(plan)) << infoText().toStdString();

    // One row, with no error and marked as posted.
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1").arg(plan)), 1);
    EXPECT_EQ(m_aServed.load(), 1);
    EXPECT_EQ(m_bServed.load(), 1);
    const QStringList files = QDir(path(QStringLiteral("down"))).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    // QDir::Name sorting puts the running numbers in order. a.jpg is met first in the body, so it
    // takes 1 and b.png takes 2. The prefix and stamp before the number are not checked.
    ASSERT_TRUE(files[0].endsWith(QLatin1String("1.jpg")) && files[1].endsWith(QLatin1String("2.png")))
        << files.join(u' ').toStdString();
    QFile png(path(QStringLiteral("down/")) + files[1]);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // Only the png is compared; a marked picture no longer equals the fixture bytes.
    EXPECT_NE(png.readAll(), fixture(QStringLiteral("image/photo.png"))); // marked

    const QString remoteA = QStringLiteral("http://target.example/up/") + files[0];
    const QString remoteB = QStringLiteral("http://target.example/up/") + files[1];
    // The handler wrote m_posted on a server thread, and the lock orders this read after that
    // write.
    const std::lock_guard<std::mutex> lock(m_lock);
    EXPECT_TRUE(m_posted.contains(
        QStringLiteral("正文开始<img src=\"%1\"><img src=\"%2\">正文结束").arg(remoteA, remoteB)))
        << m_posted.toStdString();
    EXPECT_TRUE(m_posted.contains(QStringLiteral("summary=<img src=\"%1\">摘要").arg(remoteA)))
        << m_posted.toStdString();
    // Each remote address appears once in the file list, in numbering order, separated by commas.
    EXPECT_TRUE(m_posted.contains(QStringLiteral("files=") + remoteA + QLatin1Char(',') + remoteB))
        << m_posted.toStdString();
    // No source picture address survives in any posted field.
    EXPECT_FALSE(m_posted.contains(QStringLiteral("/img/a.jpg")));
}

TEST_F(DownloadEndToEnd, AFailedFileFailsTheArticleAndItsFilesAreRemoved)
{
    ASSERT_TRUE(startSite()) << m_http.error().toStdString();
    writeFile(QStringLiteral("mark.png"), fixture(QStringLiteral("image/mark.png")));
    const int plan = addPlanFor(QStringLiteral("/list-broken.html"));

    runList(plan);
    ASSERT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 1) << infoText().toStdString();
    EXPECT_FALSE(runFile(plan));

    // The row keeps the error and action flags the driver sets for a failed download and is not
    // marked as posted.
    EXPECT_EQ(
        countRows(QStringLiteral("planid=%1 and errflag=7 and actionflag=1 and postflag=0").arg(plan)), 1);
    EXPECT_EQ(m_aServed.load(), 1); // saved before the second picture failed
    // The folder stays but is empty: both the saved a.jpg and the temporary file left by the
    // dropped transfer are removed.
    EXPECT_TRUE(QDir(path(QStringLiteral("down"))).exists());
    EXPECT_EQ(QDir(path(QStringLiteral("down"))).entryList(QDir::Files), QStringList());
    const std::lock_guard<std::mutex> lock(m_lock);
    // The failed article never reaches the post address.
    EXPECT_TRUE(m_posted.isEmpty());
}

} // namespace
} // namespace qx::test
