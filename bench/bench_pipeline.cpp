// The whole pipeline, headless, beside a plain loop doing the same requests.
//
// A generated source site (one list page, 1,000 GBK article pages of about
// 8 KB, 1.5 KB of it the body) and a target that answers the duplicate check "[no]" and every post
// "[ok]" at once are served from this process. The real program runs one
// plan with `--headless --once` on a prepared program folder: list stage,
// article stage, processing, duplicate check, post. In the same run a plain
// sequential C++ loop makes the same requests with one reused libcurl handle,
// cuts title and body with PCRE2 and converts them from GBK. Both sides are
// timed several times; the best of each goes into the ratios. The servers
// count the connections each side opened, per host.
//
// Usage: bench_pipeline [rounds]   (3 unless given); QX_BENCH_PROGRAM in the
// environment names another quorvix to run.

#include "app/allocator.h"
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
#include <QVariantMap>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace qx;

namespace {

constexpr int kArticles = 1000;

// Encodes with Qt's GB18030 codec, whose two-byte range covers the GBK characters used here, so
// the bytes served agree with the charset=gbk the pages declare; the result is copied into a
// std::string because the httplib handlers and the plain loop both work on std::string.
std::string toGbk(const QString& text)
{
    QStringEncoder enc("GB18030");
    const QByteArray b = enc.encode(text);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A server that remembers the connections it was asked on.
struct CountingServer {
    test::TestHttpServer http;
    std::mutex lock;
    // Distinct client source ports seen since the last reset; each connection from this host
    // arrives on its own port, so the size of this set is what is reported as the number of
    // connections opened.
    std::set<int> ports;
    // Requests handled since the last reset; kept under the same lock as the ports because httplib
    // may run handlers on several threads at once.
    int requests = 0;

    // Every handler of a counting server calls this first, so each request is counted once
    // whatever route answers it.
    void note(const httplib::Request& q)
    {
        std::lock_guard<std::mutex> g(lock);
        ports.insert(q.remote_port);
        ++requests;
    }
    // Called at the start of each measured run so that the counts belong to that run alone.
    void reset()
    {
        std::lock_guard<std::mutex> g(lock);
        ports.clear();
        requests = 0;
    }
    int connections()
    {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(ports.size());
    }
};

// Both servers and the GBK bodies they serve; start() builds the list and the pages before
// registering the routes that read them, and reset() is called at the start of each run, pipeline
// or plain loop.
struct Site {
    CountingServer source;
    CountingServer target;
    // One <li><a href="/a/N.html">title</a></li> per article inside <ul class="list">, the shape
    // matched by both the RLlisttitle rule and the plain loop's link pattern.
    std::string list;
    // Article pages indexed by the N of /a/N.html.
    std::vector<std::string> pages;
    std::mutex postsLock;
    // Posts received since the last reset, guarded by postsLock; runPipeline reads it only after
    // the child has exited.
    int posts = 0;

    bool start()
    {
        // The list page head and every entry appended below are GB18030 bytes, so the whole page
        // is in one encoding.
        std::string l = toGbk(
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
                           "<title>文章列表</title></head><body><ul class=\"list\">\n"));
        for (int i = 0; i < kArticles; ++i)
            l += "<li><a href=\"/a/" + std::to_string(i) + ".html\">"
                + toGbk(QStringLiteral("第%1篇测试文章的标题").arg(i)) + "</a></li>\n";
        l += "</ul></body></html>";
        list = l;
        const QString paragraph
            = QStringLiteral("<p>这是一段用于测试采集速度的中文正文，包含标点、数字 12345 和"
                             "English words，用来填充大约八千字节的文章内容。</p>\n");
        // Sizes below are counted in QString characters, not in GBK bytes: the body div is filled
        // to 800 characters and the side links to 4000.
        for (int i = 0; i < kArticles; ++i) {
            QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                          "content=\"text/html; charset=gbk\"><title>第%1篇</title></head>"
                                          "<body><h1>第%1篇测试文章的标题</h1><div id=\"body\">")
                               .arg(i);
            // About 1.5 KB of body (the test server takes form posts of up to
            // 8 KB), the rest of the 8 KB page is what surrounds it.
            while (html.size() < 800)
                html += paragraph;
            // The body div is closed before the side div opens, so the non-greedy body pattern
            // stops at the body's own end and never takes in the side links.
            html += QStringLiteral("</div><div class=\"side\">");
            // Filler outside the body div: neither the userpararule rule nor the plain loop's body
            // pattern extracts it.
            while (html.size() < 4000)
                html += QStringLiteral("<a href=\"/a/%1.html\">相关文章链接</a> ").arg(i);
            html += QStringLiteral("</div><div class=\"foot\">版权所有</div></body></html>");
            pages.push_back(toGbk(html));
        }
        // A fast static server: replies leave at once (no Nagle wait for the
        // client's delayed acknowledgement between headers and body), and a
        // kept connection serves as many requests as a client sends on it.
        for (CountingServer* s : {&source, &target}) {
            // A very high per-connection request limit keeps the server from closing a kept
            // connection after a few requests, which would add connections to both sides' counts.
            s->http.server().set_keep_alive_max_count(100000);
            s->http.server().set_tcp_nodelay(true);
        }
        source.http.server().Get("/list.html", [this](const httplib::Request& q, httplib::Response& r) {
            source.note(q);
            r.set_content(list, "text/html; charset=gbk");
        });
        source.http.server().Get(
            R"(/a/(\d+)\.html)", [this](const httplib::Request& q, httplib::Response& r) {
                source.note(q);
                const size_t n = std::stoul(q.matches[1]);
                if (n < pages.size())
                    r.set_content(pages[n], "text/html; charset=gbk");
                else
                    r.status = 404;
            });
        // The duplicate check is answered on POST as well as GET, so either form the rule uses
        // gets "[no]".
        target.http.server().Post("/check.php", [this](const httplib::Request& q, httplib::Response& r) {
            target.note(q);
            r.set_content("[no]", "text/html");
        });
        target.http.server().Get("/check.php", [this](const httplib::Request& q, httplib::Response& r) {
            target.note(q);
            r.set_content("[no]", "text/html");
        });
        // Counts posts under postsLock; this count is what runPipeline and main compare with
        // kArticles.
        target.http.server().Post("/post.php", [this](const httplib::Request& q, httplib::Response& r) {
            target.note(q);
            {
                std::lock_guard<std::mutex> g(postsLock);
                ++posts;
            }
            r.set_content("[ok]", "text/html");
        });
        // Both servers must start; the && stops at the first one that fails.
        return source.http.start() && target.http.start();
    }
    void reset()
    {
        source.reset();
        target.reset();
        std::lock_guard<std::mutex> g(postsLock);
        posts = 0;
    }
};

