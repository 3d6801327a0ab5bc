/*
 * Sets the program-wide wheel and hint behaviour. WheelFilter, installed as an event filter, turns
 * each vertical wheel turn over the row grid into a one-row move of its current index, and over
 * any other scroll area into one single-step scroll. HintStyle sets Qt's tooltip wake-up delay to
 * 0 and its fall-asleep delay to 500 ms. InstallHintTimings puts that style on the application and
 * creates the hint controller.
 */
#include "ui/inputbehaviour.h"

#include "ui/hintwindow.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QProxyStyle>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace qx {
namespace {

class HintStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        // A zero wake-up delay lets a hint show as soon as Qt asks for it.
        if (hint == SH_ToolTip_WakeUpDelay)
            return 0;
        // This is the same 500 ms as HintController::kFollowMs.
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

WheelFilter::WheelFilter(QObject* parent)
    : QObject(parent)
{
}

bool WheelFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Non-wheel events and events on non-widgets pass through untouched.
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // A purely horizontal turn has a y delta of 0 and is left to the widget.
    if (delta == 0)
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // This covers the grid and any child of it, such as its viewport. The turn is consumed even
    // when the grid has no rows, so the grid never scrolls by itself.
    if (m_grid && (w == m_grid || m_grid->isAncestorOf(w))) {
        QAbstractItemModel* model = m_grid->model();
        const int rows = model ? model->rowCount() : 0;
        if (rows > 0) {
            const QModelIndex current = m_grid->currentIndex();
            const int row = current.isValid() ? current.row() : -1;
            // Downward turns (negative delta) go to the next row, clamped to the ends. With 10
            // rows and row 9 current, down stays at 9. With no current index the row is -1, so
            // either direction lands on row 0.
            const int next = std::clamp(row + (delta < 0 ? 1 : -1), 0, rows - 1);
            m_grid->setCurrentIndex(model->index(next, current.isValid() ? current.column() : 0));
        }
        return true;
    }
    // Walks up to the widget's own window; the first scroll area found takes one single step,
    // upward for a positive delta.
    for (QWidget* at = w; at; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
            area->verticalScrollBar()->triggerAction(
                delta > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
            return true;
        }
        if (at->isWindow())
            break;
    }
    return false;
}

void InstallHintTimings()
{
    // The application takes ownership of the style.
    QApplication::setStyle(new HintStyle);
    // Called only to create the controller.
    HintController::instance();
}

} // namespace qx
