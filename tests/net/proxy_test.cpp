// Routes through the proxies the settings name, and only those.

#include "net/httpclient.h"

#include "netfixture.h"
#include "support/proxyservers.h"

namespace qx::test {
namespace {

// Adds helpers that rewrite the shared transfer settings; each test starts from the no-proxy
// settings NetTest sets up, so only the proxy it names can carry requests.
class ProxyTest : public NetTest {
protected:
    void useProxy(int mode, int port, const QString& user = QString(), const QString& password = QString())
    {
        TransferSettings s = CurrentTransferSettings();
        s.isproxy = mode;
        s.proxyURL = QStringLiteral("127.0.0.1");
        s.proxyport = port;
        s.proxyuser = user;
        s.proxypwd = password;
        SetTransferSettings(s);
    }
    bool fetchHeaders(QString& text)
    {
        QString address = httpUrl(QStringLiteral("/headers"));
        QString cookies;
        // The cookies the fetch returns are dropped. The check below finds the proxy's Via header
        // in the page, so /headers answers with the request headers it received.
        return FetchPage(address, text, cookies, false, false, 0, false, false, false, QString(), QString());
    }
};

TEST_F(ProxyTest, HttpProxyCarriesPagesAndPostsUnlessPostsGoDirect)
{
    TestHttpProxy proxy(dir());
    ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();
    useProxy(static_cast<int>(ProxyMode::Http), proxy.port());
    QString text;
    ASSERT_TRUE(fetchHeaders(text)) << LastTransferError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tinyproxy"))) << text.toStdString(); // its Via header

    // Publishing passes `proxyget` ("for collecting only") as the direct
    // flag: ticked, posts bypass the proxy; unticked, they use it.
    int status = 0;
    QString cookies;
    // Counting first makes the two comparisons below measure only this test's posts, not requests
    // that passed through the proxy earlier.
    const int before = static_cast<int>(proxy.log().count(QStringLiteral("/echo")));
    // The first flag after `cookies` is true here, so the post bypasses the proxy and its log
    // count must stay the same.
    ASSERT_TRUE(PostForm(status, text, cookies, true, false, false, 0, false, false, false,
        QStringLiteral("a=1"), QString(), httpUrl(QStringLiteral("/echo"))));
    EXPECT_EQ(proxy.log().count(QStringLiteral("/echo")), before);
    // Same post with the flag false: it goes through the proxy, so the count must grow.
    ASSERT_TRUE(PostForm(status, text, cookies, false, false, false, 0, false, false, false,
        QStringLiteral("a=1"), QString(), httpUrl(QStringLiteral("/echo"))));
    EXPECT_GT(proxy.log().count(QStringLiteral("/echo")), before);

    // HTTPS through the proxy's tunnel.
    QString address = servers().https->url(QStringLiteral("/page"));
    EXPECT_TRUE(
        FetchPage(address, text, cookies, false, false, 0, false, false, false, QString(), QString()));
    // The proxy sees no path for HTTPS, only the CONNECT request that opens the tunnel.
    EXPECT_TRUE(proxy.log().contains(QStringLiteral("CONNECT")));
}

TEST_F(ProxyTest, Socks5WithAndWithoutLogin)
{
    TestSocksProxy open;
    ASSERT_TRUE(open.start()) << open.error().toStdString();
    // This proxy accepts only the login user/secret, which the cases below use.
    TestSocksProxy guarded(QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(guarded.start()) << guarded.error().toStdString();
    struct Case {
        int port;
        const char* user;
        const char* password;
        bool ok;
    } cases[] = {
        {open.port(), "", "", true},
        {guarded.port(), "user", "secret", true},
        {guarded.port(), "user", "wrong", false},
        {guarded.port(), "", "", false},
    };
    // A wrong password and a missing login must both make the fetch fail; the request must not
    // reach the page some other way.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + c.user + c.password);
        useProxy(static_cast<int>(ProxyMode::Socks5), c.port, QString::fromLatin1(c.user),
            QString::fromLatin1(c.password));
        QString text;
        EXPECT_EQ(fetchHeaders(text), c.ok);
    }
}

TEST_F(ProxyTest, EnvironmentProxyIsUsedOnlyInSystemMode)
{
    // A proxy address where nothing listens: any request sent there fails.
    const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(FreeLocalPort());
    // The saved value is put back at the end; an empty one is treated as unset. Only EXPECT checks
    // come before the restore, so it runs even when one of them fails.
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", dead);
    QString text;
    useProxy(static_cast<int>(ProxyMode::None), 0);
    // In None mode the environment variable is ignored, so the direct request succeeds although
    // the named proxy is dead.
    EXPECT_TRUE(fetchHeaders(text));
    useProxy(static_cast<int>(ProxyMode::System), 0);
    EXPECT_FALSE(fetchHeaders(text));
    EXPECT_EQ(SystemProxyAddress(), QString::fromLatin1(dead.mid(7)));
    qputenv("http_proxy", "http://user:pw@proxy.local:3128/");
    // The scheme, the user info and the trailing slash are removed; only host and port remain.
    EXPECT_EQ(SystemProxyAddress(), QStringLiteral("proxy.local:3128"));
    qputenv("http_proxy", "noport");
    // A value without a port gives an empty address.
    EXPECT_EQ(SystemProxyAddress(), QString());
    if (saved.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
}

} // namespace
} // namespace qx::test
