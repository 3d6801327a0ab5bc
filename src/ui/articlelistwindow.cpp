/*
 * Builds the shared body of the article list dialogs: one page of rows from an ArticlePager, shown
 * through the local ArticleListModel, with paging, marking, deleting and clearing. A subclass
 * builds its form, sets m_openingFilter and calls attach(); the first showEvent loads the newest
 * page. Each paging command runs on the pager, then showRows() replaces the model's rows, which
 * calls the flushEdits() hook and then currentRowChanged(-1). done() and Btn_clearClick() share
 * m_clearing, m_closeAfterClear and the process-wide stop request, so a window closed mid-clear
 * closes only after the loop returns.
 */
#include "ui/articlelistwindow.h"

#include "core/datamodule.h"
#include "core/processwide.h"
#include "ui/frm_published.h"
#include "ui/frm_stats.h"
#include "ui/frm_unpublished.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace qx {

// One page of rows for the grid. Titles, links and (in the unpublished list)
// the processed flag are edited in place and written at once.
class ArticleListModel final : public QAbstractTableModel {
public:
    ArticleListModel(DataModule& dm, ListKind kind, QObject* parent)
        : QAbstractTableModel(parent)
        , m_dm(dm)
        , m_kind(kind)
    {
    }

    enum Column { Title, Link, Chk, Err, Action, PostTime };

    // A full reset: the window's modelAboutToBeReset handler runs flushEdits() while the old rows
    // are still here, and modelReset then reports no current row.
    void setRows(std::vector<ListRow> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const std::vector<ListRow>& rows() const { return m_rows; }
    // Null for a row outside the page, so callers check it before use.
    ListRow* row(int r) { return r >= 0 && r < int(m_rows.size()) ? &m_rows[size_t(r)] : nullptr; }
    void rowChanged(int r) { emit dataChanged(index(r, 0), index(r, columnCount() - 1)); }

    // Only the published list remaps: its grid column 2 is PostTime, so its columns 0, 1, 2 read
    // Title, Link, PostTime; in the five-column unpublished list index and Column agree for 0 to
    // 4.
    Column column(int c) const
    {
        if (m_kind == ListKind::Published)
            return c == 2 ? PostTime : Column(c);
        return Column(c);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        return m_kind == ListKind::Published ? 3 : 5;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // The row indicator counts the records of the page.
        if (orientation == Qt::Vertical)
            return section + 1;
        switch (column(section)) {
        case Title:
            return QStringLiteral("标题");
        case Link:
            return QStringLiteral("网址");
        case Chk:
            return QStringLiteral("敏感");
        case Err:
            return QStringLiteral("错误");
        case Action:
            return QStringLiteral("处理");
        case PostTime:
            return QStringLiteral("发布时间");
        }
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const ListRow& r = m_rows[size_t(index.row())];
        const Column c = column(index.column());
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            switch (c) {
            case Title:
                return r.title;
            case Link:
                return r.link;
            case Chk:
                // Chk shows Yes or No and turns blue when set; Action shows no text, only the
                // check box from CheckStateRole.
                return r.chkflag ? QStringLiteral("Yes") : QStringLiteral("No");
            case Err:
                return r.errflag;
            case Action:
                return {};
            case PostTime:
                return r.posttime;
            }
        }
        if (role == Qt::CheckStateRole && c == Action)
            return r.actionflag ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ForegroundRole && c == Chk && r.chkflag)
            return QColor(Qt::blue);
        return {};
    }

    // Title and Link are typed into and Action is a check box; sensitive, error and post time are
    // read only.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        switch (column(index.column())) {
        case Title:
        case Link:
            return f | Qt::ItemIsEditable;
        case Action:
            return f | Qt::ItemIsUserCheckable;
        default:
            return f;
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        ListRow* r = row(index.row());
        if (!r)
            return false;
        const Column c = column(index.column());
        if (role == Qt::EditRole && (c == Title || c == Link)) {
            const QString text = value.toString();
            // The database is written first; the cached row changes only if that write succeeds,
            // so a failed write leaves the old text on screen.
            if (!UpdateArticleField(
                    m_dm.data(), r->id, c == Title ? QStringLiteral("title") : QStringLiteral("link"), text))
                return false;
            (c == Title ? r->title : r->link) = text;
        } else if (role == Qt::CheckStateRole && c == Action) {
            // Any state other than Checked stores 0.
            const bool on = value.toInt() == Qt::Checked;
            if (!UpdateArticleField(m_dm.data(), r->id, QStringLiteral("actionflag"), on ? 1 : 0))
                return false;
            r->actionflag = on;
        } else {
            return false;
        }
        // The whole row is repainted, not only the edited cell.
        rowChanged(index.row());
        return true;
    }

