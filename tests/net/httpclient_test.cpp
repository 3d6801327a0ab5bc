// Pages and form posts through the HTTP client against misbehaving servers.

#include "net/httpclient.h"

#include "core/processwide.h"
#include "netfixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace qx::test {
namespace {

class HttpClientTest : public NetTest {
protected:
    // Wraps the long positional FetchPage call. It starts each call from an empty cookie string,
    // passes the same agent that NetTest::SetUp puts in the settings, and exposes only compress
    // and forceTls. address and text are in-out, so after the call address holds the final address
    // reached after redirects.
    bool fetch(QString& address, QString& text, bool compress = false, bool forceTls = false)
    {
        QString cookies;
        return FetchPage(address, text, cookies, false, forceTls, 0, compress, false, false,
            QStringLiteral("QuorvixTest/1.0"), QString());
    }
};

TEST_F(HttpClientTest, FetchesAndDecodesPages)
{
    struct Case {
        const char* path;
        bool compress;
        bool ok;
        const char* contains;
        const char* finalPath;
    } cases[] = {
        {"/page", false, true, "你好 page", "/page"},
        {"/notfound", false, true, "missing page", "/notfound"}, // an error status is an answer
        {"/redir/3", false, true, "end of chain", "/redir/0"},
        {"/deflate", false, true, "inflated body", "/deflate"}, // raw deflate, no zlib header
        {"/gzip", true, true, "packed body asked=yes", "/gzip"},
        {"/gzip", false, true, "packed body asked=no", "/gzip"},
        {"/loop", false, false, "", ""},
        {"/toftp", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.compress ? " compressed" : ""));
        // Each case pairs a route with the expected outcome: ok is what fetch must return, and
        // contains and finalPath are checked only when ok, so the failing cases leave them empty.
        // /redir/3 takes three 302 hops down to /redir/0, and address is rewritten to that last
        // route. /loop redirects to itself without end and /toftp leaves http, and both must fail.
        // The two /gzip cases differ only in compress, which decides whether the server is told
        // the client accepts gzip.
        QString address = httpUrl(QString::fromLatin1(c.path));
        QString text;
        EXPECT_EQ(fetch(address, text, c.compress), c.ok);
        if (c.ok) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.contains))) << text.toStdString();
            EXPECT_EQ(address, httpUrl(QString::fromLatin1(c.finalPath)));
        }
    }
    // Checked after every case, the failing ones included: no transfer may still be alive and the
    // shared busy flag must be clear.
    EXPECT_EQ(LiveTransferCount(), 0);
    EXPECT_FALSE(Transfers().busy.load());
}

TEST_F(HttpClientTest, SendsConfiguredHeadersAndCookiesAsWritten)
{
    QString address = httpUrl(QStringLiteral("/headers#frag"));
    QString text;
    // The Cookie header must carry this text exactly as written, spacing included.
    QString cookies = QStringLiteral("a=1; b=2");
    ASSERT_TRUE(FetchPage(address, text, cookies, false, false, 0, false, false, false,
        QStringLiteral("UA-x"), QStringLiteral("/from")));
    // The expected Referer is built by httpUrl from "/from]", with the closing bracket inside its
    // argument. So the relative "/from" given as the referer must come back in the form httpUrl
    // produces.
    EXPECT_TRUE(text.contains(QStringLiteral("Cookie=[a=1; b=2]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cache-Control=[no-cache]")));
    EXPECT_TRUE(text.contains(QStringLiteral("Accept-Language=[zh-CN]")));
    EXPECT_TRUE(text.contains(QStringLiteral("User-Agent=[UA-x]")));
    EXPECT_TRUE(text.contains(QStringLiteral("Referer=[") + httpUrl(QStringLiteral("/from]"))));
}