// One run's results; the double fields are picked by member pointer in main's best and worst
// helpers.
struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    // Filled from the child's ru_maxrss in runPipeline (kilobytes on Linux); stays 0 for the plain
    // loop.
    long peakKb = 0;
    int posts = 0;
    int sourceConnections = 0;
    int targetConnections = 0;
    // Requests to the source and target servers together.
    int requests = 0;
};

// User plus system time in milliseconds; seconds and microseconds are summed separately, e.g. 1 s
// 250000 µs user and 0 s 500000 µs system give 1000 + 750 = 1750 ms.
double cpuMsOf(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Builds qx.sdb from the schema script, then inserts rows chained by id: the rule_c, rule_key and
// rule_post rows, the group, and last the plan that refers to all of them; planId is set to the
// plan's row id and the result is true only when it is positive.
bool prepareFolder(const QString& folder, Site& site, int& planId)
{
    QFile script(QStringLiteral(QX_BENCH_SOURCE_DIR "/resources/qxmain.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    QString error;
    if (!CreateConfigDatabase(
            folder + QStringLiteral("qx.sdb"), QString::fromUtf8(script.readAll()), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return false;
    }
    QFile::copy(
        QStringLiteral(QX_BENCH_SOURCE_DIR "/resources/qxmain.sql"), folder + QStringLiteral("qxmain.sql"));
    DataModule dm(folder);
    if (!dm.openBase() || !dm.openData())
        return false;
    QSqlQuery q(dm.base());
    // The statement has no where clause, so it applies to every row of base.
    q.exec(QStringLiteral("update base set trymax=0, log_use=0"));
    // The list and body patterns use the same markup as the generated pages; the list URL points
    // at this process's source server.
    const int rulecj = test::InsertRow(dm.base(), QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("Urllist"), site.source.http.url(QStringLiteral("/list.html"))},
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
            {QStringLiteral("userparaflag"), QStringLiteral("<@正文@>0,0,0,,0,,-1<@/正文@>")}});
    const int rulemg = test::InsertRow(
        dm.base(), QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("bench")}});
    // The check URL carries the <%title%> placeholder, so each article's check request is made
    // with its own title; check and post both go to the target server.
    const int rulepost = test::InsertRow(dm.base(), QStringLiteral("rule_post"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("URLchk"), site.target.http.url(QStringLiteral("/check.php?title=<%title%>"))},
            {QStringLiteral("URLpost"), site.target.http.url(QStringLiteral("/post.php"))},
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
    // Both databases are closed before the child program opens the folder.
    dm.closeData();
    dm.closeBase();
    return planId > 0;
}

// One headless run of the real program on a fresh copy of the folder.
Figures runPipeline(const QString& folder, int planId, Site& site, const char* extra)
{
    Figures f;
    // Counts are cleared before the fork so that they hold only this run's requests.
    site.reset();
    // Removing the data database and its -wal and -shm companions makes each run start without the
    // rows the previous run stored.
    QFile::remove(folder + QStringLiteral("data.sdb"));
    QFile::remove(folder + QStringLiteral("data.sdb-wal"));
    QFile::remove(folder + QStringLiteral("data.sdb-shm"));
    // Another build of the program can be measured against the same servers.
    const QByteArray chosen = qgetenv("QX_BENCH_PROGRAM");
    // The environment variable wins over the compile-time program path when it is set and not
    // empty.
    const QByteArray program = chosen.isEmpty() ? QByteArrayLiteral(QX_BENCH_PROGRAM) : chosen;
    // Every string the child needs is built before the fork, so the child only has to use them.
    const QByteArray dir = folder.toLocal8Bit();
    const QByteArray plans = QByteArray::number(planId);
    const QByteArray out = (folder + QStringLiteral("stdout.txt")).toLocal8Bit();
    QElapsedTimer t;
    // Wall time starts before the fork, so it includes fork, exec and the program's start-up as
    // well as its work.
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only stdout goes to the file; stderr stays shared with this process.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("DISPLAY");
        // The optional extra argument is appended before the terminating nullptr that execv needs.
        std::vector<const char*> argv{program.constData(), "--headless", "--once", "--dir", dir.constData(),
            "--plans", plans.constData()};
        if (extra != nullptr)
            argv.push_back(extra);
        argv.push_back(nullptr);
        ::execv(program.constData(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills usage with the resource use of this child alone.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Wall time stops when the child has been reaped.
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = cpuMsOf(usage);
    f.peakKb = usage.ru_maxrss;
    // A failing status is reported, but the figures are still returned and used.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "the program ended with status %d\n", status);
    // Read after the child has exited, so the handlers have finished counting this run's requests.
    f.posts = site.posts;
    f.sourceConnections = site.source.connections();
    f.targetConnections = site.target.connections();
    f.requests = site.source.requests + site.target.requests;
    // When posts fall short of kArticles, the last 3000 bytes of the child's stdout are printed to
    // stderr.
    if (f.posts != kArticles) {
        QFile printed(folder + QStringLiteral("stdout.txt"));
        if (printed.open(QIODevice::ReadOnly)) {
            const QByteArray all = printed.readAll();
            std::fprintf(stderr, "%s\n", all.right(3000).constData());
        }
    }
    return f;
}

// libcurl write callback: appends size*count bytes to the std::string given as CURLOPT_WRITEDATA
// and returns the same count, since any other return value makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Converts with a single iconv call into a buffer of twice the input plus 16 bytes, then trims the
// buffer to what was written; e.g. 10 bytes in give a 36-byte buffer, and if 15 bytes are written
// dstLeft is 21 and the result is resized to 15.
std::string gbkToUtf8(const std::string& in)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

// Collects capture group 1 of every match, scanning forward from the end of the previous match.
std::vector<std::string> allFirstGroups(pcre2_code* re, const std::string& text)
{
    std::vector<std::string> out;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    PCRE2_SIZE at = 0;
    // pcre2_match returns one more than the highest pair set, so a value above 1 means group 1
    // matched; no match returns a negative value and ends the loop.
    while (at <= text.size()
        && pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, md, nullptr) > 1) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        // ov[2] and ov[3] are the start and end offsets of group 1.
        out.emplace_back(text, ov[2], ov[3] - ov[2]);
        // An empty match ends where it started, so the search moves on by one byte instead of
        // finding the same match forever.
        at = ov[1] > at ? ov[1] : at + 1;
    }
    pcre2_match_data_free(md);
    return out;
}

pcre2_code* compile(const char* pattern)
{
    int err = 0;
    PCRE2_SIZE off = 0;
    // Patterns are compiled caseless; the error code and offset are not read, and pcre2_compile
    // returns null when a pattern fails.
    return pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &err, &off, nullptr);
}

