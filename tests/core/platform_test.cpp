// The system proxy as the environment names it.

#include "core/platform.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(SystemProxyTest, ReadsTheHttpEntryOfTheEnvironment)
{
    struct Case {
        const char* env;
        const char* host;
        int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"", "", 0, "", ""},
        {"http://127.0.0.1:3128/", "127.0.0.1", 3128, "", ""},
        {"http://us%40er:p%3Aw@proxy.local:8080", "proxy.local", 8080, "us@er", "p:w"},
        {"https=secure:1 http=plain:2", "plain", 2, "", ""},
        {"proxy.local", "", 0, "", ""}, // no port: no proxy
        {"proxy.local:abc", "proxy.local", 0, "", ""},
    };
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray savedUpper = qgetenv("HTTP_PROXY");
    qunsetenv("HTTP_PROXY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        qputenv("http_proxy", c.env);
        const SystemProxySetting s = SystemProxy();
        EXPECT_EQ(s.host, QString::fromLatin1(c.host));
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.user, QString::fromLatin1(c.user));
        EXPECT_EQ(s.password, QString::fromLatin1(c.password));
    }
    if (saved.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    if (!savedUpper.isEmpty())
        qputenv("HTTP_PROXY", savedUpper);
}

} // namespace
} // namespace qx
