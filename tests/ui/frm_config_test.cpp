// The window "配置管理" behind the main menu: the panels, the questions and
// messages, and the main window taking up a replaced configuration.

#include "ui/frm_config.h"

#include "core/configfiles.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "shots.h"
#include "ui/catalogtree.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

namespace qx {
namespace {

// Stage callbacks that do nothing and report every file as done, so the controller started in
// `SetUp` runs with no real work.
class IdleStages final : public WorkStages {
public:
    void workcjlist(PlanRun&) override { }
    bool workfile(PlanRun&, const QString&) override { return true; }
};

// Each test starts with a group "新闻" holding one incomplete plan and a stored delay of 77 seconds,
// then a running program and a main window with the configuration window registered; tests check
// which of these survive a backup, restore or import.
class ConfigWindowTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        news = group(QStringLiteral("新闻"));
        first = incompletePlan(QStringLiteral("原有方案"), news);
        // 77 is the value the restore test expects back after it sets 12.
        setDelay(77);
        program = test::StartProgram(*dm, stages);
        main = std::make_unique<TFrm_work>(*dm, Panes(), *program);
        TFrm_config::registerIn(*main, *dm);
    }
    void TearDown() override
    {
        // The hook set in the import test captures that test's locals by reference, so it is
        // cleared before anything else is torn down.
        SetReplaceHookForTests({});
        // The window is reset before the controller it was built on.
        main.reset();
        program.reset();
        ProgramFolderTest::TearDown();
    }
    void setDelay(int seconds)
    {
        QSqlQuery q(dm->base());
        ASSERT_TRUE(q.exec(QStringLiteral("update base set delaytime=%1").arg(seconds)));
    }
    // Returns `nullptr` when `openWindow` refuses the command, as it does while the controller is
    // busy. Otherwise returns the first visible config window among the main window's children;
    // the visibility check skips any that is not shown.
    TFrm_config* open(WindowCommand command)
    {
        if (!main->openWindow(command))
            return nullptr;
        const auto windows = main->findChildren<TFrm_config*>();
        for (TFrm_config* w : windows)
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Walks the main window's two-level plan tree (groups at top level, plans as their children)
    // and collects column 0 of each plan in tree order.
    QStringList planNames() const
    {
        QStringList names;
        const QTreeWidget* tree = main->planTree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
                names << tree->topLevelItem(g)->child(i)->text(0);
        return names;
    }
    // Several calls before one action answer the boxes that action shows, in order (see the three
    // answers before `Btn_da3Click`).
    static void answerNextBox(QMessageBox::StandardButton b = QMessageBox::Ok)
    {
        MessageBox::setNextAnswer(b);
    }

    IdleStages stages;
    std::unique_ptr<WorkController> program; // outlives the window
    std::unique_ptr<TFrm_work> main;
    int news = 0;
    int first = 0;
};

TEST_F(ConfigWindowTest, BackupAndRestoreFromTheMenuReloadTheMainWindow)
{
    // Between `begin` and `end` the controller is busy. Opening Backup then gives no window and
    // shows the busy text. `end` must follow, or the next `open` would be refused too.
    main->controller().begin();
    answerNextBox();
    EXPECT_EQ(open(WindowCommand::Backup), nullptr);
    EXPECT_EQ(MessageBox::lastText(), QString::fromUtf8(kBusyText));
    main->controller().end();

    TFrm_config* w = open(WindowCommand::Backup);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("配置管理"));
    // Backup opens on panel 1; the import command opens on panel 0.
    EXPECT_EQ(w->panel(), 1);
    test::SaveShot(w, QStringLiteral("config-2-backup"));

    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    // `setNextFileName` gives the name the next file dialog returns; `std::nullopt` plays a
    // cancelled dialog.
    TFrm_config::setNextFileName(backup);
    answerNextBox();
    w->Btn_backupClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("备份完成！"));

    // Changed after the backup: a plan and a setting.
    incompletePlan(QStringLiteral("后来的方案"), news);
    // A second plan and a new delay, both made after the backup, so the restore can be seen to
    // undo them.
    setDelay(12);
    TFrm_config::setNextFileName(std::nullopt); // the dialog cancelled: nothing
    w->Btn_restoreClick();
    // A cancelled dialog shows no box, so the last text is still the backup message.
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("备份完成！"));

    writeFile(QStringLiteral("junk.sdb"), "not a database");
    TFrm_config::setNextFileName(path(QStringLiteral("junk.sdb")));
    answerNextBox();
    w->Btn_restoreClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("文件类型错误，请选择正确的备份文件！"));
    QSqlQuery count(dm->base());
    ASSERT_TRUE(count.exec(QStringLiteral("select count(*) from plan")) && count.next());
    // 2 = the original plan plus the one added after the backup: the refused file left the
    // database untouched.
    EXPECT_EQ(count.value(0).toInt(), 2);
    // Ends the query's active result before the restore runs.
    count.finish();

    TFrm_config::setNextFileName(backup);
    answerNextBox();
    w->Btn_restoreClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("恢复完成！"));
    // Delay back at 77 and only the original plan in the main tree: the main window reloaded from
    // the restored file.
    EXPECT_EQ(BaseSettings().delaytime, 77);
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("原有方案")});
    w->accept();
    EXPECT_FALSE(main->controller().isDialogOpen());
}

