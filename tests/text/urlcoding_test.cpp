#include "support/testutil.h"
#include "text/codepages.h"
#include "text/urlcoding.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(UrlCoding, EncodeTable)
{
    struct Case {
        const char* in;
        int codePage;
        bool form;
        const char* out;
    } cases[] = {
        {"/a b/中", 65001, false, "/a%20b/%E4%B8%AD"}, {"/a b/中", 0, false, "/a%20b/%E4%B8%AD"},
        {"\"#%*+<>[\\]^`{|}~:/?&=", 65001, false, "%22%23%25%2A%2B%3C%3E%5B%5C%5D%5E%60%7B%7C%7D~:/?&="},
        {"中", 936, false, "%D6%D0"}, {"a b&c", 65001, true, "a+b%26c"}, {"中", 936, true, "%D6%D0"},
        {"中", 0, true, "%E4%B8%AD"}, {"!$'()*-.@_~/", 65001, true, "!$'()*-.@_%7E%2F"},
        {"a\u00a0b", 936, true, "a+b"},
        // A character the code page cannot hold goes as its substitute, one per character.
        {"😀", 936, true, "%3F"}, {"a😀中€", 936, true, "a%3F%D6%D0%80"}, {"€中", 28591, true, "%3F%3F"},
        {"😀", 54936, true, "%949%FC6"}, // GB18030 holds every character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.form ? FormEncode(Q(c.in), c.codePage) : UrlEncode(Q(c.in), c.codePage), Q(c.out));
    }
    EXPECT_EQ(UrlEncode(Q("x"), 99999), QString()); // no such code page
    EXPECT_EQ(FormEncode(Q("x"), 99999), QString());
}

TEST(UrlCoding, DecodeTable)
{
    struct Case {
        const char* in;
        int codePage;
        const char* out;
    } cases[] = {
        {"%E4%B8%AD.jpg", 65001, "中.jpg"},
        {"%D6%D0+1", 936, "中 1"},
        // Literal characters survive beside escapes: they are taken in the
        // code page they would have been sent in.
        {"中%20文", 65001, "中 文"},
        {"%E4%B8%AD中", 65001, "中中"},
        {"%D6%D0中", 936, "中中"},
        {"no escapes", 65001, "no escapes"},
        {"%E4", 65001, "\u00e4"}, // invalid UTF-8: the percent-decoded text
        {"%E", 65001, "%E"}, // cut short
        {"%%41%zz", 65001, "%A%zz"},
        {"100%", 65001, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(UrlDecode(Q(c.in), c.codePage), Q(c.out));
    }
}

TEST(UrlCoding, EncodeQueryKeepsEncodedPieces)
{
    EXPECT_EQ(EncodeQuery(Q("a=1&b=%E4&c"), 65001), Q("a=1&b=%E4&c"));
    EXPECT_EQ(EncodeQuery(Q("q=中 文&amp;x=a/b&&y"), 936), Q("q=%D6%D0+%CE%C4&x=a%2Fb&y"));
    EXPECT_EQ(EncodeQuery(QString(), 65001), QString());
}

TEST(UrlCoding, EncodeRequestUrl)
{
    EXPECT_EQ(EncodeRequestUrl(Q("http://h/中 文.html?k=中"), 936),
        Q("http://h/%E4%B8%AD%20%E6%96%87.html?k=%D6%D0"));
    // A path that already holds escapes is not escaped again.
    EXPECT_EQ(
        EncodeRequestUrl(Q("http://h/%E4%B8%AD.html?a=%41"), 65001), Q("http://h/%E4%B8%AD.html?a=%41"));
    EXPECT_EQ(EncodeRequestUrl(Q("http://h/x"), 65001), Q("http://h/x"));
    EXPECT_EQ(EncodeRequestUrl(Q("  "), 65001), QString());
}

} // namespace
} // namespace qx
