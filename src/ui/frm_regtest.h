#pragma once

// The regular-expression tester of "测试工具" (caption "规则测试"): a rule
// written with the collection markers tried against pasted source, every
// match and every sub-match listed. The result areas appear after the first
// test that ran.

#include <QDialog>

#include <memory>

namespace Ui {
class TFrm_regtest;
}

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace qx {

class TFrm_regtest final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_regtest)

public:
    explicit TFrm_regtest(QWidget* parent = nullptr);
    ~TFrm_regtest() override;

    void Btn_testClick();

    QPlainTextEdit* ruleEdit() const;
    QPlainTextEdit* sourceEdit() const;
    QPlainTextEdit* matchView() const;
    QPlainTextEdit* subMatchView() const;
    QCheckBox* findAll() const;
    QPushButton* testButton() const;
    bool resultsShown() const;
    QSplitter* splitter() const;

private:
    std::unique_ptr<Ui::TFrm_regtest> m_ui;
};

} // namespace qx
