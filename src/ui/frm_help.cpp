#include "ui/frm_help.h"

#include "ui/tagedit.h"
#include "ui/windowsize.h"
#include "ui_frm_help.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

namespace qx {
namespace {

QPointer<TFrm_help> g_help;

// A title bar with a close button, whatever the window manager makes of a
// child window by default.
constexpr Qt::WindowFlags kHelpFlags
    = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

} // namespace

TFrm_help::TFrm_help(QWidget* parent)
    : QWidget(parent, kHelpFlags)
    , ui(std::make_unique<Ui::TFrm_help>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    KeepWindowSize(this, QStringLiteral("help"));
    if (parent)
        parent->installEventFilter(this);
}

TFrm_help::~TFrm_help() = default;

void TFrm_help::showTopic(const QString& title, const QString& text)
{
    ui->lbl_title->setText(title);
    ui->mem_text->setPlainText(text);
}

QString TFrm_help::title() const
{
    return ui->lbl_title->text();
}

QString TFrm_help::text() const
{
    return ui->mem_text->toPlainText();
}

TFrm_help* TFrm_help::Current()
{
    return g_help.data();
}

void TFrm_help::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFrm_help::eventFilter(QObject* watched, QEvent* event)
{
    // A child window outlives its owner's hiding: the help goes with it.
    if (watched == parentWidget() && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        close();
    return QWidget::eventFilter(watched, event);
}

void ShowHelp(QWidget* owner, const QString& title, const QString& text)
{
    QWidget* window = owner ? owner->window() : nullptr;
    if (g_help && window == g_help)
        window = g_help->parentWidget();
    if (g_help && g_help->parentWidget() != window) {
        // Asked from another window: the help moves there, where it was.
        const QPoint at = g_help->pos();
        g_help->close();
        delete g_help.data();
        g_help = new TFrm_help(window);
        g_help->move(at);
        g_help->showTopic(title, text);
        g_help->show();
        KeepOnScreen(g_help);
        g_help->raise();
        return;
    }
    const bool created = !g_help;
    if (created)
        g_help = new TFrm_help(window);
    g_help->showTopic(title, text);
    g_help->show();
    if (created) {
        // Placed once shown, when the frame and the laid-out size are known.
        if (const QScreen* screen = window ? window->screen() : g_help->screen()) {
            const QRect area = screen->availableGeometry();
            const QRect frame = g_help->frameGeometry();
            g_help->move(g_help->pos() + QPoint(area.right() - frame.right(), area.top() - frame.top()));
        }
    }
    KeepOnScreen(g_help);
    g_help->raise();
}

void ShowHelp(const QString& title, const QString& text)
{
    ShowHelp(QApplication::activeWindow(), title, text);
}

} // namespace qx
