/*
 * Exercises CatalogueTree against rules and plans written straight into the database: building a
 * tree for one catalogue kind and choosing what it selects, flagging plans whose recorded list
 * turns found no links, and the copy, move, rename, new-node and delete commands, each checked
 * against both the nodes and the stored rows. The fixture adds two helpers, rule to insert a
 * member into a group and groupOf to read a member's group back from rule_c. Every call that may
 * show a message box has its MessageBox answers queued before it. The last test drives the same
 * commands through Alt key shortcuts after right clicks.
 */
#include "ui/catalogtree.h"

#include "core/planhealth.h"
#include "mouseclicks.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace qx {
namespace {

// Fixture for collection rules, which live in rule_c; rule and groupOf let a test write a member
// and later check where a command left it in the table.
class CatalogueTreeTest : public test::ProgramFolderTest {
protected:
    int rule(const QString& name, int gid)
    {
        // The returned value is used by the tests as the new rule's id, the same id the tree's
        // nodes report through memberId and findNode.
        return insert(dm->base(), QStringLiteral("rule_c"), {{"name", name}, {"g_id", gid}});
    }
    int groupOf(int id)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select g_id from rule_c where id=%1").arg(id));
        // Gives -1 when no row exists, so a deleted member cannot pass for a real group id in a
        // comparison.
        return q.next() ? q.value(0).toInt() : -1;
    }
};

TEST_F(CatalogueTreeTest, BuildSelectsTheRememberedMember)
{
    const int a = group(QStringLiteral("甲组"), QStringLiteral("cj"));
    const int b = group(QStringLiteral("乙组"), QStringLiteral("cj"));
    const int first = rule(QStringLiteral("规则一"), a);
    rule(QStringLiteral("规则二"), b);
    // Group 555 is not created here, so this rule has no group; the tree still shows it, filed
    // under the last group created (b), as the check on its Gid shows.
    const int orphan = rule(QStringLiteral("孤儿"), 555);
    CatalogueTree tree(*dm);
    int selected = 0;
    QObject::connect(&tree, &CatalogueTree::memberSelected, [&](int id) { selected = id; });
    // The second argument is the member to select; when it is found the tree selects it and emits
    // memberSelected with its id.
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Cj, first));
    EXPECT_EQ(selected, first);
    EXPECT_EQ(CatalogueTree::memberId(tree.currentItem()), first);
    ASSERT_NE(tree.findNode(QString::number(orphan)), nullptr);
    EXPECT_EQ(CatalogueTree::nodeData(tree.findNode(QString::number(orphan))).Gid, QString::number(b));
    // Group nodes carry the id "0", which is how they are told apart from members.
    EXPECT_EQ(CatalogueTree::nodeData(tree.topLevelItem(0)).id, QStringLiteral("0"));
}

TEST_F(CatalogueTreeTest, ThePlanTreeMarksAPlanWhoseListYieldsNothingAndSaysWhy)
{
    const int g = group(QStringLiteral("方案组"));
    const int broken = insert(dm->base(), QStringLiteral("plan"), {{"name", "坏方案"}, {"g_id", g}});
    const int fine = insert(dm->base(), QStringLiteral("plan"), {{"name", "好方案"}, {"g_id", g}});
    // Only pagesFetched is set, so each recorded turn fetched a page but keeps the default link
    // count; good then adds 4 links.
    ListTurnCounts empty;
    empty.pagesFetched = 1;
    ListTurnCounts good = empty;
    good.links = 4;
    // Three empty turns in a row, so the hint can report a run of three.
    for (int turn = 0; turn < 3; ++turn)
        ASSERT_TRUE(RecordListTurn(dm->data(), broken, empty));
    ASSERT_TRUE(RecordListTurn(dm->data(), fine, good));

    CatalogueTree tree(*dm);
    ASSERT_TRUE(tree.buildPlanCheckTree());
    const QString hint = tree.findNode(QString::number(broken))->toolTip(0);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("规则异常："))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("列表连续3轮未找到文章链接"))) << hint.toStdString();
    // A plan whose last turn found links gets no tooltip at all.
    EXPECT_TRUE(tree.findNode(QString::number(fine))->toolTip(0).isEmpty());
}

