// What the three rule editors share about their catalogue tree: renaming or
// deleting rules in the tree keeps the rule on screen in step.
//
// The rows hold only a name and a group. The collection editor's field checks
// reject such a rule (no address attribute), so leaving it would stop with a
// message; deleting it must not, since nothing of it is left to check.

#include "ui/catalogtree.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_pz_key.h"
#include "ui/frm_pz_post.h"
#include "ui/messagebox.h"
#include "uifixture.h"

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

} // namespace
} // namespace qx
