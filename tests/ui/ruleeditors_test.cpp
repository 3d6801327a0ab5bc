// What the three rule editors share about their catalogue tree: renaming or
// deleting rules in the tree keeps the rule on screen in step.
//
// The rows hold only a name and a group. The collection editor's field checks
// reject such a rule (no address attribute), so leaving it would stop with a
// message; deleting it must not, since nothing of it is left to check.

#include "core/cjrule.h"
#include "core/keyrule.h"
#include "core/postrule.h"
#include "ui/catalogtree.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_pz_key.h"
#include "ui/frm_pz_post.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace qx {
namespace {

struct EditorKind {
    const char* name;
    const char* table;
    const char* groupType;
    std::function<QDialog*(DataModule&, int remembered)> open;
};

template <class W> QDialog* openEditor(DataModule& dm, int& remembered, int id)
{
    remembered = id;
    return W::create(dm, nullptr);
}

const EditorKind kEditors[] = {
    {"collection", "rule_c", "cj",
        [](DataModule& dm, int id) { return openEditor<TFrm_pz_cj>(dm, BaseSettings().reccj, id); }},
    {"processing", "rule_key", "key",
        [](DataModule& dm, int id) { return openEditor<TFrm_pz_key>(dm, BaseSettings().recmg, id); }},
    {"publishing", "rule_post", "post",
        [](DataModule& dm, int id) { return openEditor<TFrm_pz_post>(dm, BaseSettings().recpost, id); }},
};

// Closes any message box that shows while it lives and keeps its text, so that
// a box nobody expects fails the test instead of waiting for a click.
class UnexpectedBoxes {
public:
    UnexpectedBoxes()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts << box->text();
                box->reject();
            }
        });
        m_timer.start();
    }
    const QStringList& texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

class RuleEditorsTest : public test::ProgramFolderTest {
protected:
    void TearDown() override
    {
        delete editor.data();
        ProgramFolderTest::TearDown();
    }
    QString shownName() const { return editor->findChild<QLabel*>(QStringLiteral("L_name"))->text(); }
    bool tabsEnabled() const
    {
        return editor->findChild<QTabWidget*>(QStringLiteral("PC_main"))->isEnabled();
    }

    QPointer<QDialog> editor;
};

TEST_F(RuleEditorsTest, RenamingAndDeletingInTheTreeKeepTheRuleOnScreenInStep)
{
    ProcessState().inipathname = dir() + QStringLiteral("Quorvix.ini");
    for (const EditorKind& kind : kEditors) {
        SCOPED_TRACE(kind.name);
        const QString table = QString::fromLatin1(kind.table);
        const int gid = group(QStringLiteral("组"), QString::fromLatin1(kind.groupType));
        QVariantMap cols;
        cols.insert(QStringLiteral("g_id"), gid);
        cols.insert(QStringLiteral("name"), QStringLiteral("甲"));
        const int shown = insert(dm->base(), table, cols);
        cols.insert(QStringLiteral("name"), QStringLiteral("乙"));
        const int other = insert(dm->base(), table, cols);
        delete editor.data();
        editor = kind.open(*dm, shown);
        ASSERT_NE(editor, nullptr);
        editor->show();
        auto* tree = editor->findChild<CatalogueTree*>();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(shownName(), QStringLiteral("甲"));

        // Another rule's new name leaves the label alone; the shown rule's is taken.
        tree->findNode(QString::number(other))->setText(0, QStringLiteral("乙二"));
        EXPECT_EQ(shownName(), QStringLiteral("甲"));
        tree->findNode(QString::number(shown))->setText(0, QStringLiteral("甲二"));
        EXPECT_EQ(shownName(), QStringLiteral("甲二"));

        // Deleting the rule on screen shows the rule that takes its place...
        UnexpectedBoxes boxes;
        tree->setCurrentItem(tree->findNode(QString::number(shown)));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        tree->deleteNode();
        ASSERT_EQ(tree->findNode(QString::number(shown)), nullptr);
        EXPECT_EQ(shownName(), QStringLiteral("乙二"));
        EXPECT_TRUE(tabsEnabled());
        // ...and deleting the last one empties the editor.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        tree->deleteNode();
        ASSERT_EQ(tree->findNode(QString::number(other)), nullptr);
        EXPECT_TRUE(shownName().isEmpty());
        EXPECT_FALSE(tabsEnabled());
        EXPECT_EQ(boxes.texts(), QStringList());
    }
}