TEST_F(CatalogueTreeTest, CommandsChangeTreeAndTablesTogether)
{
    const int a = group(QStringLiteral("甲组"), QStringLiteral("cj"));
    const int b = group(QStringLiteral("乙组"), QStringLiteral("cj"));
    const int moved = rule(QStringLiteral("A"), a);
    const int target = rule(QStringLiteral("B"), b);
    CatalogueTree tree(*dm);
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Cj, moved));

    // The first copy makes A(1) and selects it; selecting the original again makes the next copy
    // of "A" skip the taken A(1) and become A(2), leaving A, A(1) and A(2) in the group.
    tree.copyMember();
    tree.setCurrentItem(tree.findNode(QString::number(moved)));
    tree.copyMember();
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("A(2)"));
    EXPECT_EQ(tree.currentItem()->parent()->childCount(), 3);

    // Dropping a member on a member of another group moves it there.
    ASSERT_TRUE(
        tree.moveMember(tree.findNode(QString::number(moved)), tree.findNode(QString::number(target))));
    // The move is written to rule_c as well as shown in the tree.
    EXPECT_EQ(groupOf(moved), b);
    EXPECT_EQ(
        tree.findNode(QString::number(moved))->parent(), tree.findNode(QString::number(target))->parent());

    // Renaming in place goes through the name rules.
    QTreeWidgetItem* item = tree.findNode(QString::number(moved));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The name is trimmed before the check, so " B " collides with the rule B that now shares the
    // group; the box is answered Ok and the old name comes back.
    item->setText(0, QStringLiteral(" B "));
    EXPECT_EQ(item->text(0), QStringLiteral("A"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("名称不能重复"));
    item->setText(0, QStringLiteral("  C  "));
    EXPECT_EQ(item->text(0), QStringLiteral("C"));

    // A group with members refuses deletion; an empty one goes.
    tree.setCurrentItem(item->parent());
    // Two answers are queued: Yes confirms the delete, Ok closes the box refusing it, since group
    // b still holds A and B.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    tree.deleteNode();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("该分组非空，不能删除"));
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    tree.setCurrentItem(nullptr);
    // With no node selected, a new member has no group to go into, so only the message appears.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    tree.newMember();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择分组"));
    tree.newGroup();
    tree.newGroup();
    EXPECT_EQ(tree.topLevelItemCount(), 4);
    // The second new group takes the suffix (1) because the first one took the plain name.
    EXPECT_NE(tree.findItems(QStringLiteral("新建分组(1)"), Qt::MatchExactly).size(), 0);
    QTreeWidgetItem* empty = tree.findItems(QStringLiteral("新建分组(1)"), Qt::MatchExactly).first();
    tree.setCurrentItem(empty);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    tree.deleteNode();
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    // For the rule catalogue the first entry of the command menu is the add-rule action.
    EXPECT_EQ(tree.commandMenu()->actions().first()->text(), QStringLiteral("添加规则"));
}

// Without a remembered selection the tree opens on the member read last
// (newest group, last name), not on the last node of the sorted tree; nodes
// added or renamed keep their place until the tree is built again.
TEST_F(CatalogueTreeTest, DefaultSelectionAndNodesThatStayWhereTheyWereAdded)
{
    // Z组 is created before A组, so A组 is the newer group even though sorting puts it first.
    const int older = group(QStringLiteral("Z组"), QStringLiteral("cj"));
    const int newer = group(QStringLiteral("A组"), QStringLiteral("cj"));
    rule(QStringLiteral("z1"), older);
    rule(QStringLiteral("m1"), newer);
    const int m2 = rule(QStringLiteral("m2"), newer);
    CatalogueTree tree(*dm);
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Cj, 0));
    ASSERT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("A组")); // sorted
    // With 0 as the remembered id, the selection falls on m2, the last rule of the newest group.
    EXPECT_EQ(CatalogueTree::memberId(tree.currentItem()), m2);

    // Finds a group node by the group id stored on it; nullptr when no top-level node has that id.
    auto groupNode = [&tree](int gid) -> QTreeWidgetItem* {
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (CatalogueTree::nodeData(tree.topLevelItem(i)).Gid == QString::number(gid))
                return tree.topLevelItem(i);
        return nullptr;
    };
    // Child names of one group in display order; an empty list when the group is missing.
    auto names = [&groupNode](int gid) {
        QStringList out;
        QTreeWidgetItem* g = groupNode(gid);
        for (int i = 0; g && i < g->childCount(); ++i)
            out << g->child(i)->text(0);
        return out;
    };
    tree.setCurrentItem(tree.findNode(QString::number(m2)));
    tree.copyMember();
    // The copy is appended after the original's siblings.
    EXPECT_EQ(names(newer), (QStringList{"m1", "m2", "m2(1)"}));
    tree.findNode(QString::number(m2))->setText(0, QStringLiteral("a0"));
    // Renamed to a0, the node keeps its place instead of moving before m1.
    EXPECT_EQ(names(newer), (QStringList{"m1", "a0", "m2(1)"}));
    ASSERT_NE(groupNode(older), nullptr);
    tree.setCurrentItem(groupNode(older));
    tree.newMember();
    // The new member goes after z1 and becomes the selection.
    EXPECT_EQ(names(older).size(), 2);
    EXPECT_EQ(names(older).first(), QStringLiteral("z1"));
    EXPECT_EQ(tree.currentItem(), groupNode(older)->child(1));
}

