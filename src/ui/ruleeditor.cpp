#include "ui/ruleeditor.h"

#include "ui/catalogtree.h"
#include "ui/ruletextui.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace qx {
namespace {

QLabel* labelAt(QLayoutItem* item)
{
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

bool holds(QLayoutItem* item, const QWidget* field)
{
    if (item->widget() == field)
        return true;
    if (QLayout* inner = item->layout())
        for (int i = 0; i < inner->count(); ++i)
            if (holds(inner->itemAt(i), field))
                return true;
    return false;
}

// The label placed before `field` in `layout`: to its left in a grid row, or
// the widget before it in a box; a field inside a nested layout takes the
// label before that layout when the nested one has none.
QLabel* labelBefore(QLayout* layout, const QWidget* field)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!holds(item, field))
            continue;
        if (item->widget() != field)
            if (QLabel* inner = labelBefore(item->layout(), field))
                return inner;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            for (int c = column - 1; c >= 0; --c)
                if (QLabel* l = labelAt(grid->itemAtPosition(row, c)))
                    return l;
            return nullptr;
        }
        return i > 0 ? labelAt(layout->itemAt(i - 1)) : nullptr;
    }
    return nullptr;
}

// A caption as a place name: no accelerator mark, no closing colon.
QString bare(QString text)
{
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(u'：')))
        text.chop(1);
    return text.trimmed();
}

QString caption(const QWidget* window, const QWidget* field)
{
    QString text;
    const QString name = field->objectName();
    const qsizetype cut = name.indexOf(QLatin1Char('_'));
    if (cut > 0)
        if (auto* l = window->findChild<QLabel*>(QStringLiteral("L_") + name.mid(cut + 1)))
            text = l->text();
    for (const QWidget* w = field; text.isEmpty() && w && w->parentWidget() && w != window;
         w = w->parentWidget()) {
        if (QLayout* layout = w->parentWidget()->layout())
            if (QLabel* l = labelBefore(layout, field))
                text = l->text();
        if (w == field) // only the field's own layout row names it
            break;
    }
    if (text.isEmpty())
        if (auto* b = qobject_cast<const QAbstractButton*>(field))
            text = b->text();
    if (text.isEmpty())
        for (const QWidget* w = field->parentWidget(); w && w != window; w = w->parentWidget())
            if (auto* g = qobject_cast<const QGroupBox*>(w)) {
                text = g->title();
                break;
            }
    return bare(text);
}

} // namespace

QString FieldPlace(const QWidget* window, const QString& rule, const QWidget* field, const QString& object)
{
    // The tabs from the outermost in, and the titled boxes inside the innermost tab.
    QStringList tabs;
    QStringList boxes;
    for (const QWidget* w = field; w && w != window; w = w->parentWidget()) {
        auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        auto* tab = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tab && tab->indexOf(const_cast<QWidget*>(w)) >= 0)
            tabs.prepend(tab->tabText(tab->indexOf(const_cast<QWidget*>(w))).remove(QLatin1Char('&')));
        else if (auto* box = qobject_cast<const QGroupBox*>(w); box && w != field && tabs.isEmpty())
            boxes.prepend(bare(box->title()));
    }
    const QString name = caption(window, field);
    boxes.removeAll(name);
    boxes.removeAll(QString());
    QStringList parts{QStringLiteral("规则“") + rule + QStringLiteral("”")};
    parts << tabs;
    if (!object.isEmpty())
        parts << object;
    parts << boxes;
    if (!name.isEmpty() && !tabs.contains(name))
        parts << QStringLiteral("“") + name + QStringLiteral("”");
    return QStringLiteral("位置：") + parts.join(QStringLiteral(" › "));
}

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
