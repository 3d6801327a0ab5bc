#pragma once

// The two-level catalogue tree the four editors share (groups, and under
// each its members), and the main window's plan tree with check boxes.
//
// Usage (editor): construct, call buildTree(kind, remembered id) and react to
// memberSelected; the context menu, shortcuts, in-place renaming and drag and
// drop run the catalogue operations of core/catalogue.h. An editor that must
// finish the current member before the selection moves sets setLeaveCheck.
// Usage (main window): buildPlanCheckTree(); ticking is the window's business.
// Every node carries its TNData (group id, member id, "0" on groups).

#include "core/catalogue.h"
#include "core/records.h"

#include <QTreeWidget>

#include <functional>

class QMenu;
class QAction;

namespace qx {

class DataModule;

class CatalogueTree final : public QTreeWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueTree)

public:
    explicit CatalogueTree(DataModule& dm, QWidget* parent = nullptr);

    // The editor tree of `kind`; selects the member `rememberedId`, else the
    // last member added. False when the catalogue could not be read.
    bool buildTree(CatalogueKind kind, int rememberedId);
    // The plan tree of the main window: check boxes, no editing, no dragging.
    bool buildPlanCheckTree();
    // In the plan tree: a warning mark on each plan whose rules are unhealthy
    // or stale (core/planhealth.h), its hint as the tooltip.
    void showPlanHealth();

    static TNData nodeData(const QTreeWidgetItem* item);
    static bool isGroupNode(const QTreeWidgetItem* item);
    static int memberId(const QTreeWidgetItem* item); // 0 on groups
    QTreeWidgetItem* findNode(const QString& id) const;
    QList<QTreeWidgetItem*> memberNodes() const;

    // The commands of the context menu.
    void newGroup();
    void newMember();
    void copyMember();
    void deleteNode();
    void renameNode();
    // Moves `member` under `target` (a group, or the group of a member).
    bool moveMember(QTreeWidgetItem* member, QTreeWidgetItem* target);
    void sortNodes();

    // The context menu of the editors, with its shortcuts (none for the
    // collection rule editor); created by buildTree.
    QMenu* commandMenu() const { return m_menu; }
    void setLeaveCheck(std::function<bool()> check) { m_leaveCheck = std::move(check); }
    CatalogueKind kind() const { return m_kind; }

signals:
    void memberSelected(int id);
    // A member was added (new or copy): editors reopen their list on it.
    void memberAdded(int id);
    void memberRenamed(int id, const QString& name);
    void memberDeleted(int id);
    // A member was put into another group.
    void memberMoved(int id);
    void importRequested();
    void exportRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTreeWidgetItem* addGroupNode(const CatalogueGroup& group);
    QTreeWidgetItem* addMemberNode(QTreeWidgetItem* group, const CatalogueMember& member);
    void makeMenu();
    // The menu's entries for a right click on `item` (nullptr: off any node).
    void updateMenu(QTreeWidgetItem* item);
    // The entries' keys for the selected node, while the menu is closed.
    void updateShortcuts();
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void removeNode(QTreeWidgetItem* item);

    DataModule& m_dm;
    CatalogueKind m_kind = CatalogueKind::Plan;
    bool m_checkTree = false;
    bool m_built = false;
    bool m_quiet = false;
    QMenu* m_menu = nullptr;
    QAction* m_actNew = nullptr;
    QAction* m_actCopy = nullptr;
    QAction* m_actRename = nullptr;
    QAction* m_actDelete = nullptr;
    QAction* m_actExport = nullptr;
    QTreeWidgetItem* m_dragOver = nullptr;
    QTreeWidgetItem* m_removing = nullptr; // the node being deleted, while the selection leaves it
    std::function<bool()> m_leaveCheck;
};

// The frame the four editors share: their catalogue tree filling the form's
// placeholder `host`, and the message given when the configuration database
// cannot be read or written. An editor's create() ends with
// `return EditorIfReady(w, w->init(), parent);`.
CatalogueTree* PlaceCatalogueTree(DataModule& dm, QWidget* host);
void ReportDatabaseUnusable(QWidget* parent);
template <class W> W* EditorIfReady(W* window, bool ready, QWidget* parent)
{
    if (ready)
        return window;
    ReportDatabaseUnusable(parent);
    delete window;
    return nullptr;
}

} // namespace qx
