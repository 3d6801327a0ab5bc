/*
 * Asks for the lock password twice. On "确定" the length and the match are checked, the password is
 * hashed with HashLockPassword, and StoreLockValue writes the hash. The same hash is then copied
 * into the in-memory base settings. An empty hash means no lock, and the current process state is
 * also unlocked.
 */
#include "ui/frm_lock.h"

#include "core/loaders.h"
#include "core/lockpassword.h"
#include "ui/messagebox.h"
#include "ui_frm_lock.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

namespace qx {

Tfrm_lock::Tfrm_lock(DataModule& dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
    , ui(std::make_unique<Ui::Tfrm_lock>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Typing takes digits and ASCII letters, and % and ' as they always did.
    const QRegularExpression allowed(QStringLiteral("[0-9A-Za-z%']{0,15}"));
    for (QLineEdit* edit : {ui->edt_pwd1, ui->edt_pwd2})
        edit->setValidator(new QRegularExpressionValidator(allowed, edit));
    connect(ui->btn_ok, &QPushButton::clicked, this, &Tfrm_lock::Btn_okClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

Tfrm_lock::~Tfrm_lock() = default;

void Tfrm_lock::Btn_okClick()
{
    // Both fields are trimmed before being compared, so leading or trailing spaces never count.
    const QString first = ui->edt_pwd1->text().trimmed();
    const QString second = ui->edt_pwd2->text().trimmed();
    if (first.size() >= 16) {
        MessageBox::information(this, QStringLiteral("密码不能超过15位"));
        return;
    }
    if (first != second) {
        MessageBox::information(this, QStringLiteral("两次输入密码不一致"));
        return;
    }
    const QString stored = HashLockPassword(first);
    // An empty hash for a non-empty password counts as a failure, and nothing is stored.
    if (!first.isEmpty() && stored.isEmpty()) {
        // Storing nothing would remove the lock the user asked for.
        MessageBox::information(this, QStringLiteral("无法生成锁定密码，请重试"));
        return;
    }
    StoreLockValue(m_dm, stored);
    BaseSettings().lockpwd = stored;
    // Removing the lock also clears the lock flag of the running program at once.
    if (stored.isEmpty())
        ProcessState().islock = false;
    accept();
}

} // namespace qx
