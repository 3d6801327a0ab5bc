// A long unattended run, as the headless runner makes it, squeezed into
// minutes: ten plans open and close on their timetables on a clock that
// moves a minute every tick, each turn lists fifty new articles from a local
// site and posts them to a local target, with run logs on. It reports the
// memory after the first 1,000 articles and at the end, the open file
// descriptors at both points, and the run logs left against their retention.
// The site runs in a child process, so that the figures are the runner's own.
//
//   bench_soak                     5,000 articles
//   bench_soak --articles 100000   the full run (several minutes)
//
// The file times of the run logs follow the fast clock (the retention goes
// by them), as they would if the days really passed.
//
// SQLite keeps the pages of data.sdb it has read in its page cache: up to its
// 2 MB default between list updates, more only during one. The figures also
// split SQLite's heap off the rest, so that growth anywhere else shows on its
// own.

#include "app/allocator.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/schema.h"
#include "engine/collectionstages.h"
#include "engine/controller.h"
#include "engine/headlessview.h"
#include "engine/runlog.h"
#include "engine/workstart.h"
#include "net/transfer.h"
#include "support/httpserver.h"
#include "text/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace qx;

namespace {

constexpr int kPlans = 10;
constexpr int kPerList = 50;
constexpr int kSecondsPerTick = 60;
constexpr int kLogMaxKb = 64;
constexpr int kLogCycle = 0; // the shortest retention

// A size from /proc/self/status in KB: VmRSS, or one of its parts (RssAnon,
// RssFile, RssShmem).
long statusKb(const QByteArray& field = QByteArrayLiteral("VmRSS"))
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QByteArray residentParts()
{
    return QByteArrayLiteral("anon ") + QByteArray::number(qlonglong(statusKb("RssAnon")))
        + QByteArrayLiteral(" file ") + QByteArray::number(qlonglong(statusKb("RssFile")))
        + QByteArrayLiteral(" shmem ") + QByteArray::number(qlonglong(statusKb("RssShmem")));
}

// Bytes malloc has handed out and not had back (-1 where glibc is not used).
long long heapInUse()
{
#if defined(__GLIBC__)
    return static_cast<long long>(mallinfo2().uordblks);
#else
    return -1;
#endif
}

// What each open file descriptor refers to: a path, or "socket" for a
// network connection.
QStringList openDescriptors()
{
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        const QString t = n > 0 ? QString::fromLocal8Bit(target, n) : QString();
        out << (t.startsWith(QLatin1String("socket:")) ? QStringLiteral("socket") : t);
    }
    return out;
}

struct Descriptors {
    int files = 0;
    int sockets = 0;
};

Descriptors countDescriptors()
{
    Descriptors d;
    for (const QString& t : openDescriptors())
        ++(t == QLatin1String("socket") ? d.sockets : d.files);
    return d;
}

// What the site and the runner share across the fork: the next article of
// each plan, the posts received, and the port once the site listens.
struct SiteState {
    std::atomic<int> next[kPlans + 1];
    std::atomic<int> posts;
    std::atomic<int> port;
};

// The local site: each visit of /list/P.html lists the next fifty articles
// of plan P; an article page is a few kilobytes of text.
struct Site {
    test::TestHttpServer http;
    SiteState& state;

    bool start()
    {
        using httplib::Request;
        using httplib::Response;
        http.server().Get(R"(/list/(\d+)\.html)", [this](const Request& q, Response& r) {
            const int plan = std::stoi(q.matches[1]);
            const int first = state.next[plan].fetch_add(kPerList);
            std::string page = "<html><ul class=\"list\">";
            for (int i = first; i < first + kPerList; ++i) {
                const std::string id = std::to_string(plan) + "/" + std::to_string(i);
                page += "<li><a href=\"/art/" + id + ".html\"><img src=\"/t.jpg\">方案" + std::to_string(plan)
                    + "的第" + std::to_string(i) + "篇文章</a><span>s</span></li>";
            }
            r.set_content(page + "</ul></html>", "text/html; charset=utf-8");
        });
        http.server().Get(R"(/art/(\d+)/(\d+)\.html)", [](const Request& q, Response& r) {
            std::string body = "<html><div id=\"body\">";
            for (int i = 0; i < 20; ++i)
                body += "<p>第" + std::string(q.matches[2]) + "篇文章的第" + std::to_string(i)
                    + "段，这里是一些用来填满页面的正文文字。</p>";
            r.set_content(body + "</div></html>", "text/html; charset=utf-8");
        });
        http.server().Post("/post", [this](const Request&, Response& r) {
            ++state.posts;
            r.set_content("[ok]", "text/html");
        });
        return http.start();
    }
};