private:
    DataModule& m_dm;
    ListKind m_kind;
    std::vector<ListRow> m_rows;
};

ArticleListWindow::ArticleListWindow(DataModule& dm, ListKind kind, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_pager(dm.data(), kind)
{
    // Qt deletes the dialog when it closes, so no pointer to it may be kept past close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window carries the display font of the base settings.
    if (parent)
        setFont(parent->font());
}

ArticleListWindow::~ArticleListWindow() = default;

void ArticleListWindow::registerIn(TFrm_work& window, DataModule& dm)
{
    // Three commands are registered; each factory captures dm by reference and builds a new dialog
    // on every call, so dm must outlive the main window's registrations.
    window.registerWindow(WindowCommand::Unpublished,
        [&dm](QWidget* parent) -> QDialog* { return new TFrm_unpublished(dm, parent); });
    window.registerWindow(WindowCommand::Published,
        [&dm](QWidget* parent) -> QDialog* { return new TFrm_published(dm, parent); });
    window.registerWindow(
        WindowCommand::Stats, [&dm](QWidget* parent) -> QDialog* { return new TFrm_stats(dm, parent); });
}

void ArticleListWindow::attach(const Parts& parts)
{
    m_parts = parts;
    m_model = new ArticleListModel(m_dm, m_pager.kind(), this);
    QTableView* grid = m_parts.grid;
    // The model is set before selectionModel() is used below, because the view makes a new
    // selection model on setModel().
    grid->setModel(m_model);
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->horizontalHeader()->setSectionResizeMode(ArticleListModel::Title, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(ArticleListModel::Link, QHeaderView::Interactive);
    grid->setColumnWidth(ArticleListModel::Link, 300);
    // The short columns take what their widest text needs, and no more.
    const QFontMetrics fm = grid->fontMetrics();
    // Flag columns fit the widest caption plus padding; the post time column fits a full timestamp
    // sample. With three published columns the loop sets only column 2; with five unpublished ones
    // it sets columns 2 to 4.
    const int flagWidth = fm.horizontalAdvance(QStringLiteral("敏感")) + 36;
    for (int c = 2; c < m_model->columnCount(); ++c)
        grid->setColumnWidth(c,
            m_model->column(c) == ArticleListModel::PostTime
                ? fm.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59.000")) + 24
                : flagWidth);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { currentRowChanged(current.isValid() ? current.row() : -1); });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { flushEdits(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { currentRowChanged(-1); });
    // Widget-scoped, so Delete acts only while the grid has focus, not while typing in the
    // window's edit boxes.
    auto* del = new QShortcut(QKeySequence::Delete, grid, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &ArticleListWindow::Btn_delClick);

    QStyle* s = style();
    const std::pair<QAbstractButton*, QStyle::StandardPixmap> icons[] = {
        {m_parts.first, QStyle::SP_MediaSkipBackward},
        {m_parts.prior, QStyle::SP_MediaSeekBackward},
        {m_parts.next, QStyle::SP_MediaSeekForward},
        {m_parts.last, QStyle::SP_MediaSkipForward},
        {m_parts.refresh, QStyle::SP_BrowserReload},
    };
    for (const auto& [button, icon] : icons)
        button->setIcon(s->standardIcon(icon));
    connect(m_parts.first, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_firstClick);
    connect(m_parts.prior, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_priorClick);
    connect(m_parts.next, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_nextClick);
    connect(m_parts.last, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_lastClick);
    connect(m_parts.refresh, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_refreshClick);
    connect(m_parts.del, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_delClick);
    connect(m_parts.clear, &QAbstractButton::clicked, this, &ArticleListWindow::Btn_clearClick);
    connect(m_parts.ok, &QAbstractButton::clicked, this, &QDialog::accept);
    // The check box selects every row of the page or clears the selection, which chosenIds() then
    // reads.
    connect(m_parts.all, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            m_parts.grid->selectAll();
        else
            m_parts.grid->clearSelection();
    });
}

void ArticleListWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Loaded once per window; later shows keep the page the user moved to.
    if (m_loaded)
        return;
    // The newest rows of the kind, whatever was filtered in an earlier use.
    m_loaded = true;
    // The opening filter replaces any filter the pager still holds before the first page is
    // loaded.
    m_pager.setFilter(m_openingFilter);
    showRows(m_pager.first());
}

