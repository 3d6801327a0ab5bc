// The whole pipeline against slow sites: every request to the source site
// and to the target is answered only after a fixed delay, as real sites
// answer in tens to hundreds of milliseconds.
//
// A generated GBK source site (one list page and its article pages) and a
// target that answers the duplicate check "[no]" and every post "[ok]" are
// served from a child process (many connections at once), so that the
// figures are the runner's own. The real program runs one plan with
// `--headless --once` on a prepared program folder. The floor is what the
// requests cost when every delay is waited for in turn: requests x delay.
//
// Usage: bench_latency [rounds] [articles] [delay ms]   (3, 200, 50 unless
// given); QX_BENCH_PROGRAM in the environment names another quorvix to run.

#include "core/datamodule.h"
#include "core/schema.h"
#include "support/httpserver.h"
#include "support/programfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QStringConverter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace qx;

namespace {

// What the site and the runner share across the fork.
struct SiteState {
    // Holds zero until the child's server is up, then its listening port, or -1 if the server
    // could not start; main waits on it before anything else runs.
    std::atomic<int> port;
    // Counts every request the site answers; runOnce sets it to zero before each run, so the floor
    // counts only that run's requests.
    std::atomic<int> requests;
    // Counts the posts to /post.php, which main compares with the article count to tell whether a
    // run published everything.
    std::atomic<int> posts;
    // Counts the requests now held by a SlowAnswer: raised in its constructor and lowered in its
    // destructor.
    std::atomic<int> inFlight;
    std::atomic<int> mostInFlight; // requests being answered at once, at most
};

// Gives the bytes the pages serve under charset gbk; GB18030 is a superset of GBK.
std::string toGbk(const QString& text)
{
    QStringEncoder enc("GB18030");
    const QByteArray b = enc.encode(text);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Counts the request and holds it for the delay before it is answered.
class SlowAnswer {
public:
    // The counters are updated before the sleep, so a request counts as in flight for the whole
    // delay and every overlap reaches mostInFlight.
    SlowAnswer(SiteState& state, int delayMs)
        : m_state(state)
    {
        ++m_state.requests;
        const int now = ++m_state.inFlight;
        int most = m_state.mostInFlight.load();
        // Keeps a shared maximum without a lock: a failed compare_exchange reloads most. With now
        // 5 and most 3 it stores 5; if another thread stored 6 first, most becomes 6 and the loop
        // stops.
        while (now > most && !m_state.mostInFlight.compare_exchange_weak(most, now)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    // Runs when the handler's scope ends, so inFlight falls as the handler returns.
    ~SlowAnswer() { --m_state.inFlight; }
    // A copy would decrement inFlight a second time for a single increment.
    SlowAnswer(const SlowAnswer&) = delete;
    SlowAnswer& operator=(const SlowAnswer&) = delete;

private:
    SiteState& m_state;
};

// Serves the source site and the target from a child process; the child ends
// with the runner.
pid_t startSite(SiteState& state, int articles, int delayMs)
{
    // Read before the fork so the child can compare it with getppid.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    // The runner gets the child's pid back; only the child goes on below, and it never returns.
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the runner ended before prctl, the death signal can no longer come; the child then has
    // another parent and leaves at once.
    if (::getppid() != parent)
        ::_exit(0);
    std::string list = toGbk(
        QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
                       "<title>文章列表</title></head><body><ul class=\"list\">\n"));
    for (int i = 0; i < articles; ++i)
        list += "<li><a href=\"/a/" + std::to_string(i) + ".html\">"
            + toGbk(QStringLiteral("第%1篇测试文章的标题").arg(i)) + "</a></li>\n";
    list += "</ul></body></html>";
    std::vector<std::string> pages;
    const QString paragraph = QStringLiteral("<p>这是一段用于测试采集速度的中文正文，包含标点、数字 12345 和"
                                             "English words，用来填充文章内容。</p>\n");
    for (int i = 0; i < articles; ++i) {
        QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                      "content=\"text/html; charset=gbk\"><title>第%1篇</title></head>"
                                      "<body><h1>第%1篇测试文章的标题</h1><div id=\"body\">")
                           .arg(i);
        // Pads each article with the paragraph until its markup holds at least 800 characters, so
        // every page carries a body of about the same size.
        while (html.size() < 800)
            html += paragraph;
        html += QStringLiteral("</div><div class=\"foot\">版权所有</div></body></html>");
        pages.push_back(toGbk(html));
    }

    test::TestHttpServer http;
    httplib::Server& s = http.server();
    // Enough threads that every connection a runner opens is answered at once.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Lets a connection serve up to 100,000 requests, so one connection can carry a run's
    // requests.
    s.set_keep_alive_max_count(100000);
    s.set_tcp_nodelay(true);
    s.Get("/list.html", [&](const httplib::Request&, httplib::Response& r) {
        SlowAnswer wait(state, delayMs);
        r.set_content(list, "text/html; charset=gbk");
    });
    s.Get(R"(/a/(\d+)\.html)", [&](const httplib::Request& q, httplib::Response& r) {
        SlowAnswer wait(state, delayMs);
        // Numbers at or past the article count get a 404 instead of a page.
        const size_t n = std::stoul(q.matches[1]);
        if (n < pages.size())
            r.set_content(pages[n], "text/html; charset=gbk");
        else
            r.status = 404;
    });
    // Answers "[no]" to GET and POST alike, so whichever method the check uses, no title is found
    // on the target and each article goes on to be posted.
    const auto check = [&](const httplib::Request&, httplib::Response& r) {
        SlowAnswer wait(state, delayMs);
        r.set_content("[no]", "text/html");
    };
    s.Get("/check.php", check);
    s.Post("/check.php", check);
    s.Post("/post.php", [&](const httplib::Request&, httplib::Response& r) {
        SlowAnswer wait(state, delayMs);
        ++state.posts;
        r.set_content("[ok]", "text/html");
    });
    // A port of -1 makes main stop instead of waiting for ever.
    if (!http.start()) {
        state.port.store(-1);
        ::_exit(1);
    }
    // Stored only after start succeeded; this store ends main's wait loop.
    state.port.store(http.port());
    // The child only sleeps from here on; the server's threads answer until the runner kills it.
    for (;;)
        ::pause();
}

QString siteUrl(const SiteState& state, const char* path)
{
    // Reads the port when called, so it is used only after main's wait has seen the child store
    // it.
    return QStringLiteral("http://127.0.0.1:%1").arg(state.port.load()) + QLatin1String(path);
}

// Builds qx.sdb from the SQL script, then inserts a collection rule, a rule_key row, a post rule,
// a group and a plan that names their ids; planId receives the plan's id.
bool prepareFolder(const QString& folder, const SiteState& site, int& planId)
{
    QFile script(QStringLiteral(QX_BENCH_SOURCE_DIR "/resources/qxmain.sql"));
    QString error;
    if (!script.open(QIODevice::ReadOnly)
        || !CreateConfigDatabase(
            folder + QStringLiteral("qx.sdb"), QString::fromUtf8(script.readAll()), &error)) {
        std::fprintf(stderr, "qx.sdb: %s\n", qUtf8Printable(error));
        return false;
    }
    DataModule dm(folder);
    if (!dm.openBase() || !dm.openData())
        return false;
    QSqlQuery q(dm.base());
    q.exec(QStringLiteral("update base set trymax=0, log_use=0"));
    // The list template matches each <li> the child writes, and the body is taken from the div
    // with id "body" on every article page.
    const int rulecj = test::InsertRow(dm.base(), QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("Urllist"), siteUrl(site, "/list.html")},
            {QStringLiteral("RLlist"), QStringLiteral("<ul class=\"list\"><%content%></ul>")},
            {QStringLiteral("RLlisttitle"), QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>")},
            {QStringLiteral("len_t"), 2}, {QStringLiteral("lentl"), 80}, {QStringLiteral("getall"), 1},
            {QStringLiteral("pagesname"), QStringLiteral("文章页")},
            {QStringLiteral("pagesitem"), QStringLiteral("<@文章页@>正文<@/文章页@>")},
            {QStringLiteral("pagesurl"), QStringLiteral("<@文章页@><%fileid%><@/文章页@>")},
            {QStringLiteral("spfrompage"), QStringLiteral("文章页")},
            {QStringLiteral("userparaname"), QStringLiteral("正文")},
            {QStringLiteral("userpararule"),
                QStringLiteral("<@正文@><div id=\"body\"><%content%></div><@/正文@>")},
            {QStringLiteral("userparaflag"), QStringLiteral("<@正文@>0,0,0,,0,,0<@/正文@>")}});
    const int rulemg = test::InsertRow(
        dm.base(), QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("bench")}});
    const int rulepost = test::InsertRow(dm.base(), QStringLiteral("rule_post"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("URLchk"), siteUrl(site, "/check.php?title=<%title%>")},
            {QStringLiteral("URLpost"), siteUrl(site, "/post.php")},
            {QStringLiteral("ptitle"), QStringLiteral("title")},
            {QStringLiteral("pcontent"), QStringLiteral("body")}, {QStringLiteral("Len_c_l"), 100000}});
    const int group = test::InsertRow(dm.base(), QStringLiteral("glist"),
        {{QStringLiteral("g_name"), QStringLiteral("bench")},
            {QStringLiteral("g_type"), QStringLiteral("plan")}});
    planId = test::InsertRow(dm.base(), QStringLiteral("plan"),
        {{QStringLiteral("name"), QStringLiteral("bench")}, {QStringLiteral("rulecj"), rulecj},
            {QStringLiteral("rulemg"), rulemg}, {QStringLiteral("rulepost"), rulepost},
            {QStringLiteral("chkmode"), 0}, {QStringLiteral("plandelay"), 0},
            {QStringLiteral("g_id"), group}});
    // Both databases are closed before the program's own process opens the folder.
    dm.closeData();
    dm.closeBase();
    return planId > 0;
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    int requests = 0;
    int posts = 0;
    int mostInFlight = 0;
    bool ok = false;
};

