#pragma once

// The window "配置管理": import of the old version's configuration (an
// Access .mdb) or of another qx.sdb, and backup and restore of qx.sdb.
// "导入旧版配置" opens it on its import panel, "备份与恢复" on its backup
// panel; a third panel shows the title and status of a running import.
//
// The database work is core's (core/configfiles.h, core/oldconfig.h); this
// window asks for files, confirms, shows progress and the outcome. When qx.sdb
// was replaced or backed up it emits `configurationReplaced`, and the main
// window reloads its base settings and plan tree.
//
// Usage: TFrm_config::create(dm, mode, parent), shown modally by the main
// window's menu guard (which refuses while a plan runs). Tests answer the file
// dialogs with setNextFileName and the boxes with MessageBox::setNextAnswer.

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TFrm_config;
}

namespace qx {

class DataModule;
class TFrm_work;

class TFrm_config final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_config)

public:
    enum class Mode { Import, Backup };

    static TFrm_config* create(DataModule& dm, Mode mode, QWidget* parent = nullptr);
    // Makes the main menu's "导入旧版配置" and "备份与恢复" open this window,
    // and the main window reload when the configuration was replaced.
    static void registerIn(TFrm_work& window, DataModule& dm);
    ~TFrm_config() override;

    Mode mode() const { return m_mode; }
    // The panel showing: 0 import, 1 backup, 2 status.
    int panel() const;
    QString titleText() const;
    QString statusText() const;

    void Btn_di2Click();
    void Btn_da3Click();
    void Btn_backupClick();
    void Btn_restoreClick();

    // The next file dialog is not shown; it answers `file` (nothing or an
    // empty text: cancelled). Answers queue up, one per dialog.
    static void setNextFileName(std::optional<QString> file);

signals:
    void configurationReplaced();

protected:
    // Not while an import runs: it works on this thread between repaints.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    TFrm_config(DataModule& dm, Mode mode, QWidget* parent);
    QString chooseFile(bool save, const QString& proposed, const QString& filter);
    void showStatusPanel(const QString& title);
    void showHomePanel();
    void setStatus(const QString& text);
    void report(const QString& earlier, const QString& text);
    // The warnings about the incoming rules, asked before qx.sdb is replaced.
    bool confirmWarnings(const QStringList& warnings);

    std::unique_ptr<Ui::TFrm_config> m_ui;
    DataModule& m_dm;
    Mode m_mode;
    bool m_busy = false;
};

} // namespace qx
