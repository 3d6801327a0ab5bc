#include "support/testutil.h"
#include "text/ftpurl.h"
#include "text/urls.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

struct Pair {
    const char* in;
    const char* out;
};

TEST(Urls, CleanUrl)
{
    const Pair cases[] = {
        {"http:\\/\\/host\\/x.jpg", "http://host/x.jpg"},
        {"http://host/x.jpg&#x3F;", "http://host/x.jpg?"},
        {"file://localhost/F:/game/a.txt", "F:/game/a.txt"},
        {"file://localhost/home/u/a.txt", "/home/u/a.txt"},
        {"a\\b.jpg?x=\\y", "a/b.jpg?x=\\y"},
        {"http://h/a.jpg\r\nsecond line", "http://h/a.jpg"},
        {"http://h/a&amp;b", "http://h/a&b"},
        {"  \t", ""},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CleanUrl(Q(c.in)), Q(c.out));
    }
}

TEST(Urls, SiteRootAndDirectory)
{
    EXPECT_EQ(SiteRoot(Q("host/x/y.html")), Q("http://host"));
    EXPECT_EQ(SiteRoot(Q("https://host:8080/x")), Q("https://host:8080"));
    EXPECT_EQ(SiteRoot(Q("F:/dir/a.txt")), Q("F:"));
    EXPECT_EQ(SiteRoot(Q("F:\\dir\\a.txt")), Q("F:"));
    EXPECT_EQ(SiteRoot(Q("/home/u/a.html")), Q("file://"));
    EXPECT_EQ(SiteDirectory(Q("http://host/x/y.html")), Q("http://host/x/"));
    EXPECT_EQ(SiteDirectory(Q("host/x/y.html")), Q("http://host/x/"));
    EXPECT_EQ(SiteDirectory(Q("http://host")), Q("http://host/"));
    EXPECT_EQ(SiteDirectory(Q("F:\\game\\a.txt")), Q("F:/game/"));
    EXPECT_EQ(SiteDirectory(Q("/home/u/a.html")), Q("/home/u/"));
}

TEST(Urls, FragmentQueryReferer)
{
    EXPECT_EQ(StripFragment(Q("http://h/a#b#c")), Q("http://h/a"));
    EXPECT_EQ(QueryPart(Q("http://h/a?x=1?y")), Q("x=1?y"));
    EXPECT_EQ(QueryPart(Q("http://h/a")), QString());
    const QString page = Q("http://host/p/q.html");
    EXPECT_EQ(ResolveReferer(page, QString()), page);
    EXPECT_EQ(ResolveReferer(page, Q("/r.html")), Q("http://host/r.html"));
    EXPECT_EQ(ResolveReferer(page, Q("r.html")), Q("http://host/p/r.html"));
    EXPECT_EQ(ResolveReferer(page, Q("https://o/r")), Q("https://o/r"));
}

TEST(Urls, LocalAddresses)
{
    EXPECT_TRUE(IsLocalAddress(Q("F:/game/a.txt")));
    EXPECT_TRUE(IsLocalAddress(Q("f:\\game\\a.txt")));
    EXPECT_TRUE(IsLocalAddress(Q("/home/u/a.txt")));
    EXPECT_TRUE(IsLocalAddress(Q("file:///home/u/a.txt")));
    EXPECT_FALSE(IsLocalAddress(Q("//cdn/x.js")));
    EXPECT_FALSE(IsLocalAddress(Q("http://h/a")));
    EXPECT_EQ(LocalPathOf(Q("file:///home/u/%E4%B8%AD.txt")), Q("/home/u/中.txt"));
    EXPECT_EQ(LocalPathOf(Q("file://localhost/F:/x.txt")), Q("F:/x.txt"));
    EXPECT_EQ(LocalPathOf(Q("file://otherhost/x.txt")), QString());
}

