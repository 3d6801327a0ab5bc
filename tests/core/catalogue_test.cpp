/*
 * Tests the catalogue functions that keep rule groups in `glist` and their members in one table
 * per kind, run against a program folder opened in a fresh sandbox for each test. The fixture's
 * helpers write and read rows with raw SQL and bypass the functions under test. Each test sets up
 * rows this way, calls the catalogue API, and then checks both the returned values and what was
 * stored. Several calls change stored rows as a side effect, such as a load that re-points
 * orphans, so tests often read the table back after a call that looks read-only.
 */
#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/schema.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QFile>
#include <QSqlQuery>

namespace qx {
namespace {

class CatalogueTest : public test::SandboxedTest {
protected:
    // The base setup runs first, then the program folder is opened in `dir()`. Every helper below
    // goes through `dm`, so `dm` must be set before any of them is called.
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
    }

    // Inserts a group row and returns its new `g_id`. The type text is stored exactly as given,
    // which lets tests use mixed case such as "PLAN". `EXPECT_TRUE` is used instead of
    // `ASSERT_TRUE` because gtest's `ASSERT_*` macros can only be used in functions returning
    // void.
    int group(const QString& name, const QString& type)
    {
        QSqlQuery q(dm->base());
        q.prepare(QStringLiteral("insert into glist (g_name, g_type) values (:n, :t)"));
        q.bindValue(QStringLiteral(":n"), name);
        q.bindValue(QStringLiteral(":t"), type);
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toInt();
    }
    // The table name is spliced into the SQL because identifiers cannot be bound. `gid` is stored
    // without any check, so tests can create orphans pointing at 0, 77 or 999.
    int member(const QString& table, const QString& name, int gid)
    {
        QSqlQuery q(dm->base());
        q.prepare(QStringLiteral("insert into %1 (name, g_id) values (:n, :g)").arg(table));
        q.bindValue(QStringLiteral(":n"), name);
        q.bindValue(QStringLiteral(":g"), gid);
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toInt();
    }
    // Returns an invalid `QVariant` when no row has `id`. Calling `toInt()` on that gives 0.
    QVariant column(const QString& table, int id, const QString& col)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select %1 from %2 where id=%3").arg(col, table).arg(id));
        return q.next() ? q.value(0) : QVariant();
    }

    std::unique_ptr<DataModule> dm;
};

TEST_F(CatalogueTest, KindCodesMapToTablesInLowerCase)
{
    // Codes match regardless of case: "CJ" and "Post" both resolve, and the table name comes back
    // lower case. A table name such as "rule_c" is not accepted as a code.
    EXPECT_EQ(KindFromCode(QStringLiteral("CJ")), CatalogueKind::Cj);
    EXPECT_EQ(MemberTable(*KindFromCode(QStringLiteral("Post"))), QStringLiteral("rule_post"));
    EXPECT_EQ(RememberColumn(CatalogueKind::Key), QStringLiteral("recmg"));
    EXPECT_FALSE(KindFromCode(QStringLiteral("rule_c")).has_value());
}

// Here "newest" is the highest `g_id` of the same kind. `planGroup` has a higher id than `newest`,
// but it belongs to another kind and so neither adopts rules nor counts as a home for a cj rule.
TEST_F(CatalogueTest, OrphanJoinsTheNewestGroupOfItsKindOnly)
{
    const int older = group(QStringLiteral("旧组"), QStringLiteral("cj"));
    const int newest = group(QStringLiteral("新组"), QStringLiteral("cj"));
    const int planGroup = group(QStringLiteral("方案组"), QStringLiteral("plan")); // higher g_id, other kind
    const int kept = member(QStringLiteral("rule_c"), QStringLiteral("留下"), older);
    const int orphan = member(QStringLiteral("rule_c"), QStringLiteral("孤儿"), 999);
    // A rule pointing at a group of another kind is an orphan of its own kind too.
    const int stray = member(QStringLiteral("rule_c"), QStringLiteral("错组"), planGroup);

    QList<CatalogueGroup> tree;
    // Loading rewrites `g_id` in `rule_c` as a side effect. That is why the column reads below see
    // the adopted rules under `newest`.
    ASSERT_TRUE(LoadCatalogue(*dm, CatalogueKind::Cj, tree));
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(column(QStringLiteral("rule_c"), orphan, QStringLiteral("g_id")).toInt(), newest);
    EXPECT_EQ(column(QStringLiteral("rule_c"), stray, QStringLiteral("g_id")).toInt(), newest);
    EXPECT_EQ(column(QStringLiteral("rule_c"), kept, QStringLiteral("g_id")).toInt(), older);
    // The test does not rely on the tree's order between the two groups, so it picks the adopting
    // group by gid. That group holds the orphan and the stray; `kept` stays in `older`.
    const auto& adopting = tree[0].gid == newest ? tree[0] : tree[1];
    EXPECT_EQ(adopting.members.size(), 2);
}

