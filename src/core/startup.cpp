/*
 * Runs the start-up checks in a fixed order: a pumped wait, the instance lock, the configuration
 * file's presence, a trial opening of each database, a repair of file modes, and the schema check
 * with its possible upgrade. Every failure before the schema check sets the panel text, shows the
 * message, keeps it in the outcome and waits before returning. Only the schema check sets ok.
 */
#include "core/startup.h"

#include "core/datamodule.h"
#include "core/platform.h"
#include "core/privatefiles.h"
#include "core/processwide.h"
#include "core/schema.h"

#include <QFileInfo>

namespace qx {

StartupOutcome RunStartupChecks(
    DataModule& dm, InstanceLock& lock, StartupReporter& reporter, const StartupOptions& options)
{
    StartupOutcome out;
    // Returns the outcome with ok still false, since ok is set only by the schema check.
    auto fail = [&](const QString& panel, const QString& message) {
        reporter.setPanelText(panel);
        reporter.showMessage(message);
        out.message = message;
        WaitPumping(options.failureWaitMs);
        return out;
    };

    WaitPumping(options.initialWaitMs);

    // The lock comes first, so a second copy stops before it touches either database.
    if (!lock.acquire(dm.programDir()))
        return fail(QStringLiteral("程序不能重复执行，Quorvix启动失败"),
            QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行"));

    if (!QFileInfo(dm.basePath()).isFile())
        return fail(QStringLiteral("数据库文件缺失，Quorvix启动失败"),
            QStringLiteral("程序文件夹中缺少数据库文件qx.sdb"));

    if (!dm.openBase())
        return fail(
            QStringLiteral("Quorvix数据库连接失败，无法启动"), QStringLiteral("数据库连接失败，无法启动"));
    // Each database is opened only to prove it is usable, then closed again.
    dm.closeBase();

    if (!dm.openData())
        return fail(
            QStringLiteral("Quorvix数据库连接失败，无法启动"), QStringLiteral("无法连接文章数据库！"));
    dm.closeData();

    // Files made by older builds or copied in, and an article list the check
    // above has just made, may be readable by every local user.
    RepairPrivateModes(dm.programDir());

    reporter.setPanelText(QStringLiteral("Quorvix 正在检查数据库版本，请耐心等候......"));
    QString why;
    // productver stays 0 when no base row could be read.
    out.ok = CheckSchemaVersion(dm, &why, &out.productver);
    dm.closeBase();
    // A schema failure does not return early. The panel still switches to the initialising text
    // and the outcome carries ok false.
    if (!out.ok) {
        reporter.setPanelText(QStringLiteral("升级数据出错，Quorvix启动失败"));
        out.message = QStringLiteral("升级数据失败，请恢复数据库文件qx.sdb的备份重新运行");
        reporter.showMessage(out.message);
        WaitPumping(options.failureWaitMs);
    }
    reporter.setPanelText(QStringLiteral("Quorvix 正在初始化......"));
    return out;
}

} // namespace qx
