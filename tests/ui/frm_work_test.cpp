/*
 * Checks the main work window: the plan tree built from plan groups, ticks saved to the base table
 * and restored on an automatic start, the article grid model with its editable flag columns, the
 * output panes and how they cut long lines, window placement kept in the ini, menu windows guarded
 * by the run state and the lock password, and the result page writer. RecordingStages counts list
 * requests and records the id of each article the controller runs. Its during hook lets a test act
 * while an article is being run. WorkWindowTest makes a fresh controller over these stages for
 * each window, and the window keeps a reference to it.
 */
#include "ui/frm_work.h"

#include "core/inifile.h"
#include "engine/collectionstages.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "lockprompt.h"
#include "shots.h"
#include "ui/application.h"
#include "ui/articlegrid.h"
#include "ui/catalogtree.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>

namespace qx {
namespace {

// Stages that record what the controller asked for; `during` runs inside an
// article, while the operation is under way.
class RecordingStages final : public WorkStages {
public:
    // The list stage is only counted.
    void workcjlist(PlanRun&) override { ++lists; }
    // Records the article id and then runs during, so a hook sees the controller in its running
    // state. Always reports success.
    bool workfile(PlanRun&, const QString& fileid) override
    {
        files << fileid;
        if (during)
            during();
        return true;
    }
    int lists = 0;
    QStringList files;
    // Empty unless a test sets it before starting a run.
    std::function<void()> during;
};

class WorkWindowTest : public test::ProgramFolderTest {
protected:
    // Each call replaces controller, which the new window refers to. An earlier window must
    // therefore be destroyed before the next one is made, as the scopes in the tests below make
    // sure.
    std::unique_ptr<TFrm_work> makeWindow(const WorkWindowOptions& options = {})
    {
        controller = test::StartProgram(*dm, stages);
        return std::make_unique<TFrm_work>(*dm, Panes(), *controller, options);
    }
    // Plan nodes are keyed by the plan id written as text.
    static QTreeWidgetItem* node(TFrm_work& w, int planId)
    {
        return w.planTree()->findNode(QString::number(planId));
    }
    RecordingStages stages;
    std::unique_ptr<WorkController> controller;
};

TEST_F(WorkWindowTest, TreeShowsPlanGroupsAndKeepsTicksAcrossRuns)
{
    const int news = group(QStringLiteral("新闻采集"));
    const int tech = group(QStringLiteral("科技"));
    group(QStringLiteral("空分组"));
    // A group of kind cj holds rules, not plans, so it gets no node.
    group(QStringLiteral("规则组"), QStringLiteral("cj"));
    const int sport = runnablePlan(QStringLiteral("体育新闻"), news);
    const int money = runnablePlan(QStringLiteral("财经要闻"), news);
    const int phone = runnablePlan(QStringLiteral("手机评测"), tech);

    {
        auto w = makeWindow();
        QTreeWidget* tree = w->planTree();
        ASSERT_EQ(tree->topLevelItemCount(),
            2); // the empty group and the rule group are not plan groups with plans
        EXPECT_EQ(tree->topLevelItem(0)->childCount() + tree->topLevelItem(1)->childCount(), 3);
        ASSERT_NE(node(*w, sport), nullptr);
        EXPECT_EQ(node(*w, sport)->text(0), QStringLiteral("体育新闻"));
        EXPECT_EQ(node(*w, sport)->flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);

        // Ticking one of the group's two plans leaves the group partially checked.
        node(*w, sport)->setCheckState(0, Qt::Checked);
        node(*w, phone)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(node(*w, sport)->parent()->checkState(0), Qt::PartiallyChecked);
        // Closing writes the ticked plan ids to recplansel. The scope then destroys this window
        // before the next one is made.
        w->close();
    }
    const QList<int> saved = SplitPlanIds(baseColumn(QStringLiteral("recplansel")).toString());
    EXPECT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved.contains(sport) && saved.contains(phone));

