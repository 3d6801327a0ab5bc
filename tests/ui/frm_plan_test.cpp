/*
 * Tests the plan editor dialog against a temporary program folder holding one plan group, two
 * plans and groups of collection, processing and publishing rules. Each test opens the editor
 * through `open`, which stores the plan to show in `recplan` before `TFrm_plan::create`. It then
 * drives widgets by object name, queueing message box answers and modal dialog drivers before the
 * action that shows them. Results are read back from the stored row (`ReadPlanColumns`,
 * `loadplan`, `chkplan`) or from the data tables rather than from the widgets. The last test
 * checks the editor opened from the main window and how that window reloads afterwards.
 */
#include "ui/frm_plan.h"

#include "core/inifile.h"
#include "core/planrecord.h"
#include "engine/controller.h"
#include "shots.h"
#include "ui/catalogtree.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "uifixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <functional>

namespace qx {
namespace {

// 甲方案 uses cjA/keyA/postA with prefix "old_", a ticked timetable from 06:00 to 07:00 on days 1 and
// 7, and `configs` `{"keep":1}`; 乙方案 uses the B rules. Tests compare against these values.
class PlanEditorTest : public test::ProgramFolderTest {
public:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        gid = group(QStringLiteral("方案组"));
        const int cg = group(QStringLiteral("采集组"), QStringLiteral("cj"));
        const int kg = group(QStringLiteral("中间组"), QStringLiteral("key"));
        const int pg = group(QStringLiteral("发布组"), QStringLiteral("post"));
        cjA = collectionRule(QStringLiteral("采集甲"), cg);
        cjB = collectionRule(QStringLiteral("采集乙"), cg);
        // Only a name and a group, unlike the rules from `collectionRule`. With no `Urllist` its
        // check fails when chosen.
        cjEmpty = insert(dm->base(), QStringLiteral("rule_c"), {{"name", "空规则"}, {"g_id", cg}});
        keyA = insert(dm->base(), QStringLiteral("rule_key"), {{"name", "中间甲"}, {"g_id", kg}});
        keyB = insert(dm->base(), QStringLiteral("rule_key"), {{"name", "中间乙"}, {"g_id", kg}});
        postA = insert(dm->base(), QStringLiteral("rule_post"),
            {{"name", "发布甲"}, {"g_id", pg}, {"URLpost", "http://127.0.0.1/p"}, {"ptitle", "title"}});
        postB = insert(dm->base(), QStringLiteral("rule_post"),
            {{"name", "发布乙"}, {"g_id", pg}, {"URLpost", "http://127.0.0.1/q"}, {"ptitle", "t"}});
        // `autotime` holds start;end; then comma-separated day numbers inside the tags. Loaded
        // back it comes without the tags, e.g. "08:00;18:00;,2,3,4,5,6,".
        planId = insert(dm->base(), QStringLiteral("plan"),
            {{"name", "甲方案"}, {"g_id", gid}, {"rulecj", cjA}, {"rulemg", keyA}, {"rulepost", postA},
                {"prename", "old_"}, {"istime", 1},
                {"autotime", "<@autotime@>06:00;07:00;,1,7,<@/autotime@>"}, {"configs", "{\"keep\":1}"}});
        otherPlan = insert(dm->base(), QStringLiteral("plan"),
            {{"name", "乙方案"}, {"g_id", gid}, {"rulecj", cjB}, {"rulemg", keyB}, {"rulepost", postB}});
    }
    void TearDown() override
    {
        // The `QPointer` is null once the dialog is destroyed, and deleting a null pointer does
        // nothing, so this is safe whether or not a test closed the editor.
        delete editor.data();
        // Drops drivers a test queued but never used, so none answers a dialog in a later test.
        ClearModalDrivers();
        ProgramFolderTest::TearDown();
    }
    // Fills the columns a collection rule's check needs: list URL, list pattern, page items,
    // attributes and user fields.
    int collectionRule(const QString& name, int g)
    {
        return insert(dm->base(), QStringLiteral("rule_c"),
            {{"name", name}, {"g_id", g}, {"Urllist", "http://127.0.0.1/list.html"},
                {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"pagesname", "文章页"},
                {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"urlattr", "href\r\nsrc"},
                {"userparaname", "标题\r\n正文\r\n缩略图\r\n文章网址"},
                {"userpararule", "<@正文@><div><%content%></div><@/正文@>"}});
    }

