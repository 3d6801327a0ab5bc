/*
 * Provides the shared machinery of the rule editor windows: finding a field's label and place for
 * error messages, moving row columns to and from bound widgets, and the RuleEditorWindow dialog.
 * RuleEditorWindow gets its widgets through setParts, which must come before init. init restores
 * the window and splitter sizes from the ini file, connects the catalogue tree and builds it on
 * the remembered rule. Selecting a member loads its row, edits enable Apply through modified, and
 * finishRule checks, collects and writes the row before the rule is left. done stores the layout
 * and the rule to remember.
 */
#include "ui/ruleeditor.h"

#include "core/cjrule.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "ui/catalogtree.h"
#include "ui/messagebox.h"
#include "ui/ruletextui.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace qx {
namespace {

QLabel* labelAt(QLayoutItem* item)
{
    // A null item, or a cell that is not a label, gives nullptr, so the grid scan below skips it.
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// Recursive: true when the item is the field itself or a nested layout at any depth holds it. The
// item must not be null.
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
    // Finds the item that holds the field. When that item is a nested layout, the nested layout is
    // searched first, and only if it has no label before the field does this item's own position
    // count.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!holds(item, field))
            continue;
        if (item->widget() != field)
            if (QLabel* inner = labelBefore(item->layout(), field))
                return inner;
        // In a grid, this takes the nearest label to the left in the same row, passing over other
        // widgets. For a field in column 3, with a checkbox in column 2 and a label in column 1,
        // the column-1 label wins.
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            for (int c = column - 1; c >= 0; --c)
                if (QLabel* l = labelAt(grid->itemAtPosition(row, c)))
                    return l;
            return nullptr;
        }
        // In a box layout only the item right before counts; if it is not a label, there is none.
        return i > 0 ? labelAt(layout->itemAt(i - 1)) : nullptr;
    }
    return nullptr;
}

// A caption as a place name: no accelerator mark, no closing colon.
QString bare(QString text)
{
    // Every '&' is removed, then any run of ASCII or full-width colons at the end. For example
    // "&Name：" becomes "Name".
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(u'：')))
        text.chop(1);
    return text.trimmed();
}

QString caption(const QWidget* window, const QWidget* field)
{
    QString text;
    const QString name = field->objectName();
    // The first source is a label named "L_" plus what follows the first underscore, so field
    // "E_price" looks for "L_price". Names starting with '_' or without one skip this step.
    const qsizetype cut = name.indexOf(QLatin1Char('_'));
    if (cut > 0)
        if (auto* l = window->findChild<QLabel*>(QStringLiteral("L_") + name.mid(cut + 1)))
            text = l->text();
    // The second source is the label before the field in its parent's layout, which labelBefore
    // also searches through nested layouts.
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
    // A widget whose parent is a stack inside a QTabWidget is a tab page. Walking up finds inner
    // tabs first, and prepending puts the outermost first. Group boxes count only until the first
    // tab is met, so they are the ones inside the innermost tab; the field itself never counts as
    // a box.
    for (const QWidget* w = field; w && w != window; w = w->parentWidget()) {
        auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        auto* tab = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tab && tab->indexOf(const_cast<QWidget*>(w)) >= 0)
            tabs.prepend(tab->tabText(tab->indexOf(const_cast<QWidget*>(w))).remove(QLatin1Char('&')));
        else if (auto* box = qobject_cast<const QGroupBox*>(w); box && w != field && tabs.isEmpty())
            boxes.prepend(bare(box->title()));
    }
    const QString name = caption(window, field);
    // A box titled like the caption, and any untitled box, is dropped so no part repeats. Likewise
    // the caption is left out when it equals a tab's text.
    boxes.removeAll(name);
    boxes.removeAll(QString());
    QStringList parts{QStringLiteral("规则“") + rule + QStringLiteral("”")};
    parts << tabs;
    if (!object.isEmpty())
        parts << object;
    parts << boxes;
    if (!name.isEmpty() && !tabs.contains(name))
        parts << QStringLiteral("“") + name + QStringLiteral("”");
    // Rule "A", tab "条件", box "时间", caption "开始" gives "位置：规则“A” › 条件 › 时间 › “开始”".
    return QStringLiteral("位置：") + parts.join(QStringLiteral(" › "));
}

