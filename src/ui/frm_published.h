#pragma once

// "已发布文章列表": the published rows, by plan, by the day they were posted
// or by a word of their title; marked for publishing again; deleted.
//
// Usage: the menu "文章列表" makes one with new and open()s it; it deletes
// itself when closed. User-interface thread only.

#include "ui/articlelistwindow.h"

#include <memory>

namespace Ui {
class TFrm_published;
}

namespace qx {

class TFrm_published final : public ArticleListWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_published)

public:
    TFrm_published(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_published() override;

    Ui::TFrm_published& form() { return *ui; }

    void cb_planChange();
    void Btn_browseClick();
    void Btn_findClick();
    void Btn_repostClick() { markChosen(ListMark::Unpublished); }

    // Opens on the published rows of one plan, of one day when given,
    // instead of the newest of every plan. Call before the window shows.
    void showPlan(qint64 planId, std::optional<QDate> day = std::nullopt);

private:
    std::optional<qint64> chosenPlan() const;
    std::unique_ptr<Ui::TFrm_published> ui;
};

} // namespace qx
