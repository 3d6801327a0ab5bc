// The main window's own input and display behaviour: the wheel, the plan
// tree's keys, the panes following new lines, the grid's link column, the
// result button, and what closing reports.

#include "core/inifile.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "mouseclicks.h"
#include "shots.h"
#include "ui/articlegrid.h"
#include "ui/catalogtree.h"
#include "ui/frm_work.h"
#include "ui/inputbehaviour.h"
#include "uifixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

namespace qx {
namespace {

// A WorkStages whose per-file step returns success unless fail is set, and raises the shared stop
// request when stop is set, so a test can decide how a run ends without real work; the list step
// does nothing.
class FailingStages final : public WorkStages {
public:
    void workcjlist(PlanRun&) override { }
    bool workfile(PlanRun&, const QString&) override
    {
        // The stop is raised inside the file step, so it is already set when the step's result is
        // handed back.
        if (stop)
            StopRequest().store(true);
        return !fail;
    }
    // Both flags start false, so a run succeeds with no stop unless a test sets them before
    // starting the run.
    bool fail = false;
    bool stop = false;
};

class WorkWindowBehaviour : public test::ProgramFolderTest {
protected:
    // Starts the program with this fixture's stages, so the window's controller calls
    // FailingStages. The controller stays in the fixture so tests can reach its ini. The returned
    // window dies at the end of the test body, before the controller it refers to.
    std::unique_ptr<TFrm_work> makeWindow()
    {
        controller = test::StartProgram(*dm, stages);
        return std::make_unique<TFrm_work>(*dm, Panes(), *controller);
    }
    // Sends one wheel turn to the widget's centre, with the angle delta in y and an empty pixel
    // delta. 120 is one notch; a negative delta turns toward the user. sendEvent delivers the
    // event at once, so its effect can be checked on the next line.
    static void wheel(QWidget* target, int delta)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
    FailingStages stages;
    std::unique_ptr<WorkController> controller;
};

TEST_F(WorkWindowBehaviour, WheelMovesTheGridRowAndScrollsOtherViewsOneLine)
{
    const int p = runnablePlan(QStringLiteral("方案"), group(QStringLiteral("组")));
    for (const char* title : {"一", "二", "三"})
        article(p, QString::fromUtf8(title));
    auto w = makeWindow();
    w->resize(864, 622);
    w->show();
    QTableView* grid = w->articleGrid();
    ASSERT_EQ(w->articleModel()->rowCount(), 3);
    grid->setCurrentIndex(w->articleModel()->index(0, ArticleModel::Title));

    const struct {
        int delta;
        int row;
    } turns[] = {{-120, 1}, {-120, 2}, {-120, 2}, {120, 1}, {120, 0}, {120, 0}};
    for (const auto& t : turns) {
        wheel(grid->viewport(), t.delta);
        EXPECT_EQ(grid->currentIndex().row(), t.row) << t.delta;
    }
    // The wheel moves the selection as well as the current index, so row 0 ends up selected again.
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));

    // A pane scrolls one line per turn, not Qt's three.
    w->tabs()->setCurrentWidget(w->paneWidget(Pane::Info));
    // 300 lines give a scroll range above 100, so the start value of 50 has room in both
    // directions.
    for (int i = 0; i < 300; ++i)
        WritePane(Pane::Info, QStringLiteral("行 %1").arg(i));
    QScrollBar* bar = w->paneWidget(Pane::Info)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(50);
    wheel(w->paneWidget(Pane::Info)->viewport(), -120);
    EXPECT_EQ(bar->value(), 51);
    wheel(w->paneWidget(Pane::Info)->viewport(), 120);
    wheel(w->paneWidget(Pane::Info)->viewport(), 120);
    // Two upward turns from 51 go through 50 to 49, one line each.
    EXPECT_EQ(bar->value(), 49);
}