// The request's own agent goes out on every kind of request, not the
// program's setting in its place.
TEST_F(HttpClientTest, EveryRequestSendsTheAgentItWasGiven)
{
    HttpRequest request;
    request.address = httpUrl(QStringLiteral("/headers?q=1"));
    request.userAgent = QStringLiteral("UA-request");
    request.body = QStringLiteral("a=1");
    // All three senders share one request. /headers answers with its method on the first line, so
    // the startsWith check tells GET from POST. For this address, which has a query and a body,
    // the mixed sender is expected to post.
    const struct {
        const char* name;
        std::function<HttpResult()> send;
        const char* method;
    } cases[] = {
        {"fetch", [&] { return FetchPage(request); }, "GET"},
        {"post", [&] { return PostForm(request); }, "POST"},
        {"mixed", [&] { return FetchAddressMixed(request); }, "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult r = c.send();
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_TRUE(r.text.startsWith(QString::fromLatin1(c.method))) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QStringLiteral("User-Agent=[UA-request]"))) << r.text.toStdString();
    }
}

TEST_F(HttpClientTest, UpdatesCookieTextOnlyWhenAsked)
{
    // The fourth argument decides whether the reply's Set-Cookie (sid=abc) is added to the cookie
    // text. The server receives the original cookies either way. When it is added, the result
    // "a=1; b=2;sid=abc;" shows the new pair is appended after a ';' with no space and ends in
    // ';'.
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        QString address = httpUrl(QStringLiteral("/setcookie"));
        QString text;
        QString cookies = QStringLiteral("a=1; b=2");
        ASSERT_TRUE(
            FetchPage(address, text, cookies, update, false, 0, false, true, false, QString(), QString()));
        EXPECT_EQ(text, QStringLiteral("got[a=1; b=2]"));
        EXPECT_EQ(cookies, update ? QStringLiteral("a=1; b=2;sid=abc;") : QStringLiteral("a=1; b=2"));
    }
}

TEST_F(HttpClientTest, PostsFormsAndReportsStatus)
{
    // PostLines takes CRLF-separated lines, and the echo shows them sent as one urlencoded body
    // joined with '&'. A 405 still returns true with status and text filled in, so a status the
    // server answers with is a result, not a failure.
    int status = 0;
    QString text;
    QString cookies;
    ASSERT_TRUE(PostLines(status, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("a=1\r\nb=2"), QString(), httpUrl(QStringLiteral("/echo"))));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(text, QStringLiteral("type[application/x-www-form-urlencoded] body[a=1&b=2]"));

    ASSERT_TRUE(PostForm(status, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("x=1"), QString(), httpUrl(QStringLiteral("/only-get"))));
    EXPECT_EQ(status, 405);
    EXPECT_EQ(text, QStringLiteral("method not allowed"));
}

// What a request shows on the status bar, from connecting to the end.
TEST_F(HttpClientTest, StatusBarFollowsEveryRequest)
{
    // Records every status text and ignores progress values.
    struct Sink final : TransferSink {
        void transferStatus(const QString& text) override { statuses << text; }
        void transferProgress(int) override { }
        QStringList statuses;
    } sink;
    SetTransferSink(&sink);
    // Three status texts in order, then an empty one that clears the bar when the request ends.
    // The same sequence is expected for a GET and for a POST.
    const QStringList expected{QStringLiteral("正在连接"), QStringLiteral("正在发送数据"),
        QStringLiteral("正在接收数据"), QString()};
    const std::function<bool()> requests[] = {
        [this] {
            QString address = httpUrl(QStringLiteral("/page"));
            QString text;
            return fetch(address, text);
        },
        [this] {
            int status = 0;
            QString text;
            QString cookies;
            return PostForm(status, text, cookies, false, false, false, 0, false, false, false,
                QStringLiteral("a=1"), QString(), httpUrl(QStringLiteral("/echo")));
        },
    };
    for (const auto& request : requests) {
        sink.statuses.clear();
        EXPECT_TRUE(request());
        EXPECT_EQ(sink.statuses, expected);
    }
    // The sink is process-wide and this one lives on the stack, so it is removed before the test
    // returns.
    SetTransferSink(nullptr);
}

