/*
 * Shows a two-level catalogue, groups at top level with their members below, and turns edits on it
 * into database changes. buildTree() fills an editable tree with drag and drop and a context menu;
 * buildPlanCheckTree() fills a read-only tree of check boxes with health icons. Each node keeps
 * its gid, id and stored name in user roles, which the handlers read back. A change is written
 * through the core call first and the node follows only on success, after which signals tell the
 * editors. m_quiet, m_built, m_removing and m_checkTree gate the itemChanged and
 * currentItemChanged handlers so changes the tree makes itself reach no database call.
 */
#include "ui/catalogtree.h"

#include "core/datamodule.h"
#include "core/planhealth.h"
#include "text/clock.h"
#include "ui/messagebox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace qx {
namespace {

// Ids and gids are stored as text; group nodes hold the id "0".
constexpr int kGidRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2; // the stored name, to tell a rename from other changes

// Both levels sort with the locale's text order, as the catalogue loads them.
class CatalogueItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return CatalogueLess(text(0), other.text(0));
    }
};

// The scroll band at the tree's edges while dragging, in pixels.
constexpr int kDragScrollBand = 22;

} // namespace

CatalogueTree::CatalogueTree(DataModule& dm, QWidget* parent)
    : QTreeWidget(parent)
    , m_dm(dm)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // Editing starts only from the edit key; double-click editing is done in
    // mouseDoubleClickEvent().
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(this, &QTreeWidget::itemChanged, this, &CatalogueTree::onItemChanged);
    connect(this, &QTreeWidget::currentItemChanged, this, &CatalogueTree::onCurrentChanged);
}

TNData CatalogueTree::nodeData(const QTreeWidgetItem* item)
{
    TNData d;
    if (item) {
        d.Gid = item->data(0, kGidRole).toString();
        d.id = item->data(0, kIdRole).toString();
    }
    return d;
}

bool CatalogueTree::isGroupNode(const QTreeWidgetItem* item)
{
    return item && !item->parent();
}

int CatalogueTree::memberId(const QTreeWidgetItem* item)
{
    // Groups and null give 0, as does an id that is not a number.
    return item && item->parent() ? item->data(0, kIdRole).toString().toInt() : 0;
}

QTreeWidgetItem* CatalogueTree::addGroupNode(const CatalogueGroup& group)
{
    auto* item = new CatalogueItem(this);
    // Held so setting text and data fires no itemChanged; newGroup(), newMember() and copyMember()
    // call this without m_quiet set.
    const QSignalBlocker quiet(this);
    item->setText(0, group.name);
    item->setData(0, kNameRole, group.name);
    item->setData(0, kGidRole, QString::number(group.gid));
    item->setData(0, kIdRole, QStringLiteral("0"));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Check tree nodes are only checkable; edit tree groups can be renamed and take drops but
    // cannot be dragged.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_checkTree) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(0, Qt::Unchecked);
    } else {
        flags |= Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    }
    item->setFlags(flags);
    return item;
}

QTreeWidgetItem* CatalogueTree::addMemberNode(QTreeWidgetItem* group, const CatalogueMember& member)
{
    auto* item = new CatalogueItem(group);
    const QSignalBlocker quiet(this);
    item->setText(0, member.name);
    item->setData(0, kNameRole, member.name);
    item->setData(0, kGidRole, QString::number(member.gid));
    item->setData(0, kIdRole, QString::number(member.id));
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_checkTree) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(0, Qt::Unchecked);
    } else {
        // Only members can be dragged, so a drop always carries a member.
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    item->setFlags(flags);
    return item;
}

