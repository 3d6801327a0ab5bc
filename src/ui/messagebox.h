#pragma once

// The program's message boxes: "提示" (OK, or OK and Cancel) and "询问" (Yes
// and No). Tests answer them without a modal loop through setNextAnswer.

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

namespace qx {

class MessageBox final {
public:
    static void information(QWidget* parent, const QString& text);
    static bool confirm(QWidget* parent, const QString& text); // 提示, OK/Cancel
    static bool ask(QWidget* parent, const QString& text); // 询问, Yes/No

    // A "提示" box that closes itself after `ms`; its caption counts down the
    // whole seconds left, checked every 100 ms.
    static void timedInformation(QWidget* parent, const QString& text, int ms);

    // The next box is not shown; it answers `answer` at once. Answers queue
    // up, one per box, in the order they were given.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // The text of the last box shown or answered.
    static QString lastText();

private:
    static QMessageBox::StandardButton show(QWidget* parent, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon);
};

} // namespace qx