TEST_F(HttpClientTest, MixedModePostsTheQueryThenFallsBackToGet)
{
    // The address's query x=1 goes into the POST body ahead of the given body, giving x=1&y=2.
    // /only-get answers the POST with 405, and the "got by GET" text shows the same address was
    // then fetched by GET.
    QString address = httpUrl(QStringLiteral("/echo?x=1"));
    QString text;
    QString cookies;
    ASSERT_TRUE(FetchAddressMixed(address, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("y=2"), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("type[application/x-www-form-urlencoded] body[x=1&y=2]"));

    address = httpUrl(QStringLiteral("/only-get?z=1"));
    ASSERT_TRUE(FetchAddressMixed(address, text, cookies, false, false, false, 0, false, false, false,
        QString(), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("got by GET"));
}

TEST_F(HttpClientTest, VerifiesCertificatesUnlessTheUserAcceptsInvalidOnes)
{
    const QString https = servers().https->url(QStringLiteral("/page"));
    // NetTest::SetUp points caFile at the test CA, so this first fetch verifies. Every change
    // below is undone by the next test's SetUp, which installs fresh settings.
    QString address = https;
    QString text;
    ASSERT_TRUE(fetch(address, text)) << LastTransferError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("你好")));

    // "usessl" sends an http:// address over TLS.
    address = QStringLiteral("HTTP://127.0.0.1:%1/page").arg(servers().https->port());
    EXPECT_TRUE(fetch(address, text, false, true));

    TransferSettings s = CurrentTransferSettings();
    s.caFile.clear(); // the test CA is unknown to the system store
    SetTransferSettings(s);
    // address is reset before each fetch because fetch overwrites it with the final address.
    address = https;
    EXPECT_FALSE(fetch(address, text));
    s.acceptInvalidCerts = true;
    SetTransferSettings(s);
    address = https;
    EXPECT_TRUE(fetch(address, text));
}

TEST_F(HttpClientTest, RefusesARepliesLargerThanTheLimit)
{
    // /huge sends 3 MB. With a 1 MB limit the fetch fails and the error names the limit in bytes,
    // 1024 * 1024 = 1048576. With 4 MB it succeeds, and the body of 'h' bytes gives 3145728
    // characters.
    TransferSettings s = CurrentTransferSettings();
    s.maxReplyBytes = 1024 * 1024;
    SetTransferSettings(s);
    QString address = httpUrl(QStringLiteral("/huge"));
    QString text;
    EXPECT_FALSE(fetch(address, text));
    EXPECT_TRUE(LastTransferError().contains(QStringLiteral("1048576"))) << LastTransferError().toStdString();
    s.maxReplyBytes = 4 * 1024 * 1024;
    SetTransferSettings(s);
    EXPECT_TRUE(fetch(address, text));
    EXPECT_EQ(text.size(), 3 * 1024 * 1024);
}

TEST_F(HttpClientTest, ResetConnectionIsAFailure)
{
    // /reset promises 100000 bytes, sends 4000 and closes. The short body must count as a failure,
    // and the client must still be released.
    QString address = httpUrl(QStringLiteral("/reset"));
    QString text;
    EXPECT_FALSE(fetch(address, text));
    EXPECT_EQ(LiveTransferCount(), 0);
}

// A server that stops sending: the stop button, a skip or the watchdog ends
// the transfer, and every live client is gone soon after.
TEST_F(HttpClientTest, StalledTransferEndsOnStopSkipOrWatchdog)
{
    // Three ways to end a stalled transfer: the process-wide stop flag, the shared skip flag and
    // StopAllTransfers. Each runs from a timer 300 ms in, which can fire only if fetch runs the
    // event loop while it waits; otherwise endedAt stays -1.
    const std::function<void()> enders[] = {
        [] { StopRequest() = true; },
        [] { Transfers().skip = true; },
        [] { StopAllTransfers(); },
    };
    int round = 0;
    for (const auto& end : enders) {
        SCOPED_TRACE(round++);
        // Cleared each round because the first ender leaves it set, and a set flag makes a fetch
        // fail before it starts.
        StopRequest() = false;
        QElapsedTimer clock;
        qint64 endedAt = -1;
        QTimer::singleShot(300, [&] {
            EXPECT_EQ(LiveTransferCount(), 1);
            endedAt = clock.elapsed();
            end();
        });
        clock.start();
        QString address = httpUrl(QStringLiteral("/stall"));
        QString text;
        EXPECT_FALSE(fetch(address, text));
        ASSERT_GE(endedAt, 0) << "the event loop did not run during the transfer";
        // /stall can hold the body for up to 15 s (1500 × 10 ms), so ending within 5 s of the
        // ender shows that the ender, not the server, ended it.
        EXPECT_LT(clock.elapsed() - endedAt, 5000);
        EXPECT_EQ(LiveTransferCount(), 0);
    }
}