TEST_F(CatalogueTest, WithoutGroupsMembersAreHiddenAndCannotBeAdded)
{
    // With no group of this kind at all, the member pointing at 0 stays hidden. Adoption moves
    // nothing, and a member cannot be created under gid 0.
    member(QStringLiteral("rule_key"), QStringLiteral("无组"), 0);
    QList<CatalogueGroup> tree;
    ASSERT_TRUE(LoadCatalogue(*dm, CatalogueKind::Key, tree));
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(AdoptOrphans(*dm, CatalogueKind::Key), 0);
    EXPECT_FALSE(NewMember(*dm, CatalogueKind::Key, 0).has_value());
}

TEST_F(CatalogueTest, BothLevelsSortByLocaleTextOrder)
{
    const int g = group(QStringLiteral("b组"), QStringLiteral("post"));
    group(QStringLiteral("A组"), QStringLiteral("post"));
    member(QStringLiteral("rule_post"), QStringLiteral("cherry"), g);
    member(QStringLiteral("rule_post"), QStringLiteral("Banana"), g);
    member(QStringLiteral("rule_post"), QStringLiteral("apple"), g);
    // The order is the user's locale's, not the code points' (which the C locale gives).
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QList<CatalogueGroup> tree;
    const bool loaded = LoadCatalogue(*dm, CatalogueKind::Post, tree);
    QLocale::setDefault(saved);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(tree[0].name, QStringLiteral("A组"));
    ASSERT_EQ(tree[1].members.size(), 3);
    // Letter case does not decide the order the way code points would.
    EXPECT_EQ(tree[1].members[0].name, QStringLiteral("apple"));
    EXPECT_EQ(tree[1].members[1].name, QStringLiteral("Banana"));
}

TEST_F(CatalogueTest, PlanCheckTreeShowsOnlyGroupsWithPlansAndAdoptsNothing)
{
    const int empty = group(QStringLiteral("空组"), QStringLiteral("plan"));
    // The type is stored as "PLAN" but still counts as kind plan, so the kind match ignores case.
    const int full = group(QStringLiteral("新闻"), QStringLiteral("PLAN"));
    member(QStringLiteral("plan"), QStringLiteral("体育"), full);
    member(QStringLiteral("plan"), QStringLiteral("财经"), full);
    const int orphan = member(QStringLiteral("plan"), QStringLiteral("孤儿"), 77);
    QList<CatalogueGroup> tree;
    ASSERT_TRUE(LoadPlanCheckTree(*dm, tree));
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0].gid, full);
    EXPECT_EQ(tree[0].members.size(), 2);
    // The plan-check tree only reads: the orphan still points at group 77 after the load. The
    // empty group is left out of the tree.
    EXPECT_EQ(column(QStringLiteral("plan"), orphan, QStringLiteral("g_id")).toInt(), 77);
    EXPECT_NE(empty, full);
}

TEST_F(CatalogueTest, NewGroupsTakeTheFirstFreeNamePerKind)
{
    // An existing cj group named "新建分组" does not block the same name for a plan group, so names
    // are checked per kind.
    group(QStringLiteral("新建分组"), QStringLiteral("cj")); // another kind does not count
    const auto a = NewGroup(*dm, CatalogueKind::Plan);
    const auto b = NewGroup(*dm, CatalogueKind::Plan);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, QStringLiteral("新建分组"));
    EXPECT_EQ(b->name, QStringLiteral("新建分组(1)"));
    EXPECT_GT(b->gid, a->gid);

    const auto m1 = NewMember(*dm, CatalogueKind::Plan, a->gid);
    const auto m2 = NewMember(*dm, CatalogueKind::Plan, b->gid);
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->name, QStringLiteral("新建项"));
    // `m2` goes into a different group, yet it still gets "(1)". Member names are therefore
    // checked across the whole table, while group names are checked within one kind.
    EXPECT_EQ(m2->name, QStringLiteral("新建项(1)")); // members are unique across the whole table
    EXPECT_EQ(column(QStringLiteral("plan"), m2->id, QStringLiteral("g_id")).toInt(), b->gid);
    // Columns not set take the table's defaults.
    EXPECT_EQ(column(QStringLiteral("plan"), m1->id, QStringLiteral("rulecj")).toInt(), 0);
}

