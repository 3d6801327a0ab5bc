#include "support/httpserver.h"

#include "net/curlclient.h"

namespace qx::test {

// The server writes a reply's head and body apart; with Nagle's algorithm on,
// the body waits for the client's delayed acknowledgement of the head, about
// 40 ms a request on loopback, which made every test and benchmark that talks
// to it mostly idle. A real web server sends without that wait.
TestHttpServer::TestHttpServer()
    : m_server(std::make_unique<httplib::Server>())
{
    m_server->set_tcp_nodelay(true);
}

TestHttpServer::TestHttpServer(const QString& certFile, const QString& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(
        certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData()))
    , m_tls(true)
{
    m_server->set_tcp_nodelay(true);
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start()
{
    if (!m_server->is_valid()) {
        m_error = QStringLiteral("the server could not be set up (certificate or key unreadable)");
        return false;
    }
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_error = QStringLiteral("cannot bind to 127.0.0.1");
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!m_server->is_running()) {
        m_error = QStringLiteral("the server did not start listening");
        return false;
    }
    return true;
}

void TestHttpServer::stop()
{
    if (m_thread.joinable()) {
        // The program keeps its connections open between requests, and the
        // server's worker waits out its keep-alive time (5 s) on each one
        // before stop() can join it; closing them from our side ends that wait.
        ResetConnectionPool();
        m_server->stop();
        m_thread.join();
    }
}

QString TestHttpServer::url(const QString& path) const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
        + QString::number(m_port) + path;
}

} // namespace qx::test
