#include "ui/messagebox.h"

namespace qx {
namespace {
std::optional<QMessageBox::StandardButton> g_nextAnswer;
QString g_lastText;
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const QString& caption, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)
{
    g_lastText = text;
    if (g_nextAnswer) {
        const auto answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::information(QWidget* parent, const QString& text)
{
    show(parent, QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Information);
}

bool MessageBox::confirm(QWidget* parent, const QString& text)
{
    return show(parent, QStringLiteral("提示"), text, QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Information)
        == QMessageBox::Ok;
}

bool MessageBox::ask(QWidget* parent, const QString& text)
{
    return show(parent, QStringLiteral("询问"), text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Question)
        == QMessageBox::Yes;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_nextAnswer = answer;
}
QString MessageBox::lastText()
{
    return g_lastText;
}

} // namespace qx
