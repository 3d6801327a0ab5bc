// Faults a long unattended run meets: a source site that breaks its pages,
// a target site that answers badly after storing the article, a kill in the
// middle of an article, a disk that fills, a program folder that cannot be
// written and a damaged article list. Every test ends the same way: each
// article is on the target site at most once, every article posted has a
// row that will not post it again, and every article not posted is either
// taken again by the next run or carries the failure in its row.

#include "collectsite.h"

#include "core/articleerror.h"
#include "core/panes.h"
#include "support/signalprocess.h"
#include "support/targetserver.h"
#include "support/testutil.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace qx::test {
namespace {

// The articles' pages and pictures, each article under a path that names
// the fault its page shows:
//   /ok/N         a normal page, its body with one picture
//   /slow/N       a normal page after holding the request until released
//   /reset/N      a chunked body cut off by a closed connection
//   /short/N      a Content-Length larger than the body that is sent
//   /stall/N      headers, then nothing until released or the client leaves
//   /errorpage/N  200 with the server's own error page
//   /loop/N       a redirect to itself
// /list.html lists the paths set with setArticles().
class FaultSource {
public:
    FaultSource()
    {
        httplib::Server& s = m_http.server();
        using httplib::Request;
        using httplib::Response;
        s.Get("/list.html", [this](const Request&, Response& r) {
            std::string page = "<html><ul class=\"list\">";
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::string& path : m_articles)
                page += "<li><a href=\"" + path + "\"><img src=\"/t.jpg\">" + title(path)
                    + "</a><span>s</span></li>";
            r.set_content(page + "</ul></html>", "text/html; charset=utf-8");
        });
        s.Get(R"(/ok/(\d+))", [this](const Request& q, Response& r) { r.set_content(page(q.path), kHtml); });
        s.Get(R"(/slow/(\d+))", [this](const Request& q, Response& r) {
            ++m_slowServed;
            for (int i = 0; i < 600 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            r.set_content(page(q.path), kHtml);
        });
        s.Get(R"(/reset/(\d+))", [this](const Request& q, Response& r) {
            const std::string half = page(q.path).substr(0, 60);
            r.set_chunked_content_provider(kHtml, [half](size_t offset, httplib::DataSink& sink) {
                if (offset > 0)
                    return false;
                sink.write(half.data(), half.size());
                return true;
            });
        });
        s.Get(R"(/short/(\d+))", [this](const Request& q, Response& r) {
            const std::string whole = page(q.path);
            r.set_content_provider(
                whole.size() + 4096, kHtml, [whole](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    sink.write(whole.data(), whole.size());
                    return true;
                });
        });
        s.Get(R"(/stall/(\d+))", [this](const Request& q, Response& r) {
            const std::string whole = page(q.path);
            r.set_content_provider(
                whole.size(), kHtml, [this, whole](size_t, size_t, httplib::DataSink& sink) {
                    for (int i = 0; i < 600 && !m_release && sink.is_writable(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    sink.write(whole.data(), whole.size());
                    return true;
                });
        });
        s.Get(R"(/errorpage/(\d+))", [](const Request&, Response& r) {
            r.set_content("<html><head><title>503 Service Temporarily Unavailable</title></head><body><h1>"
                          "Service Temporarily Unavailable</h1></body></html>",
                kHtml);
        });
        s.Get(R"(/loop/(\d+))", [](const Request& q, Response& r) { r.set_redirect(q.path); });
        s.Get(R"(/img/(\d+)\.png)",
            [this](const Request&, Response& r) { r.set_content(m_picture, "image/png"); });
    }
    ~FaultSource() { release(); }

    bool start() { return m_http.start(); }
    QString error() const { return m_http.error(); }
    QString url(const QString& path) const { return m_http.url(path); }
    void setArticles(const std::vector<std::string>& paths)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_articles = paths;
    }
    void release() { m_release = true; }
    int slowServed() const { return m_slowServed; }

    // The title the list gives the article at `path`.
    static std::string title(const std::string& path) { return "文章" + path; }

private:
    static constexpr const char* kHtml = "text/html; charset=utf-8";

    std::string page(const std::string& path) const
    {
        const std::string n = path.substr(path.rfind('/') + 1);
        return "<html><div id=\"body\"><p>正文" + path + "的开头<img src=\""
            + m_http.url(QString()).toStdString() + "/img/" + n + ".png\">正文结尾</p></div></html>";
    }

    // A picture big enough that a nearly full disk cannot take it: noise
    // does not compress.
    static std::string noisePicture()
    {
        QImage image(240, 240, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, seed >> 8);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes(png);
    }

    const std::string m_picture = noisePicture();
    TestHttpServer m_http;
    std::mutex m_mutex;
    std::vector<std::string> m_articles;
    std::atomic<bool> m_release{false};
    std::atomic<int> m_slowServed{0};
};

// What the program runs under besides its folder.
struct Limits {
    qint64 fileSize = -1; // RLIMIT_FSIZE, with SIGXFSZ ignored: writes past it fail as on a full disk
    bool noOverride = false; // without the power to write where the modes forbid it (as root too)
};

class FaultTest : public CollectTest {
protected:
    void SetUp() override
    {
        CollectTest::SetUp();
        ASSERT_TRUE(m_source.start()) << m_source.error().toStdString();
        TargetServer::Answer ok;
        ok.text = QStringLiteral("[ok]");
        m_target.setDefault(TargetServer::Post, ok);
        ASSERT_TRUE(m_target.start()) << m_target.error().toStdString();
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        m_source.release();
        m_target.releaseHangs();
        m_target.stop();
        CollectTest::TearDown();
    }

