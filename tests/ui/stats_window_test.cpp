/*
 * Tests the statistics window against a fixed clock and a seeded article list. The fixture creates
 * two plans in one group, one plan outside any group, and rows for a plan id that has no plan row,
 * spread over days and outcomes. The tests open the window through the main window's command and
 * check the stacked chart and the plan table, including its sorting and filters. They also check
 * that a double-click opens the published list for the chosen day, that the CSV and PNG exports
 * work, and that the published list opens the window on its own plan.
 */
#include "core/articleerror.h"
#include "shots.h"
#include "text/clock.h"
#include "ui/articlelistwindow.h"
#include "ui/frm_published.h"
#include "ui/frm_stats.h"
#include "ui/frm_work.h"
#include "uifixture.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <algorithm>

namespace qx {
namespace {

// Fed to SetClock in SetUp, so day indices are fixed: in the 30-day view index 29 is today and 28
// is yesterday.
const QDate kToday(2026, 3, 5);

// One line of the seed table: plan id, days before kToday, the post flag, the stored error, the
// check flag, and `n` identical rows to insert.
struct Rows {
    int plan;
    int daysAgo;
    bool post;
    ArticleError err;
    bool chk;
    int n;
};

// RFC 4180 as a spreadsheet program reads it: quoted fields, "" for a quote,
// CRLF between records.
QList<QStringList> parseCsv(const QString& text)
{
    // A character-by-character state machine. Inside quotes, a doubled quote adds one quote and a
    // single quote ends the quoting. Outside quotes, a comma ends a field and only a CR followed
    // by LF ends a record, so a lone LF stays inside the field. Text after the last CRLF is never
    // returned. Example: `"晚报 ""B"", 2",1\r\n` gives the record {晚报 "B", 2 | 1}.
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return records;
}

class StatsWindowTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Evening time, so every row seeded for today (hours 10 to 14) already lies in the past.
        SetClock(QDateTime(kToday, QTime(20, 0)));
        news = group(QStringLiteral("新闻"));
        morning = insert(dm->base(), QStringLiteral("plan"), {{"name", "早报"}, {"g_id", news}});
        // A name holding both a quote and a comma, so the CSV export has to quote it and double
        // the inner quote.
        evening = insert(dm->base(), QStringLiteral("plan"), {{"name", "晚报 \"B\", 2"}, {"g_id", news}});
        // Group id 0 keeps this plan out of the news group, so choosing the group leaves it out.
        sport = insert(dm->base(), QStringLiteral("plan"), {{"name", "体育"}, {"g_id", 0}});
        // Tally for the 30-day view. Yesterday has 3+1 published and 1 failed. Today has 2 failed
        // and 1 filtered. Two days ago has 1 duplicate, three days ago 1 published, and four days
        // ago 2 published for kGone. Morning's 5 rows from 40 days back only show in the 90-day
        // view.
        const Rows rows[] = {
            {morning, 1, true, ArticleError::None, false, 3},
            {morning, 1, false, ArticleError::PageFetch, false, 1},
            {morning, 2, false, ArticleError::Duplicate, false, 1},
            {morning, 40, true, ArticleError::None, false, 5},
            {evening, 1, true, ArticleError::None, false, 1},
            {evening, 0, false, ArticleError::Post, false, 2},
            {evening, 0, false, ArticleError::TitleRejected, true, 1},
            {sport, 3, true, ArticleError::None, false, 1},
            {kGone, 4, true, ArticleError::None, false, 2},
        };
        // Row i is stamped at hour 10+i, which keeps repeated rows of one line apart and before
        // 20:00.
        for (const Rows& r : rows)
            for (int i = 0; i < r.n; ++i)
                test::InsertRow(dm->data(), QStringLiteral("list"),
                    {{QStringLiteral("planid"), r.plan},
                        {QStringLiteral("title"), QStringLiteral("标题%1").arg(i)},
                        {QStringLiteral("posttime"),
                            QString(kToday.addDays(-r.daysAgo).toString(Qt::ISODate)
                                + QStringLiteral(" 1%1:00:00.000").arg(i))},
                        {QStringLiteral("postflag"), r.post}, {QStringLiteral("actionflag"), true},
                        {QStringLiteral("errflag"), StoredCode(r.err)}, {QStringLiteral("chkflag"), r.chk}});
    }
    void TearDown() override
    {
        ResetClock();
        ProgramFolderTest::TearDown();
    }

    // A missing child fails the test through EXPECT_NE but still returns null, so callers that go
    // on to use it must not expect a non-null pointer.
    template <typename T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The window's chart is expected to hold its stacked bars as its first series; a different
    // series type yields null.
    static QStackedBarSeries* bars(QWidget* stats)
    {
        return qobject_cast<QStackedBarSeries*>(
            child<QChartView>(stats, "chart")->chart()->series().value(0));
    }

