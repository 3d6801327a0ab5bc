#pragma once

// "统计": what the plans published, failed, filtered and found duplicate, per
// day as a stacked bar chart and per plan as a sortable table with a
// sparkline of its last 30 days, for a period and a plan group or plan. A
// double-click on a plan opens its published articles (of the day whose bar
// was clicked, when one was). The table exports as CSV, the chart as PNG.
//
// It reads only the kept counts of data.sdb (core/liststats.h): opening it
// costs milliseconds however long the article list is.
//
// Usage: the menu "文章列表" and the article list windows' "统计" button
// make one with new and open() it; it deletes itself when closed.
// User-interface thread only.

#include "core/liststats.h"

#include <QDialog>

#include <memory>
#include <optional>

class QStandardItemModel;

namespace Ui {
class TFrm_stats;
}

namespace qx {

class DataModule;

class TFrm_stats final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_stats)

public:
    enum Column { Plan, Published, Failed, Filtered, Duplicate, LastSuccess, Health, Sparkline, ColumnCount };
    enum Period { Days7, Days30, Days90, Custom };
    enum SortChoice { ByPublished, ByFailed, ByLastSuccess, ByHealth };

    // `plan`: the plan chosen at first; none: every plan.
    TFrm_stats(DataModule& dm, QWidget* parent = nullptr, std::optional<int> plan = std::nullopt);
    ~TFrm_stats() override;

    Ui::TFrm_stats& form() { return *ui; }
    QStandardItemModel* tableModel() const { return m_model; }
    const QList<DayStats>& days() const { return m_days; }
    std::optional<QDate> chosenDay() const { return m_day; }

    // Reads the counts again for the chosen period and plans.
    void reload();
    // The day whose bar was clicked: the published list opened from the
    // table shows only that day.
    void chooseDay(const QDate& day);
    void Btn_allDaysClick();
    // The published article list of the plan in `row` of the table.
    void openPlanRow(int row);

    // The table as it is sorted, UTF-8 with a byte order mark, every field quoted.
    bool exportTable(const QString& path) const;
    bool exportChart(const QString& path) const;

private:
    void fillPlanChooser(std::optional<int> plan);
    void periodChanged();
    void applySort();
    PlanScope scope() const;
    void fillChart();
    void fillTable(const QList<PlanStats>& plans);
    void showDay();

    DataModule& m_dm;
    std::unique_ptr<Ui::TFrm_stats> ui;
    QStandardItemModel* m_model = nullptr;
    QList<DayStats> m_days;
    std::optional<QDate> m_day;
};

} // namespace qx
