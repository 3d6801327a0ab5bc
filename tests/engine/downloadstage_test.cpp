// The download stage against a local web server and a real FTP server: files
// in an item's HTML, address lists, dynamic addresses, downloads by post,
// redirects, names the server chooses (hostile ones too), failures with and
// without `forcepost`, and the remote addresses the items are rewritten to.

#include "engine/downloadstage.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "net/downprobe.h"
#include "net/transfer.h"
#include "support/ftpserver.h"
#include "support/httpserver.h"
#include "support/sandbox.h"
#include "support/testutil.h"
#include "text/clock.h"
#include "text/pump.h"

#include <QDir>
#include <QFile>

#include <map>
#include <mutex>
#include <string>

namespace qx::test {
namespace {

// The files of the source site, and what it was asked for.
struct FileSite {
    // One server is shared by every test in the binary, so request counts build up across tests
    // and are always read as differences.
    TestHttpServer http;
    // Guards hits and postedBody, which handlers write on the server's threads while the test
    // thread reads them.
    std::mutex lock;
    std::map<std::string, int> hits;
    std::string postedBody;
    // A start failure is stored rather than raised here, so each test's SetUp reports it through
    // its own assertion.
    QString startError;

    static FileSite& get();
    QString url(const QString& path) const { return http.url(path); }
    // operator[] inserts a zero for a path never requested, so such a path reads as 0.
    int hitsOf(const std::string& path)
    {
        const std::lock_guard<std::mutex> guard(lock);
        return hits[path];
    }
    void count(const httplib::Request& q)
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++hits[q.path];
    }
};

// Content-Disposition names a hostile server may send for /cd/<case>.
const std::map<std::string, std::pair<std::string, QByteArray>>& dispositions()
{
    // Maps each case name to the file name sent in Content-Disposition and the bytes served. Some
    // risky names carry real image bytes and others carry text, so the stage's choice between
    // trusting the name and trusting the content can be checked both ways.
    static const std::map<std::string, std::pair<std::string, QByteArray>> cases = {
        {"report", {"报告.pdf", "%PDF-1.4 report"}},
        {"php", {"a.php", "<?php system($_GET['c']); ?>"}},
        {"htaccess", {".htaccess", fixture(QStringLiteral("image/photo.jpg"))}},
        {"htaccess-text", {".htaccess", "AddType application/x-httpd-php .jpg"}},
        {"parent", {"../x.jpg", fixture(QStringLiteral("image/photo.jpg"))}},
        {"double", {"x.php.jpg", fixture(QStringLiteral("image/photo.jpg"))}},
        {"phtml", {"shell.phtml", fixture(QStringLiteral("image/photo.png"))}},
        {"svg", {"logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"}},
        {"userini", {".user.ini", "auto_prepend_file=x.jpg"}},
    };
    return cases;
}

FileSite& FileSite::get()
{
    // Built on first use and never freed, so the server outlives every test and the handlers can
    // keep the raw pointer s.
    static FileSite* site = [] {
        auto* s = new FileSite;
        httplib::Server& h = s->http.server();
        using httplib::Request;
        using httplib::Response;
        // The fixture bytes are read once and captured by value into each handler.
        const std::string jpeg = bytes(fixture(QStringLiteral("image/photo.jpg")));
        const std::string png = bytes(fixture(QStringLiteral("image/photo.png")));
        h.Get("/img/a.jpg", [s, jpeg](const Request& q, Response& r) {
            s->count(q);
            r.set_content(jpeg, "image/jpeg");
        });
        h.Get("/img/b.png", [s, png](const Request& q, Response& r) {
            s->count(q);
            r.set_content(png, "image/png");
        });
        // An address with no file extension. It is fetched only when the rule's dynamic address
        // line names it, and its name comes from its jpeg content.
        h.Get("/down.php", [s, jpeg](const Request& q, Response& r) {
            s->count(q);
            r.set_content(jpeg, "image/jpeg");
        });
        // Also has no extension but matches no dynamic address line; the address-list test expects
        // it never to be requested.
        h.Get("/other", [s](const Request& q, Response& r) {
            s->count(q);
            r.set_content("x", "text/plain");
        });
        h.Get("/missing.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 404;
            r.set_content("<html>not here</html>", "text/html");
        });
        // Declares 100000 bytes but sends 4000 before the connection closes, so every attempt
        // fails with a short body.
        h.Get("/partial.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.set_content_provider(100000, "image/jpeg", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // the connection closes with the body half sent
                const std::string part(4000, 'x');
                sink.write(part.data(), part.size());
                return true;
            });
        });
        // 64 KiB, above the 32 KiB maxDownloadBytes that SetUp sets, so it fails on size alone.
        h.Get("/big.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.set_content(std::string(64 * 1024, 'b'), "image/jpeg");
        });
        // A relative Location, resolved against this server to the real a.jpg.
        h.Get("/redirect.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 302;
            r.set_header("Location", "/img/a.jpg");
        });
        h.Get("/toftp.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 302;
            // The target comes from the "to" query value, which lets the FTP test send an HTTP
            // address on to its FTP server.
            r.set_header("Location", q.get_param_value("to"));
        });
        h.Get("/tofile.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 302;
            // A redirect out of the network to the local file system, which the stage is expected
            // to refuse.
            r.set_header("Location", "file:///etc/hostname");
        });
        // The POST handler records the body and serves a jpeg, while the GET route returns 404. A
        // saved file plus a single hit therefore proves the request was a POST.
        h.Post("/form.jpg", [s, jpeg](const Request& q, Response& r) {
            s->count(q);
            const std::lock_guard<std::mutex> guard(s->lock);
            s->postedBody = q.body;
            r.set_content(jpeg, "image/jpeg");
        });
        h.Get("/form.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 404;
        });
        // Refuses POST with 405 and serves a png on GET, to test the fallback from POST to GET.
        h.Post("/only-get.jpg", [s](const Request& q, Response& r) {
            s->count(q);
            r.status = 405;
        });
        h.Get("/only-get.jpg", [s, png](const Request& q, Response& r) {
            s->count(q);
            r.set_content(png, "image/png");
        });
        // q.matches[1] is the case name captured by the pattern and selects the name and bytes
        // from dispositions().
        h.Get(R"(/cd/([a-z-]+)\.jpg)", [s](const Request& q, Response& r) {
            s->count(q);
            const auto& c = dispositions().at(q.matches[1]);
            r.set_header("Content-Disposition", "attachment; filename=\"" + c.first + "\"");
            r.set_content(bytes(c.second), "application/octet-stream");
        });
        h.Get("/h/a.php", [s, jpeg](const Request& q, Response& r) {
            s->count(q);
            // Serves script text or jpeg bytes under the same text/html type, so only the bytes
            // can tell the two cases apart.
            r.set_content(q.get_param_value("f") == "php" ? "<?php echo 1; ?>" : jpeg, "text/html");
        });
        if (!s->http.start())
            s->startError = s->http.error();
        return s;
    }();
    return *site;
}

class DownloadStageTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        ASSERT_TRUE(site().startError.isEmpty()) << site().startError.toStdString();
        // Clears a stop flag an earlier test may have left set, so the stage does not abort at
        // once.
        StopRequest().store(false);
        // Two attempts per file. The failure tests count exactly two requests and one retry
        // message.
        BaseSettings().trymax = 2;
        TransferSettings t;
        t.readtimeout = 2;
        // "*" bypasses any proxy, so requests reach the local servers directly.
        t.noProxy = QStringLiteral("*");
        t.maxDownloadBytes = 32 * 1024;
        SetTransferSettings(t);
        // A fixed clock makes the time-based subfolders "2024" and "2024/05" and the value of
        // Now() predictable.
        SetClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        // Clears the message panes so info() holds only this test's messages.
        ClearPanes(PaneGroup::All);
    }
    void TearDown() override
    {
        ResetClock();
        SetTransferSettings(TransferSettings());
    }

    FileSite& site() { return FileSite::get(); }
    QString url(const QString& path) { return site().url(path); }

    // Article 42 of a page on the file site; its old time gives the stamp
    // "05230000". Files go to <sandbox>/down/2024/, remote addresses under
    // http://target.example/up/2024/05/.
    TRDataFile article(const QList<TRParaItem>& items)
    {
        // Fills only the fields the download stage reads. The items carry pageindex 1, which
        // matches the article page placed at index 1 of HtmlsLink.
        TRDataFile f;
        f.have = true;
        f.id = 42;
        f.posttime = QDateTime(QDate(2024, 4, 5), QTime(23, 0, 0));
        f.datacj.down = true;
        // The types are separated by CRLF. pdf is included so that the "report" disposition case
        // can be kept.
        f.datacj.filetype = QStringLiteral("jpg\r\npng\r\npdf");
        // Both src and href attributes are scanned, so links in a tags are downloaded too.
        f.datacj.filedownsign = QStringLiteral("src|href");
        f.datapost.Urlfile = QStringLiteral("http://target.example/up");
        // Expands against the fixed clock to the remote subfolder 2024/05/.
        f.datapost.filesubpath = QStringLiteral("<[time=yyyy/mm]>");
        f.HtmlsLink = QStringList{QString(), url(QStringLiteral("/art/1.html"))};
        f.userparas = items;
        return f;
    }

    static TRParaItem htmlItem(const QString& title, const QString& value)
    {
        TRParaItem item;
        item.title = title;
        item.value = value;
        item.isdown = true;
        item.pageindex = 1;
        return item;
    }

    TRDataPlan plan()
    {
        TRDataPlan p;
        p.have = true;
        p.filepath = path(QStringLiteral("down"));
        p.filesubpath = QStringLiteral("<[time=yyyy\\]>"); // stored with a backslash
        p.prename = QStringLiteral("p");
        // Mode 1 skips the download when a file of that name already exists. The name tests also
        // use 0 (pick a new name) and 2 (overwrite).
        p.samefile = 1;
        return p;
    }

    QString savePath() { return path(QStringLiteral("down/2024/")); }
    // The files kept; a failed attempt may leave its "._tmp" file, which the
    // article driver deletes.
    QStringList saved()
    {
        // Hidden files are listed too, so a stored .htaccess or .user.ini would show up in the
        // hostile-name checks.
        QStringList names = QDir(savePath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeIf([](const QString& n) { return n.endsWith(QLatin1String("._tmp")); });
        return names;
    }
    QByteArray savedBytes(const QString& name)
    {
        QFile f(savePath() + name);
        // A missing file reads as an empty array, which never equals a fixture.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString info() { return Panes().text(Pane::Info); }
};

TEST_F(DownloadStageTest, FilesInItemsAreSavedOnceAndEveryItemPointsToTheirRemoteAddresses)
{
    const QString a = url(QStringLiteral("/img/a.jpg"));
    const QString b = url(QStringLiteral("/img/b.png"));
    TRDataFile f
        = article({htmlItem(QStringLiteral("正文"),
                       QStringLiteral("<p><img src=\"%1\"> <img src='%2' /> <IMG SRC=%1></p>").arg(a, b)),
            htmlItem(QStringLiteral("摘要"), QStringLiteral("<img alt=x src=\"%1\">").arg(a))});
    // The shared server's count is read before the run, so only this test's requests are measured.
    const int hitsBefore = site().hitsOf("/img/a.jpg");

    ASSERT_TRUE(DownloadArticleFiles(f, plan(), dir())) << info().toStdString();

    // Fetched once, although the body names a.jpg twice (once with a quoted attribute and once as
    // bare uppercase IMG SRC) and the summary names it again.
    EXPECT_EQ(site().hitsOf("/img/a.jpg") - hitsBefore, 1);
    EXPECT_EQ(f.savepath, savePath());
    EXPECT_EQ(f.subuppath, QStringLiteral("2024/05/"));
    // The article time is reset to the clock's 2024-05-06 07:08:09, yet the names still carry the
    // stamp from the old 2024-04-05 23:00 time. So the names are built before the reset.
    EXPECT_EQ(f.posttime, Now());
    // Prefix "p", article id 42, the stamp "05230000", then the running number in order of first
    // appearance: a.jpg is 1 and b.png is 2.
    EXPECT_EQ(saved(), (QStringList{QStringLiteral("p42052300001.jpg"), QStringLiteral("p42052300002.png")}));
    EXPECT_EQ(savedBytes(QStringLiteral("p42052300001.jpg")), fixture(QStringLiteral("image/photo.jpg")));
    const QString remoteA = QStringLiteral("http://target.example/up/2024/05/p42052300001.jpg");
    const QString remoteB = QStringLiteral("http://target.example/up/2024/05/p42052300002.png");
    // Every occurrence is rewritten in place, and each tag keeps its own quoting and letter case.
    EXPECT_EQ(f.userparas[0].value,
        QStringLiteral("<p><img src=\"%1\"> <img src='%2' /> <IMG SRC=%1></p>").arg(remoteA, remoteB));
    EXPECT_EQ(f.userparas[1].value, QStringLiteral("<img alt=x src=\"%1\">").arg(remoteA));
    // Each remote address appears once in upfiles, separated by commas in numbering order.
    EXPECT_EQ(f.upfiles, remoteA + QLatin1Char(',') + remoteB);
    // The saved-as message puts the full local path on the next line, after an indent.
    EXPECT_TRUE(info().contains(
        QStringLiteral("状态：文件保存为:\n      ") + savePath() + QStringLiteral("p42052300001.jpg")));
}

TEST_F(DownloadStageTest, RemoteAddressesFollowUrlfile)
{
    const struct {
        const char* urlfile;
        const char* remote;
    } cases[] = {
        {"http://t.example/up", "http://t.example/up/2024/05/p42052300001.jpg"},
        {"http://t.example/up/", "http://t.example/up/2024/05/p42052300001.jpg"},
        {"", "2024/05/p42052300001.jpg"},
    };
    // A trailing slash on Urlfile adds no second slash. An empty Urlfile leaves the relative
    // subfolder and name as the remote address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urlfile);
        // Emptying the folder lets each case produce the same first name again instead of finding
        // an existing file.
        QDir(savePath()).removeRecursively();
        TRDataFile f = article({htmlItem(QStringLiteral("正文"),
            QStringLiteral("<img src=\"%1\">").arg(url(QStringLiteral("/img/a.jpg"))))});
        f.datapost.Urlfile = QString::fromLatin1(c.urlfile);
        ASSERT_TRUE(DownloadArticleFiles(f, plan(), dir()));
        EXPECT_EQ(f.upfiles, QString::fromLatin1(c.remote));
        EXPECT_EQ(
            f.userparas[0].value, QStringLiteral("<img src=\"%1\">").arg(QString::fromLatin1(c.remote)));
    }
}