TEST_F(CatalogueTest, CopiesKeepTheRowAndNumberTheName)
{
    const int g = group(QStringLiteral("组"), QStringLiteral("cj"));
    const int src = member(QStringLiteral("rule_c"), QStringLiteral("A"), g);
    QSqlQuery(dm->base())
        .exec(QStringLiteral("update rule_c set Urllist='http://127.0.0.1/l.html', subpagemax=7 where id=%1")
                  .arg(src));
    // The name passed in is the base for numbering, so two copies of "A" become "A(1)" and then
    // "A(2)". Each copy stays in the source's group and keeps the source's other columns, and the
    // source row keeps its name.
    const auto c1 = CopyMember(*dm, CatalogueKind::Cj, src, QStringLiteral("A"));
    const auto c2 = CopyMember(*dm, CatalogueKind::Cj, src, QStringLiteral("A"));
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->name, QStringLiteral("A(1)"));
    EXPECT_EQ(c2->name, QStringLiteral("A(2)"));
    EXPECT_EQ(c1->gid, g);
    EXPECT_EQ(column(QStringLiteral("rule_c"), c2->id, QStringLiteral("Urllist")).toString(),
        QStringLiteral("http://127.0.0.1/l.html"));
    EXPECT_EQ(column(QStringLiteral("rule_c"), c2->id, QStringLiteral("subpagemax")).toInt(), 7);
    EXPECT_EQ(column(QStringLiteral("rule_c"), src, QStringLiteral("name")).toString(), QStringLiteral("A"));
    // A source id with no row gives no copy.
    EXPECT_FALSE(CopyMember(*dm, CatalogueKind::Cj, 4242, QStringLiteral("A")).has_value());
}

