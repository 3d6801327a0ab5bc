// The cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "core/articlelist.h"
#include "core/processwide.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "lockprompt.h"
#include "shots.h"
#include "text/clock.h"
#include "ui/articlelistwindow.h"
#include "ui/frm_published.h"
#include "ui/frm_unpublished.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

namespace qx {
namespace {

// Column values for addRows. The defaults give an unpublished, unprocessed, error-free row of plan
// 0. The flags are bound as 0 or 1.
struct Row {
    int planid = 0;
    bool postflag = false;
    bool actionflag = false;
    int errflag = 0;
    bool chkflag = false;
    QString posttime = QStringLiteral("2026-05-01 10:00:00.000");
};

class ArticleListWindowTest : public test::ProgramFolderTest {
protected:
    // ResetClock undoes the SetClock of the published-list test before the base fixture tears
    // down.
    void TearDown() override
    {
        ResetClock();
        ProgramFolderTest::TearDown();
    }

    // `n` rows like `r`, titled "<prefix>i"; each carries 6 KB so that deleting
    // a few frees whole pages of the file.
    void addRows(int n, const Row& r, const QString& prefix)
    {
        QSqlDatabase db = dm->data();
        // All n inserts run in one transaction with a single commit; any failed exec aborts the
        // test before the commit.
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "insert into list(planid,title,link,postflag,actionflag,errflag,chkflag,posttime,paras) "
            "values(:planid,:title,:link,:postflag,:actionflag,:errflag,:chkflag,:posttime,:paras)")));
        const QString paras(3000, QLatin1Char('x'));
        for (int i = 0; i < n; ++i) {
            q.bindValue(QStringLiteral(":planid"), r.planid);
            // Titles and links number rows in insertion order, so the lists, which show the last
            // inserted first, begin with prefix(n-1).
            q.bindValue(QStringLiteral(":title"), QString(prefix + QString::number(i)));
            q.bindValue(
                QStringLiteral(":link"), QStringLiteral("http://127.0.0.1/%1%2.html").arg(prefix).arg(i));
            q.bindValue(QStringLiteral(":postflag"), r.postflag ? 1 : 0);
            q.bindValue(QStringLiteral(":actionflag"), r.actionflag ? 1 : 0);
            q.bindValue(QStringLiteral(":errflag"), r.errflag);
            q.bindValue(QStringLiteral(":chkflag"), r.chkflag ? 1 : 0);
            q.bindValue(QStringLiteral(":posttime"), r.posttime);
            q.bindValue(QStringLiteral(":paras"), paras);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
    }

