// Peak resident memory of the headless program beside the engine's own.
//
// A small GBK source site (one list page, 20 article pages) and a target that
// answers the duplicate check "[no]" and every post "[ok]" are served from
// this process. Two programs run as children on the same prepared program
// folder: bench_rss_engine (the libraries below the window only: it opens
// both databases and fetches the list page) and the real program with
// `--headless --once` on one plan (list, articles, check, post). The peak of
// each (VmHWM) is read from /proc/PID/status while the child is held at its
// exit under ptrace, when its memory is still all there. A child's
// ru_maxrss would not do: it counts what the process had before exec, a
// copy of this one.
//
// Usage: bench_rss [rounds]   (3 unless given); QX_BENCH_PROGRAM in the
// environment names another quorvix to run.

#include "app/allocator.h"
#include "core/datamodule.h"
#include "core/schema.h"
#include "support/httpserver.h"
#include "support/programfolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QVariantMap>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qx;

namespace {

// Article pages generated, listed and expected as posts in every headless round.
constexpr int kArticles = 20;

std::string toGbk(const QString& text)
{
    QStringEncoder enc("GB18030");
    const QByteArray b = enc.encode(text);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

struct Site {
    test::TestHttpServer source;
    test::TestHttpServer target;
    std::string list;
    std::vector<std::string> pages;
    // Atomic because server threads increment it while main resets it and reads it between runs.
    std::atomic<int> posts{0};

    bool start()
    {
        list = toGbk(
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                           "charset=gbk\"><title>文章列表</title></head><body><ul class=\"list\">\n"));
        for (int i = 0; i < kArticles; ++i)
            list += "<li><a href=\"/a/" + std::to_string(i) + ".html\">"
                + toGbk(QStringLiteral("第%1篇测试文章的标题").arg(i)) + "</a></li>\n";
        list += "</ul></body></html>";
        for (int i = 0; i < kArticles; ++i) {
            QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                          "content=\"text/html; charset=gbk\"><title>第%1篇</title></head>"
                                          "<body><h1>第%1篇测试文章的标题</h1><div id=\"body\">")
                               .arg(i);
            // The body is filled to 800 QString characters; these pages have no side div.
            while (html.size() < 800)
                html += QStringLiteral("<p>这是一段用于测量内存的中文正文，包含标点、数字 12345 和 "
                                       "English words。</p>\n");
            html += QStringLiteral("</div><div class=\"foot\">版权所有</div></body></html>");
            pages.push_back(toGbk(html));
        }
        source.server().Get("/list.html", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(list, "text/html; charset=gbk");
        });
        source.server().Get(R"(/a/(\d+)\.html)", [this](const httplib::Request& q, httplib::Response& r) {
            const size_t n = std::stoul(q.matches[1]);
            if (n < pages.size())
                r.set_content(pages[n], "text/html; charset=gbk");
            else
                r.status = 404;
        });
        // The duplicate check asks by GET or by POST, as the rule says.
        const auto noDuplicate
            = [](const httplib::Request&, httplib::Response& r) { r.set_content("[no]", "text/html"); };
        // The same handler answers the check by GET and by POST.
        target.server().Get("/check.php", noDuplicate);
        target.server().Post("/check.php", noDuplicate);
        target.server().Post("/post.php", [this](const httplib::Request&, httplib::Response& r) {
            ++posts;
            r.set_content("[ok]", "text/html");
        });
        // Both servers must start; the && stops at the first one that fails.
        return source.start() && target.start();
    }
};