    // A plan over /list.html that posts title and body to the target;
    // `download` fetches the pictures into down/ of the folder.
    int addFaultPlan(bool download, const QVariantMap& planOverrides = {})
    {
        QVariantMap cj{{"Urllist", m_source.url(QStringLiteral("/list.html"))}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"pagesrule", ""}, {"pagesurl", ""},
            {"userparaname", "正文"}, {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@>"},
            {"userparaflag", "<@正文@>0,-1,0,,0,,0<@/正文@>"}};
        if (download) {
            cj.insert(QStringLiteral("down"), 1);
            cj.insert(QStringLiteral("filetype"), QStringLiteral("png"));
            cj.insert(QStringLiteral("filedownsign"), QStringLiteral("src"));
        }
        QVariantMap plan{{"filepath", path(QStringLiteral("down"))}, {"prename", "p"}, {"plandelay", 0}};
        for (auto it = planOverrides.cbegin(); it != planOverrides.cend(); ++it)
            plan.insert(it.key(), it.value());
        return addPlan(addCollectionRule(cj), addProcessingRule(),
            addPublishingRule(
                {{"URLpost", m_target.url(TargetServer::Post)}, {"ptitle", "title"}, {"pcontent", "body"}}),
            plan);
    }

    // Posts that arrived, by title.
    QMap<QString, int> postsByTitle() const
    {
        QMap<QString, int> out;
        for (const TargetServer::Received& r : m_target.requests(TargetServer::Post))
            ++out[r.field(QStringLiteral("title"))];
        return out;
    }

