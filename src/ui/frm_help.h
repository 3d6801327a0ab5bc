#pragma once

// The "Help" window: one non-modal window for the whole program, placed at
// the top right of the screen when it first opens, that shows the topic last
// asked for until the user closes it. Open it through ShowHelp
// (ui/tagedit.h); Current() is the open window, if any.
//
// It belongs to the window it was asked from (its owner): a child window of
// it, usable while the owner is modal, closed when the owner hides or goes.
// It has a title bar with a close button, Esc closes it, and it is kept
// within the screen's free area.

#include <QWidget>

#include <memory>

namespace Ui {
class TFrm_help;
}

namespace qx {

class TFrm_help final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_help)

public:
    explicit TFrm_help(QWidget* parent = nullptr);
    ~TFrm_help() override;

    void showTopic(const QString& title, const QString& text);
    QString title() const;
    QString text() const;

    static TFrm_help* Current();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TFrm_help> ui;
};

} // namespace qx
