// The list update against a large and a small article list, and the whole
// list stage for a 2,000-entry page from the in-process server.
//
// The duplicate check must find its candidates through the hash indexes, so
// the per-entry cost of the update barely grows with the size of the list:
// "ratio list_update_1m_vs_1k" compares 2,000 new entries against 1,000,000
// existing rows with the same against 1,000 rows. What does grow is writing
// the index pages an update changes, spread by the hashes over the whole
// index (about 1.7 pages per entry at a million rows): the commit writes each
// once into the log, and the copy into data.sdb runs on the checkpoint thread.

#include "app/allocator.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/schema.h"
#include "engine/collectionstages.h"
#include "engine/controller.h"
#include "engine/liststage.h"
#include "net/transfer.h"
#include "support/httpserver.h"
#include "support/quietview.h"
#include "text/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace qx;

namespace {

constexpr int kNewEntries = 2000;

bool fillList(DataModule& dm, int rows)
{
    QSqlQuery q(dm.data());
    // Spread hashes like real ones; the links never equal the new entries'.
    const QString sql = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
        "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,actionflag,postflag,errflag) "
        "SELECT 1,1,'http://old.test/list','旧标题'||x,(abs(random()) % 4294967296) - 2147483648,"
        "'http://old.test/a/'||x||'.html',(abs(random()) % 4294967296) - 2147483648,1,1,0 FROM c")
                            .arg(rows);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "fill failed: %s\n", qUtf8Printable(q.lastError().text()));
        return false;
    }
    // Start from a list at rest, as in a program that has run a while: the
    // fill's pages copied into the file and the log started over.
    return q.exec(QStringLiteral("PRAGMA wal_checkpoint(RESTART)"));
}

ListEntries newEntries(int round)
{
    ListEntries e;
    for (int i = 0; i < kNewEntries; ++i) {
        e.titles << QStringLiteral("新文章 %1-%2").arg(round).arg(i);
        e.links << QStringLiteral("http://new.test/r%1/%2.html").arg(round).arg(i);
        e.litpics << QString();
        e.paras << QString();
    }
    return e;
}

// Microseconds per entry of the best of `rounds` updates of 2,000 new entries.
double updateCost(DataModule& dm, int rounds)
{
    TRDataPlan plan;
    plan.id = 1;
    plan.rulecj = 1;
    plan.chkmode = 2;
    double best = 1e18;
    for (int r = 0; r < rounds; ++r) {
        const ListEntries e = newEntries(r);
        QElapsedTimer t;
        t.start();
        const ListUpdateResult result
            = UpdateArticleList(dm, plan, QStringLiteral("http://new.test/list"), e, 0);
        const double us = double(t.nsecsElapsed()) / 1000.0 / kNewEntries;
        if (result.inserted != kNewEntries)
            std::fprintf(stderr, "update inserted %d of %d\n", result.inserted, kNewEntries);
        best = std::min(best, us);
    }
    return best;
}

double wholeListStageMs(const QString& folder)
{
    QFile script(QStringLiteral(QX_BENCH_SOURCE_DIR "/resources/qxmain.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return -1;
    QString error;
    if (!CreateConfigDatabase(folder + QStringLiteral("qx.sdb"), QString::fromUtf8(script.readAll()), &error))
        return -1;

    std::string page = "<html><head><meta charset=\"utf-8\"></head><body><ul class=\"list\">\n";
    for (int i = 0; i < kNewEntries; ++i)
        page += "<li><a href=\"art/" + std::to_string(i) + ".html\"><img src=\"/i/" + std::to_string(i)
            + ".jpg\">第" + std::to_string(i) + "篇文章的标题</a></li>\n";
    page += "</ul></body></html>";
    test::TestHttpServer http;
    http.server().Get("/list.html",
        [&page](const httplib::Request&, httplib::Response& r) { r.set_content(page, "text/html"); });
    if (!http.start())
        return -1;

    DataModule dm(folder);
    if (!dm.openBase() || !dm.openData())
        return -1;
    loadbase(dm, BaseSettings());
    TransferSettings settings = TransferSettings::fromBase(BaseSettings());
    settings.noProxy = QStringLiteral("*");
    settings.isproxy = 0;
    SetTransferSettings(settings);
    QSqlQuery q(dm.base());
    q.prepare(QStringLiteral("insert into rule_c(name,Urllist,RLlist,RLlisttitle,pagesname,pagesitem,lentl) "
                             "values('bench',:u,'<ul class=\"list\"><%content%></ul>',"
                             "'<li><a href=\"<%fileid%>\"><img src=\"<%litpic%>\"><%title%></a></li>',"
                             "'文章页','<@文章页@>正文<@/文章页@>',200)"));
    q.bindValue(QStringLiteral(":u"), http.url(QStringLiteral("/list.html")));
    q.exec();
    q.exec(QStringLiteral("insert into rule_key(name) values('bench')"));
    q.exec(QStringLiteral("insert into rule_post(name,URLpost,ptitle) values('bench','http://t/p','title')"));
    q.exec(QStringLiteral("insert into plan(name,rulecj,rulemg,rulepost) values('bench',1,1,1)"));

    test::QuietView view;
    CollectionStages stages;
    stages.setListPauseMs(0);
    WorkController controller(dm, view, stages);
    controller.setCurrentPlan(1);
    QElapsedTimer t;
    t.start();
    controller.begin();
    stages.workcjlist(controller.stageRun());
    controller.end();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QSqlQuery count(dm.data());
    count.exec(QStringLiteral("select count(*) from list"));
    if (!count.next() || count.value(0).toInt() != kNewEntries)
        std::fprintf(stderr, "list stage inserted %s rows\n", qUtf8Printable(count.value(0).toString()));
    dm.closeData();
    dm.closeBase();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator set up as the program sets it up.
    qx::KeepPageBuffersInHeap();
    QCoreApplication app(argc, argv);
    QTemporaryDir big;
    QTemporaryDir small;
    QTemporaryDir stage;
    if (!big.isValid() || !small.isValid() || !stage.isValid())
        return 1;

    DataModule bigDm(big.path() + QStringLiteral("/"));
    DataModule smallDm(small.path() + QStringLiteral("/"));
    if (!bigDm.openData() || !smallDm.openData() || !fillList(bigDm, 1000000) || !fillList(smallDm, 1000))
        return 1;

    const double smallCost = updateCost(smallDm, 3);
    const double bigCost = updateCost(bigDm, 3);
    std::printf("figure list_update_1k_us_per_entry %.2f\n", smallCost);
    std::printf("figure list_update_1m_us_per_entry %.2f\n", bigCost);
    std::printf("ratio list_update_1m_vs_1k %.2f goal 1.5\n", bigCost / smallCost);

    const double stageMs = wholeListStageMs(stage.path() + QStringLiteral("/"));
    std::printf("figure list_stage_2000_entries_ms %.1f\n", stageMs);
    std::printf("ratio list_stage_vs_update_1k %.2f goal 3\n", stageMs * 1000.0 / kNewEntries / smallCost);
    bigDm.closeData();
    smallDm.closeData();
    return 0;
}