TEST(Urls, NormalizeUrlPath)
{
    const Pair cases[] = {
        {"http://host/x/../y/./z.html?p=/../", "http://host/y/z.html?p=/../"},
        {"http://host/../y.html", "http://host/y.html"},
        {"http://host/./../a/b/../../c", "http://host/c"},
        {"http://host/a/.hidden/../x", "http://host/a/.hidden/../x"},
        {"http://host/a/..", "http://host/a/.."},
        {"http:\\\\host\\a\\..\\b", "http://host/b"},
        {"no-slashes", "no-slashes"},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeUrlPath(Q(c.in)), Q(c.out));
    }
}

TEST(Urls, AbsoluteLinkList)
{
    QString links = Q("/img/1.jpg\r\n2.jpg\r\nhttp://other/3.jpg");
    ASSERT_TRUE(AbsoluteLinkList(Q("http://host/p/q.html"), QString(), links));
    EXPECT_EQ(links, Q("http://host/img/1.jpg#-0-#http://host/p/2.jpg#-0-#http://other/3.jpg"));

    links = Q(" ../a.jpg \nJavaScript:go()\nD:\\x.jpg\n\n");
    ASSERT_TRUE(AbsoluteLinkList(Q("http://host/p/q/r.html"), Q("\r\njavascript:\r\n"), links));
    EXPECT_EQ(links, Q("http://host/p/a.jpg#-0-#JavaScript:go()#-0-#D:\\x.jpg"));

    QString unchanged = Q("a.jpg");
    EXPECT_FALSE(AbsoluteLinkList(QString(), QString(), unchanged));
    QString blank = Q(" ");
    EXPECT_FALSE(AbsoluteLinkList(Q("http://h/"), QString(), blank));
    EXPECT_EQ(unchanged, Q("a.jpg"));
}

TEST(Urls, AbsoluteLinksInHtml)
{
    QString html = Q("<a href=\"/a.html\">x</a><img SRC='b/c.jpg'><img src=\"http://o/d.jpg\">"
                     "<a href=\"mailto:me\">m</a><a href=\"a&amp;b.html\">");
    ASSERT_TRUE(AbsoluteLinksInHtml(Q("http://host/p/q.html"), html, Q("href|src"), Q("mailto:")));
    EXPECT_EQ(html,
        Q("<a href=\"http://host/a.html\">x</a><img SRC='http://host/p/b/c.jpg'>"
          "<img src=\"http://o/d.jpg\"><a href=\"mailto:me\">m</a>"
          "<a href=\"http://host/p/a&b.html\">"));

    // A drive address is recognised after cleaning and left as written; a
    // blank value names the page's folder.
    html = Q("<img src=\"F:\\dir\\a.jpg\"><img src='f:/b.jpg'><a href=\" \">up</a><a href=\"\">x</a>");
    ASSERT_TRUE(AbsoluteLinksInHtml(Q("http://host/p/q.html"), html, Q("href|src"), QString()));
    EXPECT_EQ(html,
        Q("<img src=\"F:\\dir\\a.jpg\"><img src='f:/b.jpg'><a href=\"http://host/p/\">up</a>"
          "<a href=\"\">x</a>"));

    QString page = Q("<a href=x>");
    EXPECT_FALSE(AbsoluteLinksInHtml(Q("http://h/"), page, QString(), QString()));
    EXPECT_FALSE(AbsoluteLinksInHtml(Q("http://h/"), page, Q("(unclosed"), QString()));
    EXPECT_FALSE(AbsoluteLinksInHtml(QString(), page, Q("href"), QString()));
    EXPECT_EQ(page, Q("<a href=x>"));
}

