#include "support/testutil.h"
#include "text/lines.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Lines, SplitLinesAtEveryLineBreakKind)
{
    struct Case {
        const char* text;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}}, // no text, no lines
        {"a", {Q("a")}}, // a last line without a break
        {"a\r\nb\nc\rd", {Q("a"), Q("b"), Q("c"), Q("d")}}, // every kind of break
        {"a\r\n", {Q("a")}}, // a final break ends the line
        {"a\r\n\r\n", {Q("a"), QString()}}, // an empty line before the final break
        {"\n\nb", {QString(), QString(), Q("b")}}, // leading empty lines
        {"a\n\rb", {Q("a"), QString(), Q("b")}}, // LF CR is two breaks
        {" a \t\r\n", {Q(" a \t")}}, // blanks are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitLines(Q(c.text)), c.lines);
    }
}

TEST(Lines, TrimRightKeepsLeadingBlanks)
{
    EXPECT_EQ(TrimRight(Q("  a b \t\r\n")), Q("  a b"));
    EXPECT_EQ(TrimRight(Q(" \t ")), QString());
    EXPECT_EQ(TrimRight(Q("a\u3000")), Q("a\u3000")); // only up to U+0020
}

} // namespace
} // namespace qx
