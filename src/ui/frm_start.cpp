/*
 * Shows the launcher window that reports start-up progress: a fixed-size, white, always-on-top
 * dialog with one centred label. setPanelText swaps the label's text, and showMessage raises a
 * modal information box over the window.
 */
#include "ui/frm_start.h"

#include "ui/messagebox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace qx {

TFrm_start::TFrm_start(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_panel(new QLabel(QString::fromUtf8(kStartingText), this))
{
    setWindowTitle(QStringLiteral("Quorvix launcher"));
    setFixedSize(344, 55);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_panel->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    // Centres the window in the primary screen's free area; with no screen, it stays where Qt
    // places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFrm_start::setPanelText(const QString& text)
{
    m_panel->setText(text);
    // repaint paints at once instead of on the next event-loop pass, so the text shows even while
    // the caller keeps the thread busy.
    m_panel->repaint();
}

void TFrm_start::showMessage(const QString& text)
{
    MessageBox::information(this, text);
}

} // namespace qx
