#pragma once

// An in-process HTTP or HTTPS server on 127.0.0.1 and a free port, for tests
// and benchmarks. Register handlers on server() before start(); the server
// runs on its own thread until stop() or destruction.
//
//   qx::test::TestHttpServer http;
//   http.server().Get("/page", [](const httplib::Request&, httplib::Response& r) {
//       r.set_content("hello", "text/html"); });
//   ASSERT_TRUE(http.start()) << http.error();
//   QString url = http.url("/page");

#include <QString>
#include <httplib.h>
#include <memory>
#include <thread>

namespace qx::test {

class TestHttpServer {
public:
    // Plain HTTP.
    TestHttpServer();
    // HTTPS with the given PEM certificate and key.
    TestHttpServer(const QString& certFile, const QString& keyFile);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& server() { return *m_server; }
    bool start();
    void stop();
    int port() const { return m_port; }
    bool tls() const { return m_tls; }
    // "http://127.0.0.1:PORT" + path (https for a TLS server).
    QString url(const QString& path = QString()) const;
    QString error() const { return m_error; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;
    QString m_error;
};

} // namespace qx::test