TEST_F(WorkWindowBehaviour, PlanTreeKeysWorkWithoutTheMenu)
{
    const int g = group(QStringLiteral("组"));
    const int a = runnablePlan(QStringLiteral("甲"), g);
    const int b = runnablePlan(QStringLiteral("乙"), g);
    auto w = makeWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    CatalogueTree* tree = w->planTree();
    tree->setFocus();
    QApplication::processEvents();
    // The keys are checked as they reach the focused tree, so focus must be settled there first.
    ASSERT_EQ(QApplication::focusWidget(), tree);
    // Returns whether a shortcut took the Alt key press. A true result shows that the key worked
    // without opening the menu.
    auto press = [tree](int key) { return qt_sendShortcutOverrideEvent(tree, 0, key, Qt::AltModifier); };
    auto ticked = [tree, a, b] {
        return tree->findNode(QString::number(a))->checkState(0) == Qt::Checked
            && tree->findNode(QString::number(b))->checkState(0) == Qt::Checked;
    };

    EXPECT_TRUE(press(Qt::Key_S));
    EXPECT_TRUE(ticked());
    EXPECT_TRUE(press(Qt::Key_U));
    EXPECT_EQ(tree->findNode(QString::number(a))->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(press(Qt::Key_L));
    // Top-level item 0 is the group node that holds both plans.
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(press(Qt::Key_E));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
}

// After the menu was opened on a plan, on a group or off any node, the keys
// still work and act on the selected node ("编辑方案" only on a plan).
TEST_F(WorkWindowBehaviour, PlanTreeKeysWorkAfterARightClickAnywhere)
{
    const int g = group(QStringLiteral("组"));
    const int a = runnablePlan(QStringLiteral("甲"), g);
    const int b = runnablePlan(QStringLiteral("乙"), g);
    auto w = makeWindow();
    // Counts how often the plan editor is built, so Alt+P can be seen opening it.
    int opened = 0;
    w->registerWindow(WindowCommand::PlanEditor, [&opened](QWidget* parent) {
        ++opened;
        auto* d = new QDialog(parent);
        // Rejected dialogs then delete themselves. The deferred deletes are flushed at the end of
        // each pass, so no old dialog is found in the next pass.
        d->setAttribute(Qt::WA_DeleteOnClose);
        return d;
    });
    w->resize(864, 622);
    CatalogueTree* tree = w->planTree();
    ASSERT_TRUE(test::ActivateWithFocus(w.get(), tree));
    auto ticks = [tree, a, b] {
        return QList<Qt::CheckState>{tree->findNode(QString::number(a))->checkState(0),
            tree->findNode(QString::number(b))->checkState(0)};
    };
    auto alt = [tree](Qt::Key key) { QTest::keyClick(tree, key, Qt::AltModifier); };

    enum class Place { Plan, Group, Empty };
    for (const Place place : {Place::Plan, Place::Group, Place::Empty}) {
        SCOPED_TRACE(static_cast<int>(place));
        // Closing the plan editor builds the tree again: nodes are found anew.
        tree->expandAll();
        QTreeWidgetItem* groupNode = tree->topLevelItem(0);
        QTreeWidgetItem* plan = tree->findNode(QString::number(a));
        tree->setCurrentItem(plan);
        const QPoint at = place == Place::Plan ? tree->visualItemRect(plan).center()
            : place == Place::Group            ? tree->visualItemRect(groupNode).center()
                                               : QPoint(5, tree->viewport()->height() - 5);
        ASSERT_TRUE(test::RightClick(tree, at));
        // A right-click on the group makes the group current. A click on the plan or on empty
        // space leaves the plan current.
        ASSERT_EQ(tree->currentItem(), place == Place::Group ? groupNode : plan);
        ASSERT_EQ(QApplication::focusWidget(), tree);
        alt(Qt::Key_S);
        EXPECT_EQ(ticks(), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked}));
        alt(Qt::Key_U);
        EXPECT_EQ(ticks(), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked}));
        alt(Qt::Key_L);
        EXPECT_FALSE(groupNode->isExpanded());
        alt(Qt::Key_E);
        EXPECT_TRUE(groupNode->isExpanded());
        const int before = opened;
        alt(Qt::Key_P);
        // Alt+P opens the editor only when a plan is current, so it adds nothing after the click
        // on the group.
        EXPECT_EQ(opened, before + (place == Place::Group ? 0 : 1));
        for (QDialog* d : w->findChildren<QDialog*>())
            if (d->isVisible())
                d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The closed dialog may have taken focus, so the window and the tree are activated again
        // before the next pass.
        ASSERT_TRUE(test::ActivateWithFocus(w.get(), tree));
    }
}

TEST_F(WorkWindowBehaviour, PaneFollowsNewLinesAfterAClickAndASelection)
{
    auto w = makeWindow();
    w->resize(864, 622);
    w->show();
    w->tabs()->setCurrentWidget(w->paneWidget(Pane::Info));
    QPlainTextEdit* pane = w->paneWidget(Pane::Info);
    for (int i = 0; i < 200; ++i)
        WritePane(Pane::Info, QStringLiteral("行 %1").arg(i));
    // The user selects a few words near the top.
    QTextCursor clicked(pane->document());
    // The anchor goes to the fourth line, and the cursor then selects up to that line's end.
    clicked.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, 3);
    clicked.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    pane->setTextCursor(clicked);
    // The pane is scrolled to the top, away from where new lines appear.
    pane->verticalScrollBar()->setValue(0);

    WritePane(Pane::Info, QStringLiteral("最新一行"));
    // A new line drops the selection, moves the cursor to the end and scrolls to the bottom.
    EXPECT_FALSE(pane->textCursor().hasSelection());
    EXPECT_TRUE(pane->textCursor().atEnd());
    EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
}