    // `recplan` tells `create` which plan to show first (so `currentPlanId` equals `remembered`).
    // An empty `editors` map leaves every rule editor button disabled.
    TFrm_plan* open(int remembered, TFrm_plan::RuleEditors editors = {})
    {
        delete editor.data();
        BaseSettings().recplan = remembered;
        editor = TFrm_plan::create(*dm, nullptr, std::move(editors));
        return editor.data();
    }
    template <class T> T* w(const char* name) const
    {
        // When the widget is absent this records a failure naming it and returns `nullptr`.
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A choice in a rule drop-down as the user makes it.
    void choose(const char* combo, int ruleId)
    {
        auto* c = w<QComboBox>(combo);
        // 0 means "no rule": index -1 clears the selection.
        const int i = ruleId > 0 ? c->findData(ruleId) : -1;
        ASSERT_TRUE(ruleId == 0 || i >= 0) << combo;
        c->setCurrentIndex(i);
        // `setCurrentIndex` alone does not emit `activated`, which Qt sends only for user choices,
        // so it is emitted here to run the editor's handler.
        emit c->activated(i);
    }
    // With no selection `currentData` is an invalid `QVariant`, which gives 0.
    int chosen(const char* combo) const { return w<QComboBox>(combo)->currentData().toInt(); }
    // The stored row as text, so that a difference is readable.
    QString row(int id)
    {
        // `QVariantMap` is ordered by key, so two reads of an unchanged row give identical text.
        QVariantMap cols;
        EXPECT_TRUE(ReadPlanColumns(*dm, id, cols));
        QString out;
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            out += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n');
        return out;
    }
    TRDataPlan loaded(int id)
    {
        TRDataPlan plan;
        loadplan(*dm, id, plan);
        // On failure the message carries `errmsg` from `loadplan`.
        EXPECT_TRUE(plan.have) << qPrintable(plan.errmsg);
        return plan;
    }
    void apply() { w<QPushButton>("Btn_apply")->click(); }

    int gid = 0;
    int cjA = 0, cjB = 0, cjEmpty = 0, keyA = 0, keyB = 0, postA = 0, postB = 0;
    int planId = 0;
    int otherPlan = 0;
    QPointer<TFrm_plan> editor;
};

TEST_F(PlanEditorTest, EditsOnEveryTabReachTheControllerThroughTheLoader)
{
    ASSERT_NE(open(planId), nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("方案设定"));
    EXPECT_EQ(editor->currentPlanId(), planId);
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("甲方案"));
    EXPECT_EQ(chosen("CB_rulecj"), cjA);
    EXPECT_EQ(chosen("CB_rulemg"), keyA);
    EXPECT_EQ(chosen("CB_rulepost"), postA);
    EXPECT_EQ(w<QTimeEdit>("TE_start")->time(), QTime(6, 0));
    // Day 1 is in the stored `autotime`, so its box is ticked; day 2 is not.
    EXPECT_TRUE(w<QCheckBox>("C_day1")->isChecked()); // 星期日
    EXPECT_FALSE(w<QCheckBox>("C_day2")->isChecked());
    // Apply stays disabled until something changes.
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());