// Serves the site from a child process, so that its threads and their heaps
// stay out of the runner's memory figures. Forked before the runner starts a
// thread; the child ends with the runner.
pid_t startSiteProcess(SiteState& state)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(0);
    Site site{{}, state};
    if (!site.start()) {
        state.port.store(-1);
        ::_exit(1);
    }
    state.port.store(site.http.port());
    for (;;)
        ::pause();
}

QString siteUrl(const SiteState& state, const QString& path)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(state.port.load()) + path;
}

bool exec(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(sql), qUtf8Printable(q.lastError().text()));
    return false;
}

// Ten plans, each open sixteen hours a day, the windows shifted by an hour
// from plan to plan, so that plans keep opening and closing.
bool addPlans(DataModule& dm, const SiteState& site)
{
    QSqlQuery q(dm.base());
    if (!exec(q, QStringLiteral("insert into glist(g_name,g_type) values('soak','plan')"))
        || !exec(q, QStringLiteral("insert into rule_key(name) values('soak')")))
        return false;
    if (!q.prepare(QStringLiteral("insert into rule_post(name,URLpost,ptitle,pcontent) "
                                  "values('soak',:u,'title','body')")))
        return false;
    q.bindValue(QStringLiteral(":u"), siteUrl(site, QStringLiteral("/post")));
    if (!q.exec())
        return false;
    const int post = q.lastInsertId().toInt();
    QSqlQuery key(dm.base());
    if (!exec(key, QStringLiteral("select max(id) from rule_key")) || !key.next())
        return false;
    const int mg = key.value(0).toInt();
    QSqlQuery g(dm.base());
    if (!exec(g, QStringLiteral("select g_id from glist where g_name='soak'")) || !g.next())
        return false;
    const int gid = g.value(0).toInt();
    for (int p = 1; p <= kPlans; ++p) {
        QSqlQuery c(dm.base());
        c.prepare(QStringLiteral(
            "insert into "
            "rule_c(name,Urllist,RLlist,RLlisttitle,pagesname,pagesitem,userparaname,userpararule,"
            "userparaflag,lentl,len_t,getall) values(:n,:u,'<ul class=\"list\"><%content%></ul>',"
            "'<li><a href=\"<%fileid%>\"><img "
            "src=\"<%litpic%>\"><%title%></a><span><%itemdata1%></span></li>',"
            "'文章页','<@文章页@>正文<@/文章页@>','正文','<@正文@><div "
            "id=\"body\"><%content%></div><@/正文@>',"
            "'<@正文@>0,-1,0,,0,,0<@/正文@>',80,2,1)"));
        c.bindValue(QStringLiteral(":n"), QStringLiteral("soak%1").arg(p));
        c.bindValue(QStringLiteral(":u"), siteUrl(site, QStringLiteral("/list/%1.html").arg(p)));
        if (!c.exec()) {
            std::fprintf(stderr, "rule_c: %s\n", qUtf8Printable(c.lastError().text()));
            return false;
        }
        const int cj = c.lastInsertId().toInt();
        const QString from = QStringLiteral("%1:00").arg(p - 1, 2, 10, QLatin1Char('0'));
        const QString to = QStringLiteral("%1:00").arg(p + 15, 2, 10, QLatin1Char('0'));
        QSqlQuery plan(dm.base());
        plan.prepare(
            QStringLiteral("insert into plan(name,rulecj,rulemg,rulepost,g_id,plandelay,chkmode,istime,"
                           "autotime,logs) values(:n,:cj,:mg,:post,:g,0,0,1,:t,:logs)"));
        plan.bindValue(QStringLiteral(":n"), QStringLiteral("soak%1").arg(p));
        plan.bindValue(QStringLiteral(":cj"), cj);
        plan.bindValue(QStringLiteral(":mg"), mg);
        plan.bindValue(QStringLiteral(":post"), post);
        plan.bindValue(QStringLiteral(":g"), gid);
        plan.bindValue(QStringLiteral(":t"),
            QStringLiteral("<@autotime@>%1;%2;,1,2,3,4,5,6,7,<@/autotime@>").arg(from, to));
        plan.bindValue(QStringLiteral(":logs"),
            QStringLiteral("{\"use\":true,\"type\":0,\"maxsize\":%1,\"cycle\":%2,\"data_info\":true,"
                           "\"data_post\":true,\"data_result\":true}")
                .arg(kLogMaxKb)
                .arg(kLogCycle));
        if (!plan.exec()) {
            std::fprintf(stderr, "plan: %s\n", qUtf8Printable(plan.lastError().text()));
            return false;
        }
    }
    QSqlQuery base(dm.base());
    return exec(base, QStringLiteral("update base set delaytime=0, trymax=0, readtimeout=10, isauto=0"));
}

