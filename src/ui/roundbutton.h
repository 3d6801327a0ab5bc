#pragma once

// A small round button for a tab: a disc with an icon, clickable only inside
// the circle; its ring shows while the mouse is over it (and while pressed).

#include <QToolButton>

namespace qx {

class RoundButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundButton)

public:
    explicit RoundButton(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int m_diameter;
};

} // namespace qx
