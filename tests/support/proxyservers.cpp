/*
 * Starts real proxy programs as child processes on a free loopback port: microsocks for SOCKS5 and
 * tinyproxy for HTTP. It also provides the port helpers those proxies and other test servers use.
 * Each start() picks a port with FreeLocalPort, launches the program, and waits with
 * WaitForLocalPort until the program accepts connections. When either wait fails, start() records
 * an error text. The destructors stop the child, terminating it and killing it after five more
 * seconds.
 */
#include "support/proxyservers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::test {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void stopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

int FreeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // socket is closed at once, so the port is free but not reserved when the caller uses it.
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof(a);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool WaitForLocalPort(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Each try opens a new socket and connects. A refused connection sleeps 20 ms before the next
    // try, until timeoutMs has passed, so a 5000 ms limit allows roughly 250 tries.
    while (t.elapsed() < timeoutMs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        if (fd >= 0)
            ::close(fd);
        if (up)
            return true;
        QThread::msleep(20);
    }
    return false;
}

TestSocksProxy::TestSocksProxy(const QString& user, const QString& password)
    : m_user(user)
    , m_password(password)
{
}

TestSocksProxy::~TestSocksProxy()
{
    stopProcess(m_process);
}

bool TestSocksProxy::start()
{
    m_port = FreeLocalPort();
    QStringList args{
        QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port)};
    // Without a user, microsocks gets no -u/-P and accepts clients without a login.
    if (!m_user.isEmpty())
        args << QStringLiteral("-u") << m_user << QStringLiteral("-P") << m_password;
    m_process.start(QStringLiteral("microsocks"), args);
    if (!m_process.waitForStarted(10000) || !WaitForLocalPort(m_port, 10000)) {
        m_error = QStringLiteral("microsocks did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

TestHttpProxy::TestHttpProxy(const QString& folder)
    : m_folder(folder)
{
}

TestHttpProxy::~TestHttpProxy()
{
    stopProcess(m_process);
}

bool TestHttpProxy::start()
{
    m_port = FreeLocalPort();
    const QString conf = m_folder + QStringLiteral("/tinyproxy.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    // No ConnectPort line: CONNECT is allowed to every port.
    f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                           "LogLevel Info\nLogFile \"%2/tinyproxy.log\"\n")
                .arg(m_port)
                .arg(m_folder)
                .toUtf8());
    f.close();
    // -d keeps tinyproxy in the foreground, so QProcess follows the proxy itself and can stop it.
    m_process.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    if (!m_process.waitForStarted(10000) || !WaitForLocalPort(m_port, 10000)) {
        m_error = QStringLiteral("tinyproxy did not start: ") + m_process.errorString()
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    return true;
}

QString TestHttpProxy::log() const
{
    QFile f(m_folder + QStringLiteral("/tinyproxy.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace qx::test
