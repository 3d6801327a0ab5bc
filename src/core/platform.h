#pragma once

// The few services the program needs from the operating system, behind one
// small interface. Linux implementations here; a Windows port replaces the
// bodies (named mutex, Run key, ShellExecute, version resource, WinINet proxy).

#include <QString>
#include <QStringList>

namespace qx {

// One running copy per program folder. The key is the folder path with every
// slash and backslash removed; the lock is an advisory file lock that the
// operating system releases when the process ends, however it ends.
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
