/*
 * Shows a read-only, always-on-top log of coloured entries in a fixed-width font. append converts
 * line breaks and adds each entry as its own text block, then scrolls to it. placeAtScreenCorner
 * puts the window at the bottom left of its screen, and closing emits `closing` before the window
 * deletes itself.
 */
#include "ui/frm_info.h"

#include "text/textutil.h"
#include "ui_frm_info.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>

namespace qx {

TFrm_info::TFrm_info(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::TFrm_info>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->Memo_info->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough that a separator line of 71 characters does not wrap.
    const int line = QFontMetrics(m_ui->Memo_info->font()).horizontalAdvance(QString(72, QLatin1Char('=')));
    // Width = the advance of 72 characters, plus the scroll bar, plus 48 px of margin. The window
    // is only ever widened, never shrunk.
    const int needed = line + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 48;
    if (width() < needed)
        resize(needed, height());
    connect(m_ui->Btn_ok, &QPushButton::clicked, this, &QDialog::close);
}

TFrm_info::~TFrm_info() = default;

// Black, and any value not listed, gives black.
QColor TFrm_info::colorOf(TestColor color)
{
    switch (color) {
    case TestColor::Blue:
        return QColor(0x00, 0x00, 0xff);
    case TestColor::Green:
        return QColor(0x00, 0x80, 0x00);
    case TestColor::Purple:
        return QColor(0x80, 0x00, 0x80);
    case TestColor::Red:
        return QColor(0xff, 0x00, 0x00);
    case TestColor::Teal:
        return QColor(0x00, 0x80, 0x80);
    case TestColor::Maroon:
        return QColor(0x80, 0x00, 0x00);
    case TestColor::Black:
        break;
    }
    return QColor(Qt::black);
}

void TFrm_info::append(TestColor color, const QString& text)
{
    QTextCursor cursor(m_ui->Memo_info->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colorOf(color));
    QString entry = RemoveNulChars(text);
    // Each entry starts a line; a line break at its end leaves an empty line.
    entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    entry.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The first entry fills the document's initial empty block. Using the flag rather than the
    // text means an empty first entry still counts.
    if (m_hasEntries)
        cursor.insertBlock();
    cursor.insertText(entry, format);
    m_hasEntries = true;
    QScrollBar* bar = m_ui->Memo_info->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString TFrm_info::text() const
{
    return m_ui->Memo_info->toPlainText();
}

QTextEdit* TFrm_info::view() const
{
    return m_ui->Memo_info;
}

void TFrm_info::placeAtScreenCorner()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect::bottom is inclusive, hence the +1. Example: available top 0 and bottom 1039 with a
    // frame 300 high gives y = 740. A frame taller than the area is pinned to its top.
    move(area.left(), std::max(area.top(), area.bottom() + 1 - frame.height()));
}

void TFrm_info::closeEvent(QCloseEvent* event)
{
    // Emitted before the close is accepted, so listeners act while the window still exists.
    emit closing();
    event->accept();
}

} // namespace qx
