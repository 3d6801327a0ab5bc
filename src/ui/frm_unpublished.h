#pragma once

// "未发布文章列表": the rows not yet published, filtered by state, plan,
// error and sensitivity; marked processed, unprocessed or published; deleted.
// The edit boxes "标题" and "网址" show and edit the current row.
//
// Usage: the menu "文章列表" makes one with new and open()s it; it deletes
// itself when closed. User-interface thread only.

#include "ui/articlelistwindow.h"

#include <memory>

namespace Ui {
class TFrm_unpublished;
}

namespace qx {

class TFrm_unpublished final : public ArticleListWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_unpublished)

public:
    TFrm_unpublished(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_unpublished() override;

    Ui::TFrm_unpublished& form() { return *ui; }

    // Rebuilds the filter from the controls and shows its newest page.
    void filterChanged();
    void Btn_actionClick() { markChosen(ListMark::Processed); }
    void Btn_repostClick() { markChosen(ListMark::Unprocessed); }
    void Btn_postClick() { markChosen(ListMark::Published); }

protected:
    void currentRowChanged(int row) override;
    void flushEdits() override;

private:
    std::unique_ptr<Ui::TFrm_unpublished> ui;
    int m_editRow = -1;
};

} // namespace qx
