/*
 * Keeps the program's secret files owner-only. MakeNewFilesPrivate sets the process umask so that
 * new files start private. RepairPrivateModes tightens a fixed list of names and the log folder,
 * passing each existing entry through makePrivate.
 */
#include "core/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qx {

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

void makePrivate(const QFileInfo& info, QFileDevice::Permissions mode)
{
    // Links and missing entries are skipped. The file mode is applied only to regular files and
    // the folder mode only to folders.
    if (info.isSymLink() || !info.exists())
        return;
    if (mode == kPrivateFolder ? !info.isDir() : !info.isFile())
        return;
    QFile::setPermissions(info.absoluteFilePath(), mode);
}

} // namespace

void MakeNewFilesPrivate()
{
    ::umask(077);
}

void RepairPrivateModes(const QString& programDir)
{
    const QDir dir(programDir);
    for (const char* name : {"qx.sdb", "data.sdb", "data.sdb-wal", "data.sdb-shm", "data.sdb-journal",
             "qx.sdb-journal", "Quorvix.ini"})
        makePrivate(QFileInfo(dir.filePath(QLatin1String(name))), kPrivateFile);
    const QFileInfo logs(dir.filePath(QStringLiteral("log")));
    if (logs.isSymLink() || !logs.isDir())
        return;
    makePrivate(logs, kPrivateFolder);
    const QDir logDir(logs.absoluteFilePath());
    for (const QFileInfo& file : logDir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        makePrivate(file, kPrivateFile);
}

} // namespace qx
