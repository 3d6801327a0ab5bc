#pragma once

// "编辑窗" for the value of a publishing parameter: data item, random and
// time markers inserted at the cursor; "确定" checks the data references and
// keeps the window open on a fault, with the faulty marker selected. Open it
// through EditParamValue (ui/tagedit.h).

#include <QDialog>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TFrm_paraedit;
}

namespace qx {

class TFrm_paraedit final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_paraedit)

public:
    TFrm_paraedit(QWidget* parent, const QString& value);
    ~TFrm_paraedit() override;

    // The field's lines, each followed by CR LF ("" for an empty field).
    QString value() const;
    QPlainTextEdit* valueField() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Btn_okClick();
    void insertAtCursor(const QString& marker);

    std::unique_ptr<Ui::TFrm_paraedit> ui;
};

} // namespace qx