TEST_F(ConfigWindowTest, ImportingAnotherQxSdbShowsItsProgressThenTheImportPanel)
{
    TFrm_config* w = open(WindowCommand::ImportOld);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->panel(), 0);
    test::SaveShot(w, QStringLiteral("config-1-import"));

    const QString older = test::fixturePath(QStringLiteral("core/qx-3.0.9.sdb"));
    // "No" to the question changes nothing.
    TFrm_config::setNextFileName(older);
    // "No" to the replace question stops the import before anything changes.
    answerNextBox(QMessageBox::No);
    w->Btn_da3Click();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("旧版配置将会完全替代当前方案、规则，是否继续导入？"));
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("原有方案")});

    // Its publishing rule posts to a host this configuration never used:
    // asked after the replace question, and "No" changes nothing either.
    TFrm_config::setNextFileName(older);
    // Yes to replacing, No to the warning about the unknown host, Ok to the cancellation message.
    answerNextBox(QMessageBox::Yes);
    answerNextBox(QMessageBox::No);
    answerNextBox();
    w->Btn_da3Click();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("已取消，配置未改变"));
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("原有方案")});

    // Just before the new file takes the place of qx.sdb, the status panel shows.
    int seenPanel = -1;
    QString seenTitle;
    QString seenStatus;
    // Runs just before the file takes the place of qx.sdb. It records panel, title and status and
    // checks that `Btn_close` is disabled. It returns true, and the import then goes on to its
    // completion message.
    SetReplaceHookForTests([&](const QString&) {
        seenPanel = w->panel();
        seenTitle = w->titleText();
        seenStatus = w->statusText();
        EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("Btn_close"))->isEnabled());
        test::SaveShot(w, QStringLiteral("config-3-status"));
        return true;
    });
    TFrm_config::setNextFileName(older);
    answerNextBox(QMessageBox::Yes);
    answerNextBox(QMessageBox::Yes); // the warnings
    answerNextBox();
    w->Btn_da3Click();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("导入完成！"));
    // Panel 2 only while replacing; afterwards the window is back on panel 0 with `Btn_close`
    // enabled, and the main tree shows only the imported plan.
    EXPECT_EQ(seenPanel, 2);
    EXPECT_EQ(seenTitle, QStringLiteral("导入Quorvix 3 配置数据"));
    EXPECT_EQ(seenStatus, QStringLiteral("正在导入"));
    EXPECT_EQ(w->panel(), 0);
    EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("Btn_close"))->isEnabled());
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("新闻方案")});
    w->accept();
}

TEST_F(ConfigWindowTest, AnAccessFileThatIsNoOldConfigurationIsRefused)
{
    TFrm_config* w = open(WindowCommand::ImportOld);
    ASSERT_NE(w, nullptr);
    const struct {
        const char* what;
        QString file;
        QString message;
    } cases[] = {
        {"not an Access file", test::fixturePath(QStringLiteral("core/README.md")),
            QStringLiteral("无法打开数据库文件！")},
        {"an Access file without the old tables",
            test::fixturePath(QStringLiteral("core/DateTestDatabase.mdb")),
            QStringLiteral("无效的数据库文件！")},
    };
    // Each case answers Yes to the question and Ok to the error box. The window stays on panel 0
    // and the plan list keeps only the original plan.
    for (const auto& c : cases) {
        // Labels any failure in this iteration with the case's description.
        SCOPED_TRACE(c.what);
        TFrm_config::setNextFileName(c.file);
        answerNextBox(QMessageBox::Yes);
        answerNextBox();
        w->Btn_di2Click();
        EXPECT_EQ(MessageBox::lastText(), c.message);
        EXPECT_EQ(w->panel(), 0);
        EXPECT_EQ(planNames(), QStringList{QStringLiteral("原有方案")});
    }
    w->accept();
}

} // namespace
} // namespace qx
