#pragma once

// The lock window "锁定设置": sets, changes or (with two empty fields)
// removes the configuration lock's password. The password is stored hashed
// (core/lockpassword.h); the lock guards the configuration windows of this
// program, not the files in its folder, and the window says so.
//
// Usage: new Tfrm_lock(dm, parent), then open(). The window deletes itself
// when closed; the base settings in memory carry the new `lockpwd` as soon
// as "确定" has stored it. User-interface thread only.

#include <QDialog>

#include <memory>

namespace Ui {
class Tfrm_lock;
}

namespace qx {

class DataModule;

class Tfrm_lock final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrm_lock)

public:
    Tfrm_lock(DataModule& dm, QWidget* parent = nullptr);
    ~Tfrm_lock() override;

    void Btn_okClick();

private:
    DataModule& m_dm;
    std::unique_ptr<Ui::Tfrm_lock> ui;
};

} // namespace qx
