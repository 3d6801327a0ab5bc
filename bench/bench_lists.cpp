// The article list windows on a large article list: opening the unpublished
// list of one plan, paging to its last page and searching the published
// titles must cost about the same on 1,000,000 rows as on 1,000, because every
// page is found through an index by key. Deleting one page of chosen rows is
// measured beside them, and so are searches for words of one or two
// characters and words no title holds, which the title index answers too.

#include "core/articlelist.h"
#include "core/datamodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kPlans = 10;
// Each measured step takes about a millisecond; on a machine that other work
// shares, the best of many rounds is the step's cost without interruptions.
constexpr int kRounds = 31;

// Fills data.sdb with `rows` rows over ten plans, half of them published,
// titles cycling through fifty two-character words.
bool fill(qx::DataModule& dm, int rows)
{
    QSqlQuery q(dm.data());
    const QString words
        = QStringLiteral("经济体育科技教育健康旅游汽车房产文化娱乐军事国际社会法治财经股票基金银行保险农业"
                         "能源环境气候交通航空铁路港口电力通信手机电脑游戏动漫电影音乐图书艺术历史考古天文");
    if (!q.exec(QStringLiteral("begin")))
        return false;
    // Built by concatenation: the statement's modulo signs are no placeholders.
    const QString sql
        = QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c where x<")
        + QString::number(rows)
        + QStringLiteral(
            ") insert into list(planid,title,hashtitle,link,hashlink,postflag,actionflag,errflag,"
            "posttime) select x % ")
        + QString::number(kPlans) + QStringLiteral(" + 1, '第'||x||'篇 关于'||substr('") + words
        + QStringLiteral("',((x/2) % 50)*2+1,2)||'的报道', (x*7919) % 2147483647, "
                         "'http://127.0.0.1/a/'||x||'.html', (x*104729) % 2147483647, (x/20) % 2, x % 3 = 0, "
                         "x % 11, '2026-05-01 10:00:00.000' from c");
    const bool ok = q.exec(sql);
    return q.exec(QStringLiteral("commit")) && ok;
}

double bestMs(int rounds, const std::function<void()>& run)
{
    double best = 1e18;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

struct Timings {
    double open = 0;
    double last = 0;
    double search = 0;
    double searchAbsent = 0;
    double searchOne = 0;
    double searchShortAbsent = 0;
    double deletePage = 0;
    double fileMb = 0;
    double indexMb = 0;
};

double searchMs(qx::DataModule& dm, const QString& keyword, int rounds, std::size_t& shown)
{
    qx::ListFilter f;
    f.keyword = keyword;
    return bestMs(rounds, [&] {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Published);
        pager.setFilter(f);
        pager.first();
        shown += pager.rows().size();
    });
}

// The pages of data.sdb and those of the counts and the title index.
void sizes(qx::DataModule& dm, Timings& t)
{
    QSqlQuery q(dm.data());
    if (q.exec(
            QStringLiteral("select sum(pgsize), sum(case when name like 'listfts%' or name like 'listcount%' "
                           "then pgsize else 0 end) from dbstat"))
        && q.next()) {
        t.fileMb = q.value(0).toDouble() / 1048576.0;
        t.indexMb = q.value(1).toDouble() / 1048576.0;
    }
}

Timings measure(int rows)
{
    Timings t;
    QTemporaryDir dir;
    qx::DataModule dm(dir.path());
    if (!dm.openData() || !fill(dm, rows)) {
        std::fprintf(stderr, "cannot make a data.sdb of %d rows\n", rows);
        return t;
    }
    qx::ListFilter plan;
    plan.planId = 3;
    std::size_t shown = 0;
    t.open = bestMs(kRounds, [&] {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Unpublished);
        pager.setFilter(plan);
        pager.first();
        shown += pager.rows().size();
    });
    t.last = bestMs(kRounds, [&] {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Unpublished);
        pager.setFilter(plan);
        pager.first();
        pager.last();
        shown += pager.rows().size();
    });
    t.search = searchMs(dm, QStringLiteral("体育"), kRounds, shown);
    t.searchAbsent = searchMs(dm, QStringLiteral("不存在的词"), 3, shown);
    t.searchOne = searchMs(dm, QStringLiteral("育"), 3, shown);
    t.searchShortAbsent = searchMs(dm, QStringLiteral("球赛"), 3, shown);
    sizes(dm, t);
    t.deletePage = bestMs(5, [&] {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Unpublished);
        pager.setFilter(plan);
        pager.first();
        QList<qint64> ids;
        for (const qx::ListRow& r : pager.rows())
            ids << r.id;
        qx::DeleteArticles(dm.data(), ids);
    });
    if (shown == 0)
        std::fprintf(stderr, "no rows were shown\n");
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Timings small = measure(1000);
    const Timings large = measure(1000000);
    auto line = [](const char* what, double s, double l) {
        std::printf("%-34s 1k %8.3f ms   1m %8.3f ms\n", what, s, l);
    };
    line("open one plan's unpublished list", small.open, large.open);
    line("page to its last page", small.last, large.last);
    line("search a title word", small.search, large.search);
    line("search a word no title has", small.searchAbsent, large.searchAbsent);
    line("search a one-character word", small.searchOne, large.searchOne);
    line("search a two-character absent word", small.searchShortAbsent, large.searchShortAbsent);
    line("delete one page of chosen rows", small.deletePage, large.deletePage);
    std::printf("data.sdb %.1f MB (counts and title index %.1f MB) at 1k; %.1f MB (%.1f MB) at 1m\n",
        small.fileMb, small.indexMb, large.fileMb, large.indexMb);
    const double window1k = small.open + small.last + small.search;
    const double window1m = large.open + large.last + large.search;
    std::printf("ratio list_window_1m_vs_1k %.2f goal 2\n", window1m / window1k);
    return 0;
}