// Writes the same config database and plan as the pipeline benchmark, pointed at this file's
// smaller site.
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
    const int rulecj = test::InsertRow(dm.base(), QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("Urllist"), site.source.url(QStringLiteral("/list.html"))},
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
    const int rulepost = test::InsertRow(dm.base(), QStringLiteral("rule_post"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
            {QStringLiteral("URLchk"), site.target.url(QStringLiteral("/check.php?title=<%title%>"))},
            {QStringLiteral("URLpost"), site.target.url(QStringLiteral("/post.php"))},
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
    // Both databases are closed before either child program opens the folder.
    dm.closeData();
    dm.closeBase();
    return planId > 0;
}

// VmHWM of a process in kB; -1 when it cannot be read.
long peakKbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   12345 kB" loses its six-character label, is trimmed and split on
    // spaces, and its first token 12345 is returned.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// -1 in either field means it was never set: no exit stop was seen, or the child did not exit
// normally.
struct Run {
    long peakKb = -1;
    int exitCode = -1;
};

// Runs `args` with stdout and stderr into `out` and reads its peak as it exits.
Run runMeasured(const std::vector<std::string>& args, const QString& out)
{
    Run run;
    const QByteArray outFile = out.toLocal8Bit();
    const pid_t pid = ::fork();
    // In the child, stdout and stderr both go to the output file, which is truncated on each run.
    if (pid == 0) {
        const int fd = ::open(outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        // The pointers refer to the strings of args, which remain valid in the child until execv
        // replaces the image.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Asking to be traced before the exec makes the exec stop the child with SIGTRAP; 126
        // marks a failed ptrace and 127 a failed exec, and both reach main as a non-zero exit
        // code.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The first stop is at the exec; from there on only the exit stops it.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "%s did not start under ptrace\n", args[0].c_str());
        return run;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    // Every stop is resumed until the child exits or is killed; a kill leaves exitCode at -1.
    while (::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        // Other stops resume with their signal passed on, so the child receives its signals as it
        // would untraced.
        long signal = WSTOPSIG(status);
        // The exit-event stop shows as status >> 8 equal to SIGTRAP | (PTRACE_EVENT_EXIT << 8); at
        // that stop the child's memory is still mapped, so VmHWM is read, and the SIGTRAP is
        // resumed with signal 0 so it is not delivered.
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakKb = peakKbOf(pid);
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
    }
    return run;
}

// Kilobytes to megabytes, e.g. 51200 kB gives 50.0.
double mb(long kb)
{
    return double(kb) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    KeepPageBuffersInHeap();
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives atoi's 0, which std::max turns into one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Site site;
    if (!site.start()) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/");
    int planId = 0;
    if (!tmp.isValid() || !prepareFolder(folder, site, planId)) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 1;
    }
    const QByteArray chosen = qgetenv("QX_BENCH_PROGRAM");
    // The environment variable wins over the compile-time program path when it is set and not
    // empty.
    const std::string program = chosen.isEmpty() ? std::string(QX_BENCH_PROGRAM) : chosen.toStdString();
    const std::string dir = folder.toStdString();
    // The engine-only program gets the folder and the list URL as its arguments.
    const std::vector<std::string> engineOnly{
        QX_BENCH_ENGINE_ONLY, dir, site.source.url(QStringLiteral("/list.html")).toStdString()};
    const std::vector<std::string> headless{
        program, "--headless", "--once", "--dir", dir, "--plans", std::to_string(planId)};
    // Both children write to the same file, so after a failure it holds the output of the run that
    // failed.
    const QString out = folder + QStringLiteral("stdout.txt");

    std::vector<long> enginePeaks;
    std::vector<long> headlessPeaks;
    for (int r = 0; r < rounds; ++r) {
        // The engine-only run comes first in each round; a failed exit or an unread peak ends the
        // whole benchmark with 1.
        const Run e = runMeasured(engineOnly, out);
        if (e.exitCode != 0 || e.peakKb <= 0) {
            std::fprintf(stderr, "the engine-only program failed (exit %d)\n", e.exitCode);
            return 1;
        }
        // Only the headless run needs an empty data database, so the files are removed between the
        // two children.
        for (const char* name : {"data.sdb", "data.sdb-wal", "data.sdb-shm"})
            QFile::remove(folder + QLatin1String(name));
        // Posts are zeroed before each headless run so that the check below counts this run alone.
        site.posts = 0;
        const Run h = runMeasured(headless, out);
        // A failed exit, an unread peak or a post count other than kArticles ends the benchmark,
        // after printing the last 3000 bytes of the child's output.
        if (h.exitCode != 0 || h.peakKb <= 0 || site.posts != kArticles) {
            std::fprintf(stderr, "the headless run failed (exit %d, %d of %d posted)\n", h.exitCode,
                site.posts.load(), kArticles);
            QFile printed(out);
            if (printed.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "%s\n", printed.readAll().right(3000).constData());
            return 1;
        }
        enginePeaks.push_back(e.peakKb);
        headlessPeaks.push_back(h.peakKb);
        std::printf("round %d engine_only %.1f MB headless %.1f MB\n", r, mb(e.peakKb), mb(h.peakKb));
    }
    // The best figure is the smallest peak over all rounds.
    const long e = *std::min_element(enginePeaks.begin(), enginePeaks.end());
    const long h = *std::min_element(headlessPeaks.begin(), headlessPeaks.end());
    std::printf("figure engine_only_peak_rss_mb best %.1f worst %.1f\n", mb(e),
        mb(*std::max_element(enginePeaks.begin(), enginePeaks.end())));
    std::printf("figure headless_peak_rss_mb best %.1f worst %.1f\n", mb(h),
        mb(*std::max_element(headlessPeaks.begin(), headlessPeaks.end())));
    // Best headless peak over best engine-only peak, e.g. 60 MB over 48 MB gives 1.25.
    std::printf("ratio headless_rss_vs_engine_only %.2f goal 1.3\n", double(h) / double(e));
    return 0;
}
