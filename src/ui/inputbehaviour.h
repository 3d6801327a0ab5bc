#pragma once

// Program-wide input behaviour of the windowed program: the mouse wheel and
// the hint timings.

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>

namespace qx {

// Installed on the application: a wheel turn anywhere in the program moves
// the current row of the row grid one down or up when it is over that grid,
// and scrolls whatever scroll area it is over by one line. Widgets that are
// not scroll areas (spin boxes, combo boxes, sliders) keep their own wheel
// handling. Horizontal wheels are left alone.
class WheelFilter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WheelFilter)

public:
    explicit WheelFilter(QObject* parent = nullptr);
    void setRowGrid(QAbstractItemView* grid) { m_grid = grid; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> m_grid;
};

// Every hint shows in the program's own hint window (ui/hintwindow.h): at
// once, the next one 500 ms after the mouse moved on, hidden after 4000 ms.
// Call once, before the first window.
void InstallHintTimings();

} // namespace qx
