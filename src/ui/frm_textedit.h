#pragma once

// "编辑窗" for tidy texts and list addresses: a bar of marker buttons (only
// those of the mode are shown), a header, the text field and, for list
// addresses, the live "部分预览" of the addresses the text gives. "确定"
// checks the markers and keeps the window open on a fault, with the faulty
// marker selected. Open it through EditRuleText (ui/tagedit.h).

#include "ui/tagedit.h"

#include <QDialog>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TFrm_textedit;
}

namespace qx {

class TFrm_textedit final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_textedit)

public:
    TFrm_textedit(QWidget* parent, TextEditMode mode, const QString& text);
    ~TFrm_textedit() override;

    // The edited text, line breaks written CR LF.
    QString text() const;
    QPlainTextEdit* textField() const;
    // The addresses shown in "部分预览", one a line.
    QString previewText() const;

    // Inserts `marker` at the cursor (over the selection); an empty marker
    // (a cancelled input) changes nothing.
    void insertAtCursor(const QString& marker);

private:
    void Btn_paraClick();
    void Btn_randomClick();
    void Btn_timeClick();
    void Btn_randomposClick();
    void Btn_noeqClick();
    void Btn_nullClick();
    void Btn_stepClick();
    void Btn_subloopClick();
    void Btn_okClick();
    void replaceAll(const QString& text);
    void updatePreview();

    std::unique_ptr<Ui::TFrm_textedit> ui;
    TextEditMode m_mode;
};

} // namespace qx
