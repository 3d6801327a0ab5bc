/*
 * Builds the statistics dialog from kept per-day and per-plan counts. The constructor fills the
 * plan chooser and the date range, then reload reads StatsByDay and StatsTable for the current
 * period and scope. reload rebuilds the stacked bar chart (fillChart) and the table model
 * (fillTable), and applySort then orders the table. Clicking a bar stores a day in m_day;
 * openPlanRow passes it to the published-article window, and reload drops it once it falls outside
 * the period. Date edits switch the period box to Custom, while preset periods rewrite both dates
 * with signals blocked, so each change runs one reload.
 */
#include "ui/frm_stats.h"

#include "core/datamodule.h"
#include "text/clock.h"
#include "ui/frm_published.h"
#include "ui/messagebox.h"
#include "ui_frm_stats.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFileDialog>
#include <QHeaderView>
#include <QPainter>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QValueAxis>

#include <algorithm>

namespace qx {

namespace {

// Item data roles: kSortRole holds the value each column sorts by, kSparkRole the list the
// sparkline delegate draws, and kPlanRole the plan id on the name cell, which openPlanRow reads.
constexpr int kSortRole = Qt::UserRole;
constexpr int kSparkRole = Qt::UserRole + 1;
constexpr int kPlanRole = Qt::UserRole + 2;
// The longest from–to period the chart draws.
constexpr int kMaxDays = 3660;

// Names, colours and outcome() share one index order: 0 published, 1 failed, 2 filtered, 3
// duplicate. The table reuses colour 1 for unhealthy plans and colour 0 for sparklines.
const char* const kSeriesNames[] = {"已发布", "失败", "已过滤", "重复"};
const QColor kSeriesColors[] = {
    QColor(0x3a, 0x9a, 0x4a), QColor(0xd0, 0x40, 0x30), QColor(0xe8, 0xa0, 0x20), QColor(0x90, 0x90, 0x98)};

// Picks one count by series index; any index other than 0, 1 or 2 returns the duplicate count.
qint64 outcome(const OutcomeCounts& c, int which)
{
    switch (which) {
    case 0:
        return c.published;
    case 1:
        return c.failed;
    case 2:
        return c.filtered;
    default:
        return c.duplicate;
    }
}

// Plans that want a look first, never-run ones last.
int healthRank(HealthState s)
{
    switch (s) {
    case HealthState::Unhealthy:
        return 0;
    case HealthState::Stale:
        return 1;
    case HealthState::Healthy:
        return 2;
    case HealthState::Unknown:
        break;
    }
    // Unknown falls through to 3, so never-run plans sort last in ascending health order.
    return 3;
}

// The last 30 days of a plan as a line, scaled to its own busiest day.
class SparklineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QVariantList values = index.data(kSparkRole).toList();
        // With fewer than two points only the cell background is drawn, since the x step divides
        // by size minus one.
        if (values.size() < 2)
            return;
        // top starts at 1, so an all-zero month doesn't divide by zero and draws flat along the
        // bottom. Example: values 0, 5, 10 in a 100-pixel-wide box give x at 0, 50 and 100, at the
        // bottom, middle and top.
        qint64 top = 1;
        for (const QVariant& v : values)
            top = std::max(top, v.toLongLong());
        const QRectF r = QRectF(option.rect).adjusted(4, 4, -4, -4);
        QPolygonF line;
        for (int i = 0; i < values.size(); ++i)
            line << QPointF(r.left() + r.width() * i / (values.size() - 1),
                r.bottom() - r.height() * double(values[i].toLongLong()) / double(top));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Selected rows draw the line in the highlighted-text colour, so it stays visible on the
        // selection.
        painter->setPen(QPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                                   : kSeriesColors[0],
            1.5));
        painter->drawPolyline(line);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Cells are at least 130 by 22 pixels so the line has room.
        return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(130, 22));
    }
};

