// Kept connections: consecutive requests to one host share a connection
// unless their route, TLS checks, cookie binding or redirect rule differ,
// and a stop still ends a transfer in flight at once.

#include "net/httpclient.h"

#include "core/processwide.h"
#include "netfixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <mutex>
#include <set>

namespace qx::test {
namespace {

// A server of its own that remembers the client port of every request: one
// port is one connection.
class CountingServer {
public:
    // Every handler records the client port, which tells one connection from another.
    CountingServer()
    {
        httplib::Server& s = m_http.server();
        // Raised so the server does not close a kept connection after a few requests, which would
        // open new ones and spoil the count of twenty.
        s.set_keep_alive_max_count(1000);
        s.Get("/page", [this](const httplib::Request& q, httplib::Response& r) {
            note(q);
            r.set_content("<html>page</html>", "text/html; charset=utf-8");
        });
        s.Post("/form", [this](const httplib::Request& q, httplib::Response& r) {
            note(q);
            r.set_content("[ok]", "text/html");
        });
        s.Get("/stall", [this](const httplib::Request& q, httplib::Response& r) {
            note(q);
            // The first call sends 16 bytes. The next call waits up to 1500 x 10 ms, about 15
            // seconds, and ends early when released or when the client stops reading.
            r.set_chunked_content_provider("text/html", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("<html>first part", 16);
                    return true;
                }
                for (int i = 0; i < 1500 && !m_release.load() && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sink.done();
                return true;
            });
        });
    }
    // Members are destroyed only after this body runs, so a stalled handler is released before
    // m_http goes.
    ~CountingServer() { m_release = true; }
    bool start() { return m_http.start(); }
    QString url(const QString& path) const { return m_http.url(path); }
    QString error() const { return m_http.error(); }
    // Counts distinct ports, that is, the connections opened so far.
    int connections()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_ports.size());
    }
    // Returns every request's port in the order the requests arrived.
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_order;
    }

private:
    // Handlers run on the server's threads, so the lock guards both containers.
    void note(const httplib::Request& q)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ports.insert(q.remote_port);
        m_order.push_back(q.remote_port);
    }
    TestHttpServer m_http;
    std::mutex m_lock;
    std::set<int> m_ports;
    std::vector<int> m_order;
    std::atomic<bool> m_release{false};
};

class ConnectionPoolTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The pool is emptied first, so no connection from an earlier test is lent to this one.
        ResetConnectionPool();
        ASSERT_TRUE(server.start()) << server.error().toStdString();
    }
    void TearDown() override
    {
        ResetConnectionPool();
        NetTest::TearDown();
    }
    HttpResult fetch(const CookieSites& sites = CookieSites())
    {
        HttpRequest rq;
        rq.address = server.url(QStringLiteral("/page"));
        rq.sites = sites;
        return FetchPage(rq);
    }
    CountingServer server;
};

TEST_F(ConnectionPoolTest, TwentyRequestsToOneHostOpenOneConnection)
{
    for (int i = 0; i < 20; ++i) {
        const HttpResult r = fetch();
        ASSERT_TRUE(r.ok()) << i << ' ' << r.message.toStdString();
    }
    // All twenty requests came through one port.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(LiveTransferCount(), 0);
}

TEST_F(ConnectionPoolTest, RequestsThatDifferInRouteChecksOrCookiesGetTheirOwnConnection)
{
    const CookieSites ruleA = CookieSites::of({server.url(QStringLiteral("/list"))});
    const CookieSites ruleB = CookieSites::of({otherHostUrl(QStringLiteral("/list"))});
    struct Step {
        const char* name;
        std::function<HttpResult()> request;
        int connections; // opened so far
    } steps[] = {
        {"first rule", [&] { return fetch(ruleA); }, 1},
        {"same rule again", [&] { return fetch(ruleA); }, 1},
        {"another rule's cookie binding", [&] { return fetch(ruleB); }, 2},
        {"the first rule once more", [&] { return fetch(ruleA); }, 2},
        {"a post to the user's own site",
            [&] {
                HttpRequest rq;
                rq.address = server.url(QStringLiteral("/form"));
                rq.body = QStringLiteral("a=1");
                return PostForm(rq);
            },
            3},
        {"certificates no longer checked",
            [&] {
                TransferSettings s = CurrentTransferSettings();
                s.acceptInvalidCerts = true;
                SetTransferSettings(s);
                return fetch(ruleA);
            },
            4},
        {"through a proxy",
            [&] {
                // The proxy bypass list keeps the route direct, but the
                // settings differ: a connection made for one route is not
                // lent to another.
                TransferSettings s = CurrentTransferSettings();
                s.isproxy = static_cast<int>(ProxyMode::Http);
                s.proxyURL = QStringLiteral("127.0.0.1");
                s.proxyport = 9;
                s.noProxy = QStringLiteral("*");
                SetTransferSettings(s);
                return fetch(ruleA);
            },
            5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const HttpResult r = step.request();
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(server.connections(), step.connections);
    }
}

// A stop in the middle of a reply ends the transfer at once; the half-read
// connection is closed, not lent to the next request.
TEST_F(ConnectionPoolTest, StopAbortsATransferInFlightAndItsConnectionIsNotReused)
{
    // This request opens the connection that the stalled request is expected to reuse.
    ASSERT_TRUE(fetch().ok());
    QElapsedTimer clock;
    qint64 stoppedAt = -1;
    // The timer can only fire if the event loop runs inside FetchPage, which the check on
    // stoppedAt below confirms.
    QTimer::singleShot(300, [&] {
        EXPECT_EQ(LiveTransferCount(), 1);
        stoppedAt = clock.elapsed();
        StopRequest() = true;
    });
    clock.start();
    HttpRequest rq;
    rq.address = server.url(QStringLiteral("/stall"));
    const HttpResult stalled = FetchPage(rq);
    EXPECT_EQ(stalled.error, HttpError::Stopped);
    ASSERT_GE(stoppedAt, 0) << "the event loop did not run during the transfer";
    // The stop must end the transfer within 5 seconds, well short of the server's 15-second stall.
    EXPECT_LT(clock.elapsed() - stoppedAt, 5000);
    EXPECT_EQ(LiveTransferCount(), 0);

    // The flag is cleared, or the next fetch would be stopped as well.
    StopRequest() = false;
    ASSERT_TRUE(fetch().ok());
    const std::vector<int> ports = server.order();
    // There are three requests: the first page, the stalled one, and the page after the stop.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], ports[1]) << "the stalled request reused the kept connection";
    EXPECT_NE(ports[2], ports[1]) << "the aborted connection was lent again";
}

} // namespace
} // namespace qx::test