    // Counts rows matching raw SQL appended after "where"; callers pass "1" to count every row.
    // The result is -1 when no row comes back.
    qint64 count(const QString& where)
    {
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from list where ") + where));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    // Finds a named child widget; a missing one is reported by name, but the null still returns to
    // the caller.
    template <typename T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Reads one column of every row the grid's model currently holds, in the chosen role, as
    // strings.
    static QStringList column(QTableView* grid, int c, int role = Qt::DisplayRole)
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, c).data(role).toString();
        return out;
    }
    static QStringList headers(QTableView* grid)
    {
        QStringList out;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            out << grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    static QStringList items(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Clears the selection first, so afterwards exactly the listed rows are selected, each as a
    // whole row through its first cell.
    static void selectRows(QTableView* grid, std::initializer_list<int> rows)
    {
        grid->clearSelection();
        for (const int r : rows)
            grid->selectionModel()->select(
                grid->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Stage set passed to StartProgram when a test needs the running program.
    test::NoStages stages;
};

// Both menu commands start enabled. Opening a list is refused with a message while work is
// running, and refused again for a wrong unlock password. A correct password unlocks the rest of
// the run. Only one modal list may be open, and closing it sets the stop request and ends the
// dialog state.
TEST_F(ArticleListWindowTest, MenuOpensEachListOnceBehindTheRunningGuardAndTheLock)
{
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    ArticleListWindow::registerIn(main, *dm);
    for (const auto& [command, caption] : {std::pair{WindowCommand::Unpublished, "未发布文章"},
             std::pair{WindowCommand::Published, "已发布文章"}}) {
        QAction* action = main.commandAction(command);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(action->text(), QString::fromUtf8(caption));
    }

    // begin puts the controller into its running state, which is what makes openWindow refuse with
    // the "stop first" message.
    main.controller().begin();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(main.openWindow(WindowCommand::Unpublished));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("正在工作，请停止后使用本项操作！"));
    EXPECT_EQ(main.findChild<TFrm_unpublished*>(), nullptr);
    main.controller().end();

    BaseSettings().lockpwd = QStringLiteral("YWJjMTIz"); // "abc123"
    ProcessState().islock = true;
    // The lock prompt is answered with a wrong password first, so the refusal and its error text
    // are checked before the correct one.
    test::AnswerLockPrompt(QStringLiteral("abc"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(main.openWindow(WindowCommand::Published));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("您输入的密码错误"));
    EXPECT_EQ(main.findChild<TFrm_published*>(), nullptr);
    test::AnswerLockPrompt(QStringLiteral("abc123"));
    ASSERT_TRUE(main.openWindow(WindowCommand::Published));
    QPointer<TFrm_published> published = main.findChild<TFrm_published*>();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->windowTitle(), QStringLiteral("已发布文章列表"));
    EXPECT_TRUE(published->isModal());
    EXPECT_TRUE(main.controller().isDialogOpen());
    EXPECT_FALSE(main.openWindow(WindowCommand::Unpublished)) << "one window at a time";

    // The stop flag is cleared here so that only the reject below can have set it.
    StopRequest().store(false);
    published->reject();
    // Runs the pending deleteLater, which nulls the QPointer if the window deleted itself on
    // close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(published) << "destroyed when closed";
    EXPECT_TRUE(StopRequested()) << "closing is the end of an operation";
    EXPECT_FALSE(main.controller().isDialogOpen());

    ASSERT_TRUE(main.openWindow(WindowCommand::Unpublished)) << "unlocked for the rest of the run";
    auto* unpublished = main.findChild<TFrm_unpublished*>();
    ASSERT_NE(unpublished, nullptr);
    EXPECT_EQ(unpublished->windowTitle(), QStringLiteral("未发布文章列表"));
    unpublished->accept();
}

// Fixture: 250 waiting rows of plan A, 30 processed rows of plan B with errflag 9, 2 sensitive
// rows of plan B and 5 posted rows. The waiting view shows 252 rows, paged 100 at a time, and the
// done view shows the 30.
TEST_F(ArticleListWindowTest, UnpublishedListFiltersPagesAndMarks)
{
    const int gid = group(QStringLiteral("新闻"));
    const int b = incompletePlan(QStringLiteral("B体育"), gid);
    const int a = incompletePlan(QStringLiteral("A财经"), gid);
    addRows(250, {.planid = a}, QStringLiteral("财经"));
    addRows(30, {.planid = b, .actionflag = true, .errflag = 9}, QStringLiteral("体育"));
    addRows(2, {.planid = b, .chkflag = true}, QStringLiteral("敏感"));
    addRows(5, {.planid = a, .postflag = true}, QStringLiteral("已发"));

    TFrm_unpublished w(*dm);
    w.show();
    QTableView* grid = w.grid();
    EXPECT_EQ(headers(grid), (QStringList{"标题", "网址", "敏感", "错误", "处理"}));
    EXPECT_EQ(items(child<QComboBox>(&w, "cb_plan")), (QStringList{"全部", "A财经", "B体育"}));
    const QStringList errors = items(child<QComboBox>(&w, "cb_err"));
    // Twelve entries: the "all" entry, then error codes, with "10" last.
    ASSERT_EQ(errors.size(), 12);
    EXPECT_EQ(errors.first(), QStringLiteral("全部"));
    EXPECT_EQ(errors.last(), QStringLiteral("10 文章回复异常"));
    EXPECT_EQ(grid->model()->rowCount(), 100);
    EXPECT_EQ(column(grid, 0).first(), QStringLiteral("敏感1")) << "newest first";
    EXPECT_EQ(column(grid, 2).first(), QStringLiteral("Yes"));
    EXPECT_EQ(grid->model()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(column(grid, 2).last(), QStringLiteral("No"));
    EXPECT_EQ(grid->model()->index(0, 2).flags() & Qt::ItemIsEditable, Qt::NoItemFlags)
        << "敏感 is read-only";
    EXPECT_EQ(grid->model()->index(0, 3).flags() & Qt::ItemIsEditable, Qt::NoItemFlags)
        << "错误 is read-only";
    test::SaveShot(&w, QStringLiteral("article-list-unpublished"));

    // The state radios switch the marking buttons.
    auto* mark = child<QPushButton>(&w, "Btn_action");
    auto* repost = child<QPushButton>(&w, "Btn_repost");
    child<QRadioButton>(&w, "rb_done")->setChecked(true);
    EXPECT_FALSE(mark->isEnabled());
    EXPECT_TRUE(repost->isEnabled());
    EXPECT_EQ(grid->model()->rowCount(), 30);
    child<QRadioButton>(&w, "rb_wait")->setChecked(true);
    EXPECT_TRUE(mark->isEnabled());
    EXPECT_FALSE(repost->isEnabled());
    EXPECT_EQ(grid->model()->rowCount(), 100);

    // Plan "A财经", unprocessed: 250 rows in pages of 100, 100 and 50.
    child<QComboBox>(&w, "cb_plan")->setCurrentIndex(1);
    w.Btn_lastClick();
    EXPECT_EQ(w.pager().page(), 3);
    EXPECT_EQ(column(grid, 0).first(), QStringLiteral("财经49"));
    EXPECT_EQ(column(grid, 0).last(), QStringLiteral("财经0"));
    w.Btn_priorClick();
    EXPECT_EQ(column(grid, 0).first(), QStringLiteral("财经149"));
    EXPECT_EQ(column(grid, 0).last(), QStringLiteral("财经50"));
    // Two nexts from page 2 reach page 3 and then stay there, with page 3 reloaded.
    w.Btn_nextClick();
    w.Btn_nextClick();
    EXPECT_EQ(w.pager().page(), 3);
    EXPECT_EQ(column(grid, 0).first(), QStringLiteral("财经49")) << "past the end the page is read again";
    EXPECT_EQ(child<QLabel>(&w, "L_count")->text(), QStringLiteral("第3页"));

    // "标记处理" leaves the rows on screen even under "待处理".
    selectRows(grid, {0, 2});
    w.Btn_actionClick();
    EXPECT_EQ(grid->model()->rowCount(), 50);
    EXPECT_EQ(grid->model()->index(0, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(grid->model()->index(1, 4).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(count(QStringLiteral("actionflag=1 and title in ('财经49','财经47')")), 2);
    EXPECT_EQ(count(QStringLiteral("actionflag=1")), 32);
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());

    // "标记发布" takes the row out of the list at once.
    w.Btn_firstClick();
    child<QCheckBox>(&w, "ck_all")->click();
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 100);
    child<QCheckBox>(&w, "ck_all")->click();
    // Row 1 of the first page is title 248, since row 0 is 249.
    selectRows(grid, {1});
    w.Btn_postClick();
    EXPECT_EQ(count(QStringLiteral("title='财经248' and postflag=1 and actionflag=1")), 1);
    EXPECT_FALSE(column(grid, 0).contains(QStringLiteral("财经248")));
    EXPECT_FALSE(child<QCheckBox>(&w, "ck_all")->isChecked());

    // The boxes above the grid edit the current row.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    auto* title = child<QLineEdit>(&w, "ed_title");
    EXPECT_EQ(title->text(), QStringLiteral("财经249"));
    EXPECT_EQ(child<QLineEdit>(&w, "ed_link")->text(), QStringLiteral("http://127.0.0.1/财经249.html"));
    auto type = [](QLineEdit* box, const QString& text) {
        box->setText(text);
        box->setModified(true);
    };
    // The quote is stored verbatim; the check doubles it only to write a SQL literal.
    type(title, QStringLiteral("改过的'标题"));
    emit title->editingFinished();
    EXPECT_EQ(count(QStringLiteral("title='改过的''标题'")), 1);
    EXPECT_EQ(column(grid, 0).first(), QStringLiteral("改过的'标题"));
    // Typed and then paged away: the text lands on its own row, not on the
    // row that takes its place on the next page.
    grid->setCurrentIndex(grid->model()->index(5, 0));
    type(child<QLineEdit>(&w, "ed_link"), QStringLiteral("http://127.0.0.1/新网址.html"));
    const QString fifth = column(grid, 0)[5];
    w.Btn_nextClick();
    EXPECT_EQ(count(QStringLiteral("link='http://127.0.0.1/新网址.html'")), 1);
    EXPECT_EQ(count(QStringLiteral("link='http://127.0.0.1/新网址.html' and title='%1'").arg(fifth)), 1);
    EXPECT_TRUE(child<QLineEdit>(&w, "ed_link")->text().isEmpty());

    // The error and sensitivity filters.
    child<QRadioButton>(&w, "rb_all")->setChecked(true);
    child<QComboBox>(&w, "cb_plan")->setCurrentIndex(0);
    child<QCheckBox>(&w, "ck_chk")->setChecked(true);
    EXPECT_EQ(column(grid, 0), (QStringList{"敏感1", "敏感0"}));
    child<QCheckBox>(&w, "ck_chk")->setChecked(false);
    child<QComboBox>(&w, "cb_err")->setCurrentIndex(10); // "9 文章发布异常"
    EXPECT_EQ(grid->model()->rowCount(), 30);
    EXPECT_EQ(column(grid, 3).first(), QStringLiteral("9"));
}

// Each delete asks first and Cancel deletes nothing. The file is vacuumed only after a delete of
// more than ten rows. The count label reports how many rows went. With no selection, the current
// row is deleted.
TEST_F(ArticleListWindowTest, DeletingChosenRowsAsksAndCompactsOnlyAfterMoreThanTen)
{
    addRows(40, {}, QStringLiteral("文章"));
    TFrm_unpublished w(*dm);
    w.show();
    QTableView* grid = w.grid();

    // The Qt SQLite driver's handle holds the sqlite3 pointer; data() points at it, hence the
    // double cast.
    auto* h = static_cast<sqlite3*>(*static_cast<void**>(dm->data().driver()->handle().data()));
    int vacuums = 0;
    // Counts executed statements whose whole text, trimmed and lower-cased, is vacuum.
    sqlite3_trace_v2(
        h, SQLITE_TRACE_STMT,
        [](unsigned, void* n, void*, void* sql) -> int {
            if (QByteArray(static_cast<const char*>(sql)).trimmed().toLower() == "vacuum")
                ++*static_cast<int*>(n);
            return 0;
        },
        &vacuums);

    selectRows(grid, {0, 1});
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    w.Btn_delClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("确定删除？"));
    EXPECT_EQ(count(QStringLiteral("1")), 40) << "cancelled";

    struct Case {
        std::initializer_list<int> rows;
        int vacuums;
        const char* label;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, "第1页，已删除10条记录"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, "第1页，已删除11条记录"},
    };
    qint64 left = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        // Row 0 is in every selection below, so its title must be gone from the table after the
        // delete.
        const QString firstTitle = column(grid, 0).first();
        selectRows(grid, c.rows);
        vacuums = 0;
        MessageBox::setNextAnswer(QMessageBox::Ok);
        w.Btn_delClick();
        left -= qint64(c.rows.size());
        EXPECT_EQ(count(QStringLiteral("1")), left);
        EXPECT_EQ(count(QStringLiteral("title='%1'").arg(firstTitle)), 0);
        EXPECT_EQ(vacuums, c.vacuums);
        // Every remaining row fits on one page (30 and then 19), so the grid shows them all.
        EXPECT_EQ(grid->model()->rowCount(), left);
        EXPECT_EQ(child<QLabel>(&w, "L_count")->text(), QString::fromUtf8(c.label));
    }

    // With nothing selected the current row goes.
    grid->clearSelection();
    grid->setCurrentIndex(grid->model()->index(3, 0));
    const QString current = column(grid, 0)[3];
    MessageBox::setNextAnswer(QMessageBox::Ok);
    w.Btn_delClick();
    EXPECT_EQ(count(QStringLiteral("1")), left - 1);
    EXPECT_EQ(count(QStringLiteral("title='%1'").arg(current)), 0);
    // The trace callback writes through a pointer to the local vacuums, so it must be removed
    // before the test returns.
    sqlite3_trace_v2(h, 0, nullptr, nullptr);
}

// The clock is fixed at an afternoon. Posted rows: 3 of plan A on an earlier day, 4 of plan A at
// the clock's midnight and 2 of plan B at its noon, plus 6 unposted rows of plan B. The list opens
// with all 9 posted rows, newest first, and a day range from one second past the clock's midnight
// to the clock time.
TEST_F(ArticleListWindowTest, PublishedListByPlanDaySearchAndRepublish)
{
    SetClock(QDateTime(QDate(2026, 5, 3), QTime(15, 30, 0)));
    const int gid = group(QStringLiteral("新闻"));
    const int a = incompletePlan(QStringLiteral("A财经"), gid);
    const int b = incompletePlan(QStringLiteral("B体育"), gid);
    addRows(3, {.planid = a, .postflag = true, .posttime = QStringLiteral("2026-05-01 09:00:00.000")},
        QStringLiteral("Alpha旧闻"));
    addRows(4, {.planid = a, .postflag = true, .posttime = QStringLiteral("2026-05-03 00:00:00.000")},
        QStringLiteral("今日财经"));
    addRows(2, {.planid = b, .postflag = true, .posttime = QStringLiteral("2026-05-03 12:00:00.000")},
        QStringLiteral("今日体育"));
    addRows(6, {.planid = b}, QStringLiteral("待发"));

    TFrm_published w(*dm);
    w.show();
    QTableView* grid = w.grid();
    EXPECT_EQ(headers(grid), (QStringList{"标题", "网址", "发布时间"}));
    EXPECT_EQ(grid->model()->index(0, 2).flags() & Qt::ItemIsEditable, Qt::NoItemFlags);
    EXPECT_EQ(grid->model()->rowCount(), 9);
    EXPECT_EQ(column(grid, 2).first(), QStringLiteral("2026-05-03 12:00:00.000"));
    auto* from = child<QDateTimeEdit>(&w, "de_from");
    auto* to = child<QDateTimeEdit>(&w, "de_to");
    EXPECT_EQ(from->dateTime(), QDateTime(QDate(2026, 5, 3), QTime(0, 0, 1)));
    EXPECT_EQ(to->dateTime(), QDateTime(QDate(2026, 5, 3), QTime(15, 30, 0)));
    EXPECT_EQ(from->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    test::SaveShot(&w, QStringLiteral("article-list-published"));

    // Today's rows, of every plan, then of plan B only.
    w.Btn_browseClick();
    EXPECT_EQ(grid->model()->rowCount(), 6);
    auto* plan = child<QComboBox>(&w, "cb_plan");
    plan->setCurrentIndex(2);
    w.cb_planChange();
    EXPECT_EQ(grid->model()->rowCount(), 2);
    w.Btn_browseClick();
    EXPECT_EQ(column(grid, 0), (QStringList{"今日体育1", "今日体育0"}));

    // The search ignores plan and days.
    auto* key = child<QLineEdit>(&w, "ed_key");
    key->setText(QStringLiteral("  alpha "));
    w.Btn_findClick();
    EXPECT_EQ(column(grid, 0), (QStringList{"Alpha旧闻2", "Alpha旧闻1", "Alpha旧闻0"}));
    // The SQL-looking key is matched as plain text. It finds nothing, and the table still holds
    // all 15 rows.
    key->setText(QStringLiteral("\"); delete from list; --"));
    w.Btn_findClick();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("1")), 15);
    key->clear();
    w.Btn_findClick();
    EXPECT_EQ(grid->model()->rowCount(), 9);

    // "标记重发" sends the row back to the unpublished list.
    selectRows(grid, {0});
    w.Btn_repostClick();
    EXPECT_EQ(grid->model()->rowCount(), 8);
    EXPECT_EQ(count(QStringLiteral("title='今日体育1' and postflag=0 and actionflag=0")), 1);

    // "清空列表" takes every published row of every plan, whatever the filter.
    plan->setCurrentIndex(1);
    w.cb_planChange();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    w.Btn_clearClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("您确定要删除所有已发布的文章记录？"));
    EXPECT_EQ(count(QStringLiteral("postflag=1")), 0);
    EXPECT_EQ(count(QStringLiteral("postflag=0")), 7);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(child<QLabel>(&w, "L_count")->text(), QStringLiteral("第1页，已删除8条记录"));
}

// The zero-delay timer fires while the clearing loop lets events run. The loop finishes its
// current batch of 2000 rows and then stops, leaving 2500 of the 4500.
TEST_F(ArticleListWindowTest, ClosingTheWindowEndsAClearingLoopAfterTheBatchInHand)
{
    addRows(4500, {}, QStringLiteral("文章"));
    QPointer<TFrm_unpublished> w = new TFrm_unpublished(*dm);
    w->show();
    QTimer::singleShot(0, w, [w] { w->reject(); });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    w->Btn_clearClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("您确定要删除所有未发布的文章记录？"));
    EXPECT_EQ(count(QStringLiteral("1")), 2500) << "one batch of 2000, then the stop";
    // Runs the window's pending deletion so the QPointer can show it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w) << "the window closed when the loop came back";
}

} // namespace
} // namespace qx
