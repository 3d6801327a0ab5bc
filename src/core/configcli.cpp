/*
 * Carries out --backup or --restore without a window, printing one line per outcome and turning
 * the result into an exit code. A backup checks its destination before BackupConfig runs. A
 * restore takes the folder's instance lock, then hands off to RestoreConfig, whose confirm
 * callback answers with --yes.
 */
#include "core/configcli.h"

#include "core/configfiles.h"
#include "core/datamodule.h"
#include "core/platform.h"

#include <QFileInfo>

#include <cstdio>

namespace qx {
namespace {

int say(int code, const QString& text)
{
    // Code 0 goes to stdout and any other code to stderr; returning the code lets callers write
    // return say(...).
    std::fprintf(code == 0 ? stdout : stderr, "%s\n", qUtf8Printable(text));
    return code;
}

} // namespace

int RunConfigFileCommand(const CommandLine& cl)
{
    DataModule dm(cl.programDir);
    // A missing qx.sdb is exit 2 for both commands.
    if (!QFileInfo(dm.basePath()).isFile())
        return say(2, QStringLiteral("程序文件夹中缺少数据库文件qx.sdb"));

    if (!cl.backupFile.isEmpty()) {
        const QFileInfo target(cl.backupFile);
        if (!QFileInfo(target.absolutePath()).isDir())
            return say(2, QStringLiteral("备份数据库失败！文件夹不存在：%1").arg(target.absolutePath()));
        if (target.isDir())
            return say(2, QStringLiteral("备份数据库失败！这是一个文件夹：%1").arg(cl.backupFile));
        // Absolute paths are compared, so a relative name that points at qx.sdb is refused too.
        if (target.absoluteFilePath() == QFileInfo(dm.basePath()).absoluteFilePath())
            return say(2, QStringLiteral("备份数据库失败！备份文件不能是qx.sdb本身"));
        const ConfigResult r = BackupConfig(dm, cl.backupFile);
        return r.ok ? say(0, r.message + QLatin1Char(' ') + cl.backupFile) : say(1, r.message);
    }

    // A running copy holds qx.sdb open and would write its state over the
    // restored file when it ends.
    InstanceLock lock;
    // The lock is held until the function returns.
    if (!lock.acquire(dm.programDir()))
        return say(1, QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行"));
    if (!QFileInfo(cl.restoreFile).isFile())
        return say(
            2, QStringLiteral("文件类型错误，请选择正确的备份文件！（文件不存在：%1）").arg(cl.restoreFile));
    ConfigProgress progress;
    // Each warning goes to stderr, and the answer is --yes itself.
    progress.confirm = [&cl](const QStringList& warnings) {
        for (const QString& w : warnings)
            std::fprintf(stderr, "%s\n", qUtf8Printable(w));
        if (!cl.yes)
            std::fprintf(stderr, "%s\n",
                qUtf8Printable(QStringLiteral("请先核对以上警告，确认无误后加 --yes 重新恢复")));
        return cl.yes;
    };
    const ConfigResult r = RestoreConfig(dm, cl.restoreFile, progress);
    if (r.ok)
        return say(0, r.message);
    // Only the failure to write gives 1; every other refusal is bad input, 2.
    return say(r.message == QStringLiteral("恢复配置数据失败！") ? 1 : 2, r.message);
}

} // namespace qx