    // 基本
    choose("CB_rulecj", cjB);
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
    EXPECT_TRUE(editor->ruleChanged());
    choose("CB_rulemg", keyB);
    choose("CB_rulepost", postB);
    w<QSpinBox>("SE_plandelay")->setValue(12);
    w<QSpinBox>("SE_dayaction")->setValue(3);
    w<QSpinBox>("SE_postnum")->setValue(9);
    w<QComboBox>("CB_postsort")->setCurrentText(QStringLiteral("先上传文件"));
    w<QCheckBox>("C_selfchk")->setChecked(true);
    w<QComboBox>("CB_chkmode")->setCurrentText(QStringLiteral("不检查重复"));
    w<QCheckBox>("C_nosaveclist")->setChecked(true);
    EXPECT_EQ(w<QSpinBox>("SE_articletimeout")->value(), 600); // a plan that never set it
    w<QSpinBox>("SE_articletimeout")->setValue(90);
    // 文件
    w<QCheckBox>("C_forcepost")->setChecked(true);
    w<QCheckBox>("C_deldownfile")->setChecked(true);
    w<QCheckBox>("C_delerrfile")->setChecked(true);
    w<QCheckBox>("C_keepfilename")->setChecked(true);
    w<QLineEdit>("E_prename")->setText(QStringLiteral("img_"));
    w<QLineEdit>("E_filepath")->setText(QStringLiteral("/srv/down"));
    // `Btn_sub3` puts a preset year-month-day template into the subdirectory field.
    w<QPushButton>("Btn_sub3")->click();
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), QStringLiteral("<[time=yyyy\\mmdd\\]>"));
    w<QComboBox>("CB_samefile")->setCurrentText(QStringLiteral("更名"));
    // 定时: Monday to Friday, 08:00 to 18:00
    w<QTimeEdit>("TE_start")->setTime(QTime(8, 0));
    w<QTimeEdit>("TE_end")->setTime(QTime(18, 0));
    for (const char* day : {"C_day1", "C_day7"})
        w<QCheckBox>(day)->setChecked(false);
    for (const char* day : {"C_day2", "C_day3", "C_day4", "C_day5", "C_day6"})
        w<QCheckBox>(day)->setChecked(true);
    // 日志
    w<QCheckBox>("C_loguse")->setChecked(true);
    w<QComboBox>("CB_logtype")->setCurrentText(QStringLiteral("错误"));
    w<QCheckBox>("C_datainfo")->setChecked(false);
    w<QCheckBox>("C_datapost")->setChecked(true);
    w<QCheckBox>("C_dataresult")->setChecked(true);
    w<QLineEdit>("E_logpath")->setText(QStringLiteral("/srv/log"));
    w<QComboBox>("CB_logcycle")->setCurrentText(QStringLiteral("一月"));
    w<QSpinBox>("SE_logmax")->setValue(2048);

    // Text choices are stored as numbers: 先上传文件 → `postsort` true, 不检查重复 → `chkmode` 3, 更名 →
    // `samefile` 0, 错误 → `log_type` 2, 一月 → `log_cycle` 3.
    apply();
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    const TRDataPlan p = loaded(planId);
    EXPECT_EQ(p.name, QStringLiteral("甲方案"));
    EXPECT_EQ(p.rulecj, cjB);
    EXPECT_EQ(p.rulemg, keyB);
    EXPECT_EQ(p.rulepost, postB);
    EXPECT_EQ(p.plandelay, 12);
    EXPECT_EQ(p.dayaction, 3);
    EXPECT_EQ(p.postnum, 9);
    EXPECT_TRUE(p.postsort);
    EXPECT_TRUE(p.selfchk);
    EXPECT_EQ(p.chkmode, 3);
    EXPECT_TRUE(p.nosaveclist);
    EXPECT_TRUE(p.forcepost);
    EXPECT_TRUE(p.deldownfile);
    EXPECT_TRUE(p.delerrfile);
    EXPECT_TRUE(p.keepfilename);
    EXPECT_EQ(p.prename, QStringLiteral("img_"));
    EXPECT_EQ(p.filepath, QStringLiteral("/srv/down"));
    EXPECT_EQ(p.filesubpath, QStringLiteral("<[time=yyyy\\mmdd\\]>"));
    EXPECT_EQ(p.samefile, 0);
    EXPECT_TRUE(p.istime);
    // Monday to Friday are boxes 2 to 6, stored after the times as ",2,3,4,5,6,".
    EXPECT_EQ(p.autotime, QStringLiteral("08:00;18:00;,2,3,4,5,6,"));
    EXPECT_TRUE(p.log_use);
    EXPECT_EQ(p.log_type, 2);
    EXPECT_FALSE(p.log_datainfo);
    EXPECT_TRUE(p.log_datapost);
    EXPECT_TRUE(p.log_dataresult);
    EXPECT_EQ(p.log_path, QStringLiteral("/srv/log"));
    EXPECT_EQ(p.log_cycle, 3);
    EXPECT_EQ(p.log_maxsize, 2048);
    // Saving keeps the existing "keep" key in `configs` and adds `articletimeout` next to it.
    EXPECT_TRUE(p.configs.contains(QStringLiteral("\"keep\":1"))) << qPrintable(p.configs);
    EXPECT_EQ(QJsonDocument::fromJson(p.configs.toUtf8()).object().value(QStringLiteral("articletimeout")),
        QJsonValue(90));
    // The plan the loader sees passes the controller's checks.
    EXPECT_TRUE(chkplan(*dm, planId, 1));

    // Reopened, the window shows what was stored.
    editor->close();
    ASSERT_NE(open(planId), nullptr);
    EXPECT_EQ(chosen("CB_rulecj"), cjB);
    EXPECT_EQ(w<QComboBox>("CB_chkmode")->currentText(), QStringLiteral("不检查重复"));
    EXPECT_EQ(w<QComboBox>("CB_samefile")->currentText(), QStringLiteral("更名"));
    EXPECT_FALSE(w<QCheckBox>("C_day1")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("C_day6")->isChecked());
    EXPECT_EQ(w<QComboBox>("CB_logcycle")->currentText(), QStringLiteral("一月"));
    EXPECT_EQ(w<QSpinBox>("SE_articletimeout")->value(), 90);
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    // 0 means no limit and is kept as such.
    w<QSpinBox>("SE_articletimeout")->setValue(0);
    apply();
    EXPECT_EQ(QJsonDocument::fromJson(loaded(planId).configs.toUtf8())
                  .object()
                  .value(QStringLiteral("articletimeout")),
        QJsonValue(0));
}