    struct Row {
        QString title;
        bool action = false;
        bool posted = false;
        int errflag = 0;
    };
    QList<Row> rowsOf(int plan)
    {
        QList<Row> out;
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(QStringLiteral(
            "select title, actionflag, postflag, errflag from list where planid=%1 order by id")
                               .arg(plan)));
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toBool(), q.value(2).toBool(), q.value(3).toInt()});
        return out;
    }

    // Nothing lost, nothing doubled: every title of `paths` has one row;
    // no article went to the target twice; a row marked posted was posted;
    // a row not yet processed was not posted; a processed row that was not
    // posted says why. Returns the rows by title.
    // With `listed` false a title may still lack its row (its list was not
    // stored), but then it was not posted either.
    QMap<QString, Row> expectNothingLostNothingDoubled(
        int plan, const std::vector<std::string>& paths, bool listed = true)
    {
        const QMap<QString, int> posts = postsByTitle();
        QMap<QString, Row> rows;
        for (const Row& r : rowsOf(plan)) {
            EXPECT_FALSE(rows.contains(r.title)) << "two rows for " << r.title.toStdString();
            rows.insert(r.title, r);
        }
        for (const std::string& p : paths) {
            const QString title = QString::fromStdString(FaultSource::title(p));
            SCOPED_TRACE(title.toStdString());
            if (listed || posts.contains(title)) {
                EXPECT_TRUE(rows.contains(title)) << "the article has no row";
            }
            const Row r = rows.value(title);
            const int sent = posts.value(title);
            EXPECT_LE(sent, 1) << "posted twice";
            if (r.posted) {
                EXPECT_EQ(sent, 1) << "marked posted but never sent";
            }
            if (!r.action) {
                EXPECT_EQ(sent, 0) << "sent, yet a later run would take it again";
            }
            if (r.action && !r.posted) {
                EXPECT_NE(r.errflag, 0) << "processed, not posted, and no failure recorded";
            }
        }
        return rows;
    }

    // Runs the list stage and then every unprocessed article of `plan` in
    // this process, as one turn does.
    void runTurn(int plan)
    {
        runList(plan);
        for (int i = 0; i < 50 && countRows(QStringLiteral("planid=%1 and actionflag=0").arg(plan)) > 0; ++i)
            runFile(plan);
    }

    static void allPosted(const QMap<QString, Row>& rows, const std::vector<std::string>& paths)
    {
        for (const std::string& p : paths) {
            const Row r = rows.value(QString::fromStdString(FaultSource::title(p)));
            EXPECT_TRUE(r.action && r.posted && r.errflag == 0) << p << " errflag " << r.errflag;
        }
    }

    // --- the real program, headless -------------------------------------

    void startProgram(int plan, Limits limits = {})
    {
        startCommand({QStringLiteral("--headless"), QStringLiteral("--dir"), dir(), QStringLiteral("--once"),
                         QStringLiteral("--plans"), QString::number(plan)},
            limits);
    }

    void startCommand(const QStringList& args, Limits limits)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
            env.remove(QString::fromLatin1(name));
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.setChildProcessModifier([limits] {
            if (limits.fileSize >= 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit l{rlim_t(limits.fileSize), rlim_t(limits.fileSize)};
                if (::setrlimit(RLIMIT_FSIZE, &l) != 0)
                    ::_exit(97);
            }
            if (limits.noOverride) {
                __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct data[2]{};
                if (::syscall(SYS_capget, &header, data) != 0)
                    ::_exit(98);
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                    data[0].effective &= ~(1u << cap);
                    data[0].permitted &= ~(1u << cap);
                }
                if (::syscall(SYS_capset, &header, data) != 0)
                    ::_exit(98);
                // Root gets every capability back on exec unless the bounding set lacks it.
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && ::getuid() == 0)
                        ::_exit(98);
                }
            }
        });
        m_program.start(QStringLiteral(QX_PROGRAM_DIR "/quorvix"), args);
        ASSERT_TRUE(m_program.waitForStarted(5000));
    }

    // Runs one turn to its end; the exit code (-1 when it crashed) and what it printed.
    int runProgram(int plan, std::string& out, Limits limits = {})
    {
        startProgram(plan, limits);
        return finish(out);
    }

    int runCommand(const QStringList& args, std::string& out, Limits limits = {})
    {
        startCommand(args, limits);
        return finish(out);
    }

    int finish(std::string& out)
    {
        EXPECT_TRUE(m_program.waitForFinished(120000));
        out += QString::fromUtf8(m_program.readAll()).toStdString();
        return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    }

    void waitUntil(const std::function<bool()>& ready, const char* what)
    {
        QElapsedTimer t;
        t.start();
        while (!ready() && m_program.state() == QProcess::Running && t.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_TRUE(ready()) << what << ": " << m_program.readAll().toStdString();
        ASSERT_EQ(m_program.state(), QProcess::Running);
    }

    void killProgram(std::string& out)
    {
        test::SignalProcess(m_program, SIGKILL);
        ASSERT_TRUE(m_program.waitForFinished(10000));
        out += m_program.readAll().toStdString() + "\n---- killed ----\n";
    }

    bool listIntact()
    {
        QSqlQuery q(dm->data());
        const bool ok = q.exec(QStringLiteral("pragma integrity_check")) && q.next()
            && q.value(0).toString() == QStringLiteral("ok");
        q.finish();
        return ok;
    }

    FaultSource m_source;
    TargetServer m_target;
    QProcess m_program;
};