int& RememberedRule(CatalogueKind kind)
{
    // Returns a reference into the base settings, so callers both read and set it.
    TRDATABASE& base = BaseSettings();
    switch (kind) {
    case CatalogueKind::Cj:
        return base.reccj;
    case CatalogueKind::Key:
        return base.recmg;
    case CatalogueKind::Post:
    // Post and Plan share recpost, as does any value outside the cases.
    case CatalogueKind::Plan:
        break;
    }
    return base.recpost;
}

namespace {

QString iniPath(const DataModule& dm)
{
    // Appended directly to programDir with no separator added.
    return dm.programDir() + QStringLiteral("Quorvix.ini");
}

} // namespace

void ShowBoundColumns(const ColumnBindings& bindings, const QVariantMap& row)
{
    // Each widget is cast to the type its kind implies, so a binding must pair each kind with that
    // widget type.
    for (const ColumnBinding& b : bindings) {
        const QVariant value = row.value(QString::fromLatin1(b.column));
        switch (b.kind) {
        case Bound::Text:
        case Bound::Trimmed:
        case Bound::FirstLine:
            static_cast<QLineEdit*>(b.widget)->setText(value.toString());
            break;
        case Bound::Memo:
        case Bound::MemoTrimmed:
        case Bound::Lines: {
            auto* memo = static_cast<QPlainTextEdit*>(b.widget);
            QString text = value.toString();
            // Stored CR LF becomes LF for display. The text is set only when it differs, so an
            // unchanged memo keeps its cursor and emits no change.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (memo->toPlainText() != text)
                memo->setPlainText(text);
            break;
        }
        case Bound::Number: {
            auto* spin = static_cast<QSpinBox*>(b.widget);
            bool ok = false;
            // The value is parsed after trimming, then clamped to the spin range; empty or
            // non-numeric text shows b.blank. For example, with range 0..99, " 150 " shows 99.
            const qlonglong n = value.toString().trimmed().toLongLong(&ok);
            spin->setValue(
                ok ? static_cast<int>(std::clamp<qlonglong>(n, spin->minimum(), spin->maximum())) : b.blank);
            break;
        }
        case Bound::Decimal:
            // A value that does not convert shows 0.
            static_cast<QDoubleSpinBox*>(b.widget)->setValue(value.toDouble());
            break;
        case Bound::Check: {
            const QString s = value.toString().trimmed();
            static_cast<QAbstractButton*>(b.widget)->setChecked(
                s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0);
            break;
        }
        }
    }
}

void CollectBoundColumns(const ColumnBindings& bindings, QVariantMap& row)
{
    // CR LF is first folded to LF and then every LF widened, so mixed endings such as "a\r\nb\nc"
    // all become "a\r\nb\r\nc" with no doubled CR.
    auto memo = [](const QWidget* w) {
        QString t = static_cast<const QPlainTextEdit*>(w)->toPlainText();
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    };
    for (const ColumnBinding& b : bindings) {
        // operator[] adds the column to the row when it is missing.
        QVariant& value = row[QString::fromLatin1(b.column)];
        switch (b.kind) {
        case Bound::Text:
            value = static_cast<const QLineEdit*>(b.widget)->text();
            break;
        case Bound::Trimmed:
            value = static_cast<const QLineEdit*>(b.widget)->text().trimmed();
            break;
        case Bound::FirstLine:
            value = FirstLineOnly(static_cast<const QLineEdit*>(b.widget)->text());
            break;
        case Bound::Memo:
            value = memo(b.widget);
            break;
        case Bound::MemoTrimmed:
            value = memo(b.widget).trimmed();
            break;
        case Bound::Lines:
            value = CleanLines(static_cast<const QPlainTextEdit*>(b.widget)->toPlainText())
                        .join(QStringLiteral("\r\n"));
            break;
        case Bound::Number:
            // Number and Check store an int and a bool rather than text.
            value = static_cast<const QSpinBox*>(b.widget)->value();
            break;
        case Bound::Decimal:
            value = static_cast<const QDoubleSpinBox*>(b.widget)->value();
            break;
        case Bound::Check:
            value = static_cast<const QAbstractButton*>(b.widget)->isChecked();
            break;
        }
    }
}