bool CatalogueTree::buildTree(CatalogueKind kind, int rememberedId)
{
    m_kind = kind;
    // Cleared first: a tree once built as a check tree becomes an edit tree here, and m_built
    // stays false until the load's outcome is known.
    m_checkTree = false;
    m_built = false;
    QList<CatalogueGroup> groups;
    int lastRead = 0;
    // The nodes are built from whatever the load left in groups, even when it failed; only m_built
    // and the returned value show the failure.
    const bool ok = LoadCatalogue(m_dm, kind, groups, &lastRead);
    // m_quiet keeps setCurrentItem() below from running the leave check or emitting while the
    // nodes are replaced.
    m_quiet = true;
    clear();
    QTreeWidgetItem* selected = nullptr;
    QTreeWidgetItem* last = nullptr;
    for (const CatalogueGroup& g : groups) {
        QTreeWidgetItem* groupNode = addGroupNode(g);
        for (const CatalogueMember& m : g.members) {
            QTreeWidgetItem* node = addMemberNode(groupNode, m);
            // The remembered id wins over the last-read one; with neither found nothing is
            // selected.
            if (m.id == rememberedId)
                selected = node;
            if (m.id == lastRead)
                last = node;
        }
    }
    // Without a remembered selection: the member read last, which is not the
    // last one in the sorted tree.
    if (!selected)
        selected = last;
    // Set again here because buildPlanCheckTree() turns drag and drop off.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoScroll(false); // the tree scrolls by the edge bands below
    // Built once, on the first build: its captions and keys follow the kind of that build.
    makeMenu();
    if (selected) {
        setCurrentItem(selected);
        scrollToItem(selected, QAbstractItemView::PositionAtTop);
    }
    m_quiet = false;
    m_built = ok;
    // The selection made under m_quiet emitted nothing, so it is reported here, and only after a
    // load that succeeded.
    if (ok && selected)
        emit memberSelected(memberId(selected));
    return ok;
}

bool CatalogueTree::buildPlanCheckTree()
{
    m_kind = CatalogueKind::Plan;
    m_checkTree = true;
    QList<CatalogueGroup> groups;
    const bool ok = LoadPlanCheckTree(m_dm, groups);
    m_quiet = true;
    clear();
    for (const CatalogueGroup& g : groups) {
        QTreeWidgetItem* groupNode = addGroupNode(g);
        for (const CatalogueMember& m : g.members)
            addMemberNode(groupNode, m);
    }
    // The check tree has no menu, no editing and no drag and drop, and selects nothing for the
    // editors.
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_quiet = false;
    m_built = ok;
    showPlanHealth();
    return ok;
}

void CatalogueTree::showPlanHealth()
{
    // Does nothing in an edit tree or without an open data connection.
    if (!m_checkTree || !m_dm.data().isOpen())
        return;
    const int staleDays = StaleDays(m_dm.programDir());
    const QDateTime now = Now();
    const QSignalBlocker quiet(this);
    for (QTreeWidgetItem* item : memberNodes()) {
        const PlanHealth h = ComputePlanHealth(m_dm.data(), memberId(item), staleDays, now);
        const bool mark = NeedsAttention(h.state);
        // Every member gets its icon and tooltip set, so one that no longer needs attention loses
        // an earlier warning; a warning reads 规则<state name>：<hint>.
        item->setIcon(0, style()->standardIcon(mark ? QStyle::SP_MessageBoxWarning : QStyle::SP_FileIcon));
        item->setToolTip(
            0, mark ? QStringLiteral("规则%1：%2").arg(HealthStateName(h.state), h.hint) : QString());
    }
}

QTreeWidgetItem* CatalogueTree::findNode(const QString& id) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = topLevelItem(i);
        // Ids are compared as text; groups hold "0", so an id of "0" finds the first group.
        if (g->data(0, kIdRole).toString() == id)
            return g;
        for (int j = 0; j < g->childCount(); ++j)
            if (g->child(j)->data(0, kIdRole).toString() == id)
                return g->child(j);
    }
    return nullptr;
}

QList<QTreeWidgetItem*> CatalogueTree::memberNodes() const
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        for (int j = 0; j < topLevelItem(i)->childCount(); ++j)
            out << topLevelItem(i)->child(j);
    return out;
}

void CatalogueTree::sortNodes()
{
    const QSignalBlocker quiet(this);
    sortItems(0, Qt::AscendingOrder);
}