// Every field is quoted and inner quotes are doubled: a"b becomes "a""b".
QString csvField(QString s)
{
    return QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

TFrm_stats::TFrm_stats(DataModule& dm, QWidget* parent, std::optional<int> plan)
    : QDialog(parent)
    , m_dm(dm)
    , ui(std::make_unique<Ui::TFrm_stats>())
{
    ui->setupUi(this);
    // The dialog deletes itself when closed, so callers create it with new and keep no pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->chart->setRenderHint(QPainter::Antialiasing);
    ui->split->setStretchFactor(0, 3);
    ui->split->setStretchFactor(1, 2);

    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("方案"), QStringLiteral("已发布"),
        QStringLiteral("失败"), QStringLiteral("已过滤"), QStringLiteral("重复"), QStringLiteral("最后成功"),
        QStringLiteral("健康"), QStringLiteral("最近30天")});
    m_model->setSortRole(kSortRole);
    ui->grid->setModel(m_model);
    // The delegate is parented to the grid, which deletes it.
    ui->grid->setItemDelegateForColumn(Sparkline, new SparklineDelegate(ui->grid));
    ui->grid->verticalHeader()->hide();
    QHeaderView* header = ui->grid->horizontalHeader();
    header->setSectionResizeMode(Plan, QHeaderView::Stretch);
    const QFontMetrics fm = ui->grid->fontMetrics();
    // The four count columns share one width: the width of a three-character header plus padding.
    for (int c = Published; c <= Duplicate; ++c)
        ui->grid->setColumnWidth(c, fm.horizontalAdvance(QStringLiteral("已过滤")) + 40);
    ui->grid->setColumnWidth(LastSuccess, fm.horizontalAdvance(QStringLiteral("2026-12-31 23:59")) + 24);
    ui->grid->setColumnWidth(Health, fm.horizontalAdvance(QStringLiteral("无记录")) + 30);
    ui->grid->setColumnWidth(Sparkline, 160);

    // The default period ends today and spans kDefaultStatsDays days inclusive. These setDate
    // calls come before the dateChanged connections, so they neither switch to Custom nor reload;
    // the one reload runs at the constructor's end.
    const QDate today = Now().date();
    ui->de_to->setDate(today);
    ui->de_from->setDate(today.addDays(1 - kDefaultStatsDays));
    ui->cb_period->setCurrentIndex(Days30);
    fillPlanChooser(plan);
    showDay();

    connect(ui->cb_period, &QComboBox::activated, this, &TFrm_stats::periodChanged);
    // Any manual date edit marks the period Custom and reloads at once.
    auto custom = [this] {
        ui->cb_period->setCurrentIndex(Custom);
        reload();
    };
    connect(ui->de_from, &QDateEdit::dateChanged, this, custom);
    connect(ui->de_to, &QDateEdit::dateChanged, this, custom);
    connect(ui->cb_plan, &QComboBox::activated, this, &TFrm_stats::reload);
    connect(ui->cb_sort, &QComboBox::activated, this, &TFrm_stats::applySort);
    connect(ui->Btn_allDays, &QPushButton::clicked, this, &TFrm_stats::Btn_allDaysClick);
    connect(
        ui->grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { openPlanRow(i.row()); });
    connect(ui->Btn_exportTable, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出表格"), QStringLiteral("统计.csv"), QStringLiteral("CSV (*.csv)"));
        // An empty path means the file dialog was cancelled; a message appears only when the write
        // fails.
        if (!path.isEmpty() && !exportTable(path))
            MessageBox::information(this, QStringLiteral("无法写入文件 %1").arg(path));
    });
    connect(ui->Btn_exportChart, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出图表"), QStringLiteral("统计.png"), QStringLiteral("PNG (*.png)"));
        if (!path.isEmpty() && !exportChart(path))
            MessageBox::information(this, QStringLiteral("无法写入文件 %1").arg(path));
    });
    connect(ui->Btn_close, &QPushButton::clicked, this, &QDialog::reject);
    reload();
}

