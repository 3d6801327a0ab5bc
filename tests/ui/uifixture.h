#pragma once

// A program folder with a real qx.sdb made from the schema script, an empty
// data.sdb, and helpers that add groups, rules and plans.

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/schema.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "engine/workstart.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QFile>
#include <QSqlQuery>
#include <QVariantMap>

#include <memory>

namespace qx::test {

// Stages that do nothing, for the windows that need a running controller.
class NoStages final : public WorkStages {
public:
    void workcjlist(PlanRun&) override { }
    bool workfile(PlanRun&, const QString&) override { return true; }
};

class ProgramFolderTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        dm = OpenProgramFolder(dir());
    }
    void TearDown() override
    {
        dm.reset();
        SandboxedTest::TearDown();
    }

    int insert(const QSqlDatabase& db, const QString& table, const QVariantMap& cols)
    {
        QStringList names;
        QStringList params;
        for (auto it = cols.cbegin(); it != cols.cend(); ++it) {
            names << QLatin1Char('"') + it.key() + QLatin1Char('"');
            params << QStringLiteral(":p%1").arg(params.size());
        }
        QSqlQuery q(db);
        EXPECT_TRUE(q.prepare(names.isEmpty()
                ? QStringLiteral("insert into %1 default values").arg(table)
                : QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, names.join(QLatin1Char(',')), params.join(QLatin1Char(',')))));
        int i = 0;
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            q.bindValue(QStringLiteral(":p%1").arg(i++), it.value());
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toInt();
    }
    int group(const QString& name, const QString& type = QStringLiteral("plan"))
    {
        return insert(dm->base(), QStringLiteral("glist"), {{"g_name", name}, {"g_type", type}});
    }
    // A plan whose three rules pass their checks.
    int runnablePlan(const QString& name, int gid)
    {
        const int c = insert(dm->base(), QStringLiteral("rule_c"),
            {{"name", QString(name + QStringLiteral("-采集"))}, {"Urllist", "http://127.0.0.1/list.html"},
                {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"pagesname", "文章页"},
                {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"userparaname", "正文"},
                {"userpararule", "<@正文@><div><%content%></div><@/正文@>"},
                {"userparaflag", "<@正文@>0,-1,0,,-1,jpg,0,-1,-1,-1,\"|\",0,120<@/正文@>"}});
        const int k = insert(
            dm->base(), QStringLiteral("rule_key"), {{"name", QString(name + QStringLiteral("-中间"))}});
        const int p = insert(dm->base(), QStringLiteral("rule_post"),
            {{"name", QString(name + QStringLiteral("-发布"))}, {"URLpost", "http://127.0.0.1/p"},
                {"ptitle", "title"}});
        return insert(dm->base(), QStringLiteral("plan"),
            {{"name", name}, {"g_id", gid}, {"rulecj", c}, {"rulemg", k}, {"rulepost", p}});
    }
    // A plan without a collection rule.
    int incompletePlan(const QString& name, int gid)
    {
        return insert(dm->base(), QStringLiteral("plan"), {{"name", name}, {"g_id", gid}});
    }
    int article(int planid, const QString& title)
    {
        return insert(dm->data(), QStringLiteral("list"),
            {{"planid", planid}, {"title", title}, {"link", "http://127.0.0.1/a.html"}});
    }
    QVariant baseColumn(const QString& column)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select %1 from base").arg(column));
        return q.next() ? q.value(0) : QVariant();
    }

    std::unique_ptr<DataModule> dm;
};

// What the program does before it shows its window: the one start-up path,
// then the controller over `stages` that the window attaches to. The
// controller must outlive the window.
inline std::unique_ptr<WorkController> StartProgram(DataModule& dm, WorkStages& stages)
{
    LoadWorkSettings(dm);
    return std::make_unique<WorkController>(dm, stages);
}

} // namespace qx::test
