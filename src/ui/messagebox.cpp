/*
 * Shows the program's message boxes, with a hook for tests. Every box first records its text in
 * g_lastText. If g_nextAnswers holds a queued answer, the front one is popped and returned and
 * nothing is shown; otherwise a modal QMessageBox runs. information, confirm and ask call show
 * with fixed captions, icons and buttons. timedInformation runs its own countdown box.
 */
#include "ui/messagebox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <deque>

namespace qx {
namespace {
// FIFO: setNextAnswer pushes at the back, and each box pops from the front.
std::deque<QMessageBox::StandardButton> g_nextAnswers;
QString g_lastText;
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const QString& caption, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)
{
    g_lastText = text;
    if (!g_nextAnswers.empty()) {
        const auto answer = g_nextAnswers.front();
        g_nextAnswers.pop_front();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    // For a box with standard buttons, exec returns the pressed button's value, which is cast back
    // here.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::information(QWidget* parent, const QString& text)
{
    show(parent, QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Information);
}

bool MessageBox::confirm(QWidget* parent, const QString& text)
{
    // Any answer other than Ok, including a queued Cancel or Yes, gives false.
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

void MessageBox::timedInformation(QWidget* parent, const QString& text, int ms)
{
    g_lastText = text;
    // A queued answer is consumed without being looked at; only its presence suppresses the box.
    if (!g_nextAnswers.empty()) {
        g_nextAnswers.pop_front();
        return;
    }
    const QString caption = QStringLiteral("提示");
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    QElapsedTimer shown;
    shown.start();
    QTimer check;
    check.setInterval(100);
    // The timer, box and elapsed clock live on this stack frame; capturing them by reference holds
    // because box.exec blocks until the box is done.
    QObject::connect(&check, &QTimer::timeout, &box, [&] {
        // The caption rounds the time left up to whole seconds. For example, ms 2500 with 300 ms
        // elapsed leaves 2200 ms, and (2200+999)/1000 shows 3. With ms ≤ 0, the first tick at 100
        // ms closes the box.
        const qint64 left = ms - shown.elapsed();
        if (left <= 0) {
            box.done(QMessageBox::Ok);
            return;
        }
        box.setWindowTitle(caption + QStringLiteral("  ") + QString::number((left + 999) / 1000));
    });
    // The first tick comes only after 100 ms, so the caption is set once before exec.
    box.setWindowTitle(caption + QStringLiteral("  ") + QString::number((ms + 999) / 1000));
    check.start();
    box.exec();
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_nextAnswers.push_back(answer);
}
QString MessageBox::lastText()
{
    return g_lastText;
}

} // namespace qx
