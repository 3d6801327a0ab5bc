#include "engine/headlessview.h"

#include "core/datamodule.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace qx {

HeadlessView::HeadlessView(DataModule& dm)
    : m_dm(dm)
{
}

QList<PlanNode> HeadlessView::planNodes() const
{
    QList<PlanNode> nodes;
    QSqlQuery q = DataModule::query(m_dm.base());
    // Plans whose group is gone show under the last group, as the tree repairs them.
    if (!q.exec(QStringLiteral(
            "select p.id from plan p left join glist g on g.g_id = p.g_id and g.g_type = 'plan' "
            "order by coalesce(g.g_id, (select max(g_id) from glist where g_type = 'plan')), "
            "p.id")))
        return nodes;
    while (q.next()) {
        PlanNode node;
        node.id = q.value(0).toInt();
        node.ticked = m_ticked.contains(node.id);
        nodes << node;
    }
    return nodes;
}

bool HeadlessView::hasPlan(int id) const
{
    QSqlQuery q = DataModule::query(m_dm.base());
    q.prepare(QStringLiteral("select 1 from plan where id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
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
    QCoreApplication::quit();
}

} // namespace qx