// A column name from a restored file is an identifier, never SQL: the quote
// in this one would end the identifier and splice the rest into the copy.
TEST_F(CatalogueTest, CopiesColumnsWithQuotesInTheirNames)
{
    // The same column name in SQL form doubles each inner quote, as SQL identifier quoting
    // requires. That quoted form is the one used in the `alter`, `update` and `select` statements
    // below.
    const QString hostile = QStringLiteral("x\",(select 1),\"y");
    QSqlQuery alter(dm->base());
    ASSERT_TRUE(alter.exec(QStringLiteral("alter table rule_c add column \"x\"\",(select 1),\"\"y\" text")));
    const int g = group(QStringLiteral("组"), QStringLiteral("cj"));
    const int src = member(QStringLiteral("rule_c"), QStringLiteral("A"), g);
    QSqlQuery set(dm->base());
    ASSERT_TRUE(set.prepare(QStringLiteral("update rule_c set \"x\"\",(select 1),\"\"y\"=:v where id=:id")));
    set.bindValue(QStringLiteral(":v"), QStringLiteral("kept"));
    set.bindValue(QStringLiteral(":id"), src);
    ASSERT_TRUE(set.exec());

    const auto value = [&](int id) {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select \"x\"\",(select 1),\"\"y\" from rule_c where id=%1").arg(id));
        return q.next() ? q.value(0).toString() : QString();
    };

    const auto copy = CopyMember(*dm, CatalogueKind::Cj, src, QStringLiteral("A"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(value(copy->id), QStringLiteral("kept"));

    // The second and third arguments are the columns to save and their values keyed by column
    // name. Only the copy's row changes; the source keeps "kept".
    EXPECT_TRUE(
        SaveMemberColumns(*dm, CatalogueKind::Cj, copy->id, {hostile}, {{hostile, QStringLiteral("saved")}}));
    EXPECT_EQ(value(copy->id), QStringLiteral("saved"));
    EXPECT_EQ(value(src), QStringLiteral("kept"));
}

TEST_F(CatalogueTest, FirstFreeNameGivesUpAtOneThousand)
{
    // The predicate reports whether a name is taken. When every name is taken, the result is
    // "x(1000)" anyway. The second call shows "x(999)" is still offered when it alone is free.
    EXPECT_EQ(
        FirstFreeName(QStringLiteral("x"), [](const QString&) { return true; }), QStringLiteral("x(1000)"));
    EXPECT_EQ(
        FirstFreeName(QStringLiteral("x"), [](const QString& n) { return n != QStringLiteral("x(999)"); }),
        QStringLiteral("x(999)"));
}

TEST_F(CatalogueTest, RenameFollowsTheNameRules)
{
    const int g = group(QStringLiteral("组"), QStringLiteral("key"));
    group(QStringLiteral("另一组"), QStringLiteral("key"));
    member(QStringLiteral("rule_key"), QStringLiteral("已有"), g);
    const int id = member(QStringLiteral("rule_key"), QStringLiteral("旧名"), g);

    struct Case {
        const char* text;
        NameCheck check;
        bool changed;
    } const cases[] = {
        {"  旧名 ", NameCheck::Ok, false}, // trims to the old text: nothing happens
        {"   ", NameCheck::Empty, false},
        {"a<b", NameCheck::Forbidden, false},
        {"a>b", NameCheck::Forbidden, false},
        {"a=b", NameCheck::Forbidden, false},
        {"a[b", NameCheck::Forbidden, false},
        {"a]b", NameCheck::Forbidden, false},
        {"a/b", NameCheck::Forbidden, false},
        {"a@b", NameCheck::Forbidden, false},
        {"a%b", NameCheck::Forbidden, false},
        {" 已有  ", NameCheck::Taken, false}, // a repeat apart from blanks
        {"新名", NameCheck::Ok, true},
    };
    // `current` follows each successful rename. The column check after every case then proves that
    // failed or unchanged cases left the stored name alone.
    QString current = QStringLiteral("旧名");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RenameOutcome r = RenameMember(*dm, CatalogueKind::Key, id, current, QString::fromUtf8(c.text));
        EXPECT_EQ(r.check, c.check);
        EXPECT_EQ(r.changed, c.changed);
        if (r.changed)
            current = r.name;
        EXPECT_EQ(column(QStringLiteral("rule_key"), id, QStringLiteral("name")).toString(), current);
    }
    EXPECT_EQ(NameCheckMessage(NameCheck::Forbidden), QStringLiteral("名称不能含有“< > [ ] = / @ %”等符号"));

    // "另一组" is a group of the same kind (key), so the rename is refused as Taken. A name used only
    // by a group of kind post, checked next, is allowed.
    const RenameOutcome groupTaken
        = RenameGroup(*dm, CatalogueKind::Key, g, QStringLiteral("组"), QStringLiteral("另一组"));
    EXPECT_EQ(groupTaken.check, NameCheck::Taken);
    EXPECT_EQ(NameCheckMessage(groupTaken.check), QStringLiteral("名称不能重复"));
    // The same name in a group of another kind is free.
    group(QStringLiteral("别类"), QStringLiteral("post"));
    EXPECT_TRUE(
        RenameGroup(*dm, CatalogueKind::Key, g, QStringLiteral("组"), QStringLiteral("别类")).changed);
}

TEST_F(CatalogueTest, ApostropheNamesSurviveCreateRenameCopyAndLookup)
{
    // Names containing single and double quotes must come through rename, the name lookups and
    // copy unchanged. A copy then appends "(1)" directly after the closing quote.
    const int g = group(QStringLiteral("It's"), QStringLiteral("post"));
    const int id = member(QStringLiteral("rule_post"), QStringLiteral("Bob's"), g);
    const RenameOutcome r
        = RenameMember(*dm, CatalogueKind::Post, id, QStringLiteral("Bob's"), QStringLiteral("O'Neil \"x\""));
    ASSERT_TRUE(r.changed);
    EXPECT_TRUE(MemberNameTaken(*dm, CatalogueKind::Post, QStringLiteral("O'Neil \"x\"")));
    const auto copy = CopyMember(*dm, CatalogueKind::Post, id, r.name);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("O'Neil \"x\"(1)"));
    EXPECT_TRUE(GroupNameTaken(*dm, CatalogueKind::Post, QStringLiteral("It's")));
}