TEST_F(HttpClientTest, StopRequestedBeforeTheStartFailsAtOnce)
{
    StopRequest() = true;
    // stallsServed counts the requests /stall received. If it is unchanged afterwards, the request
    // never left the client.
    const int before = servers().stallsServed.load();
    QString address = httpUrl(QStringLiteral("/stall"));
    QString text;
    EXPECT_FALSE(fetch(address, text));
    EXPECT_EQ(servers().stallsServed.load(), before);
}

// The rule's cookies stay with the site they were given for: another host
// (here the same server named "localhost") sees none of them, neither when
// it is asked directly nor at the end of a redirect, and nothing it sets is
// written back.
TEST_F(HttpClientTest, RuleCookiesNeverReachAnotherSite)
{
    const CookieSites rule = CookieSites::of({httpUrl(QStringLiteral("/list.html"))});
    const QString other = otherHostUrl(QStringLiteral("/headers"));
    // The rule lists one page on the test server, so only that host may receive the cookie text.
    // otherHostUrl reaches the same server under another name. /goto redirects to the
    // percent-encoded address in its u parameter, so the target's own path and query survive.
    struct Case {
        QString address;
        const char* cookie;
    } cases[] = {
        {httpUrl(QStringLiteral("/headers")), "Cookie=[login=1]"},
        {other, "Cookie=[]"},
        {httpUrl(QStringLiteral("/goto?u=")) + QString::fromLatin1(QUrl::toPercentEncoding(other)),
            "Cookie=[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QString address = c.address;
        QString text;
        QString cookies = QStringLiteral("login=1");
        ASSERT_TRUE(FetchPage(
            address, text, cookies, false, false, 0, false, false, false, QString(), QString(), rule))
            << LastTransferError().toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.cookie))) << text.toStdString();
    }

    // Synced cookies: the other site's Set-Cookie is not kept.
    QString address = httpUrl(QStringLiteral("/goto?u="))
        + QString::fromLatin1(QUrl::toPercentEncoding(otherHostUrl(QStringLiteral("/setcookie"))));
    QString text;
    QString cookies = QStringLiteral("login=1");
    // With syncing on, the other host's Set-Cookie is dropped. The cookie text still gains a
    // trailing ';', so it is rewritten even when nothing is added.
    ASSERT_TRUE(
        FetchPage(address, text, cookies, true, false, 0, false, false, false, QString(), QString(), rule));
    EXPECT_EQ(text, QStringLiteral("got[]"));
    EXPECT_EQ(cookies, QStringLiteral("login=1;"));
}

