/*
 * Shows hover hints in a frameless, unfocusable, mouse-transparent window painted in tooltip
 * colours, in place of Qt's own tooltip. One HintController, made on the first instance() call,
 * filters every application event and turns each ToolTip event into a Request: the owning widget,
 * the plain text, the area the hint belongs to, and the cursor. A request either shows at once or,
 * when a hint was up or had just gone, waits kFollowMs. Leaving that area, the hide timer or any
 * user input hides the hint. After the timer or input, the owner and area are remembered as
 * expired, so the hint stays away until the mouse leaves that area.
 */
#include "ui/hintwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QToolTip>

#include <algorithm>

namespace qx {
namespace {

// The same flags measure the text in textSize and draw it in paintEvent, so the window is sized to
// what is painted.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
// The hint goes this far below the mouse's hot spot, clear of the pointer.
constexpr int kBelowCursor = 20;
// Width: border, 2-pixel inset, text, 2-pixel inset, border. Height: border,
// text, border.
constexpr int kExtraWidth = 6;
constexpr int kExtraHeight = 2;

// Null until instance() is first called, and null again once the application has torn it down.
HintController* g_controller = nullptr;

QRect ScreenAreaAt(const QPoint& at)
{
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The fixed rectangle is used only when no screen exists at all.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// --- HintWindow ---------------------------------------------------------------

HintWindow::HintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("qx_hint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString HintWindow::plainLines(const QString& text)
{
    QString out = text;
    // "\r\n" is replaced first so that a Windows line end gives one break, not two: "a\r\nb\rc"
    // becomes "a\nb\nc".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QSize HintWindow::textSize(const QString& text, int maxWidth)
{
    const QFontMetrics fm(QToolTip::font());
    // The height of 1 << 20 leaves only the width to limit wrapping. The max keeps the rectangle
    // valid when the area is narrower than the frame.
    return fm.boundingRect(QRect(0, 0, std::max(maxWidth, 1), 1 << 20), kTextFlags, plainLines(text)).size();
}

void HintWindow::showText(const QString& text, const QPoint& cursor)
{
    m_text = plainLines(text);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
    const QRect area = ScreenAreaAt(cursor);
    // Text wraps at the screen width less the frame, so the whole window is never wider than the
    // area.
    const QSize size = textSize(m_text, area.width() - kExtraWidth) + QSize(kExtraWidth, kExtraHeight);
    QPoint at(cursor.x(), cursor.y() + kBelowCursor);
    // With the area's right edge at 1919, the cursor at x 1800 and a width of 300, the hint would
    // end at 2100, so it moves left to x 1620.
    if (at.x() + size.width() > area.right() + 1)
        at.setX(area.right() + 1 - size.width());
    if (at.y() + size.height() > area.bottom() + 1)
        at.setY(cursor.y() - size.height() - 2); // no room below: above the mouse
    // These clamps come last and win, so a hint larger than the area keeps its top-left corner on
    // screen.
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    setGeometry(QRect(at, size));
    show();
    raise();
    update();
}

void HintWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::ToolTipBase));
    p.setPen(pal.color(QPalette::ToolTipText));
    // The rectangle is shrunk by one pixel because the outline is drawn on the right and bottom of
    // its edges.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(font());
    // Plain text: no markup, and '&' is an ordinary character.
    p.drawText(rect().adjusted(3, 1, -3, -1), kTextFlags, m_text);
}

// --- HintController -----------------------------------------------------------

HintController& HintController::instance()
{
    if (!g_controller) {
        g_controller = new HintController;
        // Runs first thing in the application's destructor, while widgets may
        // still be deleted.
        qAddPostRoutine([] {
            delete g_controller;
            g_controller = nullptr;
        });
    }
    return *g_controller;
}

HintController::HintController()
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setTimerType(Qt::PreciseTimer); // never early
    m_hideTimer.setInterval(kHideMs);
    // The expiry is recorded before hideHint clears m_owner, so a repeated ToolTip event in the
    // same area is swallowed.
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_expired = m_owner;
        m_expiredArea = m_area;
        hideHint();
    });
    m_followTimer.setSingleShot(true);
    m_followTimer.setTimerType(Qt::PreciseTimer);
    m_followTimer.setInterval(kFollowMs);
    connect(&m_followTimer, &QTimer::timeout, this, [this] {
        const Request next = m_pending;
        m_pending = {};
        if (next.owner)
            show(next);
    });
    // An application-wide filter sees the events of every widget, so no widget has to opt in.
    qApp->installEventFilter(this);
}

