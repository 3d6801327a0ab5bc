#pragma once

// "输入窗": asks for the parameter of one marker. The mode picks the input
// area: 1 a one-line field, 2 a multi-line field, 3 and 4 the step counter
// fields (4 always loops), 5 a time format with buttons for its codes, 6 a
// range of counts, 7 a choice from a list. Open it through AskInput
// (ui/tagedit.h); tests build it directly and read value().

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;

namespace Ui {
class Tfrm_input;
}

namespace qx {

class Tfrm_input final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrm_input)

public:
    Tfrm_input(QWidget* parent, int mode, const QString& prompt, const QStringList& list = {});
    ~Tfrm_input() override;

    int mode() const { return m_mode; }
    // The one-line field shows stars instead of what is typed.
    void hideTyping();

    // What "确定" returns for the fields as they are now.
    QString value() const;

    // The start and end fields keep a whole number: text that is not one is
    // replaced by the last good text (or "1") with "此处必须为数字".
    // False when the field had to be restored.
    bool checkNumberField(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Btn_okClick();
    void insertTimeCode(const QString& code);

    std::unique_ptr<Ui::Tfrm_input> ui;
    int m_mode;
    QString m_goodStart;
    QString m_goodEnd;
};

// The one-line input window with its typing hidden, for a password;
// nothing when cancelled.
std::optional<QString> AskPassword(QWidget* parent, const QString& prompt);

} // namespace qx
