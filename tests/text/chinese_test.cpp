/*
 * Checks the Chinese script conversion both ways on whole strings. It also checks that neither
 * direction ever changes the length in UTF-16 units, even for surrogate pairs, a lone surrogate,
 * an embedded NUL or an empty string.
 */
#include "support/testutil.h"
#include "text/chinese.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Chinese, CharacterByCharacter)
{
    ASSERT_TRUE(ChineseConversionAvailable()) << "OpenCC character tables not found";
    struct Case {
        const char* simplified;
        const char* traditional;
    } cases[] = {
        {"简体中文", "簡體中文"}, {"汉字转换 abc 123", "漢字轉換 abc 123"},
        {"发展", "發展"}, // a phrase table would agree; the character table must too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simplified);
        // Each pair is checked in both directions, so the mapping must be reversible here; ASCII
        // letters, digits and blanks pass through unchanged.
        EXPECT_EQ(ToTraditionalChinese(Q(c.simplified)), Q(c.traditional));
        EXPECT_EQ(ToSimplifiedChinese(Q(c.traditional)), Q(c.simplified));
    }
}

TEST(Chinese, LengthNeverChanges)
{
    const QString inputs[] = {
        Q("头发和发财，干燥与干部，后来的皇后"),
        Q("😀𠀀混合 text"),
        QString::fromUtf16(u"a\0b", 3) + QChar(0xD800) + QStringLiteral("c"),
        QString(),
    };
    for (const QString& in : inputs) {
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(ToTraditionalChinese(in).size(), in.size());
        EXPECT_EQ(ToSimplifiedChinese(in).size(), in.size());
    }
}

} // namespace
} // namespace qx