void CatalogueTree::newGroup()
{
    // When NewGroup gives nothing back the tree is left as it was.
    const auto group = NewGroup(m_dm, m_kind);
    if (!group)
        return;
    QTreeWidgetItem* node = addGroupNode(*group);
    // Sorted into place, then opened for naming; committing the name goes through onItemChanged()
    // as a rename.
    sortNodes();
    setCurrentItem(node);
    editItem(node);
}

void CatalogueTree::newMember()
{
    QTreeWidgetItem* cur = currentItem();
    if (!cur) {
        MessageBox::information(this, QStringLiteral("请选择分组"));
        return;
    }
    // A chosen group takes the new member; a chosen member puts it into its own group.
    QTreeWidgetItem* group = isGroupNode(cur) ? cur : cur->parent();
    group->setExpanded(true);
    const auto member = NewMember(m_dm, m_kind, nodeData(group).Gid.toInt());
    if (!member)
        return;
    // The new node stays at the end of its group until the next build.
    QTreeWidgetItem* node = addMemberNode(group, *member);
    setCurrentItem(node);
    editItem(node);
    emit memberAdded(member->id);
}

void CatalogueTree::copyMember()
{
    QTreeWidgetItem* cur = currentItem();
    if (!cur || isGroupNode(cur)) {
        MessageBox::information(this, QStringLiteral("请选择要复制的项"));
        return;
    }
    // The current text is passed along with the id; nothing comes back when the copy fails, and
    // the tree stays as it was.
    const auto member = CopyMember(m_dm, m_kind, memberId(cur), cur->text(0));
    if (!member)
        return;
    QTreeWidgetItem* node = addMemberNode(cur->parent(), *member);
    setCurrentItem(node);
    editItem(node);
    emit memberAdded(member->id);
}

void CatalogueTree::removeNode(QTreeWidgetItem* item)
{
    // The selection moves to the node below, or to the one above when the node below is this
    // node's own child or there is none; deleting the bottom node of the tree selects the one
    // above it.
    QTreeWidgetItem* next = itemBelow(item);
    if (next && next->parent() == item) // a group's own members go with it
        next = nullptr;
    if (!next)
        next = itemAbove(item);
    if (next) {
        // The node's member is already gone from its table: there is nothing
        // left to store or check before the selection moves on.
        m_removing = item;
        setCurrentItem(next);
        m_removing = nullptr;
    }
    delete item;
}

void CatalogueTree::deleteNode()
{
    QTreeWidgetItem* cur = currentItem();
    if (!cur || !MessageBox::ask(this, QStringLiteral("是否要删除？")))
        return;
    if (isGroupNode(cur)) {
        // A group is removed only when it is empty both in the tree and in the database.
        if (cur->childCount() > 0) {
            MessageBox::information(this, QString::fromUtf8(kGroupNotEmptyText));
            return;
        }
        if (DeleteGroup(m_dm, m_kind, nodeData(cur).Gid.toInt()) == DeleteOutcome::NotEmpty) {
            // Members the tree does not show (another program added them) keep the group.
            MessageBox::information(this, QString::fromUtf8(kGroupNotEmptyText));
            return;
        }
        removeNode(cur);
        return;
    }
    const int id = memberId(cur);
    // A failed delete keeps the node and emits nothing.
    if (!DeleteMember(m_dm, m_kind, id))
        return;
    removeNode(cur);
    emit memberDeleted(id);
}

void CatalogueTree::renameNode()
{
    if (QTreeWidgetItem* cur = currentItem())
        editItem(cur);
}

