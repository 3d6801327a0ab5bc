// From an empty program folder to published articles with nothing but the
// editors: groups, the three rules and the plan are made the way a user makes
// them, then the headless program runs the plan against the fixture site.

#include "../engine/collectsite.h"

#include "core/loaders.h"
#include "ui/catalogtree.h"
#include "ui/frm_plan.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_pz_key.h"
#include "ui/frm_pz_post.h"
#include "ui/frm_textedit.h"
#include "ui/modaldriver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QUrl>

namespace qx::test {
namespace {

// Finds a named child of the given type and records a non-fatal failure when none exists. In that
// case it still returns nullptr.
template <class T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The plain-text edit is looked up silently, and only the fallback goes through child. So a name
// that matches neither widget is reported once, as a missing QLineEdit, and nothing is typed.
void typeInto(QWidget* editor, const char* name, const QString& text)
{
    if (auto* m = editor->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
        m->setPlainText(text);
    else if (auto* line = child<QLineEdit>(editor, name))
        line->setText(text);
}

// A choice in a drop-down as the user makes it.
void chooseData(QWidget* editor, const char* name, int id)
{
    // ASSERT in a void helper only returns from this helper, not from the test. The test carries
    // on after a failure here.
    auto* combo = child<QComboBox>(editor, name);
    ASSERT_NE(combo, nullptr);
    // findData matches the id stored as item data, not the visible text. It gives -1 when no item
    // carries that id.
    const int index = combo->findData(id);
    ASSERT_GE(index, 0) << name << " " << id;
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt emits only for user interaction.
    // Emitting it here runs whatever the editor connects to activated, as a real choice would.
    emit combo->activated(index);
}

class EditorsEndToEnd : public CollectTest {
protected:
    // Drivers are cleared first so a driver left queued by a failed test cannot answer a dialog in
    // a later one. QPointer reads null for editors already deleted, and deleting null does
    // nothing.
    void TearDown() override
    {
        ClearModalDrivers();
        for (QPointer<QDialog>& d : opened)
            delete d.data();
        CollectTest::TearDown();
    }
    // A new group in the editor's tree, then a new member in it through the
    // editor's own button; returns the member's id.
    template <class Editor, class Owner> int newGroupAndMember(Editor* editor, int (Owner::*current)() const)
    {
        // Recorded first, so TearDown deletes the editor even when the test stops at an ASSERT
        // below.
        opened << editor;
        CatalogueTree* tree = editor->tree();
        // The tree starts empty because the test checks beforehand that glist and the rule tables
        // have no rows.
        EXPECT_EQ(tree->topLevelItemCount(), 0);
        tree->newGroup();
        EXPECT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_TRUE(tree->currentItem() && CatalogueTree::isGroupNode(tree->currentItem()));
        // Btn_new adds the member to the group just made current. Its id is then read through the
        // member pointer, for example &TFrm_pz_key::currentRuleId.
        child<QPushButton>(editor, "Btn_new")->click();
        return (editor->*current)();
    }
    // The group type of the member's group, as stored.
    QString groupTypeOf(const QString& table, int id)
    {
        QSqlQuery q(dm->base());
        EXPECT_TRUE(
            q.exec(QStringLiteral("select g.g_type from %1 r join glist g on g.g_id=r.g_id where r.id=%2")
                       .arg(table)
                       .arg(id)));
        // An empty string when the join finds no row, so the caller's comparison fails and shows
        // the difference.
        return q.next() ? q.value(0).toString() : QString();
    }
    int rowCount(const QString& table)
    {
        QSqlQuery q(dm->base());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from ") + table));
        // -1 when the query yields no row, which keeps a failed count apart from a real 0.
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Editors made through newGroupAndMember, deleted in TearDown or once the plan is saved.
    QList<QPointer<QDialog>> opened;
};

TEST_F(EditorsEndToEnd, RulesAndPlanMadeInTheEditorsPublishEveryArticle)
{
    for (const char* table : {"glist", "rule_c", "rule_key", "rule_post", "plan"})
        ASSERT_EQ(rowCount(QString::fromLatin1(table)), 0) << table;
    // The demo test sets reccj and recpost from a plan's rule ids. These fields of the shared
    // BaseSettings are zeroed so the editors open on nothing left behind by another test.
    BaseSettings().recmg = 0;
    BaseSettings().recpost = 0;
    BaseSettings().reccj = 0;
    BaseSettings().recplan = 0;

    // Processing: every fixture title has "篇"; the advertisement is dropped.
    QPointer<TFrm_pz_key> key = TFrm_pz_key::create(*dm, nullptr);
    ASSERT_NE(key, nullptr);
    // The id of the processing rule, later chosen in CB_rulemg by item data.
    const int keyId = newGroupAndMember(key.data(), &TFrm_pz_key::currentRuleId);
    ASSERT_GT(keyId, 0);
    typeInto(key, "M_key_title", QStringLiteral("篇"));
    typeInto(key, "M_mg_title", QStringLiteral("广告"));
    child<QPushButton>(key, "Btn_ok")->click();
    EXPECT_EQ(key->result(), QDialog::Accepted);

    // Publishing to the fixture site's post address.
    QPointer<TFrm_pz_post> post = TFrm_pz_post::create(*dm, nullptr);
    ASSERT_NE(post, nullptr);
    const int postId = newGroupAndMember(post.data(), &TFrm_pz_post::currentRuleId);
    ASSERT_GT(postId, 0);
    // The title and body are sent under the field names typed here, title and body.
    typeInto(post, "E_URLpost", siteUrl(QStringLiteral("/post.php")));
    typeInto(post, "E_ptitle", QStringLiteral("title"));
    typeInto(post, "E_pcontent", QStringLiteral("body"));
    child<QPushButton>(post, "Btn_ok")->click();
    EXPECT_EQ(post->result(), QDialog::Accepted);

    // Collection: the list address comes from the text editor window.
    QPointer<TFrm_pz_cj> cj = TFrm_pz_cj::create(*dm, nullptr);
    ASSERT_NE(cj, nullptr);
    const int cjId = newGroupAndMember(cj.data(), &TFrm_pz_cj::currentRuleId);
    ASSERT_GT(cjId, 0);
    // Queued before the click: Btn_autolist opens a TFrm_textedit modally, and this driver runs in
    // place of the user. It fills in the list address and presses btn_ok. The dynamic_cast to a
    // reference throws if a different dialog comes up.
    QueueModalDriver([this](QDialog& d) {
        dynamic_cast<TFrm_textedit&>(d).textField()->setPlainText(
            siteUrl(QStringLiteral("/site/list-utf8.html")));
        d.findChild<QAbstractButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    child<QPushButton>(cj, "Btn_autolist")->click();
    // An empty queue shows the button really did open the modal and the driver consumed it.
    EXPECT_FALSE(HasQueuedModalDrivers());
    typeInto(cj, "M_RLlist", QStringLiteral("<ul class=\"list\"><%content%></ul>"));
    typeInto(cj, "M_RLlisttitle",
        QStringLiteral("<li><a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>"));
    child<QSpinBox>(cj, "E_len_t")->setValue(2);
    child<QSpinBox>(cj, "E_lentl")->setValue(40);
    auto* items = child<QListWidget>(cj, "LB_items");
    // The body item is made current before M_itemrule is typed, so the rule is entered while that
    // item is selected. value(0) gives nullptr if the item is missing.
    items->setCurrentItem(items->findItems(QStringLiteral("正文"), Qt::MatchExactly).value(0));
    typeInto(cj, "M_itemrule", QStringLiteral("<div id=\"body\"><%content%></div>"));
    typeInto(cj, "E_pagename", QStringLiteral("文章页"));
    // savePage stores the page named in E_pagename. The body item is then moved from LB_avail onto
    // that page with movePageItem(true).
    ASSERT_TRUE(cj->savePage());
    auto* avail = child<QListWidget>(cj, "LB_avail");
    const auto body = avail->findItems(QStringLiteral("正文"), Qt::MatchExactly);
    ASSERT_FALSE(body.isEmpty());
    avail->setCurrentItem(body.first());
    cj->movePageItem(true);
    child<QPushButton>(cj, "Btn_ok")->click();
    EXPECT_EQ(cj->result(), QDialog::Accepted);

    // The plan binds the three and waits no time between articles.
    QPointer<TFrm_plan> plan = TFrm_plan::create(*dm, nullptr);
    ASSERT_NE(plan, nullptr);
    const int planId = newGroupAndMember(plan.data(), &TFrm_plan::currentPlanId);
    ASSERT_GT(planId, 0);
    // The combos carry rule ids as item data, so the ids returned by newGroupAndMember pick
    // exactly the rules made above.
    chooseData(plan, "CB_rulecj", cjId);
    chooseData(plan, "CB_rulemg", keyId);
    chooseData(plan, "CB_rulepost", postId);
    child<QSpinBox>(plan, "SE_plandelay")->setValue(0);
    child<QPushButton>(plan, "Btn_ok")->click();
    EXPECT_EQ(plan->result(), QDialog::Accepted);
    // The editors are deleted before the separate process runs the plan. opened is cleared so
    // TearDown has nothing left to delete.
    for (QPointer<QDialog>& d : opened)
        delete d.data();
    opened.clear();

    // Every row came from the editors, each in a group of its own kind.
    EXPECT_EQ(groupTypeOf(QStringLiteral("rule_key"), keyId), QStringLiteral("key"));
    EXPECT_EQ(groupTypeOf(QStringLiteral("rule_post"), postId), QStringLiteral("post"));
    EXPECT_EQ(groupTypeOf(QStringLiteral("rule_c"), cjId), QStringLiteral("cj"));
    EXPECT_EQ(groupTypeOf(QStringLiteral("plan"), planId), QStringLiteral("plan"));
    // loadplan fills stored. When have is false, errmsg says why.
    TRDataPlan stored;
    loadplan(*dm, planId, stored);
    ASSERT_TRUE(stored.have) << qPrintable(stored.errmsg);
    EXPECT_EQ(stored.rulecj, cjId);
    EXPECT_EQ(stored.rulemg, keyId);
    EXPECT_EQ(stored.rulepost, postId);

    {
        // posts is filled by the fixture server's thread, so it is only touched under postsLock.
        // It is cleared so that only posts from this run are counted.
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Display and proxy variables are removed so the headless child uses no display and cannot
    // send its requests through a proxy set in the test's environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    runner.setProcessEnvironment(env);
    // --dir points at this test's folder, so the child reads the rows the editors just wrote.
    // --plans names the one plan to run.
    runner.start(QStringLiteral(QX_PROGRAM_DIR "/quorvix"),
        {QStringLiteral("--headless"), QStringLiteral("--dir"), dir(), QStringLiteral("--once"),
            QStringLiteral("--plans"), QString::number(planId)});
    ASSERT_TRUE(runner.waitForStarted(5000));
    ASSERT_TRUE(runner.waitForFinished(120000));
    const std::string out
        = QString::fromUtf8(runner.readAllStandardOutput() + runner.readAllStandardError()).toStdString();
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(runner.exitCode(), 0) << out;
    // Articles 1-3; the advertisement and the too-short title never become rows.
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(planId)), 3) << out;
    // All three rows must also have errflag 0 and postflag 1.
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1").arg(planId)), 3) << out;
    QString posted;
    {
        const std::lock_guard<std::mutex> lock(site().postsLock);
        EXPECT_EQ(site().posts.size(), 3u);
        // Each body is form-encoded, and fromPercentEncoding does not turn '+' into a space. So
        // '+' is replaced first; for example "a+b%21" becomes "a b!".
        for (const std::string& sent : site().posts)
            posted += QUrl::fromPercentEncoding(QByteArray::fromStdString(sent).replace('+', ' '));
    }
    // "第一篇 新闻" holds a space, which is only found because the '+' replacement above turned it back
    // into one.
    for (const char* text : {"第一篇 新闻", "正文1的内容", "正文2的内容", "正文3的内容"})
        EXPECT_TRUE(posted.contains(QString::fromUtf8(text))) << text << "\n" << posted.toStdString();
    EXPECT_FALSE(posted.contains(QStringLiteral("广告"))) << posted.toStdString();
}

} // namespace
} // namespace qx::test
