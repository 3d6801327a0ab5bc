/*
 * Runs a regular-expression test in a dialog. Btn_testClick sends the rule and source text to
 * RegexTesterMatches, writes each match's whole text into one view and its sub-matches into
 * another, then reveals the result panel. The accessors hand out the widgets so callers can drive
 * and read the dialog without the form class.
 */
#include "ui/frm_regtest.h"

#include "engine/ruletest.h"
#include "ui/messagebox.h"
#include "ui_frm_regtest.h"

#include <QFontDatabase>

namespace qx {

TFrm_regtest::TFrm_regtest(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_regtest>())
{
    m_ui->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QPlainTextEdit* edit : {m_ui->Memo_rule, m_ui->Memo_source, m_ui->Memo_match, m_ui->Memo_sub})
        edit->setFont(fixed);
    // The result panel stays hidden until the first test that gets past the empty-field check;
    // resultsShown reports this state.
    m_ui->Pn_result->hide();
    m_ui->Sp_main->setStretchFactor(0, 1);
    m_ui->Sp_main->setStretchFactor(1, 3);
    m_ui->Sp_main->setStretchFactor(2, 3);
    connect(m_ui->Btn_test, &QPushButton::clicked, this, &TFrm_regtest::Btn_testClick);
    connect(m_ui->Btn_close, &QPushButton::clicked, this, &QDialog::close);
}

TFrm_regtest::~TFrm_regtest() = default;

void TFrm_regtest::Btn_testClick()
{
    const QString rule = m_ui->Memo_rule->toPlainText();
    const QString source = m_ui->Memo_source->toPlainText();
    if (rule.isEmpty() || source.isEmpty()) {
        MessageBox::information(this, QStringLiteral("源码或规则不能为空"));
        return;
    }
    // Each returned list holds the whole match at index 0 and that match's sub-matches after it;
    // the checkbox state is passed straight through.
    const QList<QStringList> matches = RegexTesterMatches(rule, source, m_ui->Cb_all->isChecked());
    QStringList whole;
    QStringList parts;
    for (qsizetype n = 0; n < matches.size(); ++n) {
        const QStringList& match = matches[n];
        // Each match becomes a blank line, a numbered header, a blank line and the matched text.
        // Sub-match headers number index k as k+1, so the first sub-match of match 1 is headed as
        // its second item.
        whole << QString() << QStringLiteral("-----以下是第%1项匹配结果-----").arg(n + 1) << QString()
              << match.value(0);
        for (qsizetype k = 1; k < match.size(); ++k) {
            parts << QString()
                  << QStringLiteral("-----以下是第%1项匹配结果的第%2项子匹配-----").arg(n + 1).arg(k + 1)
                  << QString() << match[k];
        }
    }
    m_ui->Memo_match->setPlainText(whole.join(QLatin1Char('\n')));
    m_ui->Memo_sub->setPlainText(parts.join(QLatin1Char('\n')));
    m_ui->Pn_result->show();
}

QPlainTextEdit* TFrm_regtest::ruleEdit() const
{
    return m_ui->Memo_rule;
}

QPlainTextEdit* TFrm_regtest::sourceEdit() const
{
    return m_ui->Memo_source;
}

QPlainTextEdit* TFrm_regtest::matchView() const
{
    return m_ui->Memo_match;
}

QPlainTextEdit* TFrm_regtest::subMatchView() const
{
    return m_ui->Memo_sub;
}

QCheckBox* TFrm_regtest::findAll() const
{
    return m_ui->Cb_all;
}

QPushButton* TFrm_regtest::testButton() const
{
    return m_ui->Btn_test;
}

bool TFrm_regtest::resultsShown() const
{
    // Uses isHidden rather than isVisible, so the answer follows the panel's own state even while
    // the dialog itself is not on screen.
    return !m_ui->Pn_result->isHidden();
}

} // namespace qx

namespace qx {

QSplitter* TFrm_regtest::splitter() const
{
    return m_ui->Sp_main;
}

} // namespace qx