struct LogFigures {
    qint64 bytes = 0;
    int files = 0;
    qint64 largest = 0;
    double oldestDays = 0; // by the fast clock
};

// Gives the log files written since the last sweep the fast clock's time,
// and measures the folder.
LogFigures sweepLogs(const QString& folder, QHash<QString, QDateTime>& seen)
{
    LogFigures out;
    const QDateTime now = Now();
    QHash<QString, QDateTime> present; // the files deleted since drop out
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        // A file the program wrote since (or made anew) no longer has the
        // time given to it last.
        const QDateTime written = QFileInfo(file).lastModified();
        const auto given = seen.constFind(file);
        if (given == seen.cend() || *given != written) {
            QFile f(file);
            if (f.open(QIODevice::ReadWrite) && f.setFileTime(now, QFileDevice::FileModificationTime))
                seen.insert(file, QFileInfo(file).lastModified());
        }
        if (const auto kept = seen.constFind(file); kept != seen.cend())
            present.insert(file, *kept);
        const QFileInfo after(file);
        ++out.files;
        out.bytes += after.size();
        out.largest = std::max(out.largest, after.size());
        out.oldestDays = std::max(out.oldestDays, double(after.lastModified().secsTo(now)) / 86400.0);
    }
    seen.swap(present);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    KeepPageBuffersInHeap();
    int articles = 5000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--articles") == 0)
            articles = std::atoi(argv[i + 1]);
    }
    if (articles < 1000) {
        std::fprintf(stderr, "--articles must be at least 1000\n");
        return 2;
    }
    void* shared
        = ::mmap(nullptr, sizeof(SiteState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    SiteState& site = *new (shared) SiteState{};
    const pid_t server = startSiteProcess(site);
    if (server < 0)
        return 1;
    const auto endSite = qScopeGuard([server] {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    });
    for (int i = 0; i < 2500 && site.port.load() == 0; ++i)
        ::usleep(2000);
    if (site.port.load() <= 0) {
        std::fprintf(stderr, "the site did not start\n");
        return 1;
    }
    QCoreApplication app(argc, argv);

    // In memory where there is a shared-memory file system: the run is
    // about what grows, not about how fast this disk syncs.
    QTemporaryDir folderHolder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/bench_soak-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/bench_soak-XXXXXX"));
    if (!folderHolder.isValid())
        return 1;
    const QString folder = folderHolder.path() + QLatin1Char('/');
    QFile script(QStringLiteral(QX_BENCH_SOURCE_DIR "/resources/qxmain.sql"));
    QString error;
    if (!script.open(QIODevice::ReadOnly)
        || !CreateConfigDatabase(
            folder + QStringLiteral("qx.sdb"), QString::fromUtf8(script.readAll()), &error)) {
        std::fprintf(stderr, "qx.sdb: %s\n", qUtf8Printable(error));
        return 1;
    }
    DataModule dm(folder);
    if (!dm.openBase() || !dm.openData() || !addPlans(dm, site))
        return 1;
    LoadWorkSettings(dm);
    TransferSettings transfer = CurrentTransferSettings();
    transfer.isproxy = 0;
    transfer.noProxy = QStringLiteral("*");
    SetTransferSettings(transfer);

    // What the headless runner prints goes nowhere, at the runner's cost.
    FILE* sink = std::fopen("/dev/null", "w");
    PanePrinter printer(Panes(), sink, false);
    SetClock(QDateTime(QDate::currentDate(), QTime(0, 0)));

    HeadlessView view(dm);
    CollectionStages stages;
    stages.setListPauseMs(0);
    WorkController controller(dm, view, stages);
    controller.setAutomatic(true);

    QElapsedTimer elapsed;
    elapsed.start();
    long rssAt1000 = -1;
    QByteArray partsAt1000;
    Descriptors fdsAt1000;
    int mostSockets = 0;
    qint64 walAt1000 = -1;
    long long heapAt1000 = -1;
    long long sqliteAt1000 = -1;
    qint64 ticks = 0;
    LogFigures logs;
    QHash<QString, QDateTime> seen;
    // Long enough for every plan to sleep through its closed hours.
    const qint64 tickLimit = qint64(articles) * 4 + 10000;
    while (site.posts.load() < articles && ticks < tickLimit) {
        controller.tick();
        QCoreApplication::processEvents();
        AdvanceClock(kSecondsPerTick);
        ++ticks;
        if (ticks % 64 == 0)
            mostSockets = std::max(mostSockets, countDescriptors().sockets);
        // Before the next turn can judge a file by its time.
        logs = sweepLogs(folder + QStringLiteral("log"), seen);
        if (rssAt1000 < 0 && site.posts.load() >= 1000) {
            rssAt1000 = statusKb();
            partsAt1000 = residentParts();
            fdsAt1000 = countDescriptors();
            walAt1000 = QFileInfo(folder + QStringLiteral("data.sdb-wal")).size();
            heapAt1000 = heapInUse();
            sqliteAt1000 = sqlite3_memory_used();
        }
    }
    controller.setAutomatic(false);
    logs = sweepLogs(folder + QStringLiteral("log"), seen);
    const long rssEnd = statusKb();
    const QByteArray partsEnd = residentParts();
    const Descriptors fdsEnd = countDescriptors();
    const long long heapEnd = heapInUse();
    const long long sqliteEnd = sqlite3_memory_used();

    QSqlQuery count(dm.data());
    int posted = -1;
    int rows = -1;
    if (count.exec(QStringLiteral("select count(*), sum(postflag) from list")) && count.next()) {
        rows = count.value(0).toInt();
        posted = count.value(1).toInt();
    }
    count.finish();
    const qint64 listBytes = QFileInfo(folder + QStringLiteral("data.sdb")).size();
    const qint64 walBytes = QFileInfo(folder + QStringLiteral("data.sdb-wal")).size();
    const int keepDays = RunLogKeepDays(kLogCycle);

    std::printf("figure soak_articles_posted %d\n", site.posts.load());
    std::printf("figure soak_rows_posted %d of %d\n", posted, rows);
    std::printf("figure soak_ticks %lld (%.1f days on the fast clock)\n", static_cast<long long>(ticks),
        double(ticks) * kSecondsPerTick / 86400.0);
    std::printf("figure soak_seconds %.1f\n", double(elapsed.elapsed()) / 1000.0);
    std::printf("figure soak_rss_kb_after_1000 %ld (%s)\n", rssAt1000, partsAt1000.constData());
    std::printf("figure soak_rss_kb_end %ld (%s)\n", rssEnd, partsEnd.constData());
    std::printf(
        "figure soak_heap_kb_after_1000 %lld (SQLite %lld)\n", heapAt1000 / 1024, sqliteAt1000 / 1024);
    std::printf("figure soak_heap_kb_end %lld (SQLite %lld)\n", heapEnd / 1024, sqliteEnd / 1024);
    // The connections kept for reuse open and close as the site closes its
    // side; the files are what a leak would leave.
    std::printf("figure soak_fds_after_1000 files %d sockets %d\n", fdsAt1000.files, fdsAt1000.sockets);
    std::printf("figure soak_fds_end files %d sockets %d (most sockets seen at once: %d)\n", fdsEnd.files,
        fdsEnd.sockets, mostSockets);
    std::printf("figure soak_article_list_bytes %lld\n", static_cast<long long>(listBytes));
    std::printf("figure soak_article_list_wal_bytes %lld (after 1000: %lld)\n",
        static_cast<long long>(walBytes), static_cast<long long>(walAt1000));
    std::printf("figure soak_log_files %d\n", logs.files);
    std::printf("figure soak_log_bytes %lld\n", static_cast<long long>(logs.bytes));
    std::printf("figure soak_log_largest_bytes %lld (maxsize %d KB)\n", static_cast<long long>(logs.largest),
        kLogMaxKb);
    std::printf("figure soak_log_oldest_days %.2f (kept %d days)\n", logs.oldestDays, keepDays);
    std::printf("ratio soak_rss_end_vs_after_1000 %.3f goal 1.10\n",
        rssAt1000 > 0 ? double(rssEnd) / double(rssAt1000) : -1.0);
    // The same without SQLite's own heap.
    const double rssLessSqliteAt1000 = double(rssAt1000) - double(sqliteAt1000) / 1024.0;
    std::printf("ratio soak_rss_less_sqlite_end_vs_after_1000 %.3f goal 1.10\n",
        rssAt1000 > 0 ? (double(rssEnd) - double(sqliteEnd) / 1024.0) / rssLessSqliteAt1000 : -1.0);
    std::printf("ratio soak_file_fds_end_vs_after_1000 %.3f goal 1.00\n",
        fdsAt1000.files > 0 ? double(fdsEnd.files) / double(fdsAt1000.files) : -1.0);
    std::printf("ratio soak_log_oldest_vs_kept %.3f goal 1.00\n", logs.oldestDays / double(keepDays + 1));
    std::printf("ratio soak_posts_vs_posted_rows %.3f goal 1.00\n",
        posted > 0 ? double(site.posts.load()) / double(posted) : -1.0);

    ResetClock();
    dm.closeData();
    dm.closeBase();
    std::fclose(sink);
    return 0;
}
