#include "support/testutil.h"
#include "text/hash.h"
#include "text/textutil.h"
#include "text/versions.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(TextHash, KnownValues)
{
    EXPECT_EQ(TextHash(Q("abc")), 1514307218);
    EXPECT_EQ(TextHash(Q("a")), 12707);
    EXPECT_EQ(TextHash(QString()), 0);
    // High byte of a UTF-16 unit counts: "中" is 2D 4E.
    EXPECT_EQ(TextHash(Q("中")), 0x2D * 131 + 0x4E);
}

TEST(CompareVersions, Table)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"3.0.13", "3.0.13.0", 0},
        {"3.0.13", "3.0.9", 1},
        {"3.0.9", "3.0.13", -1},
        {"3.0.13", "", 1},
        {"", "", 0},
        {"1.2", "1.10", -1},
        {"2", "1.9.9.9", 1},
        // A part that is not a number compares the whole texts.
        {"3.0.b", "3.0.a", 1},
        {"3.0.a", "3.0.b", -1},
        {"1.x", "1.x", 0},
        {"10.a", "9.a", 1},
        {"a.10", "a.9", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = CompareVersions(Q(c.a), Q(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(TextUtil, FullTrimRemovesControlsAndIdeographicSpaces)
{
    EXPECT_EQ(FullTrim(Q("\t\r\n 　a b　 \x01")), Q("a b"));
    EXPECT_EQ(FullTrim(Q("　 ")), QString());
    EXPECT_EQ(FullTrim(Q("\u00a0x")), Q("\u00a0x")); // no-break space is not trimmed
}

// Only ASCII whitespace runs collapse; ideographic spaces and "&nbsp;" turn
// into one space each afterwards; other Unicode spaces stay.
TEST(TextUtil, NormalizeSpaces)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a \t\r\n b", "a b"},
        {"a\v\fb", "a b"},
        {"a&NBSP;b", "a b"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"中　文", "中 文"},
        {"a　　b", "a  b"},
        {"x 　y", "x  y"},
        {" 　 ", "   "},
        {"a\u00a0b", "a\u00a0b"},
        {"a\u2003\u2028\u0085b", "a\u2003\u2028\u0085b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeSpaces(Q(c.in)), Q(c.out));
    }
}

TEST(TextUtil, SmallHelpers)
{
    EXPECT_EQ(SqlQuote(Q("it's")), Q("it''s"));
    EXPECT_EQ(RemoveNulChars(QString::fromUtf16(u"a\0b", 3)), Q("ab"));

    QStringList pieces;
    SplitFixed(Q("abcde"), 2, pieces);
    EXPECT_EQ(pieces, (QStringList{Q("ab"), Q("cd"), Q("e")}));
    pieces.clear();
    SplitFixed(Q("abcd"), 2, pieces);
    EXPECT_EQ(pieces, (QStringList{Q("ab"), Q("cd"), QString()}));
    pieces.clear();
    SplitFixed(Q("abc"), 0, pieces);
    EXPECT_TRUE(pieces.isEmpty());

    EXPECT_EQ(CeilPositive(2.0), 2);
    EXPECT_EQ(CeilPositive(2.01), 3);
    EXPECT_EQ(CeilPositive(0.0), 0);
    EXPECT_EQ(CeilPositive(-1.5), -1);
}

TEST(TextUtil, ContainsAnyEntry)
{
    EXPECT_TRUE(ContainsAnyEntry(Q(".JPG"), Q(".jpg .jpeg .gif .bmp .png")));
    EXPECT_FALSE(ContainsAnyEntry(Q(".tif"), Q(".jpg .jpeg .gif .bmp .png")));
    EXPECT_TRUE(ContainsAnyEntry(Q("name@x"), Q("< > = [ ] / @ %")));
    EXPECT_FALSE(ContainsAnyEntry(Q("a b"), Q("x  y")));
    EXPECT_TRUE(ContainsAnyEntry(Q("a b"), Q("x a<%SPACE%>b")));
    EXPECT_FALSE(ContainsAnyEntry(Q("anything"), QString()));
    // Only A-Z fold: a full-width letter must match exactly.
    EXPECT_FALSE(ContainsAnyEntry(Q("Ａ"), Q("ａ")));
}

} // namespace
} // namespace qx