void CatalogueTree::onItemChanged(QTreeWidgetItem* item, int column)
{
    // Changes during a build, in the check tree or outside column 0 are ignored.
    if (m_quiet || m_checkTree || column != 0)
        return;
    // Compared with the stored name, not the previous text: itemChanged also fires for icon or
    // flag changes, which end here.
    const QString oldText = item->data(0, kNameRole).toString();
    const QString newText = item->text(0);
    if (newText == oldText)
        return;
    const RenameOutcome r = isGroupNode(item)
        ? RenameGroup(m_dm, m_kind, nodeData(item).Gid.toInt(), oldText, newText)
        : RenameMember(m_dm, m_kind, memberId(item), oldText, newText);
    // A refused rename puts the stored name back with signals held, so this handler does not run
    // again; a message shows only when the name check gave a reason.
    if (!r.changed) {
        {
            const QSignalBlocker quiet(this);
            item->setText(0, oldText);
        }
        if (r.check != NameCheck::Ok)
            MessageBox::information(this, NameCheckMessage(r.check));
        return;
    }
    // A renamed node keeps its place until the next build.
    {
        const QSignalBlocker quiet(this);
        // The name the rename returns is what is stored, and it may differ from what was typed.
        item->setText(0, r.name);
        item->setData(0, kNameRole, r.name);
    }
    // Emitted outside the blocker: the editors relabel the rule on screen.
    if (!isGroupNode(item))
        emit memberRenamed(memberId(item), r.name);
}

void CatalogueTree::onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_quiet || m_checkTree || !m_built)
        return;
    // The leave check runs only when leaving a different member that is not being removed; a false
    // answer puts the selection back with signals held, so this handler does not run again.
    if (previous && previous != m_removing && !isGroupNode(previous) && previous != current && m_leaveCheck
        && !m_leaveCheck()) {
        const QSignalBlocker quiet(this);
        setCurrentItem(previous);
        return;
    }
    if (current && !isGroupNode(current))
        emit memberSelected(memberId(current));
}

bool CatalogueTree::moveMember(QTreeWidgetItem* member, QTreeWidgetItem* target)
{
    if (!member || !target || isGroupNode(member))
        return false;
    // A drop on a member moves into that member's group; a drop within the member's own group does
    // nothing.
    QTreeWidgetItem* group = isGroupNode(target) ? target : target->parent();
    if (group == member->parent())
        return false;
    const QString gid = nodeData(group).Gid;
    if (!MoveMember(m_dm, m_kind, memberId(member), gid.toInt()))
        return false;
    // Held so the move and the new selection run no leave check and emit no memberSelected;
    // memberMoved is the only signal.
    const QSignalBlocker quiet(this);
    member->parent()->removeChild(member);
    group->addChild(member);
    member->setData(0, kGidRole, gid);
    group->setExpanded(true);
    // The whole tree is sorted, so the moved member takes its place in order within its new group.
    sortItems(0, Qt::AscendingOrder);
    setCurrentItem(member);
    emit memberMoved(memberId(member));
    return true;
}

void CatalogueTree::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags started in this tree are taken, and none in the check tree.
    if (event->source() != this || m_checkTree) {
        event->ignore();
        return;
    }
    // Reset so the first move over any node counts as a change.
    m_dragOver = nullptr;
    event->acceptProposedAction();
}

void CatalogueTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* over = itemAt(pos);
    // Scrolls one step only when the pointer reaches another node, so holding still in a band does
    // not keep scrolling; with per-item scrolling a step is one row. At y = 10, inside the
    // 22-pixel top band, the view moves up one row.
    if (over != m_dragOver) {
        m_dragOver = over;
        QScrollBar* bar = verticalScrollBar();
        if (pos.y() < kDragScrollBand)
            bar->setValue(bar->value() - 1);
        else if (pos.y() > viewport()->height() - kDragScrollBand)
            bar->setValue(bar->value() + 1);
    }
    // Drops are accepted only over a node; empty space refuses them.
    if (over)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CatalogueTree::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The current item is taken as the dragged node; moveMember() refuses a group, a missing
    // target and the member's own group.
    moveMember(currentItem(), itemAt(event->position().toPoint()));
    // The tree moved the node itself; the view must not move it again.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void CatalogueTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_checkTree) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    // In the edit tree a double click opens the editor on the clicked node instead of running the
    // default handling.
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
        setCurrentItem(item);
        editItem(item);
    }
}