void ArticleListWindow::showRows(bool ok)
{
    // After a failed command the grid is emptied, but the page label is still rewritten from the
    // pager.
    m_model->setRows(ok ? m_pager.rows() : std::vector<ListRow>());
    showCount();
}

void ArticleListWindow::showCount(const QString& extra)
{
    // For page 2 after three rows were deleted this reads 第2页，已删除3条记录.
    QString text = QStringLiteral("第%1页").arg(m_pager.page());
    if (!extra.isEmpty())
        text += QStringLiteral("，") + extra;
    m_parts.count->setText(text);
}

bool ArticleListWindow::applyFilter(const ListFilter& filter)
{
    m_pager.setFilter(filter);
    const bool ok = m_pager.first();
    showRows(ok);
    return ok;
}

void ArticleListWindow::Btn_firstClick()
{
    showRows(m_pager.first());
}
void ArticleListWindow::Btn_priorClick()
{
    showRows(m_pager.previous());
}
void ArticleListWindow::Btn_nextClick()
{
    showRows(m_pager.next());
}
void ArticleListWindow::Btn_lastClick()
{
    showRows(m_pager.last());
}
void ArticleListWindow::Btn_refreshClick()
{
    showRows(m_pager.refresh());
}

const ListRow* ArticleListWindow::rowAt(int row) const
{
    const auto& rows = m_model->rows();
    return row >= 0 && row < int(rows.size()) ? &rows[size_t(row)] : nullptr;
}

void ArticleListWindow::setRowText(int row, const QString& column, const QString& text)
{
    // Any column name other than "title" edits the link column; the write goes through setData()
    // and so reaches the database.
    m_model->setData(m_model->index(row, column == QStringLiteral("title") ? 0 : 1), text, Qt::EditRole);
}

// Empty hooks for subclasses with edit boxes of their own.
void ArticleListWindow::currentRowChanged(int) { }
void ArticleListWindow::flushEdits() { }

QList<qint64> ArticleListWindow::chosenIds() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_parts.grid->selectionModel()->selectedRows())
        rows << i.row();
    // With nothing selected, the current row alone is used; with neither, the list is empty.
    if (rows.isEmpty() && m_parts.grid->currentIndex().isValid())
        rows << m_parts.grid->currentIndex().row();
    // Sorted so the ids follow the grid's order; rows past the page's end are skipped.
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (const int r : rows)
        if (const ListRow* row = rowAt(r))
            ids << row->id;
    return ids;
}

void ArticleListWindow::clearSelection()
{
    m_parts.grid->clearSelection();
    m_parts.all->setChecked(false);
}

void ArticleListWindow::markChosen(ListMark mark)
{
    if (m_model->rows().empty())
        return;
    const QList<qint64> ids = chosenIds();
    MarkArticles(m_dm.data(), ids, mark);
    if (mark == ListMark::Published || mark == ListMark::Unpublished) {
        // The rows now belong to the other list.
        showRows(m_pager.refresh());
    } else {
        for (int r = 0; r < m_model->rowCount(); ++r) {
            ListRow* row = m_model->row(r);
            if (ids.contains(row->id)) {
                // Any other mark sets the processed flag on the cached rows only, without
                // reloading: Processed checks it and every other mark clears it.
                row->actionflag = mark == ListMark::Processed;
                m_model->rowChanged(r);
            }
        }
    }
    clearSelection();
}

