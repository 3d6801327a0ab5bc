// The trial window, opened from the plan editor and the collection editor,
// against the collection tests' site: what it shows, and that it posts
// nothing.

#include "../engine/collectsite.h"

#include "shots.h"
#include "ui/catalogtree.h"
#include "ui/frm_plan.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_trial.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace qx::test {
namespace {

// Looks a child of any type up by object name. A miss records a non-fatal failure that carries the
// name, and the caller still receives the nullptr.
template <class T> T* part(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Both editors are held in QPointer, so an editor already destroyed reads as null here and its
// delete does nothing.
class TrialWindowTest : public CollectTest {
protected:
    void TearDown() override
    {
        // The editors go before the base teardown runs, while the data module they were created
        // over still exists.
        delete planEditor.data();
        delete cjEditor.data();
        CollectTest::TearDown();
    }
    int posts()
    {
        // The site's recorded posts are only read under postsLock, the same mutex the site holds
        // when it changes them, so the count is a consistent snapshot.
        const std::lock_guard<std::mutex> guard(site().postsLock);
        return int(site().posts.size());
    }
    QPointer<TFrm_plan> planEditor;
    QPointer<TFrm_pz_cj> cjEditor;
};

TEST_F(TrialWindowTest, ThePlanEditorsTrialShowsTheFormAndPostsNothing)
{
    // An item the pages never have: the trial warns that it is empty.
    const int plan
        = addDefaultPlan({{"pagesitem", "<@文章页@>正文\r\n来源\r\n作者<@/文章页@><@评论页@>评论<@/评论页@>"},
            {"userparaname", "正文\r\n来源\r\n评论\r\n作者"},
            {"userpararule",
                "<@正文@><div id=\"body\"><%content%></div><@/正文@><@来源@><div "
                "class=\"author\"><%content%></div><@/来源@>"
                "<@评论@><div class=\"c\"><%content%></div><@/评论@><@作者@><span "
                "class=\"writer\"><%content%></span><@/作者@>"},
            {"userparaflag",
                "<@正文@>0,0,0,,0,,-1<@/正文@><@来源@>0,0,0,,0,,0<@/来源@><@评论@>0,0,0,,0,,0<@/"
                "评论@><@作者@>0,0,0,,0,,0<@/作者@>"}});
    // The count is taken before the editor opens, so a post made while opening the editor, the
    // trial window or the run itself shows up as a difference at the end.
    const int before = posts();
    planEditor = TFrm_plan::create(*dm, nullptr);
    ASSERT_NE(planEditor, nullptr);
    // Tree nodes are found by the plan id as text. The assert confirms that selecting the node
    // made it the editor's current plan.
    planEditor->tree()->setCurrentItem(planEditor->tree()->findNode(QString::number(plan)));
    ASSERT_EQ(planEditor->currentPlanId(), plan);
    // The real button is clicked so the editor's own wiring opens the trial. The window is then
    // looked up as a child of the editor.
    planEditor->findChild<QPushButton*>(QStringLiteral("Btn_trial"))->click();
    TFrm_trial* trial = planEditor->findChild<TFrm_trial*>();
    ASSERT_NE(trial, nullptr);
    EXPECT_TRUE(trial->isVisible());
    EXPECT_FALSE(part<QComboBox>(trial, "CB_rulemg")->isVisible()); // a plan brings its own rules
    SaveShot(trial, QStringLiteral("trial-0-before"));

    // The report is read right after this returns, so the checks rely on the call finishing the
    // whole trial first.
    trial->Btn_startClick();

    const TrialReport& r = trial->report();
    // On failure the report's reason is printed, which tells why the verdict differs.
    ASSERT_EQ(r.verdict, TrialVerdict::WouldPublish) << r.reason.toStdString();
    EXPECT_TRUE(part<QLabel>(trial, "L_verdict")->text().contains(QStringLiteral("将被发布")));
    EXPECT_TRUE(part<QLabel>(trial, "L_verdict")->text().contains(r.title));
    // The form tree holds one top-level row per form field, and the title field comes first.
    EXPECT_EQ(part<QTreeWidget>(trial, "TV_form")->topLevelItemCount(), r.trace.form.fields.size());
    EXPECT_EQ(part<QTreeWidget>(trial, "TV_form")->topLevelItem(0)->text(0), QStringLiteral("title"));
    EXPECT_EQ(part<QListWidget>(trial, "LB_warnings")->count(), r.warnings.size());
    // The plan lists 作者 among the article page's items. The trial must report that item as empty
    // and still reach a publishing verdict.
    EXPECT_TRUE(r.warnings.contains(QStringLiteral("数据项“作者”为空")))
        << r.warnings.join('\n').toStdString();
    EXPECT_FALSE(part<QListWidget>(trial, "LB_warnings")->isHidden());
    EXPECT_GT(part<QTreeWidget>(trial, "TV_steps")->topLevelItemCount(), 0);
    EXPECT_GT(part<QTreeWidget>(trial, "TV_pages")->topLevelItemCount(), 0);
    // Neither a post nor a stored row may result. A trial only shows what would happen.
    EXPECT_EQ(posts(), before);
    EXPECT_EQ(countRows(), 0);
    // A fixed size before the tab shots makes every tab's picture come out at the same dimensions.
    trial->resize(900, 680);
    SaveTabShots(trial, part<QTabWidget>(trial, "PC_result"), QStringLiteral("trial"));
}

TEST_F(TrialWindowTest, TheCollectionEditorsTrialUsesTheRulesChosenInTheWindow)
{
    // The collection rule's urlattr holds two attribute names, separated by CRLF as the rule
    // fields store lines.
    const int cj = addCollectionRule({{"urlattr", "src\r\nhref"}});
    addProcessingRule({{"name", "不过滤"}, {"mg_title", ""}});
    const int strict = addProcessingRule({{"name", "过滤正文"}, {"mg_content", "的内容"}});
    addPublishingRule();
    insertRow(QStringLiteral("glist"), {{"g_name", "采集组"}, {"g_type", "cj"}});
    cjEditor = TFrm_pz_cj::create(*dm, nullptr);
    ASSERT_NE(cjEditor, nullptr);
    cjEditor->tree()->setCurrentItem(cjEditor->tree()->findNode(QString::number(cj)));
    ASSERT_EQ(cjEditor->currentRuleId(), cj);
    // The slot is called directly here, whereas the plan test clicks the button.
    cjEditor->Btn_trialClick();
    TFrm_trial* trial = cjEditor->findChild<TFrm_trial*>();
    ASSERT_NE(trial, nullptr);
    // Two processing rules give two entries, and the single publishing rule gives one. The
    // collection editor has no plan, so the window offers these choices.
    ASSERT_EQ(part<QComboBox>(trial, "CB_rulemg")->count(), 2);
    EXPECT_EQ(part<QComboBox>(trial, "CB_rulepost")->count(), 1);

    // The entry is picked by the rule id kept as item data, not by its position, so the order in
    // which the combo lists rules does not matter.
    part<QComboBox>(trial, "CB_rulemg")
        ->setCurrentIndex(part<QComboBox>(trial, "CB_rulemg")->findData(strict));
    part<QLineEdit>(trial, "Ed_address")->setText(siteUrl(QStringLiteral("/site/art/2.html")));
    trial->Btn_startClick();

    // The chosen rule's phrase occurs in article 2's body, so the verdict flips even though the
    // same page would otherwise pass.
    EXPECT_EQ(trial->report().verdict, TrialVerdict::WouldNotPublish);
    EXPECT_TRUE(
        part<QLabel>(trial, "L_verdict")->text().contains(QStringLiteral("正文数据项有敏感词 “的内容”")))
        << part<QLabel>(trial, "L_verdict")->text().toStdString();
    EXPECT_EQ(trial->report().listTitle, QStringLiteral("第二篇&amp;消息")); // as the list stores it
    SaveShot(trial, QStringLiteral("trial-cj-filtered"));
}

} // namespace
} // namespace qx::test