// One headless run of the real program on the folder with a fresh data.sdb.
Figures runOnce(const QString& folder, int planId, SiteState& site)
{
    Figures f;
    // Removing the file with its WAL and shared-memory companions means no run starts from the
    // rows a previous run left.
    for (const char* name : {"data.sdb", "data.sdb-wal", "data.sdb-shm"})
        QFile::remove(folder + QLatin1String(name));
    // The child sees these writes because SiteState lives in memory mapped shared before the fork.
    site.requests = 0;
    site.posts = 0;
    site.mostInFlight = 0;
    const QByteArray chosen = qgetenv("QX_BENCH_PROGRAM");
    // An empty or unset QX_BENCH_PROGRAM falls back to the program named when the bench was built.
    const QByteArray program = chosen.isEmpty() ? QByteArrayLiteral(QX_BENCH_PROGRAM) : chosen;
    const QByteArray dir = folder.toLocal8Bit();
    const QByteArray plans = QByteArray::number(planId);
    const QByteArray out = (folder + QStringLiteral("stdout.txt")).toLocal8Bit();
    // Started before the fork, so the wall time includes the program's start-up.
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Sends the program's standard output to stdout.txt in the folder, keeping it out of the
        // bench's own output.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        for (const char* name : {"http_proxy", "HTTP_PROXY", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);
        const char* argv[] = {program.constData(), "--headless", "--once", "--quiet", "--dir",
            dir.constData(), "--plans", plans.constData(), nullptr};
        ::execv(program.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    // wait4 waits for this pid and fills usage with the ended program's CPU time.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    // Sums user and system time: 1 s and 500,000 µs in total give 1000 + 500 = 1500 ms.
    f.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    f.requests = site.requests.load();
    f.posts = site.posts.load();
    f.mostInFlight = site.mostInFlight.load();
    // Only a normal exit with status 0 counts; the 127 of a failed execv fails here too.
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!f.ok)
        std::fprintf(stderr, "the program ended with status %d\n", status);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // Each argument is at least 1, so a 0 or a non-number gives 1, not the default.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int articles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int delayMs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;

    // An anonymous shared mapping stays one memory for both processes after the fork, so the
    // child's counters are visible here.
    void* shared
        = ::mmap(nullptr, sizeof(SiteState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    // Value-initialised, so every counter and the port start at zero.
    SiteState& site = *new (shared) SiteState{};
    const pid_t server = startSite(site, articles, delayMs);
    // Polls every 10 ms until the child has stored its port or -1.
    while (site.port.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (site.port.load() < 0)
        return 1;

    // Made after the fork, so the child holds no Qt application object.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    int planId = 0;
    if (!prepareFolder(folder, site, planId))
        return 1;

    Figures best;
    for (int r = 0; r < rounds; ++r) {
        const Figures f = runOnce(folder, planId, site);
        // The floor counts one full delay per request: 601 requests at 50 ms give 30.05 s.
        const double floorMs = double(f.requests) * delayMs;
        std::printf(
            "run %d: %.1f s for %d articles (%d requests, floor %.1f s), %.1f articles/s, cpu %.1f s, "
            "at most %d requests at once\n",
            r + 1, f.wallMs / 1000, f.posts, f.requests, floorMs / 1000, f.posts * 1000.0 / f.wallMs,
            f.cpuMs / 1000, f.mostInFlight);
        // A failed run or a missing post ends the bench without a ratio and kills the child first.
        if (!f.ok || f.posts != articles) {
            std::fprintf(stderr, "run %d published %d of %d articles\n", r + 1, f.posts, articles);
            ::kill(server, SIGKILL);
            return 1;
        }
        // Keeps the run with the least wall time; a wallMs of 0 marks that no run is kept yet.
        if (best.wallMs == 0 || f.wallMs < best.wallMs)
            best = f;
    }
    const double floorMs = double(best.requests) * delayMs;
    // Compares the fastest run with its own floor; 1.00 would mean no time beyond the delays.
    std::printf("ratio latency_sequential_vs_floor %.2f goal 1.15\n", best.wallMs / floorMs);
    // Several articles in flight are not built yet: there is no parallel run to time.
    std::printf("latency_parallel8_vs_floor: not measured (one article in flight)\n");
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}