    // The next start with automatic work ticks them again.
    QSqlQuery(dm->base()).exec(QStringLiteral("update base set isauto=1"));
    // With isauto=1 the new window restores the saved ticks and starts in automatic mode.
    auto again = makeWindow();
    EXPECT_EQ(node(*again, sport)->checkState(0), Qt::Checked);
    EXPECT_EQ(node(*again, phone)->checkState(0), Qt::Checked);
    EXPECT_EQ(node(*again, money)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(again->controller().isAutomatic());
    // In automatic mode button 0 is disabled and button 1 enabled. The tray test toggles the same
    // pair.
    EXPECT_FALSE(again->button(0)->isEnabled());
    EXPECT_TRUE(again->button(1)->isEnabled());
}

TEST_F(WorkWindowTest, TickingAnIncompletePlanIsUndoneWithItsMessage)
{
    const int g = group(QStringLiteral("分组"));
    const int broken = incompletePlan(QStringLiteral("缺规则"), g);
    const int good = runnablePlan(QStringLiteral("好方案"), g);
    auto w = makeWindow();
    // The first tab is made current, so the switch to the Info pane can be seen.
    w->tabs()->setCurrentIndex(0);

    // The check rejects the plan: the tick is reverted, the reason goes to the Info pane, and that
    // pane becomes the current tab.
    node(*w, broken)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(node(*w, broken)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(
        Panes().text(Pane::Info).contains(QStringLiteral("方案（缺规则）的“采集规则”未设置，请修改！")));
    EXPECT_EQ(w->tabs()->currentWidget(), w->paneWidget(Pane::Info));
    EXPECT_TRUE(w->paneWidget(Pane::Info)->toPlainText().contains(QStringLiteral("缺规则")));

    // Ticking the group ticks the good plan and leaves the broken one off.
    QTreeWidgetItem* groupNode = node(*w, good)->parent();
    // A group tick reaches only the plans that pass the check, so the group ends partially
    // checked.
    groupNode->setCheckState(0, Qt::Checked);
    EXPECT_EQ(node(*w, good)->checkState(0), Qt::Checked);
    EXPECT_EQ(node(*w, broken)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(groupNode->checkState(0), Qt::PartiallyChecked);
    const QList<PlanNode> nodes = w->planNodes();
    ASSERT_EQ(nodes.size(), 2);
    // planNodes lists both plans, and only the good one is ticked.
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const PlanNode& n) { return n.ticked; }), 1);
}

TEST_F(WorkWindowTest, SelectingAPlanShowsItsRowsAndTheCurrentPlanInRed)
{
    const int g = group(QStringLiteral("组"));
    const int a = runnablePlan(QStringLiteral("甲"), g);
    const int b = runnablePlan(QStringLiteral("乙"), g);
    article(a, QStringLiteral("甲的文章"));
    article(b, QStringLiteral("乙的文章一"));
    const int done = article(b, QStringLiteral("乙的文章二"));
    // A row with actionflag=1 is done and stays out of the grid.
    QSqlQuery(dm->data()).exec(QStringLiteral("update list set actionflag=1 where id=%1").arg(done));
    auto w = makeWindow();
    EXPECT_EQ(w->articleModel()->rowCount(), 2); // every pending row while no plan is current

    node(*w, b)->setCheckState(0, Qt::Checked);
    w->planTree()->setCurrentItem(node(*w, b));
    // With plan b current, only its pending row is listed; its done row stays out.
    ASSERT_EQ(w->articleModel()->rowCount(), 1);
    EXPECT_EQ(
        w->articleModel()->index(0, ArticleModel::Title).data().toString(), QStringLiteral("乙的文章一"));
    // The current plan's node is painted red, and the others are not.
    EXPECT_EQ(node(*w, b)->foreground(0).color(), QColor(Qt::red));
    EXPECT_NE(node(*w, a)->foreground(0).color(), QColor(Qt::red));
}

TEST_F(WorkWindowTest, GridShowsFlagsAndEditsOnlyThem)
{
    const int g = group(QStringLiteral("组"));
    const int p = runnablePlan(QStringLiteral("方案"), g);
    const int id = article(p, QStringLiteral("标题"));
    // chkflag=1 should show as Yes in blue in the Sensitive column.
    QSqlQuery(dm->data()).exec(QStringLiteral("update list set chkflag=1 where id=%1").arg(id));
    auto w = makeWindow();
    ArticleModel* m = w->articleModel();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->headerData(ArticleModel::Post, Qt::Horizontal).toString(), QStringLiteral("发送"));
    EXPECT_EQ(m->index(0, ArticleModel::Sensitive).data().toString(), QStringLiteral("Yes"));
    EXPECT_EQ(m->index(0, ArticleModel::Sensitive).data(Qt::ForegroundRole).value<QBrush>().color(),
        QColor(Qt::blue));
    EXPECT_EQ(m->index(0, ArticleModel::Post).data().toString(), QStringLiteral("No"));
    // A flag that reads No has no foreground brush at all.
    EXPECT_FALSE(m->index(0, ArticleModel::Post).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(m->index(0, ArticleModel::Visit).data(Qt::ToolTipRole).toString(),
        QStringLiteral("点击按钮打开该文章网页"));

    // Only the flag columns can be edited. A title edit is refused, while a Post edit is written
    // to postflag in the data base and leaves the title as it was.
    EXPECT_FALSE(m->flags(m->index(0, ArticleModel::Title)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(0, ArticleModel::Title), QStringLiteral("改"), Qt::EditRole));
    EXPECT_TRUE(m->setData(m->index(0, ArticleModel::Post), true, Qt::EditRole));
    EXPECT_EQ(m->index(0, ArticleModel::Post).data().toString(), QStringLiteral("Yes"));
    QSqlQuery q(dm->data());
    ASSERT_TRUE(q.exec(QStringLiteral("select postflag, title from list where id=%1").arg(id)) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("标题"));
}

TEST_F(WorkWindowTest, DoubleClickRunsTheRowAndIsRefusedDuringARun)
{
    const int g = group(QStringLiteral("组"));
    const int p = runnablePlan(QStringLiteral("方案"), g);
    const int first = article(p, QStringLiteral("一"));
    article(p, QStringLiteral("二"));
    auto w = makeWindow();
    ASSERT_EQ(w->articleModel()->rowCount(), 2);

    bool wasRunning = false;
    // This hook runs inside the first article while the controller is running. The second double
    // click made there must be refused with a message.
    stages.during = [&] {
        wasRunning = w->controller().isRunning();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        w->DBGrid_workDblClick(1); // a second double click while the first article runs
    };
    w->DBGrid_workDblClick(0);
    EXPECT_TRUE(wasRunning);
    // Only the first row's id was run.
    EXPECT_EQ(stages.files, QStringList{QString::number(first)}); // the refused click ran nothing
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("正在工作，请停止后使用本项操作！"));
    // After the run ends the controller is idle again.
    EXPECT_FALSE(w->controller().isRunning());
}