// A plan with log and file columns left empty, a publishing rule id (9999) with no row, and
// `ymdir` 1.
TEST_F(PlanEditorTest, EmptyColumnsShowDefaultsAndAnUntickedTimetableKeepsItsText)
{
    const int bare = insert(dm->base(), QStringLiteral("plan"),
        {{"name", "空方案"}, {"g_id", gid}, {"rulecj", cjA}, {"rulemg", keyA}, {"rulepost", 9999},
            {"ymdir", 1}, {"istime", 1}, {"autotime", "<@autotime@>01:00;02:00;,3,<@/autotime@>"}});
    ASSERT_NE(open(bare), nullptr);
    EXPECT_FALSE(w<QCheckBox>("C_loguse")->isChecked());
    EXPECT_EQ(w<QComboBox>("CB_logtype")->currentText(), QStringLiteral("全部"));
    EXPECT_EQ(w<QComboBox>("CB_logcycle")->currentText(), QStringLiteral("一周"));
    EXPECT_EQ(w<QSpinBox>("SE_logmax")->value(), 100);
    EXPECT_TRUE(w<QCheckBox>("C_datainfo")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("C_datapost")->isChecked());
    // With `ymdir` 1 and no stored subdirectory, the field shows the template for 1.
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), DownloadSubdirTemplate(1));
    // A rule that no longer exists shows as nothing.
    EXPECT_EQ(w<QComboBox>("CB_rulepost")->currentIndex(), -1);
    EXPECT_TRUE(w<QTimeEdit>("TE_start")->isEnabled());

    choose("CB_rulepost", postA);
    // Unticking the timetable disables the times and day boxes. Saving still keeps the old
    // `autotime` text and stores only `istime` false.
    w<QCheckBox>("C_istime")->setChecked(false);
    EXPECT_FALSE(w<QTimeEdit>("TE_start")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>("C_day3")->isEnabled());
    apply();
    const TRDataPlan p = loaded(bare);
    EXPECT_FALSE(p.istime);
    EXPECT_EQ(p.autotime, QStringLiteral("01:00;02:00;,3,"));
    EXPECT_EQ(p.filesubpath, DownloadSubdirTemplate(1)); // now kept in configs
    EXPECT_FALSE(p.log_use);
    EXPECT_TRUE(p.log_datainfo);
    // The default 一周 is stored as 2 (一月 is 3).
    EXPECT_EQ(p.log_cycle, 2);
}

