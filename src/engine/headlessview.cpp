/*
 * Keeps the headless runner's plan tree in memory. planNodes rebuilds the node list from
 * LoadPlanCheckTree on every call and marks a node ticked when its id is in `m_ticked`, which only
 * setPlanTicked changes; hasPlan asks the configuration database directly, so a plan can exist
 * there and still be absent from the tree.
 */
#include "engine/headlessview.h"

#include "core/catalogue.h"
#include "core/datamodule.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace qx {

HeadlessView::HeadlessView(DataModule& dm)
    : m_dm(dm)
{
}

QList<PlanNode> HeadlessView::planNodes() const
{
    QList<PlanNode> nodes;
    QList<CatalogueGroup> groups;
    // A tree that fails to load yields no nodes, so then no plan counts as in the tree or ticked.
    if (!LoadPlanCheckTree(m_dm, groups))
        return nodes;
    for (const CatalogueGroup& group : groups) {
        for (const CatalogueMember& member : group.members) {
            PlanNode node;
            node.id = member.id;
            node.ticked = m_ticked.contains(node.id);
            nodes << node;
        }
    }
    return nodes;
}

bool HeadlessView::inTree(int id) const
{
    const QList<PlanNode> nodes = planNodes();
    // Runs planNodes, and so LoadPlanCheckTree, afresh for each check.
    return std::any_of(nodes.begin(), nodes.end(), [id](const PlanNode& n) { return n.id == id; });
}

void HeadlessView::showPlanName(const QString& name)
{
    m_planName = name;
    const QString balloon = QStringLiteral("当前方案:") + name;
    std::fprintf(stderr, "%s\n", qUtf8Printable(balloon));
}

bool HeadlessView::hasPlan(int id) const
{
    QSqlQuery q = DataModule::query(m_dm.base());
    q.prepare(QStringLiteral("select 1 from plan where id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    // False both when the query fails and when no plan row has this id.
    return q.exec() && q.next();
}

void HeadlessView::setPlanTicked(int planId, bool ticked)
{
    if (ticked)
        m_ticked.insert(planId);
    else
        m_ticked.remove(planId);
}

void HeadlessView::closeForRestart()
{
    // Ends the event loop, so the exec call in RunHeadless returns and its shutdown steps run.
    QCoreApplication::quit();
}

} // namespace qx
