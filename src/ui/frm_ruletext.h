#pragma once

// "导入导出": the window rule texts, tidy-group texts and parameter-value
// texts pass through. Export modes show a text to copy or save; import modes
// take a pasted or opened text and hand it to the caller's importer, which
// says whether the window may close.
//
// Usage: construct with the mode and, for an export, a function that makes
// the text (it is asked again when the user ticks "包含密码和Cookie"); for
// an import, setImporter. Show it with ExecModal (ui/modaldriver.h). The
// menu's file dialogs end in openFile and saveFile, which tests call
// directly. User-interface thread only.

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TFrm_ruletext;
}

namespace qx {

enum class RuleTextMode {
    TidyExport = 1,
    TidyImport = 2,
    CjExport = 3,
    CjImport = 4,
    KeyExport = 5,
    KeyImport = 6,
    PostExport = 7,
    PostImport = 8,
    ParamExport = 9,
    ParamImport = 10,
};

class TFrm_ruletext final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_ruletext)

public:
    // `exporter(withSecrets)` gives the text of an export mode; import modes pass nothing.
    TFrm_ruletext(QWidget* parent, RuleTextMode mode, std::function<QString(bool)> exporter = {});
    ~TFrm_ruletext() override;

    // Import modes: called with the field's text (CR LF line breaks) when
    // "导入" is pressed on a non-empty field; true closes the window.
    void setImporter(std::function<bool(const QString&)> importer) { m_importer = std::move(importer); }

    RuleTextMode mode() const { return m_mode; }
    // The field's text with CR LF line breaks.
    QString text() const;
    QPlainTextEdit* textField() const;
    QPushButton* actionButton() const;
    QCheckBox* secretsBox() const;
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }

    // The file name "保存为..." proposes, from the text's name line.
    QString proposedFileName() const;
    // "打开...": a readable file replaces the field's text; false leaves it alone.
    bool openFile(const QString& path);
    // "保存为...": the text in GB18030 without a byte-order mark; false when
    // nothing could be written.
    bool saveFile(const QString& path);

private:
    void btn_actionClick();
    void refreshExport();

    std::unique_ptr<Ui::TFrm_ruletext> ui;
    RuleTextMode m_mode;
    std::function<QString(bool)> m_exporter;
    std::function<bool(const QString&)> m_importer;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
};

} // namespace qx
