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
        {"a=1; b=2", "a=1; b=2;"},
        {"a=1;a=2", "a=2;"}, // the later cookie of a name wins
        {"flag;x=", "flag=;x=;"}, // a piece without "=" is a name
        {"  ", ""},
        {"k=v=w", "k=v=w;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CookieJar jar;
        LoadCookies(jar, QString::fromLatin1(c.in), QStringLiteral("http://h.example/"), true);
        EXPECT_EQ(SaveCookies(jar), QString::fromLatin1(c.out));
    }
}

TEST(CookiesTest, CookiesGoOnlyToTheirSite)
{
    CookieJar jar;
    LoadCookies(jar, QStringLiteral("a=1; b=2"), QStringLiteral("http://site.example/x"), true);
    EXPECT_EQ(jar.headerFor(QStringLiteral("site.example")), QByteArray("a=1; b=2"));
    EXPECT_TRUE(jar.headerFor(QStringLiteral("other.example")).isEmpty());
    EXPECT_TRUE(jar.headerFor(QStringLiteral("site.example.other.example")).isEmpty());
    jar.takeSetCookie("c=3; Domain=.site.example; Path=/", QStringLiteral("www.site.example"));
    jar.takeSetCookie("evil=1; Domain=other.example", QStringLiteral("www.site.example"));
    EXPECT_EQ(jar.headerFor(QStringLiteral("a.site.example")), QByteArray("a=1; b=2;c=3"));
    jar.takeSetCookie("a=gone; Max-Age=0", QStringLiteral("site.example"));
    EXPECT_EQ(SaveCookies(jar), QStringLiteral(" b=2;c=3;evil=1;"));
}

TEST(CookiesTest, SitesAreRegistrableDomains)
{
    struct Case {
        const char* bound;
        const char* host;
        bool same;
    } cases[] = {
        {"http://www.example.com/list", "news.example.com", true},
        {"http://www.example.com/list", "example.com", true},
        {"http://www.example.com/list", "example.org", false},
        {"http://www.example.com/list", "badexample.com", false},
        {"http://a.github.io/", "b.github.io", false}, // a private suffix
        {"http://shop.example.co.uk/", "www.example.co.uk", true},
        {"http://shop.example.co.uk/", "other.co.uk", false}, {"http://127.0.0.1:8080/", "127.0.0.1", true},
        {"http://127.0.0.1:8080/", "localhost", false}, {"http://127.0.0.1:8080/", "x.127.0.0.1", false},
        {"file:///home/u/list.html", "localhost", false}, // no site at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bound) + " " + c.host);
        const CookieSites sites = CookieSites::of({QString::fromLatin1(c.bound)});
        EXPECT_EQ(sites.contains(QString::fromLatin1(c.host)), c.same);
        CookieJar jar;
        jar.bind(sites);
        LoadCookies(jar, QStringLiteral("login=1"), QString::fromLatin1(c.bound), true);
        EXPECT_EQ(jar.headerFor(QString::fromLatin1(c.host)).isEmpty(), !c.same);
    }
}

TEST(CookiesTest, RepliesCannotWidenOrStealTheRulesCookies)
{
    CookieJar jar;
    jar.bind(CookieSites::of({QStringLiteral("http://www.example.co.uk/")}));
    LoadCookies(jar, QStringLiteral("login=1"), QStringLiteral("http://www.example.co.uk/"), true);
    // A Domain that is a public suffix stays with the host that sent it.
    jar.takeSetCookie("wide=1; Domain=co.uk", QStringLiteral("www.example.co.uk"));
    jar.takeSetCookie("tld=1; Domain=.uk", QStringLiteral("www.example.co.uk"));
    EXPECT_TRUE(jar.headerFor(QStringLiteral("other.co.uk")).isEmpty());
    EXPECT_EQ(jar.headerFor(QStringLiteral("www.example.co.uk")), QByteArray("login=1;wide=1;tld=1"));
    // Another site can neither delete the login nor have its cookie kept.
    jar.takeSetCookie("login=; Max-Age=0", QStringLiteral("evil.example"));
    jar.takeSetCookie("track=1", QStringLiteral("evil.example"));
    EXPECT_EQ(SaveCookies(jar), QStringLiteral("login=1;wide=1;tld=1;"));
    // Secure cookies go over https only, and hide older values of their name.
    jar.takeSetCookie("login=2; Secure", QStringLiteral("www.example.co.uk"));
    EXPECT_EQ(jar.headerFor(QStringLiteral("www.example.co.uk"), true), QByteArray("wide=1;tld=1;login=2"));
    EXPECT_EQ(jar.headerFor(QStringLiteral("www.example.co.uk"), false), QByteArray("wide=1;tld=1"));
}

TEST(CookiesTest, PublicSuffixes)
{
    for (const char* d : {"com", "co.uk", "github.io", "nosuchtld"})
        EXPECT_TRUE(IsPublicSuffix(QString::fromLatin1(d))) << d;
    for (const char* d : {"example.com", "example.co.uk", "a.github.io", "127.0.0.1"})
        EXPECT_FALSE(IsPublicSuffix(QString::fromLatin1(d))) << d;
}

} // namespace
} // namespace qx