// Each case reopens the plan and makes a valid change (delay 77) together with one faulty one.
// Apply must show the case's message, stay enabled and leave the row as it was. `Btn_ok` and
// moving to the other plan must fail the same way.
TEST_F(PlanEditorTest, InconsistentPlansAreRefusedWithTheirMessageAndNothingIsSaved)
{
    struct Case {
        const char* what;
        std::function<void(PlanEditorTest&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"no collection rule", [](PlanEditorTest& t) { t.choose("CB_rulecj", 0); },
            "方案（甲方案）的“采集规则”未设置，请修改！"},
        {"no processing rule", [](PlanEditorTest& t) { t.choose("CB_rulemg", 0); },
            "方案（甲方案）的“中间规则”未设置，请修改！"},
        {"no publishing rule", [](PlanEditorTest& t) { t.choose("CB_rulepost", 0); },
            "方案（甲方案）的“发布规则”未设置，请修改！"},
        {"no weekday",
            [](PlanEditorTest& t) {
                for (const char* d : {"C_day1", "C_day7"})
                    t.w<QCheckBox>(d)->setChecked(false);
            },
            kNoWeekdayText},
        {"end before start", [](PlanEditorTest& t) { t.w<QTimeEdit>("TE_end")->setTime(QTime(5, 0)); },
            kEndBeforeStartText},
        {"empty time window", [](PlanEditorTest& t) { t.w<QTimeEdit>("TE_end")->setTime(QTime(6, 0)); },
            kEndBeforeStartText},
    };
    const QString before = row(planId);
    for (const Case& c : cases) {
        ASSERT_NE(open(planId), nullptr) << c.what;
        w<QSpinBox>("SE_plandelay")->setValue(77); // a valid change that must not be written either
        c.edit(*this);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        apply();
        EXPECT_EQ(MessageBox::lastText(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled()) << c.what;
        EXPECT_EQ(row(planId), before) << c.what;
        // Neither "确定" nor moving to another plan gets past the check.
        bool accepted = false;
        // Records whether the dialog was accepted despite the failed check.
        QObject::connect(editor.data(), &QDialog::accepted, [&accepted] { accepted = true; });
        MessageBox::setNextAnswer(QMessageBox::Ok);
        w<QPushButton>("Btn_ok")->click();
        // Runs posted events, so a dialog deleted after closing would show up in the `isNull`
        // check below.
        QApplication::processEvents();
        ASSERT_FALSE(editor.isNull()) << c.what;
        EXPECT_FALSE(accepted) << c.what;
        // Answers the message shown when moving to the other plan is refused.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(otherPlan)));
        EXPECT_EQ(editor->currentPlanId(), planId) << c.what;
        EXPECT_EQ(row(planId), before) << c.what;
        editor->close();
    }
    EXPECT_EQ(row(planId), before);
}

TEST_F(PlanEditorTest, OutOfRangeNumbersAndBadPrefixesNeverReachTheRow)
{
    ASSERT_NE(open(planId), nullptr);
    struct Range {
        const char* spin;
        int lowest;
        int highest;
    };
    // Each spin box clamps: highest+1 reads back as highest, lowest−1 as lowest. The lowest values
    // stay set, so saving stores `plandelay` 0 and `log_maxsize` 10.
    for (const Range& r : {Range{"SE_plandelay", 0, 99999}, Range{"SE_dayaction", 0, 99999},
             Range{"SE_postnum", 0, 99999}, Range{"SE_logmax", 10, 99999}}) {
        auto* s = w<QSpinBox>(r.spin);
        s->setValue(r.highest + 1);
        EXPECT_EQ(s->value(), r.highest) << r.spin;
        s->setValue(r.lowest - 1);
        EXPECT_EQ(s->value(), r.lowest) << r.spin;
    }
    // "a:b" is refused at once and the stored prefix comes back.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The prefix is checked as it is set, not on apply. The message appears and the field goes
    // back to the stored "old_".
    w<QLineEdit>("E_prename")->setText(QStringLiteral("a:b"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("文件名不能含有* \" | < > : / \\ ? 等符号"));
    EXPECT_EQ(w<QLineEdit>("E_prename")->text(), QStringLiteral("old_"));
    apply();
    const TRDataPlan p = loaded(planId);
    EXPECT_EQ(p.prename, QStringLiteral("old_"));
    EXPECT_EQ(p.plandelay, 0);
    EXPECT_EQ(p.log_maxsize, 10);
}

// Cancel after edits on several tabs and a changed collection rule leaves the row and the plan's
// unpublished article in place; only Ok drops such articles.
TEST_F(PlanEditorTest, CancelLeavesTheRowAsItWas)
{
    const QString before = row(planId);
    ASSERT_NE(open(planId), nullptr);
    choose("CB_rulecj", cjB);
    w<QSpinBox>("SE_plandelay")->setValue(5);
    w<QCheckBox>("C_loguse")->setChecked(true);
    w<QLineEdit>("E_filesubpath")->setText(QStringLiteral("x"));
    const int unpublished = article(planId, QStringLiteral("未发布"));
    w<QPushButton>("Btn_cancel")->click();
    QApplication::processEvents();
    EXPECT_EQ(row(planId), before);
    QSqlQuery q(dm->data());
    q.exec(QStringLiteral("select count(*) from list where id=%1").arg(unpublished));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(PlanEditorTest, AnotherCollectionRuleDropsOnlyThisPlansUnpublishedArticlesOnOk)
{
    // Three articles: this plan's unpublished one, this plan's published one (`postflag`=1) and
    // one of the other plan.
    const int mine = article(planId, QStringLiteral("未发布"));
    const int published = article(planId, QStringLiteral("已发布"));
    QSqlQuery(dm->data()).exec(QStringLiteral("update list set postflag=1 where id=%1").arg(published));
    const int others = article(otherPlan, QStringLiteral("别的方案"));
    ASSERT_NE(open(planId), nullptr);
    // A collection rule that fails its check is still taken, after its message.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The failing rule is still selected after its message; choosing cjB then marks the rule as
    // changed.
    choose("CB_rulecj", cjEmpty);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("采集规则（空规则）的“列表网址”未填，请修改！"));
    choose("CB_rulecj", cjB);
    EXPECT_TRUE(editor->ruleChanged());
    // Moving on saves the plan; "确定" on another plan still drops the rows
    // of the plan whose rule changed, and only those.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(otherPlan)));
    ASSERT_EQ(editor->currentPlanId(), otherPlan);
    // Moving to the other plan saves 甲方案 and clears `ruleChanged` for the plan now shown.
    EXPECT_FALSE(editor->ruleChanged());
    w<QPushButton>("Btn_ok")->click();
    QApplication::processEvents();
    EXPECT_EQ(loaded(planId).rulecj, cjB);
    QStringList left;
    QSqlQuery q(dm->data());
    q.exec(QStringLiteral("select id from list order by id"));
    while (q.next())
        left << q.value(0).toString();
    // Ordered by id, only the published article and the other plan's remain.
    EXPECT_EQ(left, QStringList({QString::number(published), QString::number(others)}));
    EXPECT_FALSE(left.contains(QString::number(mine)));
    // The plan shown at close is remembered in `recplan`.
    EXPECT_EQ(baseColumn(QStringLiteral("recplan")).toInt(), otherPlan);
}

TEST_F(PlanEditorTest, NewPlansAreTrackedAndDroppingOneLeavesNoTrace)
{
    ASSERT_NE(open(otherPlan), nullptr);
    // `Btn_new` inserts a row at once, so its id is above the existing ones and `changedPlans`
    // records it as "new:<id>,".
    w<QPushButton>("Btn_new")->click();
    const int created = editor->currentPlanId();
    ASSERT_GT(created, otherPlan);
    EXPECT_EQ(editor->changedPlans(), QStringLiteral("new:%1,").arg(created));
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("新建项"));
    // A new plan has no rules yet; it can still be left untouched.
    EXPECT_EQ(w<QComboBox>("CB_rulecj")->currentIndex(), -1);
    // A new plan starts with no rules and a delay of 30.
    EXPECT_EQ(w<QSpinBox>("SE_plandelay")->value(), 30);

    choose("CB_rulecj", cjA);
    choose("CB_rulemg", keyA);
    choose("CB_rulepost", postA);
    apply();
    EXPECT_TRUE(chkplan(*dm, created, 1));

    article(created, QStringLiteral("新方案的文章"));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // Deleting a plan created in this session removes its row, its articles and its "new:" entry,
    // leaving `changedPlans` empty.
    editor->tree()->deleteNode();
    TRDataPlan gone;
    loadplan(*dm, created, gone);
    EXPECT_FALSE(gone.have);
    EXPECT_TRUE(editor->changedPlans().isEmpty());
    QSqlQuery q(dm->data());
    q.exec(QStringLiteral("select count(*) from list where planid=%1").arg(created));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);

    // Deleting a plan that existed before is remembered.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(otherPlan)));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // A plan that existed before the editor opened is recorded as "old:<id>," instead.
    editor->tree()->deleteNode();
    EXPECT_EQ(editor->changedPlans(), QStringLiteral("old:%1,").arg(otherPlan));
}

