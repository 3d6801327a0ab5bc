#include "ui/ruleeditor.h"

#include "ui/catalogtree.h"
#include "ui/ruletextui.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace qx {

bool ConnectRuleTree(
    DataModule& dm, CatalogueTree& tree, CatalogueKind kind, int remembered, const RuleEditorParts& parts)
{
    QWidget* window = parts.window;
    parts.clear();
    QObject::connect(&tree, &CatalogueTree::memberSelected, window, parts.load);
    QObject::connect(&tree, &CatalogueTree::memberDeleted, window, [parts](int id) {
        if (id == parts.currentId())
            parts.clear();
    });
    QObject::connect(&tree, &CatalogueTree::memberRenamed, window, [parts](int id, const QString& name) {
        if (id == parts.currentId())
            parts.name->setText(name);
    });
    QObject::connect(&tree, &CatalogueTree::exportRequested, window,
        [window, &dm, &tree] { ExportTreeRule(window, dm, tree); });
    QObject::connect(&tree, &CatalogueTree::importRequested, window, [parts, &dm, &tree] {
        // The import may replace the rule on screen: what was typed is stored first.
        if (!parts.finish())
            return;
        parts.apply->setEnabled(false);
        ImportTreeRule(parts.window, dm, tree);
    });
    tree.setLeaveCheck([parts] {
        if (!parts.finish())
            return false;
        parts.apply->setEnabled(false);
        return true;
    });
    return tree.buildTree(kind, remembered);
}

} // namespace qx
