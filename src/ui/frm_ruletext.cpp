/*
 * Shows rule or parameter text for export or import, with the mode choosing the heading, the menu
 * entry and the action button. Export modes fill the field from the exporter, rerun it when the
 * secrets box is toggled, and save through "保存为..." under a name taken from the text. Import modes
 * load a file or pasted text and pass it, with CR LF line ends, to the importer, closing only when
 * the importer accepts it. The field holds bare line feeds; toField and text() convert at the
 * borders.
 */
#include "ui/frm_ruletext.h"

#include "ruletext/ruletext.h"
#include "ui/windowsize.h"
#include "ui_frm_ruletext.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSaveFile>

namespace qx {
namespace {

bool isExport(RuleTextMode mode)
{
    // Treats every odd enumerator value as an export, so the enum must keep each export mode odd
    // and each import mode even.
    return static_cast<int>(mode) % 2 == 1;
}

bool isRuleExport(RuleTextMode mode)
{
    return mode == RuleTextMode::CjExport || mode == RuleTextMode::KeyExport
        || mode == RuleTextMode::PostExport;
}

QString headerText(RuleTextMode mode)
{
    switch (mode) {
    case RuleTextMode::TidyExport:
        return QStringLiteral("整理规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件");
    case RuleTextMode::TidyImport:
        return QStringLiteral("导入整理规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件");
    case RuleTextMode::CjExport:
        return QStringLiteral("采集规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件");
    case RuleTextMode::CjImport:
        return QStringLiteral("导入采集规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件");
    case RuleTextMode::KeyExport:
        return QStringLiteral("中间规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件");
    case RuleTextMode::KeyImport:
        return QStringLiteral("导入中间规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件");
    case RuleTextMode::PostExport:
        return QStringLiteral("发布规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件");
    case RuleTextMode::PostImport:
        return QStringLiteral("导入发布规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件");
    case RuleTextMode::ParamExport:
        return QStringLiteral("导出参数取值，请复制文本或点击“文件”菜单保存为文件");
    case RuleTextMode::ParamImport:
        return QStringLiteral("导入参数取值，请粘贴文本或点击“文件”菜单打开文件");
    }
    return {};
}

QString kindLabel(RuleTextMode mode)
{
    switch (mode) {
    case RuleTextMode::CjExport:
    case RuleTextMode::CjImport:
        return QStringLiteral("采集规则");
    case RuleTextMode::KeyExport:
    case RuleTextMode::KeyImport:
        return QStringLiteral("中间规则");
    case RuleTextMode::PostExport:
    case RuleTextMode::PostImport:
        return QStringLiteral("发布规则");
    default:
        return {};
    }
}

// The field keeps plain line feeds; text() gives CR LF back.
QString toField(QString text)
{
    // For example, "a\r\nb\rc" becomes "a\nb\nc"; CR LF is replaced first, so it yields one line
    // break rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

TFrm_ruletext::TFrm_ruletext(QWidget* parent, RuleTextMode mode, std::function<QString(bool)> exporter)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrm_ruletext>())
    , m_mode(mode)
    , m_exporter(std::move(exporter))
{
    ui->setupUi(this);
    ui->mem_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui->lbl_header->setText(headerText(mode));

    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(QStringLiteral("文件"));
    m_open = file->addAction(QStringLiteral("打开..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("打开"), QString(), QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        if (!path.isEmpty())
            openFile(path);
    });
    m_save = file->addAction(QStringLiteral("保存为..."), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存为"),
            QDir::home().filePath(proposedFileName()), QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
        if (!path.isEmpty())
            saveFile(path);
    });
    file->addAction(QStringLiteral("退出"), this, &QDialog::reject);
    layout()->setMenuBar(bar);

    const bool exporting = isExport(mode);
    m_open->setVisible(!exporting);
    m_save->setVisible(exporting);
    ui->btn_action->setText(exporting ? QStringLiteral("关闭") : QStringLiteral("导入"));
    // The secrets box appears only for collection, middle and publishing rule exports; toggling it
    // calls the exporter again with the new state.
    ui->chk_secrets->setVisible(isRuleExport(mode));
    connect(ui->btn_action, &QPushButton::clicked, this, &TFrm_ruletext::btn_actionClick);
    connect(ui->chk_secrets, &QCheckBox::toggled, this, &TFrm_ruletext::refreshExport);
    // Fills an export's field once before the dialog is shown; in import modes this does nothing.
    refreshExport();
    KeepWindowSize(this, QStringLiteral("ruletext"));
}

TFrm_ruletext::~TFrm_ruletext() = default;

QString TFrm_ruletext::text() const
{
    QString t = ui->mem_text->toPlainText();
    // Collapses any CR LF first, so the final pass cannot turn it into CR CR LF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QPlainTextEdit* TFrm_ruletext::textField() const
{
    return ui->mem_text;
}

QPushButton* TFrm_ruletext::actionButton() const
{
    return ui->btn_action;
}

QCheckBox* TFrm_ruletext::secretsBox() const
{
    return ui->chk_secrets;
}

void TFrm_ruletext::refreshExport()
{
    if (isExport(m_mode) && m_exporter)
        ui->mem_text->setPlainText(toField(m_exporter(ui->chk_secrets->isChecked())));
}

void TFrm_ruletext::btn_actionClick()
{
    if (isExport(m_mode)) {
        accept();
        return;
    }
    const QString t = text();
    // An empty field or a missing importer does nothing, and a refused import keeps the dialog
    // open with its text for another try.
    if (t.isEmpty() || !m_importer)
        return;
    if (m_importer(t))
        accept();
}

QString TFrm_ruletext::proposedFileName() const
{
    const QString label = kindLabel(m_mode);
    QString name;
    if (!label.isEmpty()) {
        // Captures, case-insensitively, the lazily matched text after "# <label>名称：" up to the
        // next '#'.
        const QRegularExpression re(
            QStringLiteral("# ") + QRegularExpression::escape(label) + QStringLiteral("名称：([\\s\\S]*?)#"),
            QRegularExpression::CaseInsensitiveOption);
        name = re.match(text()).captured(1).trimmed();
    }
    // The name comes from a pasted text: it must not pick the folder or
    // carry characters a file name cannot hold.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty())
        return QStringLiteral("未命名") + label + QStringLiteral(".txt");
    return label + QStringLiteral(" - ") + name + QStringLiteral(".txt");
}

bool TFrm_ruletext::openFile(const QString& path)
{
    QFile file(path);
    // Fails on a missing or unreadable file, or one over kMaxRuleTextFileBytes, and leaves the
    // field untouched; on success the field's text is replaced.
    if (!file.exists() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxRuleTextFileBytes)
        return false;
    ui->mem_text->setPlainText(toField(RuleTextFromFileBytes(file.readAll())));
    return true;
}

bool TFrm_ruletext::saveFile(const QString& path)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and commit() replaces the target only when everything
    // succeeded, so a failed write leaves an existing file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(RuleTextFileBytes(text())) >= 0 && file.commit();
}

} // namespace qx