TFrm_stats::~TFrm_stats() = default;

void TFrm_stats::fillPlanChooser(std::optional<int> plan)
{
    QComboBox* box = ui->cb_plan;
    box->clear();
    // Empty data stands for every plan; scope() returns nullopt for it.
    box->addItem(QStringLiteral("全部方案"), QString());
    QSqlQuery q = DataModule::query(m_dm.base());
    // Groups come first with data "g<id>", then plans with "p<id>", each ordered by name and then
    // id. A failing query just leaves its part out.
    if (q.exec(QStringLiteral("select g_id, g_name from glist where g_type = 'plan' order by g_name, g_id")))
        while (q.next())
            box->addItem(QStringLiteral("分组：%1").arg(q.value(1).toString()),
                QStringLiteral("g%1").arg(q.value(0).toInt()));
    if (q.exec(QStringLiteral("select id, name from plan order by name, id")))
        while (q.next())
            box->addItem(q.value(1).toString(), QStringLiteral("p%1").arg(q.value(0).toInt()));
    // The given plan is preselected only if it is listed; otherwise the box stays on 全部方案.
    if (plan) {
        const int at = box->findData(QStringLiteral("p%1").arg(*plan));
        if (at >= 0)
            box->setCurrentIndex(at);
    }
}

PlanScope TFrm_stats::scope() const
{
    const QString key = ui->cb_plan->currentData().toString();
    if (key.isEmpty())
        return std::nullopt;
    // mid(1) drops the leading letter: "p12" gives plan 12 alone, and "g3" gives the plans whose
    // g_id is 3. A group with no plans, or a failing query, yields an empty list, which differs
    // from nullopt (every plan).
    const int id = key.mid(1).toInt();
    if (key.startsWith(QLatin1Char('p')))
        return QList<int>{id};
    QList<int> ids;
    QSqlQuery q = DataModule::query(m_dm.base());
    if (q.prepare(QStringLiteral("select id from plan where g_id = :g"))) {
        q.bindValue(QStringLiteral(":g"), id);
        if (q.exec())
            while (q.next())
                ids << q.value(0).toInt();
    }
    return ids;
}

void TFrm_stats::periodChanged()
{
    const int index = ui->cb_period->currentIndex();
    // Custom keeps the dates the user entered.
    if (index == Custom)
        return;
    // Example: Days7 with today the 10th sets from to the 4th, seven days inclusive.
    const int days = index == Days7 ? 7 : index == Days90 ? 90 : 30;
    const QDate today = Now().date();
    {
        // Blocking both edits keeps the custom lambda from switching the box to Custom and
        // reloading once per date.
        const QSignalBlocker a(ui->de_from);
        const QSignalBlocker b(ui->de_to);
        ui->de_to->setDate(today);
        ui->de_from->setDate(today.addDays(1 - days));
    }
    reload();
}

void TFrm_stats::reload()
{
    QDate from = ui->de_from->date();
    const QDate to = ui->de_to->date();
    // If from is after to, from becomes to (one day). If the span exceeds kMaxDays, from becomes
    // to minus 3659, exactly 3660 days. The date edits keep what the user entered; only this load
    // uses the clamped start.
    if (from > to || from.daysTo(to) >= kMaxDays)
        from = std::max(to.addDays(1 - kMaxDays), std::min(from, to));
    const PlanScope plans = scope();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto days = StatsByDay(m_dm.data(), from, to, plans);
    const auto table
        = StatsTable(m_dm.data(), m_dm.base(), from, to, plans, StaleDays(m_dm.programDir()), Now());
    QApplication::restoreOverrideCursor();
    // A failed read gives an empty chart and table instead of the previous figures.
    m_days = days.value_or(QList<DayStats>());
    // A chosen day outside the new period is dropped, so the published list isn't filtered to a
    // day the chart no longer shows.
    if (m_day && (*m_day < from || *m_day > to))
        m_day.reset();
    fillChart();
    fillTable(table.value_or(QList<PlanStats>()));
    showDay();
}

