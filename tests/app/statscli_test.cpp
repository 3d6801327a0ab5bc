// --stats: what every plan did in the last days, for scripts.

#include "core/datamodule.h"
#include "runquorvix.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>

namespace qx {
namespace {

using test::Outcome;
using test::quorvix;

// Each test gets its own sandbox folder from SandboxedTest.
class StatsCommandLine : public test::SandboxedTest { };

TEST_F(StatsCommandLine, JsonCountsThePeriodsRowsOfEveryPlanAndTheDeletedOnes)
{
    const QString folder = path(QStringLiteral("prog"));
    const QDate today = QDate::currentDate();
    {
        auto dm = test::OpenProgramFolder(folder);
        QSqlQuery b(dm->base());
        // Plan 3's name holds a literal "%1"; the text check below expects it unchanged, so names
        // must not go through a format step.
        ASSERT_TRUE(b.exec(QStringLiteral("insert into plan (id, name) values (3, '早报 %1'), (5, '晚报')")));
        // (plan, days ago, postflag, actionflag, errflag, chkflag)
        const int rows[][6] = {{3, 0, 1, 1, 0, 0}, {3, 1, 1, 1, 0, 0}, {3, 2, 0, 1, 1, 0}, {3, 2, 0, 1, 3, 1},
            {3, 40, 1, 1, 0, 0}, {5, 3, 0, 1, 9, 0}, {5, 0, 0, 0, 0, 0}, {8, 4, 1, 1, 0, 0}};
        // Each row's posttime is today minus its days-ago value at 09:00, so the week window holds
        // the same rows whatever day the test runs. Plan 8 has rows but no plan row.
        for (const auto& r : rows) {
            QVariantMap cols{{QStringLiteral("planid"), r[0]},
                {QStringLiteral("posttime"),
                    QString(today.addDays(-r[1]).toString(Qt::ISODate) + QStringLiteral(" 09:00:00.000"))},
                {QStringLiteral("postflag"), r[2]}, {QStringLiteral("actionflag"), r[3]},
                {QStringLiteral("errflag"), r[4]}, {QStringLiteral("chkflag"), r[5]}};
            test::InsertRow(dm->data(), QStringLiteral("list"), cols);
        }
    }
    // Closing the braced block above first drops dm, so the child opens databases that no other
    // connection holds.
    const Outcome json = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--stats"),
        QStringLiteral("--days"), QStringLiteral("7"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(root.value("days").toInt(), 7);
    EXPECT_EQ(root.value("to").toString(), today.toString(Qt::ISODate));
    QStringList seen;
    for (const QJsonValue& v : root.value("plans").toArray()) {
        const QJsonObject p = v.toObject();
        seen << QStringLiteral("%1:%2/%3/%4/%5")
                    .arg(p.value("id").toInt())
                    .arg(p.value("published").toInt())
                    .arg(p.value("failed").toInt())
                    .arg(p.value("filtered").toInt())
                    .arg(p.value("duplicate").toInt());
        // Rows whose plan row is missing are still reported, under a placeholder name built from
        // the id.
        if (p.value("id").toInt() == 8) {
            EXPECT_EQ(p.value("name").toString(), QStringLiteral("（已删除的方案 8）"));
        }
        if (p.value("id").toInt() == 3) {
            // The last element of last30Days is today's count; plan 3 has exactly one published
            // row today.
            EXPECT_EQ(p.value("last30Days").toArray().last().toInt(), 1);
            EXPECT_EQ(p.value("lastSuccess").toString(), today.toString(Qt::ISODate));
        }
    }
    // The row 40 days back is outside the week; the waiting row counts nowhere.
    EXPECT_EQ(seen.join(QLatin1Char(' ')), QStringLiteral("3:2/0/1/1 5:0/1/0/0 8:1/0/0/0"));

    // Without --json the report is a tab-separated table under a header line, with rows starting
    // at plan 3.
    const Outcome text = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--stats")});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.startsWith(
        QStringLiteral("编号\t方案\t已发布\t失败\t已过滤\t重复\t最后成功\t健康\n3\t早报 %1\t2\t0\t1\t1\t")))
        << text.out.toStdString();

    // A folder without databases is not reported on, and none is made.
    const Outcome missing = quorvix({QStringLiteral("--dir"), path(QString()), QStringLiteral("--stats")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qx.sdb"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("data.sdb"))));
    // --days without --stats is a usage error.
    EXPECT_EQ(
        quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--days"), QStringLiteral("7")}).code, 2);
}

} // namespace
} // namespace qx
