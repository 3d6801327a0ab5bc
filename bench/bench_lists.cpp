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
#include <utility>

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

// Runs `step` on the small and the large file in alternating rounds, so
// that the load of a shared machine falls on both alike; the best of each.
std::pair<double, double> bestPair(int rounds, qx::DataModule& small, qx::DataModule& large,
    const std::function<void(qx::DataModule&)>& step)
{
    double best[2] = {1e18, 1e18};
    qx::DataModule* dms[2] = {&small, &large};
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            t.start();
            step(*dms[k]);
            best[k] = std::min(best[k], double(t.nsecsElapsed()) / 1e6);
        }
    return {best[0], best[1]};
}

// The pages of data.sdb, and those of the counts and the title index.
std::pair<double, double> sizesMb(qx::DataModule& dm)
{
    QSqlQuery q(dm.data());
    if (q.exec(
            QStringLiteral("select sum(pgsize), sum(case when name like 'listfts%' or name like 'listcount%' "
                           "then pgsize else 0 end) from dbstat"))
        && q.next())
        return {q.value(0).toDouble() / 1048576.0, q.value(1).toDouble() / 1048576.0};
    return {0, 0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir smallDir;
    QTemporaryDir largeDir;
    qx::DataModule small(smallDir.path());
    qx::DataModule large(largeDir.path());
    if (!small.openData() || !fill(small, 1000) || !large.openData() || !fill(large, 1000000)) {
        std::fprintf(stderr, "cannot make the data.sdb files\n");
        return 1;
    }
    qx::ListFilter plan;
    plan.planId = 3;
    std::size_t shown = 0;
    auto search = [&shown](const QString& keyword) {
        return [&shown, keyword](qx::DataModule& dm) {
            qx::ListFilter f;
            f.keyword = keyword;
            qx::ArticlePager pager(dm.data(), qx::ListKind::Published);
            pager.setFilter(f);
            pager.first();
            shown += pager.rows().size();
        };
    };
    const auto open = bestPair(kRounds, small, large, [&](qx::DataModule& dm) {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Unpublished);
        pager.setFilter(plan);
        pager.first();
        shown += pager.rows().size();
    });
    const auto last = bestPair(kRounds, small, large, [&](qx::DataModule& dm) {
        qx::ArticlePager pager(dm.data(), qx::ListKind::Unpublished);
        pager.setFilter(plan);
        pager.first();
        pager.last();
        shown += pager.rows().size();
    });
    const auto word = bestPair(kRounds, small, large, search(QStringLiteral("体育")));
    const auto absent = bestPair(5, small, large, search(QStringLiteral("不存在的词")));
    const auto one = bestPair(5, small, large, search(QStringLiteral("育")));
    const auto shortAbsent = bestPair(5, small, large, search(QStringLiteral("球赛")));
    const auto smallSize = sizesMb(small);
    const auto largeSize = sizesMb(large);
    const auto deletePage = bestPair(5, small, large, [&](qx::DataModule& dm) {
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

    auto line = [](const char* what, std::pair<double, double> t) {
        std::printf("%-34s 1k %8.3f ms   1m %8.3f ms\n", what, t.first, t.second);
    };
    line("open one plan's unpublished list", open);
    line("page to its last page", last);
    line("search a title word", word);
    line("search a word no title has", absent);
    line("search a one-character word", one);
    line("search a two-character absent word", shortAbsent);
    line("delete one page of chosen rows", deletePage);
    std::printf("data.sdb %.1f MB (counts and title index %.1f MB) at 1k; %.1f MB (%.1f MB) at 1m\n",
        smallSize.first, smallSize.second, largeSize.first, largeSize.second);
    const double window1k = open.first + last.first + word.first;
    const double window1m = open.second + last.second + word.second;
    std::printf("ratio list_window_1m_vs_1k %.2f goal 2\n", window1m / window1k);
    return 0;
}