void TFrm_stats::fillChart()
{
    auto* chart = new QChart();
    auto* series = new QStackedBarSeries();
    // top is the highest stacked total of any day and sets the y range.
    qint64 top = 0;
    for (const DayStats& d : std::as_const(m_days))
        top = std::max(top, d.counts.published + d.counts.failed + d.counts.filtered + d.counts.duplicate);
    // Each set holds one outcome for every day, so bar i of each set stacks into day i's column.
    for (int s = 0; s < 4; ++s) {
        auto* set = new QBarSet(QString::fromUtf8(kSeriesNames[s]));
        set->setColor(kSeriesColors[s]);
        set->setBorderColor(kSeriesColors[s]);
        for (const DayStats& d : std::as_const(m_days))
            *set << double(outcome(d.counts, s));
        series->append(set);
    }
    series->setBarWidth(0.8);
    chart->addSeries(series);
    QAbstractAxis* x = nullptr;
    // Up to 31 days, every bar gets a label; past 14 days the labels turn vertical to fit.
    if (m_days.size() <= 31) {
        auto* days = new QBarCategoryAxis();
        for (const DayStats& d : std::as_const(m_days))
            days->append(d.day.toString(QStringLiteral("MM-dd")));
        if (m_days.size() > 14)
            days->setLabelsAngle(-90);
        x = days;
    } else {
        // A label for each of ninety bars does not fit: a long period names
        // every seventh day, under its bar.
        auto* weeks = new QCategoryAxis();
        // The range -0.5 to size - 0.5 puts category value d under the centre of bar d.
        weeks->setRange(-0.5, double(m_days.size()) - 0.5);
        weeks->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Counted back from the last day, which always has its label.
        for (int d = int(m_days.size() - 1) % 7; d < m_days.size(); d += 7)
            weeks->append(m_days[d].day.toString(QStringLiteral("MM-dd")), d);
        weeks->setGridLineVisible(false);
        x = weeks;
    }
    auto* y = new QValueAxis();
    // The axis reaches at least 4, so empty or low-count periods still get a readable scale;
    // applyNiceNumbers may round the top up.
    y->setRange(0, std::max<qint64>(top, 4));
    y->setLabelFormat(QStringLiteral("%d"));
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    // index is the bar's day; the bounds check guards the m_days lookup, which reads the member at
    // click time.
    connect(series, &QStackedBarSeries::clicked, this, [this](int index, QBarSet*) {
        if (index >= 0 && index < m_days.size())
            chooseDay(m_days[index].day);
    });
    // setChart releases the old chart without deleting it, so it is deleted here once the view
    // shows the new one.
    QChart* old = ui->chart->chart();
    ui->chart->setChart(chart);
    delete old;
}

