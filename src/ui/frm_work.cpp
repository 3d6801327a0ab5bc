#include "ui/frm_work.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

namespace qx {
namespace {
QColor colorOf(PaneColor c)
{
    switch (c) {
    case PaneColor::Black:
        return Qt::black;
    case PaneColor::Blue:
        return Qt::blue;
    case PaneColor::Green:
        return QColor(0, 128, 0);
    case PaneColor::Purple:
        return QColor(128, 0, 128);
    case PaneColor::Red:
        return Qt::red;
    case PaneColor::Teal:
        return QColor(0, 128, 128);
    }
    return Qt::black;
}
} // namespace

TFrm_work::TFrm_work(PaneModel& panes, QWidget* parent)
    : QMainWindow(parent)
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Quorvix3"));
    resize(1000, 700);
    for (int i = 0; i < kPaneCount; ++i) {
        const auto pane = static_cast<Pane>(i);
        auto* edit = new QPlainTextEdit(m_tabs);
        edit->setReadOnly(pane != Pane::codeview);
        edit->setUndoRedoEnabled(false);
        m_panes[i] = edit;
        m_tabs->addTab(edit, PaneModel::tabCaption(pane));
        for (const PaneLine& line : panes.lines(pane))
            appendLine(pane, line.text, line.color);
    }
    setCentralWidget(m_tabs);
    connect(&panes, &PaneModel::lineAppended, this, &TFrm_work::appendLine);
    connect(&panes, &PaneModel::linesTrimmed, this, &TFrm_work::trimLines);
    connect(&panes, &PaneModel::paneCleared, this, &TFrm_work::clearPane);
}

void TFrm_work::appendLine(Pane pane, const QString& text, PaneColor color)
{
    QPlainTextEdit* edit = m_panes[static_cast<int>(pane)];
    QTextCharFormat format;
    format.setForeground(colorOf(color));
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, format);
    edit->ensureCursorVisible();
}

void TFrm_work::trimLines(Pane pane, int count)
{
    QPlainTextEdit* edit = m_panes[static_cast<int>(pane)];
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

void TFrm_work::clearPane(Pane pane)
{
    m_panes[static_cast<int>(pane)]->clear();
}

} // namespace qx
