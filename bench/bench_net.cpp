// FetchPage (multi loop, event pumping, decoding) beside a plain libcurl
// easy-handle loop, both fetching the same 100 KB page from an in-process
// server in the same run. Each side opens a new connection per request, as
// FetchPage does by design.

#include "app/allocator.h"
#include "net/httpclient.h"
#include "support/httpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <curl/curl.h>
#include <sys/resource.h>

namespace {

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator set up as the program sets it up.
    qx::KeepPageBuffersInHeap();
    QCoreApplication app(argc, argv);
    qx::test::TestHttpServer server;
    std::string page = "<html><head><meta charset=\"utf-8\"></head><body>";
    while (page.size() < 100 * 1024)
        page += "<p>Quorvix 测试页面 benchmark paragraph.</p>\n";
    page += "</body></html>";
    server.server().Get("/page", [&page](const httplib::Request&, httplib::Response& r) {
        r.set_content(page, "text/html; charset=utf-8");
    });
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the test server: %s\n", server.error().toLocal8Bit().constData());
        return 1;
    }
    qx::TransferSettings settings;
    settings.userAgent = QStringLiteral("QuorvixBench");
    qx::SetTransferSettings(settings);
    const QString url = server.url(QStringLiteral("/page"));
    const int rounds = 1000;

    const QByteArray rawUrl = url.toUtf8();
    auto fetchOurs = [&]() {
        QString address = url;
        QString text;
        QString cookies;
        return qx::FetchPage(
                   address, text, cookies, false, false, 0, false, true, false, settings.userAgent, QString())
            && text.size() > 50000;
    };
    auto fetchPlain = [&]() {
        CURL* e = curl_easy_init();
        std::string body;
        curl_easy_setopt(e, CURLOPT_URL, rawUrl.constData());
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
        const bool ok = curl_easy_perform(e) == CURLE_OK && body.size() > 50000;
        curl_easy_cleanup(e);
        return ok;
    };

    // The two sides take turns in blocks, so that a burst of load from
    // elsewhere on a shared machine falls on both rather than on one.
    constexpr int block = 50;
    QElapsedTimer t;
    double ours = 0;
    double plain = 0;
    long oursFaults = 0;
    long plainFaults = 0;
    long rssAfter100 = 0;
    int okCount = 0;
    int curlOk = 0;
    for (int done = 0; done < rounds; done += block) {
        long f0 = minorFaults();
        t.start();
        for (int i = 0; i < block; ++i)
            okCount += fetchOurs() ? 1 : 0;
        ours += static_cast<double>(t.nsecsElapsed()) / 1e6;
        oursFaults += minorFaults() - f0;
        if (done + block == 100)
            rssAfter100 = rssKb();

        f0 = minorFaults();
        t.restart();
        for (int i = 0; i < block; ++i)
            curlOk += fetchPlain() ? 1 : 0;
        plain += static_cast<double>(t.nsecsElapsed()) / 1e6;
        plainFaults += minorFaults() - f0;
    }
    const long rssAfterAll = rssKb();

    std::printf("fetchpage %d/%d ok in %.1f ms; plain curl %d/%d ok in %.1f ms\n", okCount, rounds, ours,
        curlOk, rounds, plain);
    std::printf("rss_kb after_100 %ld after_%d %ld growth %ld\n", rssAfter100, rounds, rssAfterAll,
        rssAfterAll - rssAfter100);
    // Page faults on this thread: each large buffer mapped afresh per request
    // shows here long before it shows in the times.
    std::printf("page_faults_per_request fetchpage %.1f plain_curl %.1f\n",
        static_cast<double>(oursFaults) / rounds, static_cast<double>(plainFaults) / rounds);
    std::printf("ratio fetchpage_vs_curl %.2f goal 1.3\n", plain > 0 ? ours / plain : 0.0);
    return okCount == rounds && curlOk == rounds ? 0 : 1;
}
