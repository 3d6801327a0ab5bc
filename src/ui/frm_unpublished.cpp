/*
 * Shows the unpublished articles and lets the user filter, mark, delete and edit them. Paging, the
 * grid and the shared buttons belong to ArticleListWindow through attach, and this class only
 * turns its own controls into a ListFilter for applyFilter. The title and address boxes mirror the
 * current row. Changed text is written back through setRowText when editing finishes or before the
 * current row moves, so an edit always lands on the row it was made on.
 */
#include "ui/frm_unpublished.h"

#include "core/datamodule.h"
#include "ui_frm_unpublished.h"

namespace qx {

namespace {

// Each entry's index equals its error code, and the combo stores that index as text for
// filterChanged.
const char* const kErrors[]
    = {"0 正常", "1 文章重复", "2 文章采集失败", "3 标题处理异常", "4 检查重复失败", "5 采集分页失败",
        "6 数据分析失败", "7 附件下载异常", "8 附件上传异常", "9 文章发布异常", "10 文章回复异常"};

} // namespace

TFrm_unpublished::TFrm_unpublished(DataModule& dm, QWidget* parent)
    : ArticleListWindow(dm, ListKind::Unpublished, parent)
    , ui(std::make_unique<Ui::TFrm_unpublished>())
{
    ui->setupUi(this);
    // Hands the shared controls to the base class, which runs paging, refreshing, deleting and the
    // row count.
    attach({ui->grid, ui->ck_all, ui->Btn_first, ui->Btn_prior, ui->Btn_next, ui->Btn_last, ui->Btn_refresh,
        ui->Btn_ok, ui->Btn_del, ui->Btn_clear, ui->L_count});
    fillPlanChooser(ui->cb_plan, dm);
    connect(ui->Btn_stats, &QPushButton::clicked, this, [this] { openStats(ui->cb_plan); });
    // Empty data: toInt fails on it, so "全部" sets no error filter.
    ui->cb_err->addItem(QStringLiteral("全部"), QString());
    for (int code = 0; code < int(std::size(kErrors)); ++code)
        ui->cb_err->addItem(QString::fromUtf8(kErrors[code]), QString::number(code));

    // toggled fires for the button that leaves and for the one that enters; reacting only to the
    // one turned on refreshes once per change.
    for (QRadioButton* rb : {ui->rb_all, ui->rb_wait, ui->rb_done})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                filterChanged();
        });
    connect(ui->cb_plan, &QComboBox::currentIndexChanged, this, &TFrm_unpublished::filterChanged);
    connect(ui->cb_err, &QComboBox::currentIndexChanged, this, &TFrm_unpublished::filterChanged);
    connect(ui->ck_chk, &QCheckBox::toggled, this, &TFrm_unpublished::filterChanged);
    connect(ui->Btn_action, &QPushButton::clicked, this, &TFrm_unpublished::Btn_actionClick);
    connect(ui->Btn_repost, &QPushButton::clicked, this, &TFrm_unpublished::Btn_repostClick);
    connect(ui->Btn_post, &QPushButton::clicked, this, &TFrm_unpublished::Btn_postClick);
    connect(ui->ed_title, &QLineEdit::editingFinished, this, &TFrm_unpublished::flushEdits);
    connect(ui->ed_link, &QLineEdit::editingFinished, this, &TFrm_unpublished::flushEdits);
    // Starts with both edit boxes empty and disabled until a row is current.
    currentRowChanged(-1);
}

TFrm_unpublished::~TFrm_unpublished() = default;

void TFrm_unpublished::filterChanged()
{
    ListFilter f;
    bool ok = false;
    // Plan data that does not read as a number leaves planId unset, so the list is not limited to
    // one plan.
    const qint64 plan = ui->cb_plan->currentData().toString().toLongLong(&ok);
    if (ok)
        f.planId = plan;
    // With rb_all checked actionflag stays unset and both states are listed.
    if (ui->rb_wait->isChecked())
        f.actionflag = false;
    else if (ui->rb_done->isChecked())
        f.actionflag = true;
    // Marking processed makes no sense for rows already processed, and unmarking none for rows
    // still waiting.
    ui->Btn_action->setEnabled(!ui->rb_done->isChecked());
    ui->Btn_repost->setEnabled(!ui->rb_wait->isChecked());
    const int err = ui->cb_err->currentData().toString().toInt(&ok);
    if (ok)
        f.errflag = err;
    f.chkOnly = ui->ck_chk->isChecked();
    applyFilter(f);
}

void TFrm_unpublished::flushEdits()
{
    // rowAt gives null for -1 or a row no longer shown; the modified flags are still cleared then.
    const ListRow* row = rowAt(m_editRow);
    for (auto [box, column] : {std::pair{ui->ed_title, "title"}, std::pair{ui->ed_link, "link"}}) {
        if (!box->isModified())
            continue;
        // Cleared before writing, so a second editingFinished for the same edit does not write
        // again.
        box->setModified(false);
        const QString text = box->text();
        // Text equal to the stored value is not written, so a box that was typed in and then
        // restored causes no update.
        if (row && text != (box == ui->ed_title ? row->title : row->link))
            setRowText(m_editRow, QString::fromLatin1(column), text);
    }
}

void TFrm_unpublished::currentRowChanged(int row)
{
    // Flushes while m_editRow still names the old row, before it is replaced.
    flushEdits();
    m_editRow = row;
    const ListRow* r = rowAt(row);
    ui->ed_title->setText(r ? r->title : QString());
    ui->ed_link->setText(r ? r->link : QString());
    ui->ed_title->setEnabled(r != nullptr);
    ui->ed_link->setEnabled(r != nullptr);
}

} // namespace qx