// The menu's keys act on the selected node, whatever a right click hit before.
// Qt takes the key of a hidden or disabled entry away, so what the menu hid or
// disabled for the place clicked must come back once it closes.
TEST_F(CatalogueTreeTest, MenuKeysActOnTheSelectedNodeAfterARightClick)
{
    const int full = group(QStringLiteral("组一"), QStringLiteral("key"));
    const int member = insert(dm->base(), QStringLiteral("rule_key"), {{"name", "k"}, {"g_id", full}});
    CatalogueTree tree(*dm);
    // The size leaves empty viewport below the nodes, which the right click off any node needs.
    tree.resize(300, 400);
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Key, member));
    tree.expandAll();
    // Key clicks go to the focused widget, so the tree must be active and focused for the Alt
    // shortcuts to reach its menu.
    ASSERT_TRUE(test::ActivateWithFocus(&tree, &tree));
    QSignalSpy exports(&tree, &CatalogueTree::exportRequested);
    QTreeWidgetItem* groupNode = tree.topLevelItem(0);
    ASSERT_EQ(CatalogueTree::nodeData(groupNode).Gid, QString::number(full));
    auto alt = [&tree](int key) { QTest::keyClick(&tree, Qt::Key(key), Qt::AltModifier); };
    // Checks that a line editor inside the tree holds the focus, then cancels it with Escape and
    // expects the focus back on the tree.
    auto endEditing = [&tree] {
        // The name is open for editing in the tree.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor && tree.isAncestorOf(editor));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_EQ(QApplication::focusWidget(), &tree);
    };

    // On the group (it has a member): copy answers that a rule must be
    // chosen, rename opens the name for editing.
    ASSERT_TRUE(test::RightClick(&tree, tree.visualItemRect(groupNode).center()));
    ASSERT_EQ(tree.currentItem(), groupNode);
    ASSERT_EQ(QApplication::focusWidget(), &tree);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    alt(Qt::Key_C);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择要复制的项"));
    alt(Qt::Key_R);
    endEditing();

    // Off any node, with the member selected: export, copy and delete act on it.
    tree.setCurrentItem(tree.findNode(QString::number(member)));
    // A point near the bottom-left corner of the viewport hits no node, so the selection stays on
    // the member.
    ASSERT_TRUE(test::RightClick(&tree, QPoint(5, tree.viewport()->height() - 5)));
    ASSERT_EQ(CatalogueTree::memberId(tree.currentItem()), member);
    alt(Qt::Key_O);
    EXPECT_EQ(exports.count(), 1);
    alt(Qt::Key_C);
    // The copy lands beside the member and is opened for renaming, which endEditing then cancels.
    EXPECT_EQ(groupNode->childCount(), 2);
    endEditing();
    // No declines the delete, so only the confirmation question is checked.
    MessageBox::setNextAnswer(QMessageBox::No);
    alt(Qt::Key_Delete);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("是否要删除？"));
}

} // namespace
} // namespace qx