void HintController::hideHint()
{
    m_hideTimer.stop();
    m_window.hide();
    m_owner = nullptr;
}

void HintController::show(const Request& request)
{
    m_owner = request.owner;
    m_area = request.area;
    // Invalidated so that the follow delay only starts counting once this hint is hidden.
    m_sinceLeft.invalidate();
    m_window.showText(request.text, request.cursor);
    m_hideTimer.start();
}

bool HintController::helpRequested(QWidget* widget, const QPoint& pos, const QPoint& globalPos)
{
    Request r;
    r.owner = widget;
    r.cursor = globalPos;
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    // Only the viewport of an item view that is not a header gets per-cell hints. An invalid index
    // yields no text and falls back to the widget's own tooltip.
    if (view && view->viewport() == widget && !qobject_cast<QHeaderView*>(view)) {
        // A row's own hint, as the model gives it.
        const QModelIndex index = view->indexAt(pos);
        r.text = index.data(Qt::ToolTipRole).toString();
        r.area = view->visualRect(index);
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
        const int tab = bar->tabAt(pos);
        r.text = tab >= 0 ? bar->tabToolTip(tab) : QString();
        r.area = tab >= 0 ? bar->tabRect(tab) : QRect();
    }
    if (r.text.isEmpty()) {
        r.text = widget->toolTip();
        r.area = widget->rect();
    }
    // Returning false lets the event go on to the parent.
    if (r.text.isEmpty())
        return false; // the parent's hint, if it has one
    r.text = HintWindow::plainLines(r.text);
    if (r.owner == m_expired && m_expiredArea.contains(pos))
        return true;
    if (m_window.isVisible() && r.owner == m_owner && r.area == m_area && r.text == m_window.text())
        return true; // already up: it stays where it is
    // The same spot is already waiting, so the running timer is not restarted.
    if (m_followTimer.isActive() && m_pending.owner == r.owner && m_pending.area == r.area)
        return true;
    // Moving from one hinted area to the next swaps hints only after kFollowMs, not at once.
    const bool follows = m_window.isVisible() || (m_sinceLeft.isValid() && m_sinceLeft.elapsed() < kFollowMs);
    if (follows) {
        hideHint();
        m_sinceLeft.start();
        m_pending = r;
        m_followTimer.start();
        return true;
    }
    show(r);
    return true;
}

bool HintController::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        // True consumes the event, so Qt's own tooltip never appears for a handled widget.
        return helpRequested(w, help->pos(), help->globalPos());
    }
    case QEvent::Leave:
        if (w == m_expired)
            m_expired = nullptr;
        if (w == m_pending.owner) {
            m_followTimer.stop();
            m_pending = {};
        }
        if (w == m_owner && m_window.isVisible()) {
            hideHint();
            m_sinceLeft.start();
        }
        break;
    case QEvent::MouseMove: {
        // A row's hint goes when the mouse leaves the row.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (w == m_expired && !m_expiredArea.contains(pos))
            m_expired = nullptr;
        if (w == m_pending.owner && !m_pending.area.contains(pos)) {
            m_followTimer.stop();
            m_pending = {};
        }
        if (w == m_owner && m_window.isVisible() && !m_area.contains(pos)) {
            hideHint();
            m_sinceLeft.start();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        // The user acts: the hint goes and stays away until the mouse moves on.
        if (m_window.isVisible()) {
            m_expired = m_owner;
            m_expiredArea = m_area;
            hideHint();
        }
        m_followTimer.stop();
        m_pending = {};
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // Deactivation reaches the top-level window, not the owner, so the owner's window is
        // compared too.
        if (m_owner && (w == m_owner || w == m_owner->window()))
            hideHint();
        break;
    default:
        break;
    }
    return false;
}

} // namespace qx
