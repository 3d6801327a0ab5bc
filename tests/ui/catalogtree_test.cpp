#include "ui/catalogtree.h"

#include "ui/messagebox.h"
#include "uifixture.h"

#include <QMenu>
#include <QSqlQuery>

namespace qx {
namespace {

class CatalogueTreeTest : public test::ProgramFolderTest {
protected:
    int rule(const QString& name, int gid)
    {
        return insert(dm->base(), QStringLiteral("rule_c"), {{"name", name}, {"g_id", gid}});
    }
    int groupOf(int id)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select g_id from rule_c where id=%1").arg(id));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

TEST_F(CatalogueTreeTest, BuildSelectsTheRememberedMember)
{
    const int a = group(QStringLiteral("甲组"), QStringLiteral("cj"));
    const int b = group(QStringLiteral("乙组"), QStringLiteral("cj"));
    const int first = rule(QStringLiteral("规则一"), a);
    rule(QStringLiteral("规则二"), b);
    const int orphan = rule(QStringLiteral("孤儿"), 555);
    CatalogueTree tree(*dm);
    int selected = 0;
    QObject::connect(&tree, &CatalogueTree::memberSelected, [&](int id) { selected = id; });
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Cj, first));
    EXPECT_EQ(selected, first);
    EXPECT_EQ(CatalogueTree::memberId(tree.currentItem()), first);
    ASSERT_NE(tree.findNode(QString::number(orphan)), nullptr);
    EXPECT_EQ(CatalogueTree::nodeData(tree.findNode(QString::number(orphan))).Gid, QString::number(b));
    EXPECT_EQ(CatalogueTree::nodeData(tree.topLevelItem(0)).id, QStringLiteral("0"));
}

TEST_F(CatalogueTreeTest, CommandsChangeTreeAndTablesTogether)
{
    const int a = group(QStringLiteral("甲组"), QStringLiteral("cj"));
    const int b = group(QStringLiteral("乙组"), QStringLiteral("cj"));
    const int moved = rule(QStringLiteral("A"), a);
    const int target = rule(QStringLiteral("B"), b);
    CatalogueTree tree(*dm);
    ASSERT_TRUE(tree.buildTree(CatalogueKind::Cj, moved));

    tree.copyMember();
    tree.setCurrentItem(tree.findNode(QString::number(moved)));
    tree.copyMember();
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("A(2)"));
    EXPECT_EQ(tree.currentItem()->parent()->childCount(), 3);

    // Dropping a member on a member of another group moves it there.
    ASSERT_TRUE(
        tree.moveMember(tree.findNode(QString::number(moved)), tree.findNode(QString::number(target))));
    EXPECT_EQ(groupOf(moved), b);
    EXPECT_EQ(
        tree.findNode(QString::number(moved))->parent(), tree.findNode(QString::number(target))->parent());

    // Renaming in place goes through the name rules.
    QTreeWidgetItem* item = tree.findNode(QString::number(moved));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    item->setText(0, QStringLiteral(" B "));
    EXPECT_EQ(item->text(0), QStringLiteral("A"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("名称不能重复"));
    item->setText(0, QStringLiteral("  C  "));
    EXPECT_EQ(item->text(0), QStringLiteral("C"));

    // A group with members refuses deletion; an empty one goes.
    tree.setCurrentItem(item->parent());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    tree.deleteNode();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("该分组非空，不能删除"));
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    tree.setCurrentItem(nullptr);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    tree.newMember();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择分组"));
    tree.newGroup();
    tree.newGroup();
    EXPECT_EQ(tree.topLevelItemCount(), 4);
    EXPECT_NE(tree.findItems(QStringLiteral("新建分组(1)"), Qt::MatchExactly).size(), 0);
    QTreeWidgetItem* empty = tree.findItems(QStringLiteral("新建分组(1)"), Qt::MatchExactly).first();
    tree.setCurrentItem(empty);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    tree.deleteNode();
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.commandMenu()->actions().first()->text(), QStringLiteral("添加规则"));
}

} // namespace
} // namespace qx
