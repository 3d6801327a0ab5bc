// The statistics window on a large article list: its chart (counts per day)
// and its table (counts, last success, health and sparkline per plan) for
// the last 30 days of every plan must cost about the same on 1,000,000 rows
// as on 1,000, because they read the counts the triggers keep per plan and
// day, never the rows.

#include "core/datamodule.h"
#include "core/liststats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int kPlans = 30;
constexpr int kDays = 3 * 365;
constexpr int kRounds = 21;
const QDate kLastDay(2026, 6, 30);

// `rows` rows over 30 plans and three years, newer days busier, oldest first
// as a running program adds them, inserted one by one through the real
// triggers in one transaction. Most are published, the rest failed,
// filtered, duplicate or still waiting.
bool fill(qx::DataModule& dm, int rows)
{
    QSqlDatabase db = dm.data();
    const qx::LargeUpdateCache cache(db);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("insert into list(planid,title,hashtitle,link,hashlink,postflag,actionflag,"
                                  "errflag,chkflag,posttime) values(?,?,?,?,?,?,?,?,?,?)")))
        return false;
    quint64 seed = 88172645463325252ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<int> daysAgo(rows);
    for (int& d : daysAgo) {
        // The square root of a uniform number leans towards 1: towards today.
        const double u = double(next() % 1000000) / 1000000.0;
        d = kDays - 1 - int(std::sqrt(u) * kDays);
    }
    std::sort(daysAgo.begin(), daysAgo.end(), std::greater<>());
    for (int i = 0; i < rows; ++i) {
        const int plan = 1 + int(next() % kPlans);
        const int kind = int(next() % 100);
        const bool waiting = kind >= 98;
        const bool published = kind < 70;
        const int err = published || waiting ? 0 : kind < 85 ? 2 : kind < 93 ? 3 : 1;
        const bool chk = kind >= 85 && kind < 93;
        const QString when = kLastDay.addDays(-daysAgo[i]).toString(Qt::ISODate)
            + QStringLiteral(" %1:%2:00.000")
                  .arg(next() % 24, 2, 10, QLatin1Char('0'))
                  .arg(next() % 60, 2, 10, QLatin1Char('0'));
        q.bindValue(0, plan);
        q.bindValue(1, QStringLiteral("第%1篇").arg(i));
        q.bindValue(2, qint64(next() % 2147483647));
        q.bindValue(3, QStringLiteral("http://127.0.0.1/a/%1.html").arg(i));
        q.bindValue(4, qint64(next() % 2147483647));
        q.bindValue(5, published ? 1 : 0);
        q.bindValue(6, waiting ? 0 : 1);
        q.bindValue(7, err);
        q.bindValue(8, chk ? 1 : 0);
        q.bindValue(9, when);
        if (!q.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// The plans' names and groups, as qx.sdb holds them.
bool makeBase(const QString& connection, const QString& file)
{
    QSqlDatabase base = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    base.setDatabaseName(file);
    if (!base.open())
        return false;
    QSqlQuery q(base);
    if (!q.exec(QStringLiteral("create table glist (g_id integer primary key, g_name text, g_type text)"))
        || !q.exec(QStringLiteral("create table plan (id integer primary key, name text, g_id integer)"))
        || !q.exec(QStringLiteral("insert into glist values (1, '新闻', 'plan')")))
        return false;
    for (int p = 1; p <= kPlans; ++p)
        if (!q.exec(QStringLiteral("insert into plan values (%1, '方案%1', 1)").arg(p)))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir smallDir;
    QTemporaryDir largeDir;
    qx::DataModule small(smallDir.path());
    qx::DataModule large(largeDir.path());
    QElapsedTimer build;
    build.start();
    if (!makeBase(QStringLiteral("statsbase"), smallDir.filePath(QStringLiteral("base.sdb")))
        || !small.openData() || !fill(small, 1000) || !large.openData() || !fill(large, 1000000)) {
        std::fprintf(stderr, "cannot make the data.sdb files\n");
        return 1;
    }
    const double buildSeconds = double(build.elapsed()) / 1000.0;
    const QSqlDatabase base = QSqlDatabase::database(QStringLiteral("statsbase"));
    const QDate from = kLastDay.addDays(1 - qx::kDefaultStatsDays);
    const QDateTime now(kLastDay, QTime(20, 0));
    qint64 seen = 0;
    auto window = [&](qx::DataModule& dm) {
        const auto days = qx::StatsByDay(dm.data(), from, kLastDay);
        const auto table = qx::StatsTable(dm.data(), base, from, kLastDay, std::nullopt, 7, now);
        if (days && table)
            for (const qx::PlanStats& p : *table)
                seen += p.counts.published + p.sparkline.size();
    };
    double best[2] = {1e18, 1e18};
    qx::DataModule* dms[2] = {&small, &large};
    // Alternating rounds, so that the load of a shared machine falls on both alike.
    for (int r = 0; r < kRounds; ++r)
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            t.start();
            window(*dms[k]);
            best[k] = std::min(best[k], double(t.nsecsElapsed()) / 1e6);
        }
    if (seen == 0)
        std::fprintf(stderr, "no counts were read\n");
    QSqlQuery rows(large.data());
    const qint64 groups = rows.exec(QStringLiteral("select count(*) from liststats")) && rows.next()
        ? rows.value(0).toLongLong()
        : -1;
    std::printf("1m rows inserted through the triggers, with the 1k file, in %.1f s; %lld kept counts\n",
        buildSeconds, static_cast<long long>(groups));
    std::printf("%-34s 1k %8.3f ms   1m %8.3f ms\n", "statistics window, 30 days", best[0], best[1]);
    std::printf("ratio stats_1m_vs_1k %.2f goal 3\n", best[1] / best[0]);
    return 0;
}