TEST_F(WorkWindowBehaviour, LinkColumnWelcomePageAndResultButtonLayout)
{
    auto w = makeWindow();
    QHeaderView* header = w->articleGrid()->horizontalHeader();
    const QString caption = w->articleModel()->headerData(ArticleModel::Visit, Qt::Horizontal).toString();
    EXPECT_EQ(caption, QStringLiteral("访问原网址"));
    // The link column is at least as wide as its whole caption, so the caption is not cut off.
    EXPECT_GE(header->sectionSize(ArticleModel::Visit), header->fontMetrics().horizontalAdvance(caption));

    EXPECT_EQ(w->welcome()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(w->welcome()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The result button sits on the last pane's tab, not in the tab widget's corner.
    QTabWidget* tabs = w->tabs();
    EXPECT_EQ(tabs->cornerWidget(Qt::BottomRightCorner), nullptr);
    auto* onTab
        = qobject_cast<QToolButton*>(tabs->tabBar()->tabButton(tabs->count() - 1, QTabBar::RightSide));
    ASSERT_NE(onTab, nullptr);
    EXPECT_TRUE(onTab->toolTip().startsWith(QStringLiteral("在默认浏览器中显示返回信息")));

    // Round: only the disc takes clicks; it sits at the tab's right edge,
    // vertically centred.
    w->resize(864, 622);
    w->show();
    tabs->setCurrentIndex(tabs->count() - 1);
    QApplication::processEvents();
    const QRect button = onTab->geometry();
    const QRect tab = tabs->tabBar()->tabRect(tabs->count() - 1);
    EXPECT_EQ(button.width(), button.height());
    // The mask holds the centre pixel but not the two corners, which makes the button round.
    EXPECT_TRUE(onTab->mask().contains(QRect(button.width() / 2, button.height() / 2, 1, 1)));
    for (const QPoint corner : {QPoint(0, 0), QPoint(button.width() - 1, button.height() - 1)})
        EXPECT_FALSE(onTab->mask().contains(QRect(corner, QSize(1, 1))));
    // One pixel of slack allows for rounding when the button is centred.
    EXPECT_LE(std::abs(button.center().y() - tab.center().y()), 1);
    EXPECT_LE(button.right(), tab.right());
    // After the caption, in the tab's right part.
    EXPECT_GT(button.left(),
        tab.left() + tabs->tabBar()->fontMetrics().horizontalAdvance(tabs->tabText(tabs->count() - 1)));
    // Saves a picture of the window with the result tab showing.
    test::SaveShot(w.get(), QStringLiteral("main-result-tab"));
}

TEST_F(WorkWindowBehaviour, DoubleClickNamesAStopBeforeTheEnd)
{
    const int p = runnablePlan(QStringLiteral("方案"), group(QStringLiteral("组")));
    article(p, QStringLiteral("一"));
    auto w = makeWindow();
    // Both flags are set after the window exists but before the run, so the single article's file
    // step fails and raises a stop.
    stages.fail = true;
    stages.stop = true;
    w->DBGrid_workDblClick(0);
    const auto lines = Panes().lines(Pane::Info);
    ASSERT_GE(lines.size(), 2U);
    // The red interruption line comes right before the final stopped line.
    EXPECT_EQ(lines[lines.size() - 2].text, QStringLiteral("状态：操作中断"));
    EXPECT_EQ(lines[lines.size() - 2].color, PaneColor::Red);
    EXPECT_EQ(lines.back().text, QStringLiteral("状态：运行已停止"));
}

TEST_F(WorkWindowBehaviour, ClosingReportsAnIniThatCannotBeWritten)
{
    auto w = makeWindow();
    // The path comes from the controller's ini, the same file that closing writes.
    const QString iniPath = controller->ini().path();
    // A folder where the file should be: every write fails, also for root.
    QFile::remove(iniPath);
    // A directory now sits at the file's path, so the write that closing does must fail.
    ASSERT_TRUE(QDir().mkpath(iniPath));
    w->close();
    const auto lines = Panes().lines(Pane::Info);
    ASSERT_FALSE(lines.empty());
    // The warning names the exact path, and it is the last line in the info pane.
    EXPECT_EQ(lines.back().text, QStringLiteral("警告：无法写入文件“%1”").arg(iniPath));
    EXPECT_EQ(lines.back().color, PaneColor::Red);
}

TEST(HintTimings, HintsAppearAtOnceAndFollowAfterHalfASecond)
{
    // Hints appear with no wake-up delay. Once one is shown, the next follows only within 500 ms.
    InstallHintTimings();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 500);
}

} // namespace
} // namespace qx
