#pragma once

// The few services the program needs from the operating system, behind one
// small interface. Linux implementations here; a Windows port replaces the
// bodies (named mutex, Run key, ShellExecute, version resource, WinINet proxy).

#include <QString>
#include <QStringList>

namespace qx {

// One running copy per program folder. The key is the folder's canonical
// path (backslashes read as slashes, symbolic links resolved); the lock is an
// advisory file lock that the operating system releases when the process
// ends, however it ends. The lock file lives in $XDG_RUNTIME_DIR, named by
// the key's digest, when that folder is the user's own and closed to others;
// otherwise in the program folder itself. Never in a folder others can write
// to, where anyone could hold it first.
class InstanceLock final {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another live process holds the lock for `programDir`.
    bool acquire(const QString& programDir);
    void release();
    bool held() const { return m_fd >= 0; }

    static QString keyFor(const QString& programDir);
    // The file whose lock stands for `programDir`.
    static QString lockFileFor(const QString& programDir);

private:
    int m_fd = -1;
};

// Opens a web address, file or folder with the desktop's default program.
bool OpenWithDefaultProgram(const QString& target);

// Start with the system (XDG autostart entry on Linux).
bool SetStartWithSystem(bool on, const QString& program, const QStringList& args);
bool StartsWithSystem();

// The "system" proxy: on Linux the http_proxy / HTTP_PROXY environment, as
// host and port; empty host when none is set.
struct SystemProxySetting {
    QString host;
    int port = 0;
    QString user;
    QString password;
};
SystemProxySetting SystemProxy();

// The user agent of the embedded browser engine, for rules that want to look
// like the user's browser.
QString BrowserUserAgent();

// The executable name of the companion program in the program folder.
QString CompanionFileName();

} // namespace qx
