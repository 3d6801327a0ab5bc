/*
 * Drives the work window's menu through real action triggers and checks which dialog each entry
 * opens and how the lock, a running job and the update check guard them. The fixture starts the
 * program over a stub stage set that only counts list runs, then builds the window and registers
 * its menu windows. Modal prompts are answered by queued drivers, and every driver queued in a
 * test must be used by the time it ends. The entry table pairs each menu path with the dialog
 * class it must open and says whether a locked program asks for the password first.
 */
#include "ui/frm_work.h"

#include "core/processwide.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "lockprompt.h"
#include "shots.h"
#include "ui/catalogtree.h"
#include "ui/frm_localhelp.h"
#include "ui/menuwindows.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "uifixture.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidgetItem>

namespace qx {
namespace {

// Stub stages: `lists` counts list-stage runs so a test can see that a run reached that stage, and
// each file stage reports success without doing any work.
class ListOnlyStages final : public WorkStages {
public:
    void workcjlist(PlanRun&) override { ++lists; }
    bool workfile(PlanRun&, const QString&) override { return true; }
    int lists = 0;
};

class MenuTest : public test::ProgramFolderTest {
protected:
    // The program is started before the window because the window is built on `*program`, and menu
    // windows can only be registered once the window exists.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // The page as the build lays it out beside the program.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QX_PROGRAM_DIR "/help.html"), path(QStringLiteral("help.html"))));
        program = test::StartProgram(*dm, stages);
        window = std::make_unique<TFrm_work>(*dm, Panes(), *program);
        RegisterMenuWindows(*window, *dm);
    }
    void TearDown() override
    {
        // A driver still queued means an expected prompt never appeared; clearing the queue keeps
        // it from answering a prompt in the next test.
        EXPECT_FALSE(HasQueuedModalDrivers());
        ClearModalDrivers();
        // The window goes before the program it was built on.
        window.reset();
        program.reset();
        ProgramFolderTest::TearDown();
    }
    // Rebuilding the window makes it read the database again, so a plan added after SetUp appears
    // in its tree and show-time behaviour such as the welcome page runs once more.
    void remakeWindow()
    {
        window.reset();
        window = std::make_unique<TFrm_work>(*dm, Panes(), *program);
        RegisterMenuWindows(*window, *dm);
    }
    // The entry `text`, under the menu `menu` ("" for the menu bar itself).
    QAction* entry(const QString& menu, const QString& text) const
    {
        // With `menu` empty, only a menu-bar action whose text matches is returned; otherwise only
        // the submenu named `menu` is searched, as in ("系统", "锁定设置").
        for (QAction* top : window->menuBar()->actions()) {
            if (menu.isEmpty() && top->text() == text)
                return top;
            if (top->menu() && top->text() == menu)
                for (QAction* a : top->menu()->actions())
                    if (a->text() == text)
                        return a;
        }
        // The failure is recorded and nullptr returned, so a test that does not assert on the
        // result is still marked failed.
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    QList<QDialog*> shownDialogs() const
    {
        QList<QDialog*> out;
        // Only visible dialogs count, so a dialog that was closed but not yet deleted is not
        // reported as open.
        for (QDialog* d : window->findChildren<QDialog*>())
            if (d->isVisible())
                out << d;
        return out;
    }
    void closeShown()
    {
        for (QDialog* d : shownDialogs())
            d->reject();
        // Rejecting may post deletions; flushing them here removes those dialogs before the next
        // count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString record() const { return Panes().text(Pane::Info); }

    ListOnlyStages stages;
    std::unique_ptr<WorkController> program;
    std::unique_ptr<TFrm_work> window;
};

// An empty `menu` means the entry sits on the menu bar itself; `windowClass` is compared with the
// Qt class name including its namespace.
struct Entry {
    const char* menu;
    const char* text;
    const char* windowClass;
    bool lockPrompt;
};
const Entry kEntries[] = {
    {"系统", "基本设置", "qx::Tfrm_base", true},
    {"系统", "导入旧版配置", "qx::TFrm_config", true},
    {"系统", "备份与恢复", "qx::TFrm_config", true},
    {"系统", "锁定设置", "qx::Tfrm_lock", false},
    {"", "制订方案", "qx::TFrm_plan", true},
    {"", "采集配置", "qx::TFrm_pz_cj", true},
    {"", "规则向导", "qx::TFrm_wizard", true},
    {"", "中间配置", "qx::TFrm_pz_key", true},
    {"", "发布配置", "qx::TFrm_pz_post", true},
};

TEST_F(MenuTest, EveryEntryOpensItsWindowBehindTheGuards)
{
    // Free: each entry opens its own window, one at a time.
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.text);
        QAction* a = entry(QString::fromUtf8(e.menu), QString::fromUtf8(e.text));
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
        const QList<QDialog*> shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_STREQ(shown.first()->metaObject()->className(), e.windowClass);
        EXPECT_TRUE(program->isDialogOpen());
        // While one window is open, triggering another entry must add nothing, which the count
        // that stays at 1 confirms.
        entry(QStringLiteral("系统"), QStringLiteral("基本设置"))->trigger(); // a second window: nothing
        EXPECT_EQ(shownDialogs().size(), 1);
        closeShown();
        EXPECT_FALSE(program->isDialogOpen());
    }

