// The least a run of the engine does, as a program of the libraries below the
// window and nothing else: opens both databases of a program folder and
// fetches one page with the program's HTTP client. bench_rss measures its
// peak resident memory beside the headless program's.
//
// Usage: bench_rss_engine FOLDER ADDRESS   (exit 0 when both worked)

#include "app/allocator.h"
#include "core/datamodule.h"
#include "net/httpclient.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    qx::KeepPageBuffersInHeap();
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_rss_engine FOLDER ADDRESS\n");
        return 2;
    }
    qx::DataModule dm(QString::fromLocal8Bit(argv[1]));
    if (!dm.openBase() || !dm.openData()) {
        std::fprintf(stderr, "bench_rss_engine: cannot open the databases\n");
        return 1;
    }
    qx::HttpRequest request;
    request.address = QString::fromLocal8Bit(argv[2]);
    const qx::HttpResult page = qx::FetchPage(request);
    if (!page.ok() || page.text.isEmpty()) {
        std::fprintf(stderr, "bench_rss_engine: the fetch failed: %s\n", qUtf8Printable(page.message));
        return 1;
    }
    dm.closeData();
    dm.closeBase();
    return 0;
}
