/*
 * Tests the parsing of server answers during publishing: classifying a duplicate-check reply,
 * recognising a post acknowledgement, extracting the first closed reply block and splitting its
 * contents into pairs. Table-driven cases stream their input on failure so the failing answer is
 * named.
 */
#include "engine/publishanswer.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// A bracketed yes counts in any case, even inside markup or after a bracketed no, while
// unrecognised text, including an empty answer or an error page, is Invalid.
TEST(PublishAnswer, CheckAnswers)
{
    const struct {
        const char* answer;
        CheckAnswer expected;
    } cases[] = {
        {"1", CheckAnswer::Duplicate},
        {"<b>[YES]</b>", CheckAnswer::Duplicate},
        {"[no] but [yes]", CheckAnswer::Duplicate},
        {"0", CheckAnswer::NotDuplicate},
        {"x[No]x", CheckAnswer::NotDuplicate},
        {"10", CheckAnswer::Invalid},
        {"", CheckAnswer::Invalid},
        {"<html>500 Internal Server Error</html>", CheckAnswer::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCheckAnswer(QString::fromUtf8(c.answer)), c.expected) << c.answer;
}

TEST(PublishAnswer, PostAcknowledgement)
{
    EXPECT_TRUE(IsPostAcknowledged(QStringLiteral(" 1\r\n")));
    EXPECT_TRUE(IsPostAcknowledged(QStringLiteral("done [OK]")));
    EXPECT_TRUE(IsPostAcknowledged(QStringLiteral("[Reply]tid=3[/reply]")));
    // The acknowledgement must be an exact token, so neither a longer number nor spaced text
    // counts.
    EXPECT_FALSE(IsPostAcknowledged(QStringLiteral("11")));
    EXPECT_FALSE(IsPostAcknowledged(QStringLiteral("[o k]")));
}

TEST(PublishAnswer, ReplyInstructionIsTheFirstClosedBlock)
{
    // The first opening tag pairs with the first later closing tag, case-insensitively, keeping a
    // nested opening tag as text.
    const struct {
        const char* answer;
        const char* instruction;
    } cases[] = {
        {"[reply]tid=3;fid=2[/reply]", "tid=3;fid=2"},
        {"x[REPLY]a=1[/Reply][reply]b=2[/reply]", "a=1"},
        {"[reply]a=1[reply]b=2[/reply]", "a=1[reply]b=2"},
        {"[reply]never closed", ""},
        {"[/reply]a=1[reply]", ""},
        {"[ok]", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyInstruction(QString::fromUtf8(c.answer)), QString::fromUtf8(c.instruction))
            << c.answer;
}

TEST(PublishAnswer, ReplyInstructionPairs)
{
    // Empty and whitespace-only segments are dropped.
    EXPECT_EQ(ReplyInstructionPairs(QStringLiteral("tid=3;;fid=2;")),
        QStringList({QStringLiteral("tid=3"), QStringLiteral("fid=2")}));
    EXPECT_TRUE(ReplyInstructionPairs(QStringLiteral(" ;\r\n; ")).isEmpty());
    EXPECT_TRUE(ReplyInstructionPairs(QString()).isEmpty());
}

} // namespace
} // namespace qx