TEST_F(WorkWindowTest, ListStageNamesThePlanAndLeavesTheGridUsable)
{
    const int g = group(QStringLiteral("组"));
    const int p = runnablePlan(QStringLiteral("早间新闻"), g);
    // A local list page, so that the stage needs no server.
    writeFile(QStringLiteral("list.html"),
        QStringLiteral(
            "<a href=\"http://127.0.0.1/1.html\">第一篇</a><a href=\"http://127.0.0.1/2.html\">第二篇</a>")
            .toUtf8());
    // Every collection rule's list address points to the local page, so the plan's list stage
    // finds two links.
    QSqlQuery(dm->base())
        .exec(QStringLiteral("update rule_c set Urllist='%1'").arg(path(QStringLiteral("list.html"))));
    CollectionStages real;
    const auto program = test::StartProgram(*dm, real);
    // Built over its own program with the real stages, not over the fixture's recording
    // controller.
    TFrm_work w(*dm, Panes(), *program);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvix3 v3.0.17"));
    w.planTree()->findNode(QString::number(p))->setCheckState(0, Qt::Checked);

    // After btnDol the grid holds the two links, and the window title, application title and tray
    // tip all name the running plan.
    w.controller().btnDol();
    ASSERT_EQ(w.articleModel()->rowCount(), 2) << Panes().text(Pane::Info).toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("早间新闻  -  Quorvix3 v3.0.17"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("早间新闻  -  Quorvix3"));
    EXPECT_EQ(w.tray()->toolTip(), QStringLiteral("Quorvix3\r\n方案:早间新闻"));
    EXPECT_TRUE(w.articleGrid()->isEnabled());
    // The busy cursor has been removed again once the stage is done.
    EXPECT_FALSE(w.articleGrid()->testAttribute(Qt::WA_SetCursor));

    // No plan left to run: back to the plain titles.
    w.planTree()->findNode(QString::number(p))->setCheckState(0, Qt::Unchecked);
    // With no plan ticked, workcurplan has nothing to run and the titles fall back to the plain
    // ones.
    w.controller().workcurplan();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvix3 v3.0.17"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Quorvix3"));
}