    // Locked: the configuration windows ask first; cancelling opens nothing.
    BaseSettings().lockpwd = QStringLiteral("YWJjMTIz"); // "abc123" as an old value
    ProcessState().islock = true;
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.text);
        if (e.lockPrompt)
            test::AnswerLockPrompt(std::nullopt);
        entry(QString::fromUtf8(e.menu), QString::fromUtf8(e.text))->trigger();
        EXPECT_FALSE(HasQueuedModalDrivers()); // asked exactly when it should
        // Only the lock settings entry opens without asking, so exactly one dialog is expected for
        // it.
        EXPECT_EQ(shownDialogs().size(), e.lockPrompt ? 0 : 1);
        closeShown();
    }
    EXPECT_TRUE(ProcessState().islock);

    // Running: every entry and the update check are refused with the same words.
    program->begin();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.text);
        // The answer is set in advance so the refusal message box returns at once instead of
        // waiting for a user.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        entry(QString::fromUtf8(e.menu), QString::fromUtf8(e.text))->trigger();
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("正在工作，请停止后使用本项操作！"));
        EXPECT_TRUE(shownDialogs().isEmpty());
    }
    Panes().clear(Pane::Info);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    entry(QStringLiteral("帮助"), QStringLiteral("检查更新"))->trigger();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("正在工作，请停止后使用本项操作！"));
    // A refused check writes nothing about upgrading to the info pane.
    EXPECT_FALSE(record().contains(QStringLiteral("升级")));
    program->end();
}

TEST_F(MenuTest, LockPromptIsTheInputWindow)
{
    BaseSettings().lockpwd = QStringLiteral("YWJjMTIz"); // "abc123"
    ProcessState().islock = true;
    // The first driver only takes a screenshot and cancels; lockCheck() then returns false, which
    // shows that it prompted and that cancelling fails the check.
    QueueModalDriver([](QDialog& d) {
        test::SaveShot(&d, QStringLiteral("menu-lock-prompt"));
        return QDialog::Rejected;
    });
    EXPECT_FALSE(window->lockCheck());
    // Answering with the password lets the entry open its window and clears the lock.
    test::AnswerLockPrompt(QStringLiteral("abc123"));
    entry(QString(), QStringLiteral("采集配置"))->trigger();
    ASSERT_EQ(shownDialogs().size(), 1);
    EXPECT_FALSE(ProcessState().islock);
    closeShown();
}