TEST_F(DownloadStageTest, NothingIsDownloadedWhenTheRuleDoesNotAskForIt)
{
    const int hitsBefore = site().hitsOf("/img/a.jpg");
    TRDataFile f = article({htmlItem(
        QStringLiteral("正文"), QStringLiteral("<img src=\"%1\">").arg(url(QStringLiteral("/img/a.jpg"))))});
    f.datacj.down = false;
    const QString before = f.userparas[0].value;
    EXPECT_TRUE(DownloadArticleFiles(f, plan(), dir()));
    EXPECT_TRUE(f.upfiles.isEmpty());
    EXPECT_EQ(f.userparas[0].value, before);
    EXPECT_EQ(site().hitsOf("/img/a.jpg"), hitsBefore);
    // With downloads off, not even the download folder is created.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("down"))));
}

TEST_F(DownloadStageTest, AddressListsAndDynamicAddresses)
{
    TRParaItem list;
    list.title = QStringLiteral("附件");
    list.isurl = true;
    list.pageindex = 1;
    // The list separator "#-0-#" may have spaces around it, and the rewrite keeps them. The
    // separated entries are b.png, down.php?id=3, /other?x=1 and relative/c.jpg.
    list.value = url(QStringLiteral("/img/b.png")) + QStringLiteral(" #-0-# ")
        + url(QStringLiteral("/down.php?id=3")) + QStringLiteral("#-0-#") + url(QStringLiteral("/other?x=1"))
        + QStringLiteral("#-0-#relative/c.jpg");
    TRParaItem html = htmlItem(QStringLiteral("正文"),
        QStringLiteral("<a href=\"%1\">get</a>").arg(url(QStringLiteral("/down.php?id=5"))));
    TRDataFile f = article({list, html});
    // Names the address prefix that marks extension-less addresses as downloads. It matches
    // down.php?id=3 and id=5, but not /other.
    f.datacj.filedownurl = QStringLiteral("down.php?id=");
    const int otherBefore = site().hitsOf("/other");

    ASSERT_TRUE(DownloadArticleFiles(f, plan(), dir())) << info().toStdString();

    // The list keeps its own extension; an address without one is taken
    // only when a dynamic address line names it, and named by its content.
    EXPECT_EQ(saved(),
        (QStringList{QStringLiteral("p42052300001.png"), QStringLiteral("p42052300002.jpg"),
            QStringLiteral("p42052300003.jpg")}));
    EXPECT_EQ(site().hitsOf("/other"), otherBefore);
    const QString remote = QStringLiteral("http://target.example/up/2024/05/p4205230000");
    // Only the downloaded entries are replaced; /other?x=1 and relative/c.jpg stay as they were.
    // The list item is numbered before the html item, so id=5 becomes number 3.
    EXPECT_EQ(f.userparas[0].value,
        remote + QStringLiteral("1.png #-0-# ") + remote + QStringLiteral("2.jpg#-0-#")
            + url(QStringLiteral("/other?x=1")) + QStringLiteral("#-0-#relative/c.jpg"));
    EXPECT_EQ(
        f.userparas[1].value, QStringLiteral("<a href=\"%1\">get</a>").arg(remote + QStringLiteral("3.jpg")));
}

