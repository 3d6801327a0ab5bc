#include "ui/frm_help.h"

#include "ui/tagedit.h"
#include "ui/windowsize.h"
#include "ui_frm_help.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace qx {
namespace {
QPointer<TFrm_help> g_help;
} // namespace

TFrm_help::TFrm_help(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::TFrm_help>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    KeepWindowSize(this, QStringLiteral("help"));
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

void ShowHelp(const QString& title, const QString& text)
{
    const bool created = !g_help;
    if (created)
        g_help = new TFrm_help;
    g_help->showTopic(title, text);
    g_help->show();
    if (created) {
        // Placed once shown, when the frame and the laid-out size are known.
        if (const QScreen* screen = g_help->screen()) {
            const QRect area = screen->availableGeometry();
            const QRect frame = g_help->frameGeometry();
            g_help->move(g_help->pos() + QPoint(area.right() - frame.right(), area.top() - frame.top()));
        }
    }
    g_help->raise();
}

} // namespace qx
