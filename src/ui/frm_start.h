#pragma once

// The launcher: a small always-on-top window that shows the progress texts
// of the start-up checks and their failure messages as modal boxes.

#include "core/startup.h"

#include <QWidget>

class QLabel;

namespace qx {

class TFrm_start final : public QWidget, public StartupReporter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_start)

public:
    explicit TFrm_start(QWidget* parent = nullptr);

    void setPanelText(const QString& text) override;
    void showMessage(const QString& text) override;

private:
    QLabel* m_panel;
};

} // namespace qx
