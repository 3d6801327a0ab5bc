#pragma once

// What the two article list windows share: the grid of one page of rows, the
// paging buttons, marking, deleting the chosen rows and clearing every row of
// the window's kind (core/articlelist.h does the SQL).
//
// Usage: a window makes its form, then hands the shared widgets to attach().
// The first time the window shows, it loads the newest page of its kind. The
// windows are modal and delete themselves when closed; closing sets the stop
// request, which also ends a clearing loop, and the main window then reopens
// its work query. User-interface thread only.

#include "core/articlelist.h"

#include <QDialog>
#include <QList>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

namespace qx {

class DataModule;
class TFrm_work;
class ArticleListModel;

class ArticleListWindow : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleListWindow)

public:
    ~ArticleListWindow() override;

    // Makes the two windows the menu "文章列表" opens.
    static void registerIn(TFrm_work& window, DataModule& dm);

    const ArticlePager& pager() const { return m_pager; }
    QTableView* grid() const { return m_parts.grid; }

    void Btn_firstClick();
    void Btn_priorClick();
    void Btn_nextClick();
    void Btn_lastClick();
    void Btn_refreshClick();
    void Btn_delClick();
    void Btn_clearClick();

protected:
    struct Parts {
        QTableView* grid = nullptr;
        QCheckBox* all = nullptr;
        QAbstractButton* first = nullptr;
        QAbstractButton* prior = nullptr;
        QAbstractButton* next = nullptr;
        QAbstractButton* last = nullptr;
        QAbstractButton* refresh = nullptr;
        QAbstractButton* ok = nullptr;
        QAbstractButton* del = nullptr;
        QAbstractButton* clear = nullptr;
        QLabel* count = nullptr;
    };

    ArticleListWindow(DataModule& dm, ListKind kind, QWidget* parent);
    void attach(const Parts& parts);

    // Shows the pager's rows after a command; `ok` false leaves the grid empty.
    void showRows(bool ok);
    // Applies a filter and shows its newest page.
    bool applyFilter(const ListFilter& filter);
    // The rows to work on: the selected ones, or the current one when none is.
    QList<qint64> chosenIds() const;
    void markChosen(ListMark mark);
    // Called when the current row changes (the edit boxes follow it); -1
    // when there is none.
    virtual void currentRowChanged(int row);
    // Writes what was typed outside the grid for the current row, while the
    // rows on screen are still those it was typed for.
    virtual void flushEdits();
    const ListRow* rowAt(int row) const;
    void setRowText(int row, const QString& column, const QString& text);

    static void fillPlanChooser(QComboBox* box, const DataModule& dm);
    // "统计", on the plan chosen in `planBox` when one is.
    void openStats(const QComboBox* planBox);

    void showEvent(QShowEvent* event) override;
    void done(int r) override;

    DataModule& m_dm;
    ArticlePager m_pager;
    // What the window shows first: by default the newest rows of its kind.
    ListFilter m_openingFilter;

private:
    void clearSelection();
    void showCount(const QString& extra = QString());

    Parts m_parts;
    ArticleListModel* m_model = nullptr;
    bool m_loaded = false;
    bool m_clearing = false;
    int m_closeAfterClear = -1;
};

} // namespace qx
