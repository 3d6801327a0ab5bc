#pragma once

// The information window "信息窗" of the rule test: a read-only list of
// coloured entries, always on top at the bottom left of the screen.
//
// Usage: append() adds one entry at the end and scrolls to it. Closing the
// window (its close button or "确定") emits `closing` before it goes; the
// rule test then stops. The window deletes itself when closed.

#include "engine/ruletest.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TFrm_info;
}

class QTextEdit;

namespace qx {

class TFrm_info final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_info)

public:
    explicit TFrm_info(QWidget* parent = nullptr);
    ~TFrm_info() override;

    // One entry, NUL characters removed.
    void append(TestColor color, const QString& text);
    QString text() const;
    QTextEdit* view() const;
    // Bottom left of the screen the window is on.
    void placeAtScreenCorner();

    static QColor colorOf(TestColor color);

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TFrm_info> m_ui;
    bool m_hasEntries = false;
};

} // namespace qx
