#pragma once

// Mouse clicks as the platform delivers them: through the window, so that Qt
// itself turns a right click into a context menu request.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

namespace qx::test {

// Key presses as the keyboard sends them (the controls' validators see each one).
inline void PressKeys(QWidget* target, const QString& keys)
{
    for (const QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// Right-clicks `view` at `pos` (viewport coordinates) and closes the menu it
// opens. True when a menu showed. The offscreen platform makes every shown
// window the active one, a menu too, and gives nothing back when it closes;
// a desktop leaves the clicked window active, so that is restored here.
inline bool RightClick(QAbstractScrollArea* view, const QPoint& pos)
{
    bool shown = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            shown = true;
            popup->close();
        }
    });
    closer.start();
    QWidget* window = view->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(window, pos));
    QApplication::processEvents();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QApplication::processEvents();
    }
    return shown;
}

// Shows `window`, makes it the active window and gives `focus` the focus.
inline bool ActivateWithFocus(QWidget* window, QWidget* focus)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    focus->setFocus();
    QApplication::processEvents();
    return QApplication::focusWidget() == focus;
}

} // namespace qx::test
