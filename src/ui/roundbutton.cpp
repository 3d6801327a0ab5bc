/*
 * Draws a fixed-size circular tool button. The constructor fixes its size to the diameter.
 * resizeEvent masks the widget to an ellipse, and hitButton accepts only points inside the circle.
 * paintEvent fills a shaded disc in the palette's highlight colour, adds a ring on hover or press,
 * and then draws the icon or, without one, an outward arrow.
 */
#include "ui/roundbutton.h"

#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRegion>

namespace qx {

RoundButton::RoundButton(int diameter, QWidget* parent)
    : QToolButton(parent)
    , m_diameter(diameter)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // sizeHint gives diameter by diameter, so a diameter of 24 fixes the button at 24×24.
    setFixedSize(sizeHint());
}

QSize RoundButton::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void RoundButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    // Clicks and the hover state stop at the circle's edge.
    setMask(QRegion(rect(), QRegion::Ellipse));
}

bool RoundButton::hitButton(const QPoint& pos) const
{
    // Compares squared distance from the centre with the squared radius. For diameter 20 the
    // centre is (10,10): point (17,17) gives 98 ≤ 100 and hits, while (18,18) gives 128 and
    // misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = width() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void RoundButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased 1-pixel ring inside the widget.
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPalette& pal = palette();
    const bool down = isDown();
    // A disabled button shows no hover state.
    const bool hover = underMouse() && isEnabled();
    QColor fill = isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
    // Pressed wins over hover; a disabled button starts from the Mid colour instead of Highlight.
    if (down)
        fill = fill.darker(120);
    else if (hover)
        fill = fill.lighter(115);
    // The gradient centre is shifted up-left by a fifth of the disc, with a radius of three
    // quarters of its width, giving a lighter spot at the top left that fades to the fill.
    QRadialGradient shade(disc.center() - QPointF(disc.width() / 5, disc.height() / 5), disc.width() * 0.75);
    shade.setColorAt(0, fill.lighter(135));
    shade.setColorAt(1, fill);
    p.setBrush(shade);
    // The ring is the button's border: it shows while the mouse is over it.
    p.setPen(hover || down ? QPen(pal.color(QPalette::Highlight).darker(160), 1.0) : QPen(Qt::NoPen));
    p.drawEllipse(disc);
    if (!icon().isNull()) {
        // The icon takes 70% of the diameter, centred. For diameter 24, side is qRound(16.8) = 17
        // at offset (24-17)/2 = 3.
        const int side = qRound(m_diameter * 0.7);
        icon().paint(&p, QRect((width() - side) / 2, (height() - side) / 2, side, side));
        return;
    }
    // No icon: an arrow pointing out of the window, "open elsewhere".
    const double u = disc.width() / 16.0;
    // Glyph sizes are in sixteenths of the disc, so the arrow scales with the button. When
    // pressed, the centre moves half a pixel down-right so the arrow looks pushed in.
    const QPointF c = disc.center() + (down ? QPointF(0.5, 0.5) : QPointF());
    QPen glyph(pal.color(QPalette::HighlightedText), 1.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(glyph);
    p.setBrush(Qt::NoBrush);
    // A diagonal from lower left to upper right, then an L-shaped head at its upper-right end.
    p.drawLine(c + QPointF(-3.5 * u, 3.5 * u), c + QPointF(3.5 * u, -3.5 * u));
    p.drawPolyline(QPolygonF{
        c + QPointF(-0.5 * u, -3.5 * u), c + QPointF(3.5 * u, -3.5 * u), c + QPointF(3.5 * u, 0.5 * u)});
}

} // namespace qx