TEST_F(WorkWindowTest, GridBusyDisabledAndRefreshedOnRequest)
{
    const int g = group(QStringLiteral("组"));
    const int p = runnablePlan(QStringLiteral("方案"), g);
    const int id = article(p, QStringLiteral("标题"));
    auto w = makeWindow();
    QTableView* grid = w->articleGrid();

    w->setGridBusy(true);
    // setGridBusy(true) sets a wait cursor on the grid, and false unsets it, clearing
    // WA_SetCursor.
    EXPECT_EQ(grid->cursor().shape(), Qt::WaitCursor);
    w->setGridBusy(false);
    EXPECT_FALSE(grid->testAttribute(Qt::WA_SetCursor));
    w->setGridEnabled(false);
    EXPECT_FALSE(grid->isEnabled());
    w->setGridEnabled(true);
    EXPECT_TRUE(grid->isEnabled());

    // A row processed behind the grid's back leaves it at the next refresh.
    ASSERT_EQ(w->articleModel()->rowCount(), 1);
    // The change is made straight in the data base. The model keeps its loaded rows until
    // refreshArticleGrid reloads them.
    QSqlQuery(dm->data()).exec(QStringLiteral("update list set actionflag=1 where id=%1").arg(id));
    EXPECT_EQ(w->articleModel()->rowCount(), 1);
    w->refreshArticleGrid();
    EXPECT_EQ(w->articleModel()->rowCount(), 0);
}

// Every column of the article grid lies wholly inside the grid's viewport.
::testing::AssertionResult everyColumnVisible(const TFrm_work& w)
{
    const QTableView* grid = w.articleGrid();
    const QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        // A column counts as visible when its left edge is not scrolled off to the left and its
        // right edge, position plus width, stays inside the viewport. For example, a column at 900
        // with width 150 ends at 1050 and fails in a viewport 1000 pixels wide.
        const int right = header->sectionViewportPosition(c) + header->sectionSize(c);
        if (header->sectionViewportPosition(c) < 0 || right > grid->viewport()->width())
            return ::testing::AssertionFailure()
                << "column " << c << " ends at " << right << ", the grid shows " << grid->viewport()->width();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(WorkWindowTest, TheFirstSizeShowsEveryGridColumn)
{
    // The offscreen screen the test runs on is small: the title column gives
    // way there.
    auto w = makeWindow();
    w->show();
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(w->width(), screen.width());
    EXPECT_TRUE(everyColumnVisible(*w));
    w.reset(); // not closed: nothing is remembered

    // A 1366x768 screen with a 40 pixel panel: room for all at their widths.
    const QRect laptop(0, 0, 1366, 728);
    w = makeWindow();
    const QSize fitting = w->fittingSize(laptop);
    // The fitting size plus 16 pixels across and 40 down still fits inside the area.
    EXPECT_LE(fitting.width() + 16, laptop.width());
    EXPECT_LE(fitting.height() + 40, laptop.height());
    w->resize(fitting);
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(everyColumnVisible(*w));
    // At this size the title column keeps its full kTitleColumnWidth instead of giving way as it
    // does on the small offscreen screen.
    EXPECT_EQ(
        w->articleGrid()->horizontalHeader()->sectionSize(ArticleModel::Title), TFrm_work::kTitleColumnWidth);
    test::SaveShot(w.get(), QStringLiteral("main-window-1366x768"));
}

TEST_F(WorkWindowTest, PlacementRoundTripsThroughTheIni)
{
    {
        // The scope ends this writer before the window reads the same file.
        IniFile ini(path(QStringLiteral("Quorvix.ini")));
        ini.writeInteger(QStringLiteral("show"), QStringLiteral("Top"), 40);
        ini.writeInteger(QStringLiteral("show"), QStringLiteral("Left"), 30);
        ini.writeInteger(QStringLiteral("show"), QStringLiteral("Width"), 700);
        // The key is spelt height in lower case, while the other keys start with a capital letter.
        ini.writeInteger(QStringLiteral("show"), QStringLiteral("height"), 500);
    }
    {
        auto w = makeWindow();
        EXPECT_EQ(w->pos(), QPoint(30, 40));
        EXPECT_EQ(w->size(), QSize(700, 500));
        w->move(55, 66);
        w->resize(640, 480);
        w->close();
    }
    IniFile ini(path(QStringLiteral("Quorvix.ini")));
    // Closing wrote the moved and resized geometry back under the same keys.
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("Left"), -1), 55);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("Top"), -1), 66);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("Width"), 0), 640);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("height"), 0), 480);
    // Closing also writes a value under product/type.
    EXPECT_EQ(ini.readString(QStringLiteral("product"), QStringLiteral("type")), QStringLiteral("ra3vezu"));

    // A height of 0 keeps the window centred, whatever Top and Left say.
    ini.writeInteger(QStringLiteral("show"), QStringLiteral("height"), 0);
    auto centred = makeWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NE(centred->pos(), QPoint(55, 66));
    // Centring is checked to within one pixel, which allows for rounding when the frame is centred
    // on the screen.
    EXPECT_LE(std::abs(centred->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(centred->frameGeometry().center().y() - screen.center().y()), 1);
}

