#include "core/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::keyFor(const QString& programDir)
{
    QString dir = programDir;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The same folder reached through a symbolic link or written with "..",
    // "." or a trailing slash is one folder, and one lock.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) : canonical;
}

namespace {

// $XDG_RUNTIME_DIR when it is what freedesktop.org's base directories promise:
// an absolute folder of our own that nobody else may write to. A lock in a
// folder others can write is one they can take first.
QString privateRuntimeDir()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return {};
    struct stat st { };
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return dir;
}

} // namespace

QString InstanceLock::lockFileFor(const QString& programDir)
{
    const QString key = keyFor(programDir);
    const QString runtime = privateRuntimeDir();
    if (runtime.isEmpty())
        return key + QStringLiteral("/.quorvix-instance.lock");
    // The key can hold any character of a path and be longer than a file
    // name may be; the lock file is named by its digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return runtime + QStringLiteral("/quorvix-%1.lock").arg(QString::fromLatin1(digest));
}

bool InstanceLock::acquire(const QString& programDir)
{
    release();
    const QString file = lockFileFor(programDir);
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool OpenWithDefaultProgram(const QString& target)
{
    if (target.trimmed().isEmpty())
        return false;
    // Passed as one argument, never through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

namespace {
QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
        + QStringLiteral("/autostart/quorvix3.desktop");
}

QString desktopQuote(const QString& arg)
{
    QString a = arg;
    a.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    a.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    a.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    a.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + a + QLatin1Char('"');
}
} // namespace

bool SetStartWithSystem(bool on, const QString& program, const QStringList& args)
{
    const QString file = autostartFile();
    if (!on)
        return !QFile::exists(file) || QFile::remove(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QStringList exec{desktopQuote(program)};
    for (const QString& a : args)
        exec << desktopQuote(a);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quorvix3\nExec=%1\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(exec.join(QLatin1Char(' ')));
    return f.write(entry.toUtf8()) > 0;
}

bool StartsWithSystem()
{
    return QFile::exists(autostartFile());
}

SystemProxySetting SystemProxy()
{
    // The system's proxy list: every space a ";", the "http=" entry when the
    // list has one, else the whole list; host before the first ":", the
    // integer after it the port (0 when there is none).
    SystemProxySetting s;
    QByteArray env = qgetenv("http_proxy");
    if (env.trimmed().isEmpty())
        env = qgetenv("HTTP_PROXY");
    QString list = QString::fromLocal8Bit(env).trimmed();
    if (list.isEmpty())
        return s;
    list.replace(QLatin1Char(' '), QLatin1Char(';'));
    const qsizetype at = list.indexOf(QStringLiteral("http="));
    if (at >= 0) {
        list = list.mid(at + 5);
        const qsizetype end = list.indexOf(QLatin1Char(';'));
        if (end >= 0)
            list = list.left(end);
    }
    // The environment form carries a scheme and maybe credentials.
    const qsizetype scheme = list.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        list = list.mid(scheme + 3);
    const qsizetype cred = list.lastIndexOf(QLatin1Char('@'));
    if (cred >= 0) {
        const QString userInfo = list.left(cred);
        list = list.mid(cred + 1);
        const qsizetype split = userInfo.indexOf(QLatin1Char(':'));
        s.user = QUrl::fromPercentEncoding(userInfo.left(split < 0 ? userInfo.size() : split).toUtf8());
        if (split >= 0)
            s.password = QUrl::fromPercentEncoding(userInfo.mid(split + 1).toUtf8());
    }
    const qsizetype colon = list.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return s;
    s.host = list.left(colon);
    qsizetype digits = colon + 1;
    while (digits < list.size() && list.at(digits).isDigit())
        ++digits;
    s.port = list.mid(colon + 1, digits - colon - 1).toInt();
    return s;
}

QString BrowserUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/120.0.0.0 Safari/537.36");
}

QString CompanionFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("rira.exe");
#else
    return QStringLiteral("rira");
#endif
}

} // namespace qx