TEST_F(PlanEditorTest, LimitChangeRestartsTheDailyQuota)
{
    const QString iniPath = dm->programDir() + QStringLiteral("Quorvix.ini");
    // Section `planday`, key `plan<id>` holds the count for the plan's daily quota; it starts at 0
    // here.
    IniFile(iniPath).writeInteger(QStringLiteral("planday"), QStringLiteral("plan%1").arg(planId), 0);
    ASSERT_NE(open(planId), nullptr);
    // Changing the limit writes 6 there and a non-empty `plantime<id>` at once, without apply.
    w<QSpinBox>("SE_dayaction")->setValue(6);
    EXPECT_EQ(
        IniFile(iniPath).readInteger(QStringLiteral("planday"), QStringLiteral("plan%1").arg(planId), -1), 6);
    EXPECT_FALSE(IniFile(iniPath)
                     .readString(QStringLiteral("planday"), QStringLiteral("plantime%1").arg(planId))
                     .isEmpty());
}

TEST_F(PlanEditorTest, RuleEditorButtonOffersTheRuleChosenThere)
{
    ASSERT_NE(open(planId), nullptr);
    EXPECT_FALSE(w<QToolButton>("TB_rulecj")->isEnabled()); // no editor given
    // The map gives a factory only for collection rules, so only `TB_rulecj` is enabled.
    ASSERT_NE(open(planId,
                  {{CatalogueKind::Cj,
                      [](DataModule& data, QWidget* parent) -> QDialog* {
                          return TFrm_pz_cj::create(data, parent);
                      }}}),
        nullptr);
    EXPECT_TRUE(w<QToolButton>("TB_rulecj")->isEnabled());
    EXPECT_FALSE(w<QToolButton>("TB_rulemg")->isEnabled());
    int shownInEditor = 0;
    // In the collection rule editor: it opens on the plan's rule; the user picks 采集乙 and leaves.
    QueueModalDriver([&](QDialog& d) {
        auto& cj = dynamic_cast<TFrm_pz_cj&>(d);
        shownInEditor = cj.currentRuleId();
        cj.tree()->setCurrentItem(cj.tree()->findNode(QString::number(cjB)));
        cj.Btn_okClick();
        return d.result();
    });
    // Yes to "使用新选择的采集规则" takes the rule picked in the editor into the drop-down.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    editor->openRuleEditor(CatalogueKind::Cj);
    EXPECT_FALSE(HasQueuedModalDrivers());
    EXPECT_EQ(shownInEditor, cjA);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("使用新选择的采集规则"));
    EXPECT_EQ(chosen("CB_rulecj"), cjB);
    EXPECT_TRUE(editor->ruleChanged());
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());

    // "No" keeps the plan's rule.
    QueueModalDriver([&](QDialog& d) {
        auto& cj = dynamic_cast<TFrm_pz_cj&>(d);
        cj.tree()->setCurrentItem(cj.tree()->findNode(QString::number(cjA)));
        cj.Btn_okClick();
        return d.result();
    });
    // No keeps the plan's current choice (cjB) although cjA was picked in the editor.
    MessageBox::setNextAnswer(QMessageBox::No);
    editor->openRuleEditor(CatalogueKind::Cj);
    EXPECT_EQ(chosen("CB_rulecj"), cjB);
}

