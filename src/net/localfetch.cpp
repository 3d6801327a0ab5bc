#include "net/httpclient.h"

#include "text/pagedecode.h"
#include "text/urls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace qx {

// Local pages: a file is read and decoded; a folder or a mask ("dir/*.html")
// becomes a numbered listing whose "Path:" lines a list rule can cut.
bool FetchLocal(const QString& address, QString& text, int codePage)
{
    QString path = LocalPathOf(CleanUrl(address));
    if (path.isEmpty())
        path = CleanUrl(address);
    if (path.isEmpty())
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString namePart = path.mid(slash + 1);
    const bool wildcard = namePart.contains(QLatin1Char('?')) || namePart.contains(QLatin1Char('*'));
    const QFileInfo info(path);
    if (!wildcard && info.exists() && info.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\x1f\x8b")) {
            const QByteArray plain = GunzipBytes(bytes);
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
    if (!dir.exists())
        return false;
    const QFileInfoList entries = dir.entryInfoList(QStringList{ mask },
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    int k = 0;
    for (const QFileInfo& e : entries) {
        ++k;
        out += QString::number(k) + QLatin1Char('.') + crlf;
        out += (e.isDir() ? QStringLiteral("[Dir]") : QStringLiteral("[File]")) + crlf;
        out += QStringLiteral("Name:  ") + e.fileName() + crlf;
        out += QStringLiteral("Path:  ") + folder + e.fileName() + crlf;
        if (!e.isDir())
            out += QStringLiteral("Size:  ") + QString::number(e.size()) + crlf;
        out += QStringLiteral("Time:  ") + QLocale::system().toString(e.lastModified(), QLocale::ShortFormat)
            + crlf + crlf;
    }
    text = out;
    return true;
}

} // namespace qx
