/*
 * Shows published articles through the shared article-list base, which the constructor hands the
 * grid, paging buttons, count label and action buttons. Each search control builds a fresh
 * ListFilter and passes it to applyFilter, so filters never combine with earlier ones. showPlan
 * runs no query; it only records the filter the window should open with.
 */
#include "ui/frm_published.h"

#include "core/datamodule.h"
#include "core/liststats.h"
#include "text/clock.h"
#include "ui/messagebox.h"
#include "ui_frm_published.h"

#include <QApplication>
#include <QSqlError>

namespace qx {

TFrm_published::TFrm_published(DataModule& dm, QWidget* parent)
    : ArticleListWindow(dm, ListKind::Published, parent)
    , ui(std::make_unique<Ui::TFrm_published>())
{
    ui->setupUi(this);
    attach({ui->grid, ui->ck_all, ui->Btn_first, ui->Btn_prior, ui->Btn_next, ui->Btn_last, ui->Btn_refresh,
        ui->Btn_ok, ui->Btn_del, ui->Btn_clear, ui->L_count});
    fillPlanChooser(ui->cb_plan, dm);
    const QDateTime now = Now();
    // The default range is today: from 00:00:01 up to the current moment.
    ui->de_from->setDateTime(QDateTime(now.date(), QTime(0, 0, 1)));
    ui->de_to->setDateTime(now);
    connect(ui->cb_plan, &QComboBox::activated, this, &TFrm_published::cb_planChange);
    connect(ui->Btn_browse, &QPushButton::clicked, this, &TFrm_published::Btn_browseClick);
    connect(ui->Btn_find, &QPushButton::clicked, this, &TFrm_published::Btn_findClick);
    connect(ui->ed_key, &QLineEdit::returnPressed, this, &TFrm_published::Btn_findClick);
    connect(ui->Btn_repost, &QPushButton::clicked, this, &TFrm_published::Btn_repostClick);
    connect(ui->Btn_stats, &QPushButton::clicked, this, [this] { openStats(ui->cb_plan); });
}

TFrm_published::~TFrm_published() = default;

std::optional<qint64> TFrm_published::chosenPlan() const
{
    bool ok = false;
    // The plan chooser stores each plan id as text. An entry whose data does not parse as a number
    // yields no plan, so the filter is not limited to one plan.
    const qint64 plan = ui->cb_plan->currentData().toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(plan) : std::nullopt;
}

void TFrm_published::showPlan(qint64 planId, std::optional<QDate> day)
{
    QComboBox* box = ui->cb_plan;
    // The lookup uses the id in the same text form that chosenPlan parses back.
    int at = box->findData(QString::number(planId));
    if (at < 0) {
        // A plan deleted since still has its rows.
        box->addItem(DeletedPlanName(int(planId)), QString::number(planId));
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    ListFilter f;
    f.planId = planId;
    if (day) {
        // A given day spans 00:00:01 to 23:59:59, the same start time the constructor uses. The
        // filter itself compares whole dates.
        ui->de_from->setDateTime(QDateTime(*day, QTime(0, 0, 1)));
        ui->de_to->setDateTime(QDateTime(*day, QTime(23, 59, 59)));
        f.from = day;
        f.to = day;
    }
    m_openingFilter = f;
}

void TFrm_published::cb_planChange()
{
    ListFilter f;
    f.planId = chosenPlan();
    if (!applyFilter(f))
        MessageBox::information(this, m_dm.data().lastError().text());
}

void TFrm_published::Btn_browseClick()
{
    // The wait cursor covers only the query. Every push is paired with the restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListFilter f;
    f.planId = chosenPlan();
    f.from = ui->de_from->date();
    f.to = ui->de_to->date();
    applyFilter(f);
    QApplication::restoreOverrideCursor();
}

void TFrm_published::Btn_findClick()
{
    // The search stands alone: neither the plan nor the days take part.
    ListFilter f;
    f.keyword = ui->ed_key->text().trimmed();
    applyFilter(f);
}

} // namespace qx