// A page that breaks on the way fails its article, and only its article:
// nothing half-read is posted, and the good articles beside it are posted.
TEST_F(FaultTest, ABrokenSourcePageFailsOnlyItsArticleAndPostsNothingOfIt)
{
    const std::vector<std::string> broken{"/reset/1", "/short/2", "/stall/3", "/errorpage/4", "/loop/5"};
    const std::vector<std::string> good{"/ok/6", "/ok/7"};
    std::vector<std::string> all = broken;
    all.insert(all.end(), good.begin(), good.end());
    m_source.setArticles(all);
    const int plan = addFaultPlan(false);

    runTurn(plan);
    const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, all);
    const QMap<QString, int> posts = postsByTitle();
    for (const std::string& p : broken) {
        const QString title = QString::fromStdString(FaultSource::title(p));
        EXPECT_EQ(posts.value(title), 0) << p << " was posted: " << infoText().toStdString();
        EXPECT_TRUE(rows.value(title).action) << p << " was left for the next run to fail again";
    }
    allPosted(rows, good);
    for (const TargetServer::Received& r : m_target.requests(TargetServer::Post))
        EXPECT_TRUE(r.field(QStringLiteral("body")).contains(QStringLiteral("正文结尾")))
            << r.rawBody.toStdString();
}

// The target stores the article and then answers with an error, not at all,
// or with garbage: the article is not reported as published and no later
// run sends it again.
TEST_F(FaultTest, ATargetThatStoresAndThenAnswersBadlyNeverGetsTheArticleTwice)
{
    const struct {
        const char* name;
        TargetServer::Answer answer;
    } cases[] = {
        {"error status", {QStringLiteral("<h1>500 Internal Server Error</h1>"), {}, false, 500}},
        {"no answer in time", {QStringLiteral("[ok]"), {}, true, 200}},
        {"garbage", {QStringLiteral("\x01\x02<html>\xef\xbf\xbd\xef\xbf\xbd</html>"), {}, false, 200}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const std::vector<std::string> paths{"/ok/" + std::to_string(10 * n)};
        m_source.setArticles(paths);
        const int plan = addFaultPlan(false);
        m_target.answer(TargetServer::Post, c.answer);
        ClearPanes(PaneGroup::All);
        runTurn(plan);
        m_target.releaseHangs();
        EXPECT_TRUE(infoText().contains(QStringLiteral("错误："))) << infoText().toStdString();
        EXPECT_FALSE(infoText().contains(QStringLiteral("文章发布完成"))) << infoText().toStdString();

        // The next turn finds the list known and the article decided.
        runTurn(plan);
        const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, paths);
        const Row r = rows.value(QString::fromStdString(FaultSource::title(paths[0])));
        EXPECT_EQ(postsByTitle().value(r.title), 1);
        EXPECT_TRUE(r.action);
        EXPECT_FALSE(r.posted);
        EXPECT_EQ(r.errflag, static_cast<int>(ArticleError::Post));
    }
}

