/*
 * Helpers for folder creation, wildcard deletion, atomic copying, size lookup and reading a
 * program's version by running it. The functions share no state and report failure through their
 * return values: false, 0, -1 or an empty string.
 */
#include "text/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

namespace qx {

bool EnsureFolder(const QString& path)
{
    if (path.trimmed().isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    // The second isDir check confirms that a folder, and not some other entry, stands at the path
    // afterwards.
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

int DeleteMatchingFiles(const QString& mask)
{
    const QFileInfo info(mask);
    const QString pattern = info.fileName();
    // A mask ending in a separator has an empty file-name part, so nothing is deleted.
    if (pattern.isEmpty())
        return 0;
    QDir dir(info.absolutePath());
    if (!dir.exists())
        return 0;
    int deleted = 0;
    // The Files filter leaves out folders, while Hidden and System let such files match the mask
    // too.
    const QStringList names = dir.entryList(
        QStringList{pattern}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (QFile::remove(dir.filePath(name)))
            ++deleted;
    }
    return deleted;
}

bool CopyLocalFile(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    // A zero-byte source counts as a failure, so an empty file is never copied.
    if (!info.isFile() || info.size() <= 0 || target.isEmpty())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Written beside the target and renamed over it at the end, so a failed
    // copy never leaves half a file under the target's name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(buf.data(), buf.size());
        // A negative read is an error, and 0 means end of file.
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // commit renames the finished temporary file over the target and fails if that rename fails.
    return out.commit();
}

qint64 FileSizeOf(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QFileInfo info(QDir::cleanPath(path));
    return info.isFile() ? info.size() : -1;
}

QString FileVersionOf(const QString& path, int timeoutMs)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // With a null stdin, a program that reads input sees end of file instead of waiting until the
    // timeout.
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(info.absoluteFilePath(), QStringList{QStringLiteral("--version")}, QIODevice::ReadOnly);
    if (!proc.waitForStarted(timeoutMs))
        return QString();
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished(1000);
        return QString();
    }
    // Only the first 4096 bytes of the merged stdout and stderr are decoded.
    const QString output = QString::fromUtf8(proc.readAll().left(4096));
    // A match needs at least one dot and must not follow a word character or a dot. For example,
    // in "x64 build 10.2" the "64" is skipped and "10.2" is returned.
    static const QRegularExpression version(QStringLiteral("(?<![\\w.])(\\d+(?:\\.\\d+)+)"));
    const QRegularExpressionMatch m = version.match(output);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace qx