TEST(Urls, AbsoluteLinksInHtmlRewritesTheValueNotTheAttributeName)
{
    // The link text also occurs in the attribute's name, before the value.
    QString html = Q("<a href=h>one</a><a href=e>two</a>");
    ASSERT_TRUE(AbsoluteLinksInHtml(Q("http://host/p/"), html, Q("href"), QString()));
    EXPECT_EQ(html, Q("<a href=http://host/p/h>one</a><a href=http://host/p/e>two</a>"));

    // A large page with many links: every one is rewritten (in one pass).
    QString big;
    for (int i = 0; i < 50000; ++i)
        big += QStringLiteral("<p>%1</p><img src=\"i/%1.jpg\">").arg(i);
    ASSERT_TRUE(AbsoluteLinksInHtml(Q("http://host/a/b.html"), big, Q("src"), QString()));
    EXPECT_TRUE(big.startsWith(Q("<p>0</p><img src=\"http://host/a/i/0.jpg\">")));
    EXPECT_TRUE(big.endsWith(Q("<img src=\"http://host/a/i/49999.jpg\">")));
    EXPECT_EQ(big.count(Q("http://host/a/i/")), 50000);
}

TEST(Urls, UnwrapDownloadLink)
{
    const QByteArray real = "http://h/a.zip";
    const QString thunder = Q("Thunder://") + QString::fromLatin1(QByteArray("AA" + real + "ZZ").toBase64());
    EXPECT_EQ(UnwrapDownloadLink(thunder), Q("http://h/a.zip"));
    const QString flashget = Q("flashget://")
        + QString::fromLatin1(QByteArray("[FLASHGET]" + real + "[FLASHGET]").toBase64()) + Q("&abc");
    EXPECT_EQ(UnwrapDownloadLink(flashget), Q("http://h/a.zip"));
    EXPECT_EQ(UnwrapDownloadLink(Q("qqdl://") + QString::fromLatin1(real.toBase64())), Q("http://h/a.zip"));
    EXPECT_EQ(UnwrapDownloadLink(Q("http://h/x")), Q("http://h/x"));
    // The wrappers' markers are matched ignoring letter case.
    EXPECT_EQ(
        UnwrapDownloadLink(Q("thunder://") + QString::fromLatin1(QByteArray("aa" + real + "zz").toBase64())),
        Q("http://h/a.zip"));
    EXPECT_EQ(UnwrapDownloadLink(Q("FlashGet://")
                  + QString::fromLatin1(QByteArray("[FlashGet]" + real + "[flashget]").toBase64())),
        Q("http://h/a.zip"));
    EXPECT_EQ(UnwrapDownloadLink(Q("thunder://!!not base64!!")), Q("thunder://!!not base64!!"));
    EXPECT_EQ(UnwrapDownloadLink(Q("thunder://") + QString::fromLatin1(QByteArray("no markers").toBase64())),
        QString());
}

TEST(FtpUrl, ParseTable)
{
    struct Case {
        const char* in;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"ftp://bob:s3cret@files.example:2121/pub/x.zip", "bob", "s3cret", "files.example", "2121",
            "pub/x.zip"},
        {"ftp://host/x.zip", "anonymous", "anonymous@example.com", "host", "21", "x.zip"},
        {"ftp://user@host/x.zip", "anonymous", "anonymous@example.com", "", "21", ""},
        {"ftp://host:99", "anonymous", "anonymous@example.com", "host", "99", ""},
        // The host ends at the first "/", also when an "@" comes after it.
        {"ftp://u:p/w@host/x", "u", "p/w", "", "21", "w@host/x"},
        {"ftp://h/a:b@c", "h/a", "b", "", "21", "a:b@c"},
        {"ftp:///x", "anonymous", "anonymous@example.com", "", "21", "x"},
        {"", "anonymous", "anonymous@example.com", "", "21", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const FtpAddress a = ParseFtpUrl(Q(c.in));
        EXPECT_EQ(a.user, Q(c.user));
        EXPECT_EQ(a.password, Q(c.password));
        EXPECT_EQ(a.host, Q(c.host));
        EXPECT_EQ(a.port, Q(c.port));
        EXPECT_EQ(a.path, Q(c.path));
    }
}

} // namespace
} // namespace qx
