#pragma once

// What the three rule editors (collection, processing, publishing) share:
// RuleEditorWindow owns the rule on screen (its row in memory, the "应用"
// state that says it was edited), the catalogue tree on the left, the
// apply/ok/cancel/leave sequence, the remembered selection and the window's
// size and splitter. An editor adds only its own fields and checks, through
// the steps below; its create() ends with `return EditorIfReady(w, w->init(), parent);`.
//
// The sequence: selecting a rule reads its row (readRow) and shows it
// (showRow, with m_loading set so that filling the controls is no edit).
// Leaving it in the tree, "应用", "确定" and an import over it run
// finishRule: checkRule (false after telling the user where, through fail),
// collectRow into m_row, writeRow. "取消" drops what was not written. Every
// edit calls modified(), which enables "应用". User-interface thread only.

#include "core/catalogue.h"

#include <QDialog>
#include <QList>
#include <QVariantMap>

class QAbstractButton;
class QLabel;
class QSplitter;
class QTabWidget;
class QWidget;

namespace qx {

class CatalogueTree;
class DataModule;

// Where `field` of the editor `window` is, for a message that keeps the user
// in a rule: "位置：规则“rule” › tab › sub-tab › object › box › caption", where
// the caption is the field's label (or its own text), `object` names the
// item, page or group the field belongs to, when it does, and box is a titled
// group box holding the field.
QString FieldPlace(
    const QWidget* window, const QString& rule, const QWidget* field, const QString& object = {});

// A control bound to a column of the rule's row: how it shows the stored
// value and how its value is stored. One table of these per editor holds
// its plain fields; the editor's own code handles the structured ones.
enum class Bound {
    Text, // line edit, stored as typed
    Trimmed, // line edit, stored trimmed
    FirstLine, // line edit, only the first line is stored, trimmed
    Memo, // multi-line edit, stored with CR LF line breaks
    MemoTrimmed, // the same, trimmed
    Lines, // multi-line list: lines trimmed, blank ones dropped, CR LF between
    Number, // spin box; a stored value that is no number shows `blank`
    Decimal, // decimal spin box
    Check, // check box: "True", true or a non-zero number is ticked
};
struct ColumnBinding {
    const char* column; // as the table spells it
    QWidget* widget;
    Bound kind;
    int blank = 0;
};
using ColumnBindings = QList<ColumnBinding>;
void ShowBoundColumns(const ColumnBindings& bindings, const QVariantMap& row);
void CollectBoundColumns(const ColumnBindings& bindings, QVariantMap& row);

// The rule of this kind the editors last showed (base settings "reccj",
// "recmg", "recpost").
int& RememberedRule(CatalogueKind kind);

class RuleEditorWindow : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleEditorWindow)

public:
    ~RuleEditorWindow() override;

    CatalogueTree* tree() const { return m_tree; }
    QTabWidget* tabs() const { return m_parts.tabs; }
    int currentRuleId() const { return m_id; }

    // The controls bound to plain columns of the rule's row.
    virtual ColumnBindings bindings() const = 0;

    // The buttons, reachable for tests.
    void Btn_newClick();
    void Btn_okClick();
    void Btn_cancelClick();
    void Btn_applyClick();
    // The checks and saves of the rule on screen; false (message shown, the
    // faulty field focused) when a check failed and nothing was written.
    bool finishRule();

    void done(int result) override;

protected:
    // The form's parts the frame works with.
    struct Parts {
        CatalogueKind kind = CatalogueKind::Cj;
        QString layoutKey; // ini section "show": <key>Width, <key>Height, <key>Split
        QWidget* treeHost = nullptr; // the placeholder the tree fills
        QSplitter* splitter = nullptr; // tree | tabs
        int treeWidth = 200; // the tree's first width
        QLabel* name = nullptr; // the name of the rule on screen
        QTabWidget* tabs = nullptr;
        QAbstractButton* newRule = nullptr;
        QAbstractButton* ok = nullptr;
        QAbstractButton* cancel = nullptr;
        QAbstractButton* apply = nullptr;
    };

    RuleEditorWindow(DataModule& dm, QWidget* parent);
    // In the editor's constructor, after setupUi: places the tree and wires the buttons.
    void setParts(const Parts& parts);
    // Restores the size, connects the tree and builds it on the remembered
    // rule; false when the catalogue could not be read.
    bool init();

    // --- the editor's own steps ---
    virtual bool readRow(int id, QVariantMap& row) = 0;
    virtual void showRow() = 0; // m_row into the controls
    virtual void clearShown() { } // no rule on screen
    // Whether finishing has anything to write (an editor may keep a rule
    // nobody touched exactly as stored).
    virtual bool hasEdits() const { return true; }
    virtual bool checkRule() = 0;
    virtual void collectRow() = 0; // the controls into m_row
    virtual bool writeRow() = 0; // m_row into the table; false after telling the user
    virtual void written() { }
    // Settings of the window beside the rule, stored first by "应用" and "确定".
    virtual bool finishWindow() { return true; }
    // What "确定" checks once the rule is stored, and does before closing.
    virtual bool okChecks() { return true; }
    virtual void accepting() { }
    virtual void closing() { }
    // The item, page or group a field belongs to, for the messages' place.
    virtual QString objectOf(const QWidget* field) const
    {
        Q_UNUSED(field);
        return {};
    }

    // An edit of the rule on screen: "应用" comes on.
    void modified();
    // The message, followed by where the fault is; that tab is shown and
    // the field focused. Always false.
    bool fail(QWidget* field, const QString& message);
    QAbstractButton* applyButton() const { return m_parts.apply; }

    DataModule& m_dm;
    CatalogueTree* m_tree = nullptr;
    int m_id = 0;
    QVariantMap m_row;
    bool m_loading = false;
    bool m_checking = false;

private:
    void loadRule(int id);
    void clearRule();
    void storeLayout();

    Parts m_parts;
};

} // namespace qx