RuleEditorWindow::RuleEditorWindow(DataModule& dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
{
    // The window deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
}

RuleEditorWindow::~RuleEditorWindow() = default;

void RuleEditorWindow::setParts(const Parts& parts)
{
    m_parts = parts;
    m_tree = PlaceCatalogueTree(m_dm, parts.treeHost);
    // On resize the tree pane keeps its width and the right pane takes the change.
    parts.splitter->setStretchFactor(0, 0);
    parts.splitter->setStretchFactor(1, 1);
    connect(parts.newRule, &QAbstractButton::clicked, this, &RuleEditorWindow::Btn_newClick);
    connect(parts.ok, &QAbstractButton::clicked, this, &RuleEditorWindow::Btn_okClick);
    connect(parts.cancel, &QAbstractButton::clicked, this, &RuleEditorWindow::Btn_cancelClick);
    connect(parts.apply, &QAbstractButton::clicked, this, &RuleEditorWindow::Btn_applyClick);
}

bool RuleEditorWindow::init()
{
    const IniFile ini(iniPath(m_dm));
    const QString show = QStringLiteral("show");
    const QString key = m_parts.layoutKey;
    const int w = ini.readInteger(show, key + QStringLiteral("Width"), 0);
    const int h = ini.readInteger(show, key + QStringLiteral("Height"), 0);
    // The stored size is used only when both sides exceed 200; with the default 0 the window keeps
    // its size.
    if (w > 200 && h > 200)
        resize(w, h);
    const QStringList split = ini.readString(show, key + QStringLiteral("Split")).split(QLatin1Char(','));
    // "250,700" gives panes of 250 and 700. A missing, malformed or non-positive first value gives
    // the tree treeWidth and the rest of the current width.
    if (split.size() == 2 && split[0].toInt() > 0)
        m_parts.splitter->setSizes({split[0].toInt(), split[1].toInt()});
    else
        m_parts.splitter->setSizes({m_parts.treeWidth, width() - m_parts.treeWidth});

    // The window starts with no rule and disabled tabs until the tree selects a member.
    clearRule();
    CatalogueTree& tree = *m_tree;
    connect(&tree, &CatalogueTree::memberSelected, this, &RuleEditorWindow::loadRule);
    connect(&tree, &CatalogueTree::memberDeleted, this, [this](int id) {
        if (id == m_id)
            clearRule();
    });
    connect(&tree, &CatalogueTree::memberRenamed, this, [this](int id, const QString& name) {
        if (id == m_id)
            m_parts.name->setText(name);
    });
    connect(&tree, &CatalogueTree::exportRequested, this, [this] { ExportTreeRule(this, m_dm, *m_tree); });
    connect(&tree, &CatalogueTree::importRequested, this, [this] {
        // The import may replace the rule on screen: what was typed is stored first.
        if (!finishRule())
            return;
        m_parts.apply->setEnabled(false);
        ImportTreeRule(this, m_dm, *m_tree);
    });
    // The tree calls this before moving off the current member; a failed check or write keeps it
    // on that member.
    tree.setLeaveCheck([this] {
        if (!finishRule())
            return false;
        m_parts.apply->setEnabled(false);
        return true;
    });
    // The tree starts on the remembered rule of this kind; the result of building it is init's
    // result.
    return tree.buildTree(m_parts.kind, RememberedRule(m_parts.kind));
}

void RuleEditorWindow::loadRule(int id)
{
    QVariantMap row;
    if (!readRow(id, row)) {
        clearRule();
        return;
    }
    // m_loading stays true while showRow fills the widgets, so their change signals, routed to
    // modified, do not enable Apply.
    m_loading = true;
    m_id = id;
    m_row = row;
    m_parts.tabs->setEnabled(true);
    m_parts.name->setText(row.value(QStringLiteral("name")).toString());
    showRow();
    m_loading = false;
    m_parts.apply->setEnabled(false);
}

void RuleEditorWindow::clearRule()
{
    // m_id 0 means no rule is open, which modified and finishRule treat as nothing to save.
    m_id = 0;
    m_row.clear();
    m_parts.name->clear();
    m_parts.tabs->setEnabled(false);
    m_parts.apply->setEnabled(false);
    clearShown();
}

void RuleEditorWindow::modified()
{
    if (!m_loading && m_id > 0)
        m_parts.apply->setEnabled(true);
}

bool RuleEditorWindow::fail(QWidget* field, const QString& message)
{
    // m_checking is true only while the message shows and the focus moves.
    m_checking = true;
    // The message says where the fault is, since the rule stays open on it.
    MessageBox::information(
        this, message + QLatin1Char('\n') + FieldPlace(this, m_parts.name->text(), field, objectOf(field)));
    // Show the tab (and sub-tab) that holds the field.
    for (QWidget* w = field; w && w != this; w = w->parentWidget()) {
        // A tab page's parent is the stack and the stack's parent is the QTabWidget. The walk goes
        // up to the window, so every nesting level of tabs turns to the field. fail always returns
        // false, so checks can return its result directly.
        auto* tabs
            = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        if (tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    }
    field->setFocus();
    m_checking = false;
    return false;
}

bool RuleEditorWindow::finishRule()
{
    // Nothing to do is a success: no open rule, or no edits.
    if (m_id <= 0 || !hasEdits())
        return true;
    // When the check fails, nothing is collected or written, and the caller stops.
    if (!checkRule())
        return false;
    collectRow();
    if (!writeRow())
        return false;
    written();
    return true;
}

void RuleEditorWindow::Btn_newClick()
{
    m_tree->newMember();
}

void RuleEditorWindow::Btn_applyClick()
{
    // The window-level step runs first; Apply goes dark only when both steps succeed.
    if (!finishWindow() || !finishRule())
        return;
    m_parts.apply->setEnabled(false);
}

void RuleEditorWindow::Btn_okClick()
{
    if (!finishWindow())
        return;
    // With no rule open, OK skips saving and closes. okChecks runs after the row has been written.
    if (m_id > 0) {
        if (!finishRule() || !okChecks())
            return;
        m_parts.apply->setEnabled(false);
    }
    accepting();
    accept();
}

void RuleEditorWindow::Btn_cancelClick()
{
    reject();
}

void RuleEditorWindow::done(int result)
{
    // Reached through accept, reject and closing alike, so Cancel also stores the layout and the
    // remembered rule, though unsaved edits are not written.
    closing();
    storeLayout();
    if (m_id > 0) {
        // The open rule is remembered both by SaveRememberedSelection and in the base-settings
        // field that init reads next time.
        SaveRememberedSelection(m_dm, m_parts.kind, m_id);
        RememberedRule(m_parts.kind) = m_id;
    }
    QDialog::done(result);
}

void RuleEditorWindow::storeLayout()
{
    IniFile ini(iniPath(m_dm));
    const QString show = QStringLiteral("show");
    ini.writeInteger(show, m_parts.layoutKey + QStringLiteral("Width"), width());
    ini.writeInteger(show, m_parts.layoutKey + QStringLiteral("Height"), height());
    const QList<int> sizes = m_parts.splitter->sizes();
    // Split sizes are stored only for exactly two panes, as "250,700", the form init reads back.
    if (sizes.size() == 2)
        ini.writeString(show, m_parts.layoutKey + QStringLiteral("Split"),
            QString::number(sizes[0]) + QLatin1Char(',') + QString::number(sizes[1]));
}

} // namespace qx
