/*
 * Runs the configuration transfers in one of two modes: importing an older configuration (an
 * Access database or an .sdb file), or backing up and restoring the configuration. Each button
 * picks a file, asks where needed, and calls a core function that returns a ConfigResult. After a
 * success the dialog emits configurationReplaced, which registerIn forwards to the work window.
 * Imports report progress through the status panel while they run on the UI thread. m_busy blocks
 * closing and new imports until showHomePanel restores the mode's own panel.
 */
#include "ui/frm_config.h"

#include "core/configfiles.h"
#include "core/datamodule.h"
#include "core/importwarnings.h"
#include "core/mdbsource.h"
#include "core/oldconfig.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "ui/windowsize.h"
#include "ui_frm_config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>

namespace qx {
namespace {

// Queued file answers, shared by every instance. Each chooseFile call takes one queued answer
// before it would open a file dialog; an empty optional becomes an empty name, which the buttons
// treat as a cancel.
QQueue<std::optional<QString>>& fileAnswers()
{
    static QQueue<std::optional<QString>> answers;
    return answers;
}

// Asked before both imports, since either one replaces the current plans and rules.
const QString kReplaceQuestion = QStringLiteral("旧版配置将会完全替代当前方案、规则，是否继续导入？");

} // namespace

TFrm_config* TFrm_config::create(DataModule& dm, Mode mode, QWidget* parent)
{
    return new TFrm_config(dm, mode, parent);
}

void TFrm_config::registerIn(TFrm_work& window, DataModule& dm)
{
    // `mode = mode` copies the structured binding into the lambda, because a structured binding
    // cannot be captured directly before C++20. `window` and `dm` are captured by reference, so
    // both must outlive the registrations.
    for (const auto& [command, mode] :
        {std::pair{WindowCommand::ImportOld, Mode::Import}, std::pair{WindowCommand::Backup, Mode::Backup}})
        window.registerWindow(command, [&window, &dm, mode = mode](QWidget* parent) -> QDialog* {
            TFrm_config* w = create(dm, mode, parent);
            connect(w, &TFrm_config::configurationReplaced, &window, &TFrm_work::configurationReplaced);
            return w;
        });
}

TFrm_config::TFrm_config(DataModule& dm, Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_config>())
    , m_dm(dm)
    , m_mode(mode)
{
    m_ui->setupUi(this);
    // Shows the Import or Backup panel at start, and also sets m_busy to false.
    showHomePanel();
    connect(m_ui->Btn_di2, &QPushButton::clicked, this, &TFrm_config::Btn_di2Click);
    connect(m_ui->Btn_da3, &QPushButton::clicked, this, &TFrm_config::Btn_da3Click);
    connect(m_ui->Btn_backup, &QPushButton::clicked, this, &TFrm_config::Btn_backupClick);
    connect(m_ui->Btn_restore, &QPushButton::clicked, this, &TFrm_config::Btn_restoreClick);
    connect(m_ui->Btn_close, &QPushButton::clicked, this, &QDialog::accept);
    KeepWindowSize(this, QStringLiteral("config"));
}

TFrm_config::~TFrm_config() = default;

int TFrm_config::panel() const
{
    return m_ui->P_panels->currentIndex();
}

QString TFrm_config::titleText() const
{
    return m_ui->L_title->text();
}

QString TFrm_config::statusText() const
{
    return m_ui->L_status->text();
}

// Escape does nothing while an import runs.
void TFrm_config::reject()
{
    if (!m_busy)
        QDialog::reject();
}

// The title-bar close is refused while busy, for the same reason the Close button is disabled.
void TFrm_config::closeEvent(QCloseEvent* event)
{
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TFrm_config::setNextFileName(std::optional<QString> file)
{
    fileAnswers().enqueue(std::move(file));
}

QString TFrm_config::chooseFile(bool save, const QString& proposed, const QString& filter)
{
    if (!fileAnswers().isEmpty())
        return fileAnswers().dequeue().value_or(QString());
    // The proposed name is resolved against the program directory; an empty proposal starts the
    // dialog in that directory.
    const QString start = QDir(m_dm.programDir()).filePath(proposed);
    return save ? QFileDialog::getSaveFileName(this, QString(), start, filter)
                : QFileDialog::getOpenFileName(this, QString(), start, filter);
}

void TFrm_config::showHomePanel()
{
    m_ui->P_panels->setCurrentWidget(m_mode == Mode::Import ? m_ui->P_import : m_ui->P_backup);
    m_ui->Btn_close->setEnabled(true);
    m_busy = false;
}

void TFrm_config::showStatusPanel(const QString& title)
{
    m_ui->L_title->setText(title);
    m_ui->P_panels->setCurrentWidget(m_ui->P_status);
    // The import runs on this thread; closing meanwhile would pull the
    // configuration away from under it.
    m_ui->Btn_close->setEnabled(false);
    m_busy = true;
    // Processes events so the panel is painted before the import blocks the thread. Clicks can
    // also arrive during this, which is why the import buttons check m_busy first.
    QApplication::processEvents();
}

void TFrm_config::setStatus(const QString& text)
{
    m_ui->L_status->setText(text);
    QApplication::processEvents();
}

// The import's warnings are shown one per line, followed by the question whether to import anyway;
// true means go on.
bool TFrm_config::confirmWarnings(const QStringList& warnings)
{
    return MessageBox::ask(this, warnings.join(QStringLiteral("\r\n")) + QString::fromUtf8(kImportAnyway));
}

// An earlier message from the import is shown in its own box before the final one.
void TFrm_config::report(const QString& earlier, const QString& text)
{
    if (!earlier.isEmpty())
        MessageBox::information(this, earlier);
    MessageBox::information(this, text);
}

void TFrm_config::Btn_di2Click()
{
    if (m_busy)
        return;
    const QString file = chooseFile(false, QString(), QStringLiteral("Access 数据库 (*.mdb);;所有文件 (*)"));
    // Cancelled dialogs and paths that are not existing regular files end the command silently.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    if (!MessageBox::ask(this, kReplaceQuestion))
        return;
    MdbOldConfigSource source(file);
    if (!source.isOpen()) {
        MessageBox::information(
            this, source.failure().isEmpty() ? QStringLiteral("无法打开数据库文件！") : source.failure());
        return;
    }
    ConfigProgress progress;
    progress.title = [this](const QString& t) { showStatusPanel(t); };
    progress.status = [this](const QString& s) { setStatus(s); };
    progress.confirm = [this](const QStringList& warnings) { return confirmWarnings(warnings); };
    // Calls the title callback, which switches to the status panel and sets m_busy.
    const ConfigResult r = ImportDi2Config(m_dm, source, progress);
    if (r.ok)
        emit configurationReplaced();
    report(r.earlierMessage, r.message);
    // Runs after every result, including failure, to re-enable Close and clear m_busy.
    showHomePanel();
}

void TFrm_config::Btn_da3Click()
{
    if (m_busy)
        return;
    const QString file
        = chooseFile(false, QStringLiteral("qx.sdb"), QStringLiteral("qx.sdb (*.sdb);;所有文件 (*)"));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    if (!MessageBox::ask(this, kReplaceQuestion))
        return;
    ConfigProgress progress;
    progress.title = [this](const QString& t) { showStatusPanel(t); };
    progress.status = [this](const QString& s) { setStatus(s); };
    progress.confirm = [this](const QStringList& warnings) { return confirmWarnings(warnings); };
    const ConfigResult r = ImportConfigDatabase(m_dm, file, progress);
    if (r.ok)
        emit configurationReplaced();
    report(r.earlierMessage, r.message);
    showHomePanel();
}

void TFrm_config::Btn_backupClick()
{
    const QString file = chooseFile(
        true, QString::fromLatin1(kBackupFileName), QStringLiteral("配置备份 (*.sdb);;所有文件 (*)"));
    // Only an empty or blank name is rejected here, since the file to save need not exist yet.
    if (file.trimmed().isEmpty())
        return;
    const ConfigResult r = BackupConfig(m_dm, file);
    if (r.ok)
        emit configurationReplaced();
    MessageBox::information(this, r.message);
}

void TFrm_config::Btn_restoreClick()
{
    const QString file = chooseFile(false, QString(), QStringLiteral("配置备份 (*.sdb);;所有文件 (*)"));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    ConfigProgress progress;
    // Only the confirm callback is set, so a restore never shows the status panel or sets m_busy.
    progress.confirm = [this](const QStringList& warnings) { return confirmWarnings(warnings); };
    const ConfigResult r = RestoreConfig(m_dm, file, progress);
    if (r.ok)
        emit configurationReplaced();
    MessageBox::information(this, r.message);
}

} // namespace qx