TEST_F(WorkWindowTest, ClosingWritesTheCurrentPlanAndTheRememberedSelections)
{
    const int g = group(QStringLiteral("组"));
    const int p = runnablePlan(QStringLiteral("方案"), g);
    // reccj, recmg and recpost get arbitrary ids, so the test can check that closing leaves them
    // unchanged.
    QSqlQuery(dm->base()).exec(QStringLiteral("update base set reccj=7, recmg=8, recpost=9"));
    auto w = makeWindow();
    node(*w, p)->setCheckState(0, Qt::Checked);
    w->planTree()->setCurrentItem(node(*w, p));
    ASSERT_EQ(w->controller().currentPlan(), p);
    // recplan is set in memory only, and closing writes it to the base table.
    BaseSettings().recplan = p;
    w->close();
    // Closing also requests a stop of any work.
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(IniFile(path(QStringLiteral("Quorvix.ini")))
                  .readString(QStringLiteral("base"), QStringLiteral("curplanid")),
        QString::number(p));
    EXPECT_EQ(SplitPlanIds(baseColumn(QStringLiteral("recplansel")).toString()), QList<int>{p});
    EXPECT_EQ(baseColumn(QStringLiteral("recplan")).toInt(), p);
    EXPECT_EQ(baseColumn(QStringLiteral("reccj")).toInt(), 7);
}

TEST_F(WorkWindowTest, MenuWindowsAreGuarded)
{
    auto w = makeWindow();
    EXPECT_FALSE(w->commandAction(WindowCommand::CjEditor)->isEnabled()); // not built: present but disabled
    int made = 0;
    // registerWindow takes a factory. made counts how many times the factory built a dialog.
    w->registerWindow(WindowCommand::CjEditor, [&made](QWidget* parent) {
        ++made;
        return new QDialog(parent);
    });
    w->registerWindow(WindowCommand::PostEditor, [](QWidget* parent) { return new QDialog(parent); });
    EXPECT_TRUE(w->commandAction(WindowCommand::CjEditor)->isEnabled());

    // While begin() marks work as under way, the open is refused with a message and the factory is
    // never called.
    w->controller().begin();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(w->openWindow(WindowCommand::CjEditor));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("正在工作，请停止后使用本项操作！"));
    EXPECT_EQ(made, 0);
    w->controller().end();

    ASSERT_TRUE(w->openWindow(WindowCommand::CjEditor));
    // While a menu window is open the controller reports an open dialog, and a second menu window
    // is refused.
    EXPECT_TRUE(w->controller().isDialogOpen());
    EXPECT_FALSE(w->openWindow(WindowCommand::PostEditor)); // one window at a time
    auto* dialog = w->findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Accepting the dialog clears the flag. The next open shows the same dialog again without
    // calling the factory.
    dialog->accept();
    EXPECT_FALSE(w->controller().isDialogOpen());
    ASSERT_TRUE(w->openWindow(WindowCommand::CjEditor));
    EXPECT_EQ(made, 1); // reused
    dialog->accept();

    // With a lock password: a wrong entry refuses, the right one unlocks for the run.
    BaseSettings().lockpwd = QStringLiteral("YWJjMTIz"); // "abc123"
    ProcessState().islock = true;
    // AnswerLockPrompt sets what the next prompt returns. A wrong entry is refused with a message,
    // and nullopt, a cancelled prompt, also leaves the window closed.
    test::AnswerLockPrompt(QStringLiteral("wrong"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(w->openWindow(WindowCommand::PostEditor));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("您输入的密码错误"));
    test::AnswerLockPrompt(std::nullopt);
    EXPECT_FALSE(w->openWindow(WindowCommand::PostEditor));
    test::AnswerLockPrompt(QStringLiteral("abc123"));
    ASSERT_TRUE(w->openWindow(WindowCommand::PostEditor));
    // The last dialog child is the post editor, built after the collection editor's dialog.
    w->findChildren<QDialog*>().last()->accept();
    // The right password unlocks for the rest of the run, so no prompt answer is needed here.
    EXPECT_TRUE(w->openWindow(WindowCommand::CjEditor)); // no second prompt
    w->findChildren<QDialog*>().first()->accept();
    // "锁定" locks again.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // lockNow sets islock again and tells the user.
    w->lockNow();
    EXPECT_TRUE(ProcessState().islock);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("软件配置窗口已经锁定"));
}