void ArticleListWindow::Btn_delClick()
{
    if (m_model->rows().empty())
        return;
    if (!MessageBox::confirm(this, QStringLiteral("确定删除？")))
        return;
    // Counted before the delete, since the refresh below drops the selection. Only a delete that
    // succeeded on more than 10 selected rows vacuums: 11 selected rows do, while deleting the
    // current row alone (0 selected) never does.
    const qsizetype selected = m_parts.grid->selectionModel()->selectedRows().size();
    // An empty result means the delete failed; the page is reloaded either way.
    const std::optional<int> gone = DeleteArticles(m_dm.data(), chosenIds());
    if (gone && selected > 10)
        VacuumArticles(m_dm.data());
    clearSelection();
    showRows(m_pager.refresh());
    showCount(
        gone ? QStringLiteral("已删除%1条记录").arg(*gone) : QStringLiteral("删除失败，未删除任何记录"));
}

void ArticleListWindow::Btn_clearClick()
{
    const QString question = m_pager.kind() == ListKind::Unpublished
        ? QStringLiteral("您确定要删除所有未发布的文章记录？")
        : QStringLiteral("您确定要删除所有已发布的文章记录？");
    // m_clearing refuses a second clear started from the events the loop processes.
    if (m_clearing || !MessageBox::confirm(this, question))
        return;
    // The stop request is process-wide and done() leaves it set, so it is cleared before the loop
    // starts.
    StopRequest().store(false);
    m_clearing = true;
    QPointer<ArticleListWindow> self(this);
    // Between batches the callback processes events so the window stays responsive, and tells
    // ClearArticles to stop once the window object is gone or a stop is requested.
    const qint64 gone = ClearArticles(m_dm.data(), m_pager.kind(), [self] {
        QApplication::processEvents();
        return self && !StopRequested();
    });
    m_clearing = false;
    // A close asked for during the loop was held back; it finishes now with the result done()
    // recorded.
    if (m_closeAfterClear >= 0) {
        done(m_closeAfterClear);
        return;
    }
    showRows(m_pager.refresh());
    m_parts.all->setChecked(false);
    showCount(QStringLiteral("已删除%1条记录").arg(gone));
}

void ArticleListWindow::done(int r)
{
    // Ends a clearing loop; the window closes once it has come back.
    StopRequest().store(true);
    // During a clear the result is kept and the dialog stays open; Btn_clearClick() calls done()
    // again after the loop.
    if (m_clearing) {
        m_closeAfterClear = r;
        return;
    }
    // A pending edit in the grid is written as the current cell moves away.
    if (m_parts.grid)
        m_parts.grid->setCurrentIndex(QModelIndex());
    // Runs after the current index is cleared, so a grid editor's text is already in the model
    // when the hook writes the edit boxes.
    flushEdits();
    QDialog::done(r);
}

void ArticleListWindow::openStats(const QComboBox* planBox)
{
    bool ok = false;
    // The chooser's data is the plan id as text; data that is not a number gives no plan, so stats
    // cover all plans, while "12" opens stats for plan 12.
    const int plan = planBox->currentData().toString().trimmed().toInt(&ok);
    auto* stats = new TFrm_stats(m_dm, this, ok ? std::optional<int>(plan) : std::nullopt);
    // open() shows it without blocking this handler; as a child of this window it is deleted with
    // it.
    stats->open();
}

void ArticleListWindow::fillPlanChooser(QComboBox* box, const DataModule& dm)
{
    box->clear();
    // The first entry, 全部, carries no id, which openStats() reads as no plan.
    box->addItem(QStringLiteral("全部"), QString());
    for (const auto& [name, id] : ListPlanChoices(dm.base()))
        box->addItem(name, QString::number(id));
    box->setCurrentIndex(0);
}

} // namespace qx