TEST_F(CatalogueTest, OnlyEmptyGroupsAreDeleted)
{
    const int full = group(QStringLiteral("满"), QStringLiteral("cj"));
    const int empty = group(QStringLiteral("空"), QStringLiteral("cj"));
    const int id = member(QStringLiteral("rule_c"), QStringLiteral("r"), full);
    // A group is refused while it has any member. Once the one member is deleted, its count is 0
    // and the group can be removed, which leaves the cj tree empty.
    EXPECT_EQ(DeleteGroup(*dm, CatalogueKind::Cj, full), DeleteOutcome::NotEmpty);
    EXPECT_EQ(DeleteGroup(*dm, CatalogueKind::Cj, empty), DeleteOutcome::Deleted);
    EXPECT_TRUE(DeleteMember(*dm, CatalogueKind::Cj, id));
    EXPECT_EQ(GroupMemberCount(*dm, CatalogueKind::Cj, full), 0);
    EXPECT_EQ(DeleteGroup(*dm, CatalogueKind::Cj, full), DeleteOutcome::Deleted);
    QList<CatalogueGroup> tree;
    ASSERT_TRUE(LoadCatalogue(*dm, CatalogueKind::Cj, tree));
    EXPECT_TRUE(tree.isEmpty());
}

TEST_F(CatalogueTest, MovesStayWithinTheKind)
{
    const int a = group(QStringLiteral("甲"), QStringLiteral("plan"));
    const int b = group(QStringLiteral("乙"), QStringLiteral("plan"));
    const int other = group(QStringLiteral("丙"), QStringLiteral("cj"));
    const int id = member(QStringLiteral("plan"), QStringLiteral("p"), a);
    EXPECT_TRUE(MoveMember(*dm, CatalogueKind::Plan, id, b));
    EXPECT_EQ(column(QStringLiteral("plan"), id, QStringLiteral("g_id")).toInt(), b);
    // A target group of another kind is refused, and `g_id` keeps the previous move's value `b`.
    EXPECT_FALSE(MoveMember(*dm, CatalogueKind::Plan, id, other));
    EXPECT_EQ(column(QStringLiteral("plan"), id, QStringLiteral("g_id")).toInt(), b);
}

TEST_F(CatalogueTest, RememberedSelectionsAndArticleFlagsAreWritten)
{
    TRDATABASE base;
    base.reccj = 3;
    base.recmg = 4;
    base.recpost = 5;
    base.recplan = 6;
    // Writes all four remembered ids and the plan selection text. The single-kind save that
    // follows then overrides only `reccj`, changing it from 3 to 9, while `recplan` stays 6.
    ASSERT_TRUE(SaveRememberedSelections(*dm, base, QStringLiteral(",1,2,")));
    ASSERT_TRUE(SaveRememberedSelection(*dm, CatalogueKind::Cj, 9));
    QSqlQuery q(dm->base());
    ASSERT_TRUE(
        q.exec(QStringLiteral("select reccj, recmg, recpost, recplan, recplansel from base")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 9);
    EXPECT_EQ(q.value(3).toInt(), 6);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral(",1,2,"));

    // Articles live in the `data()` database, not in `base()`.
    QSqlQuery ins(dm->data());
    ASSERT_TRUE(ins.exec(QStringLiteral("insert into list (planid, title) values (1, 't')")));
    const int row = ins.lastInsertId().toInt();
    EXPECT_TRUE(UpdateArticleFlag(*dm, row, QStringLiteral("postflag"), 1));
    // "title" is refused by `UpdateArticleFlag` and the row keeps 't'. A row id that does not
    // exist also returns false.
    EXPECT_FALSE(UpdateArticleFlag(*dm, row, QStringLiteral("title"), 1));
    EXPECT_FALSE(UpdateArticleFlag(*dm, row + 1, QStringLiteral("chkflag"), 1));
    QSqlQuery check(dm->data());
    ASSERT_TRUE(check.exec(QStringLiteral("select postflag, title from list")) && check.next());
    EXPECT_EQ(check.value(0).toInt(), 1);
    EXPECT_EQ(check.value(1).toString(), QStringLiteral("t"));
}

} // namespace
} // namespace qx