TEST_F(WorkWindowTest, TrayAutoToggleAndResultPage)
{
    auto w = makeWindow();
    // N_autoClick flips automatic mode, and the first two buttons follow: each click disables one
    // and enables the other.
    w->N_autoClick();
    EXPECT_TRUE(w->controller().isAutomatic());
    EXPECT_FALSE(w->button(0)->isEnabled());
    EXPECT_TRUE(w->button(1)->isEnabled());
    w->N_autoClick();
    EXPECT_FALSE(w->controller().isAutomatic());
    EXPECT_TRUE(w->button(0)->isEnabled());
    EXPECT_FALSE(w->button(1)->isEnabled());

    // A >> label up to the full-width colon becomes a green label after two line breaks, with a
    // line break before the rest. The >> is escaped as &gt;&gt;.
    EXPECT_EQ(TFrm_work::ResultPageHtml(QStringLiteral("x>>发布返回信息：ok")),
        QStringLiteral("x<br><br><font color=\"green\" >&gt;&gt;发布返回信息：</font><br>ok"));
}

TEST_F(WorkWindowTest, VisitOpensOnlyWebAddressesAndShowsAnyOther)
{
    const int p = runnablePlan(QStringLiteral("方案"), group(QStringLiteral("组")));
    const int id = article(p, QStringLiteral("标题"));
    // The link is a file URL, so clicking the Visit cell shows a message containing the address
    // instead of opening it.
    QSqlQuery(dm->data())
        .exec(QStringLiteral("update list set link='file:///etc/passwd' where id=%1").arg(id));
    auto w = makeWindow();
    ASSERT_EQ(w->articleModel()->rowCount(), 1);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    emit w->articleGrid()->clicked(w->articleModel()->index(0, ArticleModel::Visit));
    EXPECT_TRUE(MessageBox::lastText().contains(QStringLiteral("file:///etc/passwd")))
        << MessageBox::lastText().toStdString();
}

TEST_F(WorkWindowTest, ResultPageIsEscapedPrivateAndReplacesALinkAtItsName)
{
    // The text after the label is HTML-escaped, so the script tags and & become entities, while
    // the CRLF is kept as it is.
    EXPECT_EQ(TFrm_work::ResultPageHtml(QStringLiteral(">>文章标题：<script>x()</script>&\r\n")),
        QStringLiteral("<br><br><font color=\"green\" >&gt;&gt;文章标题：</font><br>"
                       "&lt;script&gt;x()&lt;/script&gt;&amp;\r\n"));

    writeFile(QStringLiteral("victim.txt"), "keep");
    const QString page = path(QStringLiteral("resultcode.html"));
    // resultcode.html is made a symbolic link to victim.txt before the write.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("victim.txt")), page));
    ASSERT_TRUE(TFrm_work::WriteResultPage(page, QStringLiteral("<p>结果</p>")));
    // WriteResultPage puts a regular file in place of the link instead of writing through it, so
    // the link's target keeps its content.
    EXPECT_EQ(readFile(QStringLiteral("victim.txt")), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(page).isSymLink());
    EXPECT_EQ(readFile(QStringLiteral("resultcode.html")), QStringLiteral("<p>结果</p>").toUtf8());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0);
    // The page is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No other file whose name starts with resultcode.html, such as a temporary one, is left
    // behind.
    EXPECT_EQ(QDir(dir()).entryList({QStringLiteral("resultcode.html?*")}, QDir::Files), QStringList());
}

