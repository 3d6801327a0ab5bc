#pragma once

// The main window. For now: the five message panes on their tabs, bound to
// the pane model; the plan tree, article grid and buttons come with the
// controller.

#include "core/panes.h"

#include <QMainWindow>

class QPlainTextEdit;
class QTabWidget;

namespace qx {

class TFrm_work final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_work)

public:
    explicit TFrm_work(PaneModel& panes, QWidget* parent = nullptr);

private:
    void appendLine(Pane pane, const QString& text, PaneColor color);
    void trimLines(Pane pane, int count);
    void clearPane(Pane pane);

    QTabWidget* m_tabs;
    QPlainTextEdit* m_panes[kPaneCount] = {};
};

} // namespace qx
