#include "net/httpclient.h"

#include "text/pagedecode.h"
#include "text/urls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace qx {

namespace {

// The kernel's and the devices' trees: their "files" are live system state
// (environment, memory, devices), never pages.
bool isSystemTree(const QString& canonical)
{
    for (const char* root : {"/proc", "/sys", "/dev"}) {
        const QLatin1String r(root);
        if (canonical == r || canonical.startsWith(r + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The real place a path names (links followed); "" when it does not exist.
QString canonicalOf(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

#if defined(__linux__)
// The same trees mounted somewhere else.
bool onSystemFileSystem(int fd)
{
    struct statfs fs { };
    if (fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}
#endif

// Reads a regular file of at most `limit` bytes. The file is opened without
// blocking (a FIFO must not hang the run) and checked on the open handle, so
// that a name swapped for something else after the check is not read.
bool readRegularFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
#if defined(__linux__)
    ok = ok && !onSystemFileSystem(fd);
#endif
    if (ok) {
        QFile file;
        // Reads one byte past the limit: a file that grew since the check
        // is refused as well.
        ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok) {
            bytes = file.read(limit + 1);
            ok = bytes.size() <= limit;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

// Local pages: a file is read and decoded; a folder or a mask ("dir/*.html")
// becomes a numbered listing whose "Path:" lines a list rule can cut.
bool FetchLocal(const QString& address, QString& text, int codePage)
{
    QString path = LocalPathOf(CleanUrl(address));
    if (path.isEmpty())
        path = CleanUrl(address);
    if (path.isEmpty())
        return false;
    const qint64 limitSetting = CurrentTransferSettings().maxReplyBytes;
    const qint64 limit = limitSetting > 0 ? limitSetting : kDefaultInflateLimit;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString namePart = path.mid(slash + 1);
    const bool wildcard = namePart.contains(QLatin1Char('?')) || namePart.contains(QLatin1Char('*'));
    const QFileInfo info(path);
    if (!wildcard && info.exists() && !info.isDir()) {
        // Anything that is not a folder is read as a file or not at all:
        // devices, FIFOs and sockets are never listed or opened.
        QByteArray bytes;
        if (isSystemTree(canonicalOf(path)) || !info.isFile() || !readRegularFile(path, limit, bytes)) {
            SetLastTransferError(QStringLiteral("不能读取本地文件 ") + path);
            return false;
        }
        if (bytes.startsWith("\x1f\x8b")) {
            bool tooLarge = false;
            const QByteArray plain = GunzipBytes(bytes, limit, &tooLarge);
            if (tooLarge) {
                SetLastTransferError(QStringLiteral("接收的数据超过 %1 字节的限制").arg(limit));
                return false;
            }
            if (!plain.isEmpty())
                bytes = plain;
        }
        text = DecodePage(bytes, QString(), codePage);
        return true;
    }
    if (!wildcard && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QString folder = path;
    QString mask = QStringLiteral("*");
    if (!path.endsWith(QLatin1Char('/'))) {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        folder = path.left(cut + 1);
        mask = path.mid(cut + 1);
    }
    const QDir dir(folder);
    if (isSystemTree(canonicalOf(folder)))
        return false;
    // A folder that is not there lists nothing: an empty page, not a
    // failure the fetch loop would retry.
    if (!dir.exists()) {
        text.clear();
        return true;
    }
    const QFileInfoList entries = dir.entryInfoList(QStringList{mask},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    int k = 0;
    for (const QFileInfo& e : entries) {
        ++k;
        QString entry = QString::number(k) + QLatin1Char('.') + crlf;
        entry += (e.isDir() ? QStringLiteral("[Dir]") : QStringLiteral("[File]")) + crlf;
        entry += QStringLiteral("Name:  ") + e.fileName() + crlf;
        entry += QStringLiteral("Path:  ") + folder + e.fileName() + crlf;
        if (!e.isDir())
            entry += QStringLiteral("Size:  ") + QString::number(e.size()) + crlf;
        entry += QStringLiteral("Time:  ")
            + QLocale::system().toString(e.lastModified(), QLocale::ShortFormat) + crlf + crlf;
        // A listing is a page like any other: held to the reply limit.
        if ((out.size() + entry.size()) * qint64(sizeof(QChar)) > limit)
            break;
        out += entry;
    }
    text = out;
    return true;
}

} // namespace qx
