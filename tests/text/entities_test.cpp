#include "support/testutil.h"
#include "text/entities.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Entities, NumericAndNamedTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#20013;&#x6587;&amp;lt;", "中文<"}, // "&amp;" first, then the new "&lt;"
        {"&amp;amp;", "&amp;"},
        {"&#X4E2D;&#x4e2d;", "中中"},
        {"&nbsp;&copy;&Omega;&euro;&yuml;", " ©Ω€ÿ"},
        {"&NBSP;&Amp;", "&NBSP;&Amp;"}, // names are case-sensitive
        {"&#x26;#65;", "A"}, // hex pass, then decimal pass
        {"&#128512;", "😀"}, // above U+FFFF: a surrogate pair
        {"&#99999999;", "&#99999999;"}, // more than six digits
        {"&#1114112;", "&#1114112;"}, // above U+10FFFF
        {"&#x;&#;&#xD800;&#0;", "&#x;&#;&#xD800;&#0;"},
        {"&#x1F600;", "&#x1F600;"}, // five hex digits do not match
        {"&#65", "&#65"}, // cut short
        {"a & b &unknown; &", "a & b &unknown; &"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DecodeNumericEntities(Q(c.in)), Q(c.out));
    }
}

TEST(Entities, UnicodeEscapes)
{
    EXPECT_EQ(DecodeUnicodeEscapes(Q("\\u4E2D\\U6587")), Q("中文"));
    EXPECT_EQ(DecodeUnicodeEscapes(Q("\\u4E2\\u")), Q("\\u4E2\\u"));
    EXPECT_EQ(DecodeUnicodeEscapes(Q("\\ud83d\\ude00")), Q("😀"));
    EXPECT_EQ(DecodeEscapes(Q("%u4E2D%U6587&#65;&lt;")), Q("中文A<"));
}

} // namespace
} // namespace qx
