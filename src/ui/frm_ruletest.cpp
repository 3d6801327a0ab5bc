/*
 * Collects the input for a rule test in a modal dialog. The mode decides whether the address panel
 * and its fetch button appear, and which field the test address prefills. A fetch runs through the
 * caller's Fetcher with both buttons disabled, and the fetched source replaces the text field.
 * input() then pairs that text with the trimmed address, and done() emits cancelled() on any close
 * other than "测试".
 */
#include "ui/frm_ruletest.h"

#include "ui_frm_ruletest.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRegularExpression>

namespace qx {

TFrm_ruletest::TFrm_ruletest(
    TestInputMode mode, const QString& prompt, const QString& testUrl, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_ruletest>())
{
    m_ui->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_ui->Memo_text->setFont(fixed);
    m_ui->Ed_url->setFont(fixed);
    m_ui->Lb_prompt->setText(prompt);

    // Only PageSource and SourceOrFetch show the panel. PageSource puts testUrl into the address
    // field, while Address puts it into the text field.
    const bool panel = mode == TestInputMode::PageSource || mode == TestInputMode::SourceOrFetch;
    m_ui->Tb_url->setVisible(panel);
    m_ui->Pn_url->setVisible(panel);
    if (mode == TestInputMode::PageSource)
        m_ui->Ed_url->setText(testUrl);
    if (mode == TestInputMode::Address)
        m_ui->Memo_text->setPlainText(testUrl);

    connect(m_ui->Tb_url, &QToolButton::toggled, this, [this](bool open) {
        m_ui->Pn_url->setVisible(open);
        m_ui->Tb_url->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    connect(m_ui->Btn_fetch, &QPushButton::clicked, this, &TFrm_ruletest::Btn_fetchClick);
    connect(m_ui->Ed_url, &QLineEdit::returnPressed, this, &TFrm_ruletest::Btn_fetchClick);
    connect(m_ui->Ed_url, &QLineEdit::editingFinished, this, &TFrm_ruletest::Ed_urlExit);
    connect(m_ui->Btn_test, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (panel)
        m_ui->Ed_url->setFocus();
    else
        m_ui->Memo_text->setFocus();
}

TFrm_ruletest::~TFrm_ruletest() = default;

void TFrm_ruletest::Ed_urlExit()
{
    QString text = m_ui->Ed_url->text();
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (cut >= 0)
        text.truncate(cut);
    text = text.trimmed();
    if (text != m_ui->Ed_url->text())
        m_ui->Ed_url->setText(text);
}

void TFrm_ruletest::Btn_fetchClick()
{
    Ed_urlExit();
    // m_fetching stops a second fetch, from Enter or the button, while one is running; nothing
    // happens without a fetcher or an address.
    if (m_fetching || !m_fetcher || m_ui->Ed_url->text().isEmpty())
        return;
    m_fetching = true;
    m_ui->Btn_fetch->setEnabled(false);
    m_ui->Btn_test->setEnabled(false);
    setCursor(Qt::BusyCursor);
    QString source;
    m_fetcher(m_ui->Ed_url->text(), source);
    // The window may have been closed while the fetch pumped messages.
    unsetCursor();
    m_ui->Btn_fetch->setEnabled(true);
    m_ui->Btn_test->setEnabled(true);
    m_fetching = false;
    // An empty source leaves the text field as it was.
    if (isVisible() && !source.isEmpty())
        m_ui->Memo_text->setPlainText(source);
}

TestInput TFrm_ruletest::input() const
{
    return TestInput{
        m_ui->Memo_text->toPlainText(), addressPanelShown() ? m_ui->Ed_url->text().trimmed() : QString()};
}

void TFrm_ruletest::done(int result)
{
    // Escape, the window's close button and "取消" all end up here without Accepted, so the owner
    // hears cancelled() before the dialog closes.
    if (result != QDialog::Accepted)
        emit cancelled();
    QDialog::done(result);
}

QLineEdit* TFrm_ruletest::urlEdit() const
{
    return m_ui->Ed_url;
}

QPlainTextEdit* TFrm_ruletest::textEdit() const
{
    return m_ui->Memo_text;
}

QPushButton* TFrm_ruletest::fetchButton() const
{
    return m_ui->Btn_fetch;
}

QPushButton* TFrm_ruletest::testButton() const
{
    return m_ui->Btn_test;
}

QPushButton* TFrm_ruletest::cancelButton() const
{
    return m_ui->Btn_cancel;
}

QToolButton* TFrm_ruletest::urlToggle() const
{
    return m_ui->Tb_url;
}

bool TFrm_ruletest::addressPanelShown() const
{
    return !m_ui->Tb_url->isHidden();
}

} // namespace qx