TEST_F(DownloadStageTest, ListNamesFollowKeepfilenameExtnameAndTheSameNameMode)
{
    const struct {
        const char* name;
        bool keep;
        const char* extname;
        int samefile;
        // The cases show how samefile works: 1 with an existing file skips and reuses it, 0 keeps
        // the old file and saves under a generated name, and 2 overwrites it.
        bool existing; // "b.png" is already in the folder
        const char* stored;
        bool fresh; // the download was kept (not the old file)
    } cases[] = {
        {"generated", false, "", 1, false, "p42052300001.png", true},
        {"generated with extname", false, "jpg", 1, false, "p42052300001.jpg", true},
        {"own name", true, "", 1, false, "b.png", true},
        {"own base with extname", true, "jpg", 1, false, "b.jpg", true},
        {"skip an existing file", true, "", 1, true, "b.png", false},
        {"rename instead of overwriting", true, "", 0, true, "p42052300001.png", true},
        {"overwrite", true, "", 2, true, "b.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no folder and no messages, so the numbering and the skip message
        // belong to that case alone.
        QDir(path(QStringLiteral("down"))).removeRecursively();
        ClearPanes(PaneGroup::All);
        if (c.existing) {
            QDir().mkpath(savePath());
            writeFile(QStringLiteral("down/2024/b.png"), "old");
        }
        TRParaItem list;
        list.isurl = true;
        list.pageindex = 1;
        list.extname = QString::fromLatin1(c.extname);
        list.value = url(QStringLiteral("/img/b.png"));
        TRDataFile f = article({list});
        TRDataPlan p = plan();
        // With keepfilename, the address's own base name "b" is used, and a non-empty extname
        // replaces only its extension ("b.jpg").
        p.keepfilename = c.keep;
        p.samefile = c.samefile;

        ASSERT_TRUE(DownloadArticleFiles(f, p, dir())) << info().toStdString();
        const QString stored = QString::fromLatin1(c.stored);
        EXPECT_EQ(f.userparas[0].value, QStringLiteral("http://target.example/up/2024/05/") + stored);
        EXPECT_EQ(savedBytes(stored) == fixture(QStringLiteral("image/photo.png")), c.fresh);
        if (c.existing) {
            // The old file survives when the download was skipped, or when mode 0 saved the new
            // one under another name.
            EXPECT_EQ(savedBytes(QStringLiteral("b.png")) == "old", !c.fresh || c.samefile == 0);
        }
        EXPECT_EQ(info().contains(QStringLiteral("状态：下载目录已有同名文件，跳过下载")), !c.fresh);
    }
}

TEST_F(DownloadStageTest, AFolderThatCannotBeMadeFailsTheArticle)
{
    // A plain file where a folder must go makes the folder path impossible to create.
    writeFile(QStringLiteral("blocker"), "a file where the folder should be");
    TRDataFile f = article({htmlItem(
        QStringLiteral("正文"), QStringLiteral("<img src=\"%1\">").arg(url(QStringLiteral("/img/a.jpg"))))});
    TRDataPlan p = plan();
    p.filepath = path(QStringLiteral("blocker/down"));
    EXPECT_FALSE(DownloadArticleFiles(f, p, dir()));
    EXPECT_TRUE(info().contains(QStringLiteral("错误：创建下载文件夹失败")));
    EXPECT_TRUE(f.upfiles.isEmpty());
}

TEST_F(DownloadStageTest, DownloadsByPostSendTheQueryAndFallBackToGet)
{
    TRDataFile f = article({htmlItem(QStringLiteral("正文"),
        QStringLiteral("<img src=\"%1\"><img src=\"%2\">")
            .arg(url(QStringLiteral("/form.jpg?id=7&name=x&f=.jpg")),
                url(QStringLiteral("/only-get.jpg?v=.jpg"))))});
    // Sends the address's query as a POST body, and falls back to GET when the POST is refused.
    f.datacj.usegetpost = true;
    f.datacj.filetype = QStringLiteral("jpg");
    const int getsBefore = site().hitsOf("/form.jpg");

    ASSERT_TRUE(DownloadArticleFiles(f, plan(), dir())) << info().toStdString();

    {
        const std::lock_guard<std::mutex> guard(site().lock);
        EXPECT_EQ(site().postedBody, "id=7&name=x&f=.jpg");
    }
    // The count includes POST requests; a delta of 1 means the GET route was never used.
    EXPECT_EQ(site().hitsOf("/form.jpg") - getsBefore, 1); // the post only
    EXPECT_EQ(savedBytes(QStringLiteral("p42052300001.jpg")), fixture(QStringLiteral("image/photo.jpg")));
    // The png bytes from the GET fallback are stored under a .jpg name.
    EXPECT_EQ(savedBytes(QStringLiteral("p42052300002.jpg")), fixture(QStringLiteral("image/photo.png")));
}

// Names the server gives (Content-Disposition, the address) with
// `keepfilename`, and what the stage stores them as. A source site chooses
// them: only a passive type of the rule's list is ever kept.
TEST_F(DownloadStageTest, NamesChosenByTheServerAreStoredOnlyAsPassiveTypes)
{
    const struct {
        const char* name;
        const char* path;
        bool keep;
        const char* stored; // nullptr: refused, the article fails
    } cases[] = {
        {"own name", "/cd/report.jpg", true, "报告.pdf"},
        {"redirect", "/redirect.jpg", false, "p42052300001.jpg"},
        {"script by disposition", "/cd/php.jpg", true, nullptr},
        {"server config with image bytes", "/cd/htaccess.jpg", true, "p42052300001.jpg"},
        {"server config as text", "/cd/htaccess-text.jpg", true, nullptr},
        {"parent folder", "/cd/parent.jpg", true, "p42052300001.jpg"},
        {"script inside the name", "/cd/double.jpg", true, "x_php.jpg"},
        {"script name with image bytes", "/cd/phtml.jpg", true, "shell.png"},
        {"svg", "/cd/svg.jpg", true, nullptr},
        {"php ini", "/cd/userini.jpg", true, nullptr},
        {"script address with image bytes", "/h/a.php?f=x.jpg", false, "p42052300001.jpg"},
        {"script address with script bytes", "/h/a.php?f=php&x=.jpg", false, nullptr},
        {"redirect to a local file", "/tofile.jpg", false, nullptr},
        {"local file", "file:///etc/hostname.jpg", false, nullptr},
    };
    // Taken together, the cases show the pattern. A risky name with image bytes gets a generated
    // name ("p...1.jpg") or the content's extension ("shell.png"); an inner ".php" is flattened to
    // "x_php.jpg"; and risky or active content under any name, or a local file, is refused and
    // fails the article.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("down"))).removeRecursively();
        ClearPanes(PaneGroup::All);
        // file: addresses are used as written, and every other path is made absolute on the file
        // site.
        const QString address = QString::fromLatin1(c.path).startsWith(QLatin1String("file:"))
            ? QString::fromLatin1(c.path)
            : url(QString::fromLatin1(c.path));
        TRDataFile f
            = article({htmlItem(QStringLiteral("正文"), QStringLiteral("<img src=\"%1\">").arg(address))});
        TRDataPlan p = plan();
        p.keepfilename = c.keep;

        const bool ok = DownloadArticleFiles(f, p, dir());

        EXPECT_EQ(ok, c.stored != nullptr) << info().toStdString();
        EXPECT_EQ(saved(), c.stored ? QStringList{QString::fromUtf8(c.stored)} : QStringList{});
        // "../x.jpg" must not have escaped into the download root or the sandbox root.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("down/x.jpg"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.jpg"))));
        if (c.stored == nullptr) {
            EXPECT_TRUE(f.upfiles.isEmpty());
            // Refusals surface in different ways depending on the case, so any one of the three
            // messages is accepted.
            const bool redOrWarned = info().contains(QStringLiteral("错误：拒绝保存文件"))
                || info().contains(QStringLiteral("错误：网络页面中的文件网址不能指向本机文件"))
                || info().contains(QStringLiteral("状态：文件下载失败"));
            EXPECT_TRUE(redOrWarned) << info().toStdString();
        }
    }
}