// A download's "Cookie:" line goes to the first host only.
TEST_F(HttpClientTest, DownloadCookieLineStopsAtTheFirstHost)
{
    const QString other = otherHostUrl(QStringLiteral("/headers"));
    struct Case {
        QString address;
        const char* cookie;
    } cases[] = {
        {httpUrl(QStringLiteral("/headers")), "Cookie=[login=1]"},
        {httpUrl(QStringLiteral("/goto?u=")) + QString::fromLatin1(QUrl::toPercentEncoding(other)),
            "Cookie=[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QString address = c.address;
        QString name = QStringLiteral("h.txt");
        // The /headers reply is saved into h.txt, so the file shows the Cookie header the final
        // host received. After /goto to another host, that header must be empty.
        ASSERT_EQ(DownloadFile(address, QString(), dir(), false, 2, 0, name, 0, false, false, false,
                      QStringLiteral("login=1")),
            DownSaved)
            << LastTransferError().toStdString();
        EXPECT_TRUE(readFile(QStringLiteral("h.txt")).contains(c.cookie));
    }
}

// A cookie the site marked secure is not sent on a hop over plain http.
TEST_F(HttpClientTest, SecureCookieStaysOffPlainHttp)
{
    const QString plain = httpUrl(QStringLiteral("/headers"));
    // The HTTPS route sets the Secure cookie tls=1 and redirects to plain http. With syncing on,
    // the plain host must see exactly login=1.
    QString address = servers().https->url(QStringLiteral("/secure-then?u="))
        + QString::fromLatin1(QUrl::toPercentEncoding(plain));
    QString text;
    QString cookies = QStringLiteral("login=1");
    ASSERT_TRUE(FetchPage(address, text, cookies, true, false, 0, false, false, false, QString(), QString()))
        << LastTransferError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cookie=[login=1]"))) << text.toStdString();
}

// Posts carry passwords and keys: they follow a redirect on their own host
// only, never down to http; a page fetch's post half is a collection request
// and follows like a GET.
TEST_F(HttpClientTest, PostsRefuseRedirectsToAnotherHostOrToHttp)
{
    // Percent-encodes target into the u parameter of the redirecting route base.
    auto to = [](const QString& base, const QString& target) -> QString {
        return base + QString::fromLatin1(QUrl::toPercentEncoding(target));
    };
    const QString viaHttp = httpUrl(QStringLiteral("/post-to?u="));
    const QString viaHttps = servers().https->url(QStringLiteral("/post-to?u="));
    // /post-to answers 307, which keeps the body on a followed redirect. Only a same-host hop is
    // expected to be followed: the relative path, or the HTTPS server back to itself. PostForm
    // returns false when it refuses, and only the followed cases echo the password.
    struct Case {
        QString address;
        bool ok;
    } cases[] = {
        {to(viaHttp, QStringLiteral("/echo")), true},
        {to(viaHttp, otherHostUrl(QStringLiteral("/echo"))), false},
        {to(viaHttps, servers().https->url(QStringLiteral("/echo"))), true},
        {to(viaHttps, httpUrl(QStringLiteral("/echo"))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        int status = 0;
        QString text;
        QString cookies;
        EXPECT_EQ(PostForm(status, text, cookies, false, false, false, 0, false, false, false,
                      QStringLiteral("ppsw=secret"), QString(), c.address),
            c.ok);
        EXPECT_EQ(text.contains(QStringLiteral("ppsw=secret")), c.ok);
    }
    // The same cross-host redirect is followed by FetchAddressMixed. The echoed body ending in
    // "&a=1" shows the post reached the other host's echo.
    QString address = to(viaHttp, otherHostUrl(QStringLiteral("/echo")));
    QString text;
    QString cookies;
    ASSERT_TRUE(FetchAddressMixed(address, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("a=1"), QString(), QString()));
    EXPECT_TRUE(text.contains(QStringLiteral("&a=1]"))) << text.toStdString();
}

TEST_F(HttpClientTest, PostsCheckCertificatesEvenWhenSourcesMayNot)
{
    // With no test CA and invalid certificates accepted, the page fetch succeeds, but PostLines to
    // the same server must still fail.
    TransferSettings s = CurrentTransferSettings();
    s.caFile.clear(); // the test CA is unknown to the system store
    s.acceptInvalidCerts = true;
    SetTransferSettings(s);
    QString address = servers().https->url(QStringLiteral("/page"));
    QString text;
    EXPECT_TRUE(fetch(address, text));
    int status = 0;
    QString cookies;
    EXPECT_FALSE(PostLines(status, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("a=1"), QString(), servers().https->url(QStringLiteral("/echo"))));
}

// A server that keeps sending a little forever: below the stall floor it
// fails after the read time-out, above it at the total time limit.
TEST_F(HttpClientTest, DrippingServerIsCutOff)
{
    // /drip/N sends N bytes every 100 ms, so /drip/1 is 10 bytes a second and /drip/100 is 1000
    // bytes a second. In the first case only the read time-out is short; in the second only the
    // total limit is. Each case is ended by its own short limit.
    struct Case {
        const char* path;
        int readtimeout;
        int totaltimeout;
    } cases[] = {
        {"/drip/1", 1, 600}, // 10 bytes a second
        {"/drip/100", 30, 2}, // 1000 bytes a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TransferSettings s = CurrentTransferSettings();
        s.readtimeout = c.readtimeout;
        s.totaltimeout = c.totaltimeout;
        SetTransferSettings(s);
        QElapsedTimer clock;
        clock.start();
        QString address = httpUrl(QString::fromLatin1(c.path));
        QString text;
        EXPECT_FALSE(fetch(address, text));
        // The server would go on for a minute.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(LiveTransferCount(), 0);
    }
}

// A small packed reply that unpacks past the reply limit is refused, not
// unpacked to hundreds of megabytes.
TEST_F(HttpClientTest, DecompressionBombIsRefused)
{
    // Both limits are 1 MB while the bombs unpack to 8 MB. The page fetch and the download must
    // both fail with the limit named, and leave neither the file nor its ._tmp partner.
    TransferSettings s = CurrentTransferSettings();
    s.maxReplyBytes = 1024 * 1024;
    s.maxDownloadBytes = 1024 * 1024;
    SetTransferSettings(s);
    for (const char* route : {"/bomb/gzip", "/bomb/deflate"}) {
        SCOPED_TRACE(route);
        QString address = httpUrl(QString::fromLatin1(route));
        QString text;
        EXPECT_FALSE(fetch(address, text, true));
        EXPECT_TRUE(LastTransferError().contains(QStringLiteral("1048576")))
            << LastTransferError().toStdString();

        address = httpUrl(QString::fromLatin1(route));
        QString name = QStringLiteral("bomb.bin");
        EXPECT_EQ(
            DownloadFile(address, QString(), dir(), false, 2, 0, name, 0, true, false, false, QString()),
            DownFailed);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bomb.bin"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bomb.bin._tmp"))));
    }
    // Only the reply limit is raised, to 16 MB, so the gzip page unpacks in full: 8 MB of zero
    // bytes become 8388608 characters.
    s.maxReplyBytes = 16 * 1024 * 1024;
    SetTransferSettings(s);
    QString address = httpUrl(QStringLiteral("/bomb/gzip"));
    QString text;
    EXPECT_TRUE(fetch(address, text, true)); // within the limit it is a page
    EXPECT_EQ(text.size(), 8 * 1024 * 1024);
}

TEST_F(HttpClientTest, DownloadLargerThanTheLimitFailsAndLeavesNoFile)
{
    // A download over the limit must fail with the limit in its error and remove both the target
    // and its partial ._tmp file. Under a 4 MB limit the same 3 MB reply is saved in full.
    TransferSettings s = CurrentTransferSettings();
    s.maxDownloadBytes = 1024 * 1024;
    SetTransferSettings(s);
    QString address = httpUrl(QStringLiteral("/huge")); // 3 MB
    QString name = QStringLiteral("huge.html");
    EXPECT_EQ(DownloadFile(address, QString(), dir(), false, 2, 0, name, 0, false, false, false, QString()),
        DownFailed);
    EXPECT_TRUE(LastTransferError().contains(QStringLiteral("1048576"))) << LastTransferError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("huge.html"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("huge.html._tmp"))));

    s.maxDownloadBytes = 4 * 1024 * 1024;
    SetTransferSettings(s);
    address = httpUrl(QStringLiteral("/huge"));
    EXPECT_EQ(DownloadFile(address, QString(), dir(), false, 2, 0, name, 0, false, false, false, QString()),
        DownSaved);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("huge.html"))).size(), 3 * 1024 * 1024);
}

} // namespace
} // namespace qx::test
