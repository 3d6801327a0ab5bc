/*
 * Tests the code-page layer: mapping charset labels to numeric code pages, which code pages have
 * converters, and encoding and decoding both ways. It also covers how bad bytes and unencodable
 * characters are handled, and the process-wide system code page that code page 0 refers to.
 */
#include "support/testutil.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// Sets the system code page for one scope; the destructor passes 0, after which SystemCodePage()
// reports a default rather than 0.
class SystemCodePageGuard {
public:
    explicit SystemCodePageGuard(int cp) { SetSystemCodePage(cp); }
    ~SystemCodePageGuard() { SetSystemCodePage(0); }
};

TEST(CodePages, CharsetTable)
{
    struct Case {
        const char* name;
        int codePage;
    } cases[] = {
        {"utf8", 65001},
        {" UTF-8 ", 65001},
        {"gb2312", 20936},
        {"GBK", 936},
        {"gb18030", 54936},
        {"big5", 950},
        {"hz-gb-2312", 52936},
        {"shift_jis", 932},
        {"utf-16be", 1201},
        {"iso-8859-8-i", 38598},
        {"x-iscii-pa", 57011},
        {"", 0},
        {"no-such", 0},
        {"gb-2312", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Labels are matched without regard to case or surrounding blanks; an empty, unknown or
        // misspelled label gives 0.
        EXPECT_EQ(CodePageOfCharset(Q(c.name)), c.codePage);
    }
}

TEST(CodePages, CommonCodePagesHaveConverters)
{
    for (int cp : {65001, 936, 54936, 20936, 950, 52936, 932, 949, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
             1257, 1258, 28591, 28592, 28605, 1200, 1201, 20866, 51949, 20932, 874}) {
        SCOPED_TRACE(cp);
        EXPECT_TRUE(CodePageAvailable(cp));
    }
    EXPECT_FALSE(CodePageAvailable(12345));
}

TEST(CodePages, RoundTripsBothWays)
{
    const QString text = Q("中文 abc");
    for (int cp : {936, 54936, 20936, 65001, 1200, 1201, 52936}) {
        SCOPED_TRACE(cp);
        bool ok = false;
        // true requests strict encoding, and ok reports whether every character could be encoded.
        const QByteArray bytes = TextToBytes(text, cp, true, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(BytesToText(bytes, cp), text);
    }
    EXPECT_EQ(TextToBytes(Q("中"), 936), QByteArray("\xD6\xD0"));
    EXPECT_EQ(BytesToText(QByteArray("\xA4\xA4"), 950), Q("中"));
    EXPECT_EQ(TextToBytes(Q("€"), 1252), QByteArray("\x80"));
}

TEST(CodePages, BadInputNeverThrows)
{
    bool ok = true;
    // An unknown code page returns an empty string and clears ok instead of throwing.
    EXPECT_TRUE(BytesToText(QByteArray("x"), 4242, &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Invalid and truncated sequences become U+FFFD.
    EXPECT_EQ(BytesToText(QByteArray("a\xD6"), 936), Q("a\uFFFD"));
    EXPECT_TRUE(BytesToText(QByteArray("\xE4\xB8"), 65001).contains(QChar(0xFFFD)));
    EXPECT_FALSE(BytesValidIn(QByteArray("a\xD6"), 936));
    EXPECT_TRUE(BytesValidIn(QByteArray("\xD6\xD0"), 936));
    // Strict encoding fails on a character the code page lacks; loose gives "?".
    TextToBytes(Q("😀"), 936, true, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TextToBytes(Q("a😀"), 28591), QByteArray("a?"));
}

TEST(CodePages, SystemCodePageIsASetting)
{
    {
        SystemCodePageGuard g(936);
        EXPECT_EQ(SystemCodePage(), 936);
        EXPECT_EQ(BytesToText(QByteArray("\xD6\xD0"), 0), Q("中"));
    }
    // The default after the reset is accepted as either 936 or 65001, so the test does not depend
    // on which one is chosen.
    EXPECT_TRUE(SystemCodePage() == 936 || SystemCodePage() == 65001);
}

} // namespace
} // namespace qx