// SIGKILL while an article page is on its way and while the post is at the
// target, then a run to the end: every article is on the site once.
TEST_F(FaultTest, KilledDuringAnArticleOrItsPostTheNextRunFinishesWithoutPostingTwice)
{
    setBase(QStringLiteral("readtimeout"), 30);
    {
        SCOPED_TRACE("during processing");
        const std::vector<std::string> paths{"/ok/21", "/slow/22", "/ok/23"};
        m_source.setArticles(paths);
        const int plan = addFaultPlan(true);
        std::string out;
        startProgram(plan);
        waitUntil([this] { return m_source.slowServed() > 0; }, "the slow page was never asked for");
        killProgram(out);
        EXPECT_TRUE(listIntact());
        EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3);
        m_source.release();
        EXPECT_EQ(runProgram(plan, out), 0) << out;
        const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, paths);
        allPosted(rows, paths);
    }
    {
        SCOPED_TRACE("during the post");
        const std::vector<std::string> paths{"/ok/31", "/ok/32", "/ok/33"};
        m_source.setArticles(paths);
        const int plan = addFaultPlan(true);
        // The first post is stored and then held; the kill comes while it waits.
        m_target.answer(TargetServer::Post, TargetServer::Answer{QStringLiteral("[ok]"), {}, true, 200});
        const qsizetype before = m_target.requests(TargetServer::Post).size();
        std::string out;
        startProgram(plan);
        waitUntil([&] { return m_target.requests(TargetServer::Post).size() > before; }, "no post arrived");
        killProgram(out);
        m_target.releaseHangs();
        EXPECT_TRUE(listIntact());
        EXPECT_EQ(runProgram(plan, out), 0) << out;
        const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, paths);
        int failed = 0;
        for (const Row& r : rows) {
            EXPECT_EQ(postsByTitle().value(r.title), 1) << r.title.toStdString() << "\n" << out;
            failed += r.posted ? 0 : 1;
        }
        // The one whose answer never came says so.
        EXPECT_EQ(failed, 1) << out;
    }
}

// The disk fills at some point of the run (every write past the limit
// fails as it does on a full disk): whatever the point, the run ends without
// a crash, and the run after it, with room again, finishes the work.
TEST_F(FaultTest, ADiskThatFillsAtAnyPointLosesAndDoublesNothing)
{
    setBase(QStringLiteral("readtimeout"), 30);
    // From no room at all to room for everything, with pictures to download
    // (the big writes) and without (the article list and the run log fill it).
    const struct {
        bool download;
        std::vector<qint64> limits;
    } sweeps[] = {
        {true, {0, 4096, 16384, 32768, 40960, 49152, 65536, 100000, 400000}},
        {false, {24576, 28672, 32768, 36864, 40960, 45056, 49152, 53248, 57344, 61440}},
    };
    int n = 0;
    for (const auto& sweep : sweeps) {
        for (const qint64 limit : sweep.limits) {
            SCOPED_TRACE(limit);
            SCOPED_TRACE(sweep.download ? "with pictures" : "without pictures");
            ++n;
            std::vector<std::string> paths;
            for (int i = 0; i < 4; ++i)
                paths.push_back("/ok/" + std::to_string(100 * n + i));
            m_source.setArticles(paths);
            const int plan = addFaultPlan(sweep.download,
                {{"logs",
                    QStringLiteral("{\"use\":true,\"type\":0,\"maxsize\":100,\"cycle\":2,\"data_info\":true,"
                                   "\"data_post\":true,\"data_result\":true}")}});
            std::string out;
            Limits full;
            full.fileSize = limit;
            // The program alone on the list, as in real use: its log starts afresh.
            dm->closeData();
            const int rc = runProgram(plan, out, full);
            EXPECT_GE(rc, 0) << "the program crashed on a full disk:\n" << out;
            ASSERT_TRUE(dm->openData());
            EXPECT_TRUE(listIntact());
            expectNothingLostNothingDoubled(plan, paths, false);

            dm->closeData();
            EXPECT_EQ(runProgram(plan, out), 0) << out;
            ASSERT_TRUE(dm->openData());
            EXPECT_TRUE(listIntact());
            const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, paths);
            for (const Row& r : rows)
                EXPECT_TRUE(r.action) << r.title.toStdString() << " still waits after a run with room";
        }
    }
}