void TFrm_stats::fillTable(const QList<PlanStats>& plans)
{
    m_model->removeRows(0, m_model->rowCount());
    for (const PlanStats& p : plans) {
        QList<QStandardItem*> row;
        auto* name = new QStandardItem(p.name);
        // The kSortRole values are the name, the counts as numbers, the last-success text, the
        // health rank and the 30-day total, so count columns sort by value, not as text.
        name->setData(p.name, kSortRole);
        name->setData(p.planId, kPlanRole);
        name->setToolTip(p.group.isEmpty() ? p.name : QStringLiteral("%1（%2）").arg(p.name, p.group));
        // Deleted plans stay listed, in grey italics.
        if (p.deleted) {
            QFont f = name->font();
            f.setItalic(true);
            name->setFont(f);
            name->setForeground(QColor(0x70, 0x70, 0x70));
        }
        row << name;
        for (int s = 0; s < 4; ++s) {
            const qint64 n = outcome(p.counts, s);
            auto* item = new QStandardItem(QString::number(n));
            item->setData(n, kSortRole);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row << item;
        }
        const QString last = LastSuccessText(p);
        auto* lastItem = new QStandardItem(last);
        lastItem->setData(last, kSortRole);
        row << lastItem;
        auto* health = new QStandardItem(HealthStateName(p.health));
        health->setData(healthRank(p.health), kSortRole);
        health->setToolTip(p.hint);
        if (p.health == HealthState::Unhealthy)
            health->setForeground(kSeriesColors[1]);
        else if (p.health == HealthState::Stale)
            health->setForeground(QColor(0xb0, 0x60, 0x00));
        row << health;
        QVariantList spark;
        qint64 total = 0;
        for (qint64 n : p.sparkline) {
            spark << n;
            total += n;
        }
        // The sparkline cell has no text: the delegate draws from kSparkRole, and sorting uses the
        // total.
        auto* sparkItem = new QStandardItem();
        sparkItem->setData(spark, kSparkRole);
        sparkItem->setData(total, kSortRole);
        sparkItem->setToolTip(QStringLiteral("最近%1天共发布%2篇").arg(kSparklineDays).arg(total));
        row << sparkItem;
        m_model->appendRow(row);
    }
    // New rows are appended in the read order, so the chosen sort is applied again.
    applySort();
}

void TFrm_stats::applySort()
{
    // The box's index matches SortChoice; any other index sorts by published count, descending.
    switch (ui->cb_sort->currentIndex()) {
    case ByFailed:
        ui->grid->sortByColumn(Failed, Qt::DescendingOrder);
        break;
    case ByLastSuccess:
        // The plans that have gone quiet longest first, those that never published before them.
        ui->grid->sortByColumn(LastSuccess, Qt::AscendingOrder);
        break;
    case ByHealth:
        ui->grid->sortByColumn(Health, Qt::AscendingOrder);
        break;
    default:
        ui->grid->sortByColumn(Published, Qt::DescendingOrder);
        break;
    }
}

void TFrm_stats::chooseDay(const QDate& day)
{
    m_day = day;
    showDay();
}

void TFrm_stats::Btn_allDaysClick()
{
    m_day.reset();
    showDay();
}

void TFrm_stats::showDay()
{
    ui->L_day->setText(m_day ? QStringLiteral("已选日期：%1").arg(m_day->toString(Qt::ISODate)) : QString());
    ui->Btn_allDays->setVisible(m_day.has_value());
}

void TFrm_stats::openPlanRow(int row)
{
    // A row out of range has no item and opens nothing.
    const QStandardItem* item = m_model->item(row, Plan);
    if (!item)
        return;
    auto* list = new TFrm_published(m_dm, this);
    // Passes m_day, so the list shows only the clicked day, or every day when none is chosen.
    list->showPlan(item->data(kPlanRole).toLongLong(), m_day);
    list->open();
}

bool TFrm_stats::exportTable(const QString& path) const
{
    QStringList lines;
    QStringList fields;
    // Only the columns before Sparkline are written; the sparkline has no text.
    for (int c = 0; c < Sparkline; ++c)
        fields << csvField(m_model->headerData(c, Qt::Horizontal).toString());
    lines << fields.join(QLatin1Char(','));
    // Rows follow model order, which sortByColumn has already rearranged.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        fields.clear();
        for (int c = 0; c < Sparkline; ++c)
            fields << csvField(m_model->item(r, c)->text());
        lines << fields.join(QLatin1Char(','));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Spreadsheet programs take a file without the mark for the local code page.
    file.write("\xEF\xBB\xBF");
    // Lines are joined with CR LF, including a final line break.
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

bool TFrm_stats::exportChart(const QString& path) const
{
    // grab renders the chart view at its current on-screen size; the result is false if the PNG
    // can't be saved.
    return ui->chart->grab().save(path, "PNG");
}

} // namespace qx