TEST_F(WorkWindowTest, PaneCutsAHugeLineForDisplayOnly)
{
    constexpr qsizetype limit = TFrm_work::kMaxShownLine;
    EXPECT_EQ(TFrm_work::ShownPaneLine(QString(limit, u'x')), QString(limit, u'x'));
    // One character over the limit gives the first limit characters, a space, and then a note with
    // the limit and the full length.
    const QString over = TFrm_work::ShownPaneLine(QString(limit + 1, u'x'));
    EXPECT_TRUE(over.startsWith(QString(limit, u'x') + u' ')) << over.right(60).toStdString();
    EXPECT_TRUE(
        over.endsWith(QStringLiteral("[此行过长，窗口中只显示前%1字，全文%2字]").arg(limit).arg(limit + 1)));
    // A character outside the basic plane is not split at the cut.
    const QString astral = QString(limit - 1, u'x') + QString::fromUcs4(U"\U0001F600");
    // The cut falls before the surrogate pair, so only limit-1 characters are kept ahead of the
    // space.
    EXPECT_TRUE(TFrm_work::ShownPaneLine(astral + u'y').startsWith(QString(limit - 1, u'x') + u' '));

    auto w = makeWindow();
    // A single line of more than three million characters followed by 尾.
    const QString page = QString(3 * 1024 * 1024, u'a') + QStringLiteral("尾");
    WritePane(Pane::codeview, page);
    WritePane(Pane::codeview, QStringLiteral("下一行"));
    const QString shown = w->paneWidget(Pane::codeview)->toPlainText();
    // The widget shows the cut line and the next one, fewer than limit+200 characters in all,
    // while the pane model keeps the full text.
    EXPECT_LT(shown.size(), limit + 200);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("字]\n下一行")));
    EXPECT_TRUE(Panes().text(Pane::codeview).contains(page));
}

TEST_F(WorkWindowTest, PanesFollowTheModelAndTheLayoutFitsTheSmallestSize)
{
    auto w = makeWindow();
    w->show();
    WritePane(Pane::codeview_fx, QStringLiteral("分析一"), PaneColor::Teal);
    WritePane(Pane::codeview_fx, QStringLiteral("分析二"));
    // The widget joins the pane's lines with \n.
    EXPECT_EQ(w->paneWidget(Pane::codeview_fx)->toPlainText(), QStringLiteral("分析一\n分析二"));
    Panes().clear(Pane::codeview_fx);
    EXPECT_TRUE(w->paneWidget(Pane::codeview_fx)->toPlainText().isEmpty());
    EXPECT_EQ(w->tabs()->tabText(0), QStringLiteral("欢迎"));
    EXPECT_EQ(w->tabs()->tabText(5), QStringLiteral("返回信息"));

    // The window will not shrink below 480 by 320.
    w->resize(200, 100);
    EXPECT_GE(w->width(), 480);
    EXPECT_GE(w->height(), 320);
    w->resize(480, 320);
    QApplication::processEvents();
    // At that smallest size all four buttons are still shown with a positive size, and the grid
    // keeps some height.
    for (QPushButton* b : {w->button(0), w->button(1), w->button(2), w->button(3)})
        EXPECT_TRUE(b->isVisible() && b->width() > 0 && b->height() > 0) << b->text().toStdString();
    EXPECT_GT(w->articleGrid()->height(), 0);
}

TEST_F(WorkWindowTest, EscapedExceptionsAreWrittenInRed)
{
    QObject target;
    // The exception leaves the timer's slot during processEvents. The last Info line then gives
    // its type and message, written in red.
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("坏了"); });
    QCoreApplication::processEvents();
    const auto lines = Panes().lines(Pane::Info);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, QStringLiteral("错误：(std::runtime_error)坏了"));
    EXPECT_EQ(lines.back().color, PaneColor::Red);
}

} // namespace
} // namespace qx