void CatalogueTree::makeMenu()
{
    if (m_menu)
        return;
    const bool plan = m_kind == CatalogueKind::Plan;
    // The Cj kind gets a menu without keys.
    const bool keys = m_kind != CatalogueKind::Cj;
    m_menu = new QMenu(this);
    auto add = [this, keys](const QString& caption, const QKeySequence& key, auto slot) {
        QAction* a = m_menu->addAction(caption);
        if (keys) {
            a->setShortcut(key);
            // Keys work while the tree or a child such as its open editor has focus; adding the
            // action to the tree makes them work without the menu open.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_actNew = add(plan ? QStringLiteral("添加方案") : QStringLiteral("添加规则"),
        QKeySequence(QStringLiteral("Alt+I")), &CatalogueTree::newMember);
    m_actCopy = add(plan ? QStringLiteral("复制方案") : QStringLiteral("复制规则"),
        QKeySequence(QStringLiteral("Alt+C")), &CatalogueTree::copyMember);
    add(QStringLiteral("添加组"), QKeySequence(QStringLiteral("Alt+G")), &CatalogueTree::newGroup);
    m_menu->addSeparator();
    add(QStringLiteral("展开全部"), QKeySequence(QStringLiteral("Alt+E")), &QTreeView::expandAll);
    add(QStringLiteral("折叠全部"), QKeySequence(QStringLiteral("Alt+L")), &QTreeView::collapseAll);
    m_menu->addSeparator();
    m_actRename
        = add(QStringLiteral("重命名"), QKeySequence(QStringLiteral("Alt+R")), &CatalogueTree::renameNode);
    m_actDelete
        = add(QStringLiteral("删除"), QKeySequence(QStringLiteral("Alt+Del")), &CatalogueTree::deleteNode);
    if (!plan) {
        m_menu->addSeparator();
        // Import and export emit importRequested and exportRequested; the plan kind has neither,
        // so m_actExport stays null there.
        add(QStringLiteral("导入..."), QKeySequence(QStringLiteral("Alt+N")),
            &CatalogueTree::importRequested);
        m_actExport = add(QStringLiteral("导出..."), QKeySequence(QStringLiteral("Alt+O")),
            &CatalogueTree::exportRequested);
    }
    // Kept in step with the selection so the enabled keys fit the current node.
    connect(this, &QTreeWidget::currentItemChanged, this, &CatalogueTree::updateShortcuts);
    updateShortcuts();
}

void CatalogueTree::updateMenu(QTreeWidgetItem* item)
{
    const bool member = item && !isGroupNode(item);
    // With no item both are false, so rename and delete are off; delete is on for a group only
    // when it has no child nodes.
    const bool group = isGroupNode(item);
    m_actCopy->setVisible(member);
    m_actRename->setEnabled(member || group);
    m_actDelete->setEnabled(member || (group && item->childCount() == 0));
    if (m_actExport)
        m_actExport->setEnabled(member);
}

void CatalogueTree::updateShortcuts()
{
    // Left alone while the menu shows, so its entries keep fitting the clicked node.
    if (!m_menu || m_menu->isVisible())
        return;
    // The keys act on the selected node, whatever the last right click hit.
    // Qt takes the key of a hidden entry away, so copy is hidden only while
    // the menu shows; on a group its key answers "请选择要复制的项".
    updateMenu(currentItem());
    m_actCopy->setVisible(true);
}

void CatalogueTree::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_checkTree || !m_menu) {
        QTreeWidget::contextMenuEvent(event);
        return;
    }
    // A right click on a node makes it current first; on empty space the menu opens with rename
    // and delete off.
    QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (item)
        setCurrentItem(item);
    updateMenu(item);
    m_menu->exec(event->globalPos());
    // After the menu closes the entries follow the current node again.
    updateShortcuts();
}

CatalogueTree* PlaceCatalogueTree(DataModule& dm, QWidget* host)
{
    auto* tree = new CatalogueTree(dm, host);
    // The host must have no layout yet; the tree fills it edge to edge.
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree);
    return tree;
}

void ReportDatabaseUnusable(QWidget* parent)
{
    MessageBox::information(parent, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
}

} // namespace qx