// A program folder that cannot be written: at the start the program says
// so and changes nothing; a folder that turns read-only during the run fails
// what it cannot store and keeps the rest. Either way a later run with the
// folder writable again finishes the work.
TEST_F(FaultTest, AReadOnlyProgramFolderStopsWithAMessageAndKeepsEverything)
{
    setBase(QStringLiteral("readtimeout"), 30);
    const std::vector<std::string> paths{"/ok/201", "/ok/202", "/ok/203"};
    m_source.setArticles(paths);
    const int plan = addFaultPlan(true);
    // Closed as the user's program would have left them.
    dm->closeData();
    dm->closeBase();
    const QStringList files{QStringLiteral("qx.sdb"), QStringLiteral("data.sdb")};
    QMap<QString, QByteArray> before;
    for (const QString& f : files)
        before.insert(f, readFile(f));
    const auto setModes = [this, &files](bool writable) {
        const auto read = QFileDevice::ReadOwner | QFileDevice::ReadUser;
        const auto write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
        const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeUser;
        for (const QString& f : files)
            ASSERT_TRUE(QFile::setPermissions(path(f), writable ? read | write : read));
        ASSERT_TRUE(QFile::setPermissions(dir(), writable ? read | write | exe : read | exe));
    };
    setModes(false);
    const QStringList entries = QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Limits readOnly;
    readOnly.noOverride = true;
    std::string out;
    const int rc = runProgram(plan, out, readOnly);
    EXPECT_NE(rc, 0) << out;
    EXPECT_GT(rc, 0) << "crashed:\n" << out;
    EXPECT_NE(out.find("程序文件夹不可写"), std::string::npos) << "no message says what is wrong:\n" << out;
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    for (const QString& f : files)
        EXPECT_EQ(readFile(f), before.value(f)) << f.toStdString() << " changed";
    EXPECT_TRUE(m_target.requests(TargetServer::Post).isEmpty());
    setModes(true);

    // Read-only from the first post on: the download folder exists, the
    // folders for later pictures cannot be made; the article list file
    // itself stays open for writing, as it does on a live system.
    m_target.answer(TargetServer::Post, TargetServer::Answer{QStringLiteral("[ok]"), {}, true, 200});
    startProgram(plan, readOnly);
    waitUntil([this] { return !m_target.requests(TargetServer::Post).isEmpty(); }, "no post arrived");
    setModes(false);
    ASSERT_TRUE(
        QFile::setPermissions(path(QStringLiteral("down")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    m_target.releaseHangs();
    EXPECT_TRUE(m_program.waitForFinished(120000));
    out += m_program.readAll().toStdString();
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit) << out;
    setModes(true);
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("down")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    EXPECT_EQ(runProgram(plan, out), 0) << out;
    ASSERT_TRUE(dm->openBase() && dm->openData());
    EXPECT_TRUE(listIntact());
    const QMap<QString, Row> rows = expectNothingLostNothingDoubled(plan, paths);
    EXPECT_EQ(rows.size(), 3);
    for (const Row& r : rows)
        EXPECT_TRUE(r.action) << r.title.toStdString() << " still waits after a run with a writable folder";
}

// A damaged database at the start: the program refuses to work with a
// message, and the file stays as it was for whoever tries to recover it.
TEST_F(FaultTest, ADamagedDatabaseAtTheStartIsReportedAndKept)
{
    const std::vector<std::string> paths{"/ok/301"};
    m_source.setArticles(paths);
    const int plan = addFaultPlan(false);
    // Enough rows that the list spans many pages.
    {
        QSqlQuery fill(dm->data());
        ASSERT_TRUE(fill.exec(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
            "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,actionflag,postflag,errflag) "
            "SELECT 999,1,'http://old.test/list','旧标题'||x,x,'http://old.test/a/'||x||'.html',x,1,1,0 FROM "
            "c")));
        ASSERT_TRUE(fill.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    dm->closeData();
    dm->closeBase();
    const QByteArray goodData = readFile(QStringLiteral("data.sdb"));
    const QByteArray goodBase = readFile(QStringLiteral("qx.sdb"));
    ASSERT_GT(goodData.size(), 64 * 1024);

    const struct {
        const char* name;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"data.sdb overwritten", "data.sdb", QByteArray(goodData.size(), '\x5a')},
        {"data.sdb cut short", "data.sdb", goodData.left(goodData.size() / 3)},
        {"data.sdb with a torn page", "data.sdb",
            goodData.left(8192) + QByteArray(4096, '\x00') + goodData.mid(8192 + 4096)},
        {"qx.sdb cut short", "qx.sdb", goodBase.left(goodBase.size() / 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.file);
        writeFile(QStringLiteral("data.sdb"), goodData);
        writeFile(QStringLiteral("qx.sdb"), goodBase);
        writeFile(name, c.bytes);
        std::string out;
        const int rc = runProgram(plan, out);
        EXPECT_GT(rc, 0) << "a damaged " << c.file << " was not refused:\n" << out;
        EXPECT_NE(out.find("数据库"), std::string::npos) << "no message names the database:\n" << out;
        EXPECT_EQ(readFile(name), c.bytes) << "the damaged file was changed";
        EXPECT_TRUE(m_target.requests(TargetServer::Post).isEmpty()) << out;
    }
}

// The disk fills while the configuration is backed up or restored: the
// command fails and says so, the configuration in use stays as it was, and a
// backup cut short is never taken for a good one.
TEST_F(FaultTest, ABackupOrRestoreOnAFullDiskFailsAndKeepsTheConfiguration)
{
    // A configuration of a few hundred kilobytes, so that limits fall inside it.
    for (int i = 0; i < 6; ++i)
        addProcessingRule(
            {{"name", QStringLiteral("大规则%1").arg(i)}, {"key_title", QString(20000, u'字')}});
    dm->closeData();
    dm->closeBase();
    const QByteArray config = readFile(QStringLiteral("qx.sdb"));
    ASSERT_GT(config.size(), 200000);
    const QString backup = path(QStringLiteral("saved/qxbakup.sdb"));
    QDir().mkpath(path(QStringLiteral("saved")));

    for (const qint64 limit : {qint64(0), qint64(4096), qint64(65536), qint64(config.size() / 2)}) {
        SCOPED_TRACE(limit);
        Limits full;
        full.fileSize = limit;
        QFile::remove(backup);
        std::string out;
        const int rc
            = runCommand({QStringLiteral("--dir"), dir(), QStringLiteral("--backup"), backup}, out, full);
        EXPECT_GT(rc, 0) << "a backup that did not fit was reported as made:\n" << out;
        EXPECT_EQ(readFile(QStringLiteral("qx.sdb")), config);
        if (QFile::exists(backup)) {
            // What is left must not restore over the configuration.
            std::string restored;
            EXPECT_GT(
                runCommand({QStringLiteral("--dir"), dir(), QStringLiteral("--restore"), backup}, restored),
                0)
                << restored;
            EXPECT_EQ(readFile(QStringLiteral("qx.sdb")), config);
        }
    }

    // A good backup of a changed configuration, restored on a disk that fills.
    std::string out;
    QFile::remove(backup);
    ASSERT_EQ(runCommand({QStringLiteral("--dir"), dir(), QStringLiteral("--backup"), backup}, out), 0)
        << out;
    ASSERT_TRUE(dm->openBase());
    {
        QSqlQuery q(dm->base());
        ASSERT_TRUE(q.exec(QStringLiteral("delete from rule_key where name like '大规则%'")));
    }
    dm->closeBase();
    const QByteArray changed = readFile(QStringLiteral("qx.sdb"));
    ASSERT_NE(changed, config);
    for (const qint64 limit : {qint64(0), qint64(65536), qint64(config.size() / 2)}) {
        SCOPED_TRACE(limit);
        Limits full;
        full.fileSize = limit;
        const int rc
            = runCommand({QStringLiteral("--dir"), dir(), QStringLiteral("--restore"), backup}, out, full);
        EXPECT_GT(rc, 0) << "a restore that did not fit was reported as done:\n" << out;
        EXPECT_EQ(readFile(QStringLiteral("qx.sdb")), changed);
    }
    EXPECT_EQ(runCommand({QStringLiteral("--dir"), dir(), QStringLiteral("--restore"), backup}, out), 0)
        << out;
    ASSERT_TRUE(dm->openBase());
    QSqlQuery q(dm->base());
    ASSERT_TRUE(
        q.exec(QStringLiteral("select count(*) from rule_key where name like '大规则%'")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 6);
}

} // namespace
} // namespace qx::test