std::string formEncode(CURL* c, const std::string& s)
{
    // curl_easy_escape percent-encodes every byte outside the URL-unreserved set; a null result is
    // turned into an empty string.
    char* e = curl_easy_escape(c, s.data(), static_cast<int>(s.size()));
    std::string out = e != nullptr ? e : "";
    curl_free(e);
    return out;
}

// The same requests as the pipeline, one reused handle, nothing else.
Figures runPlainLoop(Site& site)
{
    Figures f;
    site.reset();
    // These patterns cut the same links, title and body that the plan's rules extract.
    pcre2_code* links = compile("<li><a href=\"([^\"]*)\">[\\s\\S]*?</a></li>");
    pcre2_code* title = compile("<h1>([\\s\\S]*?)</h1>");
    pcre2_code* body = compile("<div id=\"body\">([\\s\\S]*?)</div>");
    rusage before{};
    // RUSAGE_THREAD measures only this thread, so the CPU used by the server threads in this
    // process is left out of the plain loop's figure.
    getrusage(RUSAGE_THREAD, &before);
    QElapsedTimer t;
    t.start();
    // One handle reused for every request lets libcurl keep one connection per host, which the
    // servers' connection counts show.
    CURL* c = curl_easy_init();
    std::string reply;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Base URLs without a path; the relative hrefs and the fixed paths are appended to them.
    const std::string source = site.source.http.url().toStdString();
    const std::string target = site.target.http.url().toStdString();
    curl_easy_setopt(c, CURLOPT_URL, (source + "/list.html").c_str());
    curl_easy_perform(c);
    // The hrefs are /a/N.html, relative to the source server.
    const std::vector<std::string> hrefs = allFirstGroups(links, reply);
    for (const std::string& href : hrefs) {
        reply.clear();
        // Switches the handle back to GET, since the previous article's COPYPOSTFIELDS left it set
        // to POST.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_URL, (source + href).c_str());
        curl_easy_perform(c);
        const std::vector<std::string> t1 = allFirstGroups(title, reply);
        const std::vector<std::string> b1 = allFirstGroups(body, reply);
        // Only the cut title and body are converted from GBK, not the whole page.
        const std::string titleText = t1.empty() ? std::string() : gbkToUtf8(t1.front());
        const std::string bodyText = b1.empty() ? std::string() : gbkToUtf8(b1.front());
        reply.clear();
        // The duplicate check goes by GET with the percent-encoded UTF-8 title, like URLchk.
        curl_easy_setopt(c, CURLOPT_URL, (target + "/check.php?title=" + formEncode(c, titleText)).c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_perform(c);
        const std::string form = "title=" + formEncode(c, titleText) + "&body=" + formEncode(c, bodyText);
        reply.clear();
        curl_easy_setopt(c, CURLOPT_URL, (target + "/post.php").c_str());
        // COPYPOSTFIELDS copies the form into the handle and turns the request into a POST.
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, form.c_str());
        curl_easy_perform(c);
    }
    curl_easy_cleanup(c);
    // Wall time includes the handle cleanup, so closing the connections is counted.
    f.wallMs = double(t.nsecsElapsed()) / 1e6;
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    // CPU time is the difference between this thread's usage after and before the loop.
    f.cpuMs = cpuMsOf(after) - cpuMsOf(before);
    pcre2_code_free(links);
    pcre2_code_free(title);
    pcre2_code_free(body);
    f.posts = site.posts;
    f.sourceConnections = site.source.connections();
    f.targetConnections = site.target.connections();
    f.requests = site.source.requests + site.target.requests;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator is set up before QCoreApplication and the servers allocate anything.
    KeepPageBuffersInHeap();
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives atoi's 0, which std::max turns into one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // libcurl's global state is set up before the first easy handle is made in runPlainLoop.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Site site;
    if (!site.start()) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }
    QTemporaryDir tmp;
    // The trailing slash lets file names be appended directly.
    const QString folder = tmp.path() + QStringLiteral("/");
    int planId = 0;
    if (!tmp.isValid() || !prepareFolder(folder, site, planId)) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 1;
    }

    std::vector<Figures> pipeline;
    std::vector<Figures> plain;
    // Pipeline and plain loop take turns in each round, so load from elsewhere tends to fall on
    // both.
    for (int r = 0; r < rounds; ++r) {
        pipeline.push_back(runPipeline(folder, planId, site, nullptr));
        plain.push_back(runPlainLoop(site));
        std::printf("round %d pipeline wall %.0f ms cpu %.0f ms posts %d | plain wall %.0f ms cpu %.0f ms\n",
            r, pipeline.back().wallMs, pipeline.back().cpuMs, pipeline.back().posts, plain.back().wallMs,
            plain.back().cpuMs);
    }
    // Smallest value of the chosen field, starting from 1e18 so any real time replaces it.
    auto best = [](const std::vector<Figures>& v, double Figures::*field) {
        double b = 1e18;
        for (const Figures& f : v)
            b = std::min(b, f.*field);
        return b;
    };
    // Largest value of the chosen field, starting from 0.
    auto worst = [](const std::vector<Figures>& v, double Figures::*field) {
        double w = 0;
        for (const Figures& f : v)
            w = std::max(w, f.*field);
        return w;
    };
    const double pWall = best(pipeline, &Figures::wallMs);
    const double pCpu = best(pipeline, &Figures::cpuMs);
    const double lWall = best(plain, &Figures::wallMs);
    const double lCpu = best(plain, &Figures::cpuMs);
    // Posts, peak memory and connection counts come from the last round, not from the best one.
    const Figures& last = pipeline.back();
    if (last.posts != kArticles)
        std::fprintf(stderr, "the pipeline posted %d of %d articles\n", last.posts, kArticles);
    std::printf("figure pipeline_wall_ms best %.0f worst %.0f\n", pWall, worst(pipeline, &Figures::wallMs));
    std::printf("figure pipeline_cpu_ms best %.0f worst %.0f\n", pCpu, worst(pipeline, &Figures::cpuMs));
    std::printf("figure plain_loop_wall_ms best %.0f worst %.0f\n", lWall, worst(plain, &Figures::wallMs));
    std::printf("figure plain_loop_cpu_ms best %.0f worst %.0f\n", lCpu, worst(plain, &Figures::cpuMs));
    // Posts in the last round per second of the best wall time, e.g. 1000 posts over 2500 ms give
    // 400.0.
    std::printf("figure pipeline_articles_per_second %.1f\n", last.posts * 1000.0 / pWall);
    std::printf("figure pipeline_peak_rss_kb %ld\n", last.peakKb);
    std::printf("figure pipeline_requests %d plain_loop_requests %d\n", last.requests, plain.back().requests);
    std::printf(
        "figure pipeline_connections source %d target %d\n", last.sourceConnections, last.targetConnections);
    std::printf("figure plain_loop_connections source %d target %d\n", plain.back().sourceConnections,
        plain.back().targetConnections);
    // Both ratios divide best by best.
    std::printf("ratio pipeline_wall_vs_plain_loop %.2f goal 1.3\n", pWall / lWall);
    std::printf("ratio pipeline_cpu_vs_plain_loop %.2f goal 1.5\n", pCpu / lCpu);
    // The larger of the two per-host connection counts from the last pipeline run.
    std::printf("ratio pipeline_connections_per_host %.1f goal 2\n",
        double(std::max(last.sourceConnections, last.targetConnections)));
    // Exits 0 even when posts fall short; the shortfall is only printed.
    return 0;
}
