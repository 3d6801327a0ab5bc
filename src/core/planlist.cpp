#include "core/planlist.h"

#include "core/datamodule.h"
#include "core/demoplan.h"
#include "core/planhealth.h"
#include "text/clock.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include <cstdio>

namespace qx {

int RunPlanList(const CommandLine& cl)
{
    DataModule dm(cl.programDir);
    // Opening would make an empty file where none is.
    if (!QFileInfo::exists(dm.basePath()) || !dm.openBase()) {
        std::fprintf(
            stderr, "%s\n", qUtf8Printable(QStringLiteral("程序文件夹中缺少数据库文件qx.sdb或无法打开")));
        return 1;
    }
    // A fresh folder shows the plan its first start of any kind makes.
    QString seedError;
    if (SeedDemoPlan(dm, kDemoTargetPort, &seedError) == DemoSeed::Failed)
        std::fprintf(stderr, "%s\n", qUtf8Printable(QStringLiteral("警告：演示方案建立失败：") + seedError));
    QSet<int> ticked;
    {
        QSqlQuery q = DataModule::query(dm.base());
        if (q.exec(QStringLiteral("select recplansel from base")) && q.next()) {
            for (const QString& part : q.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                ticked.insert(part.trimmed().toInt());
        }
    }
    QSqlQuery q = DataModule::query(dm.base());
    // A plan outside a plan group is not in the plan tree and cannot run.
    const bool ok
        = q.exec(QStringLiteral("select p.id, coalesce(g.g_name, ''), g.g_id is not null, p.name from plan p "
                                "left join glist g on g.g_id = p.g_id and g.g_type = 'plan' "
                                "order by g.g_id is null, g.g_name, g.g_id, p.id"));
    if (!ok) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(QStringLiteral("读取方案失败")));
        dm.closeBase();
        return 1;
    }
    // The article list holds the rule health; a folder that never ran has none.
    const bool haveData = QFileInfo::exists(dm.dataPath()) && dm.openData();
    const int staleDays = StaleDays(cl.programDir);
    const QDateTime now = Now();
    std::printf("%s\n", qUtf8Printable(QStringLiteral("编号\t分组\t方案\t勾选\t健康")));
    int count = 0;
    while (q.next()) {
        const int id = q.value(0).toInt();
        const QString group
            = q.value(2).toBool() ? q.value(1).toString() : QStringLiteral("（不在分组中，不能运行）");
        const HealthState health
            = haveData ? ComputePlanHealth(dm.data(), id, staleDays, now).state : HealthState::Unknown;
        std::printf("%d\t%s\t%s\t%s\t%s\n", id, qUtf8Printable(group), qUtf8Printable(q.value(3).toString()),
            qUtf8Printable(ticked.contains(id) ? QStringLiteral("是") : QStringLiteral("否")),
            qUtf8Printable(HealthStateName(health)));
        ++count;
    }
    if (count == 0)
        std::printf("%s\n", qUtf8Printable(QStringLiteral("（没有方案）")));
    q.finish();
    dm.closeData();
    dm.closeBase();
    return 0;
}

} // namespace qx
