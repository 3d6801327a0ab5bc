#pragma once

// The base settings window "基本设置": the row of `base` that the engine
// reads (work options, proxy, identity of the requests, transfer limits)
// together with `accerr`, `reboot`, `datafont` and `updateurl` (the update
// service, https:// only or empty) of Quorvix.ini, and the
// start-with-the-desktop-session entry.
//
// The form is frm_base.ui; this class holds the behaviour. "确定" writes the
// row and the ini values and closes; "取消" drops the edits, except the
// user-agent presets, which are saved the moment they are pressed. The
// window reloads nothing into the running program itself: whoever opened it
// reloads the base settings (and with them the transfer settings) when it
// closes, however it closes.
//
// Usage: new Tfrm_base(dm, parent), then open(). The window deletes itself
// when closed. User-interface thread only.

#include <QDialog>

#include <memory>

class QTabWidget;

namespace Ui {
class Tfrm_base;
}

namespace qx {

class DataModule;

class Tfrm_base final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrm_base)

public:
    Tfrm_base(DataModule& dm, QWidget* parent = nullptr);
    ~Tfrm_base() override;

    QTabWidget* tabs() const;

    void Btn_okClick();
    // A user-agent preset by its button caption ("Chrome" … "本机IE").
    void presetClick(const QString& caption);

private:
    void readSettings();
    void proxyModeChanged();

    DataModule& m_dm;
    std::unique_ptr<Ui::Tfrm_base> ui;
};

// The user-agent presets, by button caption; "本机IE" is not among them (it
// asks the platform).
QString UserAgentPreset(const QString& caption);

} // namespace qx