// Every control bound to a column names a column the editor may write, in
// the table's own spelling, with a widget of the kind its binding reads; and
// every such column is bound or written by the editor's own code. A misspelt
// column would otherwise compile and be dropped without a word on saving.
TEST_F(RuleEditorsTest, EveryBoundColumnIsAnEditableColumnOfItsTable)
{
    const struct {
        const char* editor;
        std::function<RuleEditorWindow*()> open;
        const QStringList& editable;
        QStringList own; // written by the editor's own code, not through its table
        QStringList kept = {}; // no control edits them: they stay as stored
    } cases[] = {
        {"collection", [this] { return TFrm_pz_cj::create(*dm, nullptr); }, CjEditableColumns(),
            {"charset", "sort", "subpageflag", "spfrompage", "subpagestep", "spcodevalid", "spendcodevalid",
                "configs", "userparaname", "userpararule", "userparaflag", "pagesname", "pagesitem",
                "pagesrule", "pagesurl", "zhengliname", "zhengliitem"}},
        {"processing", [this] { return TFrm_pz_key::create(*dm, nullptr); }, KeyEditableColumns(),
            {"imgwz", "imgalpha", "configs"}},
        {"publishing", [this] { return TFrm_pz_post::create(*dm, nullptr); }, PostEditableColumns(),
            {"codepage", "paralist", "paralistvalue", "transmod", "TransLang", "TransParas", "FTPpasv",
                "FTPserver", "FTPport", "ftpisproxy", "ftpproxyport", "configs"},
            // the old sub-folder choice (read when `configs` has none) and an unused column
            {"ymupdir", "para1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        QPointer<RuleEditorWindow> window = c.open();
        ASSERT_NE(window, nullptr);
        QStringList bound;
        for (const ColumnBinding& b : window->bindings()) {
            const QString column = QString::fromLatin1(b.column);
            SCOPED_TRACE(b.column);
            EXPECT_TRUE(c.editable.contains(column));
            EXPECT_FALSE(bound.contains(column)) << "bound twice";
            EXPECT_FALSE(c.own.contains(column)) << "also written by the editor's own code";
            bound << column;
            bool fits = false;
            switch (b.kind) {
            case Bound::Text:
            case Bound::Trimmed:
            case Bound::FirstLine:
                fits = qobject_cast<QLineEdit*>(b.widget) != nullptr;
                break;
            case Bound::Memo:
            case Bound::MemoTrimmed:
            case Bound::Lines:
                fits = qobject_cast<QPlainTextEdit*>(b.widget) != nullptr;
                break;
            case Bound::Number:
                fits = qobject_cast<QSpinBox*>(b.widget) != nullptr;
                break;
            case Bound::Decimal:
                fits = qobject_cast<QDoubleSpinBox*>(b.widget) != nullptr;
                break;
            case Bound::Check:
                fits = qobject_cast<QAbstractButton*>(b.widget) && b.widget->property("checkable").toBool();
                break;
            }
            EXPECT_TRUE(fits) << "widget " << qPrintable(b.widget ? b.widget->objectName() : QString());
        }
        for (const QString& column : c.editable)
            EXPECT_TRUE(bound.contains(column) || c.own.contains(column) || c.kept.contains(column))
                << qPrintable(column) << " is never written";
        for (const QString& column : c.own + c.kept)
            EXPECT_TRUE(c.editable.contains(column)) << qPrintable(column);
        for (const QString& column : c.kept)
            EXPECT_FALSE(bound.contains(column)) << qPrintable(column);
        delete window.data();
    }
}

} // namespace
} // namespace qx