    static QStringList column(const QStandardItemModel* m, int c)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->item(r, c)->text();
        return out;
    }

    static void chooseData(QComboBox* box, const QString& data)
    {
        // Looks the entry up by its data ("g<id>" for a group, "p<id>" for a plan).
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to mimic a
        // user's choice.
        const int at = box->findData(data);
        ASSERT_GE(at, 0) << data.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
    }

    // A plan id with no row in `plan`. Its list rows still count and appear as a deleted-plan
    // entry.
    static constexpr int kGone = 99;
    int news = 0;
    int morning = 0;
    int evening = 0;
    int sport = 0;
    test::NoStages stages;
};

TEST_F(StatsWindowTest, ChartAndTableShowEachPlansOutcomesAndADoubleClickOpensItsPublishedDay)
{
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    ArticleListWindow::registerIn(main, *dm);
    QAction* action = main.commandAction(WindowCommand::Stats);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("统计"));
    ASSERT_TRUE(main.openWindow(WindowCommand::Stats));
    auto* stats = main.findChild<TFrm_stats*>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->windowTitle(), QStringLiteral("统计"));
    stats->resize(1000, 720);
    QApplication::processEvents();

    // Thirty days up to today, stacked in the four outcomes.
    ASSERT_EQ(stats->days().size(), 30);
    EXPECT_EQ(stats->days().last().day, kToday);
    auto* series = bars(stats);
    ASSERT_NE(series, nullptr);
    QStringList names;
    for (const QBarSet* set : series->barSets())
        names << set->label();
    EXPECT_EQ(names, (QStringList{"已发布", "失败", "已过滤", "重复"}));
    // The thirty days end with today at index 29, so yesterday is 28.
    const int yesterday = 28;
    EXPECT_EQ(series->barSets()[0]->at(yesterday), 4.0);
    EXPECT_EQ(series->barSets()[1]->at(yesterday), 1.0);
    EXPECT_EQ(series->barSets()[1]->at(29), 2.0);
    EXPECT_EQ(series->barSets()[2]->at(29), 1.0);
    EXPECT_EQ(series->barSets()[3]->at(27), 1.0);
    EXPECT_EQ(series->barSets()[0]->at(26) + series->barSets()[1]->at(26), 1.0);

    // By published count at first; the deleted plan keeps its rows.
    const QStandardItemModel* table = stats->tableModel();
    // Sorted by published count in the 30-day window: morning 3, the deleted plan 2, then evening
    // and sport with 1 each.
    EXPECT_EQ(column(table, TFrm_stats::Plan),
        (QStringList{"早报", "（已删除的方案 99）", "晚报 \"B\", 2", "体育"}));
    EXPECT_EQ(column(table, TFrm_stats::Published), (QStringList{"3", "2", "1", "1"}));
    test::SaveShot(stats, QStringLiteral("stats-window"));
    auto* period = child<QComboBox>(stats, "cb_period");
    period->setCurrentIndex(TFrm_stats::Days90);
    // The combo box only reacts to `activated`, so it is emitted after setting the index, as in
    // chooseData.
    emit period->activated(TFrm_stats::Days90);
    ASSERT_EQ(stats->days().size(), 90);
    // In the 90-day list today is at 89, so 40 days back is index 49, where morning's 5 published
    // rows fall.
    EXPECT_EQ(stats->days()[89 - 40].counts.published, 5); // 40 days back
    test::SaveShot(stats, QStringLiteral("stats-window-90-days"));
    period->setCurrentIndex(TFrm_stats::Days30);
    emit period->activated(TFrm_stats::Days30);
    auto* sort = child<QComboBox>(stats, "cb_sort");
    // Evening has 2 failures today against morning's 1, so it comes first.
    sort->setCurrentIndex(TFrm_stats::ByFailed);
    emit sort->activated(TFrm_stats::ByFailed);
    EXPECT_EQ(column(table, TFrm_stats::Plan).first(), QStringLiteral("晚报 \"B\", 2"));
    // A click on a header sorts by that column as well.
    QTableView* grid = child<QTableView>(stats, "grid");
    QHeaderView* header = grid->horizontalHeader();
    // A point 10 px into the Duplicate header section; a real click exercises the header's own
    // sorting.
    const QPoint duplicates(
        header->sectionViewportPosition(TFrm_stats::Duplicate) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, duplicates);
    EXPECT_EQ(header->sortIndicatorSection(), TFrm_stats::Duplicate);
    std::vector<int> duplicateCounts;
    for (const QString& n : column(table, TFrm_stats::Duplicate))
        duplicateCounts.push_back(n.toInt());
    // Either sort direction is accepted. Only morning has a duplicate, so exactly one count of 1
    // appears.
    EXPECT_TRUE(std::is_sorted(duplicateCounts.begin(), duplicateCounts.end())
        || std::is_sorted(duplicateCounts.rbegin(), duplicateCounts.rend()));
    EXPECT_EQ(std::count(duplicateCounts.begin(), duplicateCounts.end(), 1), 1);

    // The plan group: its two plans and nothing of the others.
    chooseData(child<QComboBox>(stats, "cb_plan"), QStringLiteral("g%1").arg(news));
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(stats->days()[yesterday].counts.published, 4);
    chooseData(child<QComboBox>(stats, "cb_plan"), QStringLiteral("p%1").arg(morning));
    EXPECT_EQ(column(table, TFrm_stats::Plan), QStringList{QStringLiteral("早报")});
    EXPECT_EQ(stats->days()[yesterday].counts.published, 3);
    // Morning's latest published row is from yesterday; the one from 40 days back is older.
    EXPECT_EQ(table->item(0, TFrm_stats::LastSuccess)->text(), kToday.addDays(-1).toString(Qt::ISODate));

    // A click on yesterday's bar, then a double-click on the plan: its rows
    // published yesterday.
    series = bars(stats);
    // Choosing a day goes through the series' clicked signal with yesterday's index and the
    // published set.
    emit series->clicked(yesterday, series->barSets()[0]);
    ASSERT_EQ(stats->chosenDay(), kToday.addDays(-1));
    const QRect cell = grid->visualRect(grid->model()->index(0, TFrm_stats::Plan));
    // A single click selects the row before the double-click opens the published list for that
    // plan and chosen day.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto* published = stats->findChild<TFrm_published*>();
    ASSERT_NE(published, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(published->pager().filter().planId, morning);
    EXPECT_EQ(published->pager().filter().from, kToday.addDays(-1));
    // Morning's three rows published yesterday.
    EXPECT_EQ(published->grid()->model()->rowCount(), 3);
    published->reject();
    stats->reject();
}