TEST_F(PlanEditorTest, CustomSubdirectoryComesFromTheInputWindow)
{
    ASSERT_NE(open(planId), nullptr);
    // Queues a driver that types `text` into the input window and accepts or rejects it.
    auto enter = [](const QString& text, bool ok) {
        QueueModalDriver([text, ok](QDialog& d) {
            d.findChild<QPlainTextEdit*>(QStringLiteral("mem_time"))->setPlainText(text);
            return ok ? QDialog::Accepted : QDialog::Rejected;
        });
    };
    enter(QStringLiteral("yyyy-mm"), true);
    editor->customSubdir();
    // Accepted "yyyy-mm" is wrapped as "<[time=yyyy-mm]>"; a rejected window leaves the field
    // alone, and accepted empty text clears it.
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), QStringLiteral("<[time=yyyy-mm]>"));
    enter(QStringLiteral("dd"), false);
    editor->customSubdir();
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), QStringLiteral("<[time=yyyy-mm]>"));
    enter(QString(), true);
    editor->customSubdir();
    EXPECT_TRUE(w<QLineEdit>("E_filesubpath")->text().isEmpty());
}

TEST_F(PlanEditorTest, MainWindowOpensTheSelectedPlanAndRebuildsItsTreeAfterwards)
{
    test::NoStages stages;
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work window(*dm, Panes(), *program, {});
    // The main window gets the editor through a registered factory; `editPlan` opens it on the
    // plan current in the main tree.
    window.registerWindow(WindowCommand::PlanEditor,
        [this](QWidget* parent) -> QDialog* { return TFrm_plan::create(*dm, parent); });
    CatalogueTree* mainTree = window.planTree();
    QTreeWidgetItem* node = mainTree->findNode(QString::number(otherPlan));
    ASSERT_NE(node, nullptr);
    node->setCheckState(0, Qt::Checked);
    mainTree->setCurrentItem(node);
    window.editPlan();
    auto* opened = window.findChild<TFrm_plan*>();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->currentPlanId(), otherPlan);

    // A plan added in the editor shows in the main window once it closes; ticks stay.
    opened->Btn_newClick();
    const int created = opened->currentPlanId();
    opened->Btn_okClick();
    QApplication::processEvents();
    // After Ok the main tree is rebuilt with the new plan, and the tick set on 乙方案 before editing
    // is kept.
    EXPECT_NE(mainTree->findNode(QString::number(created)), nullptr);
    ASSERT_NE(mainTree->findNode(QString::number(otherPlan)), nullptr);
    EXPECT_EQ(mainTree->findNode(QString::number(otherPlan))->checkState(0), Qt::Checked);
    EXPECT_FALSE(window.controller().isDialogOpen());

    // The current plan deleted in the editor is current no more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.controller().setCurrentPlan(otherPlan);
    mainTree->setCurrentItem(mainTree->findNode(QString::number(otherPlan)));
    QFont shown = window.font();
    // The main window's font is enlarged by 3 points; the editor must open with that size.
    shown.setPointSize(shown.pointSize() + 3);
    window.setFont(shown);
    window.editPlan();
    opened = window.findChild<TFrm_plan*>();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->font().pointSize(), shown.pointSize()); // the main window's display font
    ASSERT_EQ(opened->currentPlanId(), otherPlan);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    opened->tree()->deleteNode();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("是否要删除？"));
    opened->Btn_okClick();
    QApplication::processEvents();
    EXPECT_EQ(mainTree->findNode(QString::number(otherPlan)), nullptr);
    // Deleting the controller's current plan resets its current plan to 0.
    EXPECT_EQ(window.controller().currentPlan(), 0);
}

TEST_F(PlanEditorTest, ScreenshotsOfEveryTab)
{
    ASSERT_NE(open(planId), nullptr);
    editor->show();
    editor->tree()->expandAll();
    test::SaveTabShots(editor, editor->tabs(), QStringLiteral("plan-editor"));
    // Every label and control is fully inside its tab at the first size.
    for (int i = 0; i < editor->tabs()->count(); ++i) {
        editor->tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        QWidget* page = editor->tabs()->widget(i);
        for (QWidget* c : page->findChildren<QWidget*>()) {
            if (!c->isVisible())
                continue;
            const QRect r(c->mapTo(page, QPoint(0, 0)), c->size());
            EXPECT_TRUE(page->rect().contains(r)) << qPrintable(c->objectName());
            EXPECT_GE(c->width(), c->minimumSizeHint().width()) << qPrintable(c->objectName());
        }
    }
}

} // namespace
} // namespace qx