TEST_F(DownloadStageTest, AFailedFileFailsTheArticleAfterEveryAttempt)
{
    const struct {
        const char* path;
    } cases[] = {{"/missing.jpg"}, {"/partial.jpg"}, {"/big.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ClearPanes(PaneGroup::All);
        const int before = site().hitsOf(c.path);
        TRDataFile f = article({htmlItem(QStringLiteral("正文"),
            QStringLiteral("<img src=\"%1\">").arg(url(QString::fromLatin1(c.path))))});
        EXPECT_FALSE(DownloadArticleFiles(f, plan(), dir()));
        // Two requests, because trymax is 2.
        EXPECT_EQ(site().hitsOf(c.path) - before, 2);
        // The retry message appears once, between the two attempts.
        EXPECT_EQ(info().count(QStringLiteral("状态：下载失败，尝试重新下载")), 1);
        EXPECT_TRUE(info().contains(QStringLiteral("状态：文件下载失败")));
        EXPECT_FALSE(QFileInfo::exists(savePath() + QStringLiteral("p42052300001.jpg")));
    }
}

TEST_F(DownloadStageTest, WithForcepostAFailedAddressIsRememberedAndItsTagRemoved)
{
    const QString missing = url(QStringLiteral("/missing.jpg"));
    const QString a = url(QStringLiteral("/img/a.jpg"));
    TRParaItem second
        = htmlItem(QStringLiteral("摘要"), QStringLiteral(" <img src=\"%1\"> 摘要 ").arg(missing));
    // Trimming leaves just "摘要" once the failed tag is taken out of " <img …> 摘要 ".
    second.istrim = true;
    TRDataFile f
        = article({htmlItem(QStringLiteral("正文"),
                       QStringLiteral("<img class=x src=\"%1\" alt=\"\"><img src=\"%2\">").arg(missing, a)),
            second});
    TRDataPlan p = plan();
    p.forcepost = true;
    p.delerrfile = true;
    const int before = site().hitsOf("/missing.jpg");

    // With forcepost, the article still succeeds although one file failed.
    ASSERT_TRUE(DownloadArticleFiles(f, p, dir())) << info().toStdString();

    // The summary names the same missing address but is not fetched again, because the failure is
    // remembered.
    EXPECT_EQ(site().hitsOf("/missing.jpg") - before, 2); // two attempts, for the first item only
    // The notice is given once, although two items held the failed address.
    EXPECT_EQ(info().count(QStringLiteral("提示：已启用强制发布，继续处理本文")), 1);
    // The failed file takes no number: the next file is the first saved.
    const QString remoteA = QStringLiteral("http://target.example/up/2024/05/p42052300001.jpg");
    // The whole failed tag is removed, along with its class and alt attributes.
    EXPECT_EQ(f.userparas[0].value, QStringLiteral("<img src=\"%1\">").arg(remoteA));
    EXPECT_EQ(f.userparas[1].value, QStringLiteral("摘要"));
    EXPECT_EQ(f.upfiles, remoteA);
}

TEST_F(DownloadStageTest, FtpLinksAndRedirectsToFtpAreFetched)
{
    QDir().mkpath(path(QStringLiteral("ftproot/pub")));
    writeFile(QStringLiteral("ftproot/pub/f.jpg"), fixture(QStringLiteral("image/photo.jpg")));
    writeFile(QStringLiteral("ftproot/pub/g.png"), fixture(QStringLiteral("image/photo.png")));
    TestFtpServer ftp(path(QStringLiteral("ftproot")), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    const QString base = QStringLiteral("ftp://u:p@127.0.0.1:%1/pub/").arg(ftp.port());
    // Sets passive mode on the shared FTP client before the stage connects.
    SharedFtpPassive() = true;
    TRDataFile f = article({htmlItem(QStringLiteral("正文"),
        QStringLiteral("<img src=\"%1\"><img src=\"%2\">")
            .arg(base + QStringLiteral("f.jpg"),
                url(QStringLiteral("/toftp.jpg?to=")) + base + QStringLiteral("g.png")))});
    TRDataPlan p = plan();
    p.keepfilename = true;

    ASSERT_TRUE(DownloadArticleFiles(f, p, dir())) << info().toStdString();
    // Closes the shared FTP client while the local FTP server, destroyed at the end of this scope,
    // is still running.
    CloseFtpLinkClient();

    // Their own names, and the content's extension for the redirect.
    EXPECT_EQ(saved(), (QStringList{QStringLiteral("f.jpg"), QStringLiteral("g.png")}));
    EXPECT_EQ(savedBytes(QStringLiteral("f.jpg")), fixture(QStringLiteral("image/photo.jpg")));
    EXPECT_EQ(savedBytes(QStringLiteral("g.png")), fixture(QStringLiteral("image/photo.png")));
    // The temporary file of the download does not remain once it is saved.
    EXPECT_FALSE(QFileInfo::exists(savePath() + QStringLiteral("p42052300001.jpg._tmp")));
}

TEST_F(DownloadStageTest, SavedImagesAreMarkedAndMarkProblemsAreWarnings)
{
    writeFile(QStringLiteral("mark.png"), fixture(QStringLiteral("image/mark.png")));
    const struct {
        const char* mark;
        const char* warning; // nullptr: marked
    } cases[] = {
        {"mark.png", nullptr},
        {"", "警告：水印参数不全"},
        {"none.png", "警告：找不到水印标志图片"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        QDir(path(QStringLiteral("down"))).removeRecursively();
        ClearPanes(PaneGroup::All);
        TRDataFile f = article({htmlItem(QStringLiteral("正文"),
            QStringLiteral("<img src=\"%1\">").arg(url(QStringLiteral("/img/b.png"))))});
        f.datakey.imgmark = true;
        // An empty c.mark gives an empty mark file name, which triggers the incomplete-parameters
        // warning.
        f.datakey.imgmarkfilename = *c.mark ? path(QString::fromLatin1(c.mark)) : QString();
        f.datakey.imgwz = 9;
        f.datakey.imgalpha = 153;
        // The article succeeds in every case, so mark problems are warnings only.
        ASSERT_TRUE(DownloadArticleFiles(f, plan(), dir()));
        const bool marked
            = savedBytes(QStringLiteral("p42052300001.png")) != fixture(QStringLiteral("image/photo.png"));
        EXPECT_EQ(marked, c.warning == nullptr);
        if (c.warning != nullptr) {
            EXPECT_TRUE(info().contains(QString::fromUtf8(c.warning))) << info().toStdString();
        }
    }
}

} // namespace
} // namespace qx::test
