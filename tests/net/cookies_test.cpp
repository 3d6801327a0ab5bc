// The rule's cookie text survives a round trip through the cookie manager.

#include "net/cookies.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CookiesTest, RoundTripKeepsNamesAsWritten)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "a=1; b=2", "a=1; b=2;" },
        { "a=1;a=2", "a=2;" }, // the later cookie of a name wins
        { "flag;x=", "flag=;x=;" }, // a piece without "=" is a name
        { "  ", "" },
        { "k=v=w", "k=v=w;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CookieJar jar;
        LoadCookies(jar, QString::fromLatin1(c.in), QStringLiteral("http://h.example/"), true);
        EXPECT_EQ(SaveCookies(jar), QString::fromLatin1(c.out));
    }
}

TEST(CookiesTest, CookiesGoOnlyToTheirHost)
{
    CookieJar jar;
    LoadCookies(jar, QStringLiteral("a=1; b=2"), QStringLiteral("http://site.example/x"), true);
    EXPECT_EQ(jar.headerFor(QStringLiteral("site.example")), QByteArray("a=1; b=2"));
    EXPECT_TRUE(jar.headerFor(QStringLiteral("other.example")).isEmpty());
    jar.takeSetCookie("c=3; Domain=.site.example; Path=/", QStringLiteral("www.site.example"));
    jar.takeSetCookie("evil=1; Domain=other.example", QStringLiteral("www.site.example"));
    EXPECT_EQ(jar.headerFor(QStringLiteral("a.site.example")), QByteArray("c=3"));
    jar.takeSetCookie("a=gone; Max-Age=0", QStringLiteral("site.example"));
    EXPECT_EQ(SaveCookies(jar), QStringLiteral(" b=2;c=3;evil=1;"));
}

} // namespace
} // namespace qx