TEST_F(MenuTest, HelpIsLocalAndAboutShowsTheVersion)
{
    entry(QStringLiteral("帮助"), QStringLiteral("帮助中心"))->trigger();
    auto* help = window->findChild<TFrm_localhelp*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    const QString text = help->browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Quorvix3 帮助中心")));
    EXPECT_TRUE(text.contains(QStringLiteral("版本 3.0.17"))) << text.toStdString();
    test::SaveShot(help, QStringLiteral("menu-help"));
    entry(QStringLiteral("帮助"), QStringLiteral("使用手册"))->trigger();
    // The second help entry brings back the same help window rather than creating another.
    EXPECT_EQ(window->findChildren<TFrm_localhelp*>().size(), 1); // reused
    // On the screen, with a close button, and Esc closes it.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(help->frameGeometry()));
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QTest::keyClick(help->browser(), Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    help->close();

    QStringList labels;
    QString title;
    // The driver records the title and every label text, then presses the first button of the
    // button box and returns the dialog's result.
    QueueModalDriver([&](QDialog& d) {
        title = d.windowTitle();
        for (QLabel* l : d.findChildren<QLabel*>())
            labels << l->text();
        test::SaveShot(&d, QStringLiteral("menu-about"));
        auto* box = d.findChild<QDialogButtonBox*>();
        EXPECT_NE(box, nullptr);
        if (box && !box->buttons().isEmpty()) {
            EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("确定"));
            box->buttons().first()->click();
        }
        return d.result();
    });
    entry(QStringLiteral("帮助"), QStringLiteral("关于 QX"))->trigger();
    EXPECT_EQ(title, QStringLiteral("关于 Quorvix"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Quorvix3")));
    EXPECT_TRUE(labels.join(' ').contains(QStringLiteral("3.0.17")));
}

TEST_F(MenuTest, UpdateCheckRunsFromTheMenuAfterTheWelcomeAndAfterSomeListStages)
{
    // A runnable plan is created and checked in the tree so that btnDol() has a plan to run.
    const int plan = runnablePlan(QStringLiteral("方案"), group(QStringLiteral("组")));
    remakeWindow(); // with the plan in its tree
    window->planTree()->findNode(QString::number(plan))->setCheckState(0, Qt::Checked);
    // This text appears in the info pane whenever a check runs, because no update server is set up
    // here.
    const QString checked = QStringLiteral("未设置升级服务地址");

    Panes().clear(Pane::Info);
    entry(QStringLiteral("帮助"), QStringLiteral("检查更新"))->trigger();
    EXPECT_TRUE(record().contains(checked));

    // After a list stage: only with `autoupdate` on, and only when the dice say so.
    int rolls = 0;
    bool roll = false;
    // The dice count each roll, which shows when a roll is asked for at all.
    program->setUpdateDice([&] {
        ++rolls;
        return roll;
    });
    struct Case {
        bool autoupdate;
        bool roll;
        bool checks;
    };
    // With `autoupdate` off the dice are not rolled, so the three cases yield exactly two rolls.
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.autoupdate << c.roll);
        // The operation reads the base settings again from the database.
        QSqlQuery(dm->base())
            .exec(QStringLiteral("update base set autoupdate='%1'").arg(c.autoupdate ? "True" : "False"));
        BaseSettings().autoupdate = c.autoupdate;
        roll = c.roll;
        Panes().clear(Pane::Info);
        const int lists = stages.lists;
        program->btnDol();
        EXPECT_EQ(stages.lists, lists + 1);
        EXPECT_EQ(record().contains(checked), c.checks) << record().toStdString();
    }
    EXPECT_EQ(rolls, 2);
    // A run started from btnDol() leaves the program out of automatic mode.
    EXPECT_FALSE(program->isAutomatic());

    // The first welcome page is followed by a check when `autoupdate` is on.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        BaseSettings().autoupdate = on;
        remakeWindow();
        Panes().clear(Pane::Info);
        window->show();
        QCoreApplication::processEvents();
        // The first show brings the welcome page, and a check follows it only when `autoupdate` is
        // on.
        EXPECT_EQ(record().contains(checked), on);
        window->hide();
    }
}

} // namespace
} // namespace qx