TEST_F(StatsWindowTest, TableSavesAsCsvWithAMarkAndQuotedFieldsAndTheChartAsPng)
{
    TFrm_stats stats(*dm);
    const QString csvPath = path(QStringLiteral("统计.csv"));
    // The export writes every column before Sparkline, a header record first, then one record per
    // table row.
    ASSERT_TRUE(stats.exportTable(csvPath));
    const QByteArray bytes = readFile(QStringLiteral("统计.csv"));
    // The UTF-8 byte order mark comes first; it is skipped before parsing.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> records = parseCsv(QString::fromUtf8(bytes.mid(3)));
    const QStandardItemModel* table = stats.tableModel();
    ASSERT_EQ(records.size(), table->rowCount() + 1);
    for (int c = 0; c < TFrm_stats::Sparkline; ++c)
        EXPECT_EQ(records[0].value(c), table->headerData(c, Qt::Horizontal).toString());
    for (int r = 0; r < table->rowCount(); ++r) {
        ASSERT_EQ(records[r + 1].size(), TFrm_stats::Sparkline) << r;
        for (int c = 0; c < TFrm_stats::Sparkline; ++c)
            EXPECT_EQ(records[r + 1][c], table->item(r, c)->text()) << r << "," << c;
    }
    EXPECT_TRUE(column(table, TFrm_stats::Plan).contains(QStringLiteral("晚报 \"B\", 2")));

    // The window has to be shown and laid out so the chart view has its final width, which the PNG
    // width is compared against.
    stats.resize(900, 640);
    stats.show();
    QApplication::processEvents();
    const QString pngPath = path(QStringLiteral("chart.png"));
    ASSERT_TRUE(stats.exportChart(pngPath));
    const QImage chart(pngPath);
    EXPECT_EQ(chart.width(), child<QChartView>(&stats, "chart")->width());
    EXPECT_GT(chart.height(), 100);
}

TEST_F(StatsWindowTest, ArticleListsOpenItOnTheirChosenPlan)
{
    TFrm_published list(*dm);
    auto* plans = child<QComboBox>(&list, "cb_plan");
    // The published list's plan box holds bare plan ids as data, while the statistics window uses
    // "p<id>".
    plans->setCurrentIndex(plans->findData(QString::number(evening)));
    auto* button = list.findChild<QPushButton*>(QStringLiteral("Btn_stats"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("统计"));
    button->click();
    auto* stats = list.findChild<TFrm_stats*>();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(
        child<QComboBox>(stats, "cb_plan")->currentData().toString(), QStringLiteral("p%1").arg(evening));
    EXPECT_EQ(column(stats->tableModel(), TFrm_stats::Plan), QStringList{QStringLiteral("晚报 \"B\", 2")});
    stats->reject();
}

} // namespace
} // namespace qx
