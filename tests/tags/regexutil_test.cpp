#include "tags/regexutil.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// Compiled rules are kept and handed out again; what comes back must always
// be the pattern and letter-case mode asked for, however the calls interleave
// and however many other patterns came between.
TEST(CompileRule, KeptRulesAnswerForTheirOwnPatternAndCaseMode)
{
    struct Case {
        const char* pattern;
        bool ignoreCase;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"abc", true, "xABCx", true},
        {"abc", false, "xABCx", false},
        {"abc", true, "xABCx", true},
        {"abc", false, "xabcx", true},
        {"(abc", true, "(abc", false},
        {"(abc", false, "(abc", false},
        {"a(b)c", true, "ABC", true},
    };
    // Twice round, and once more after far more other patterns than are kept.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            for (int i = 0; i < 1000; ++i)
                ASSERT_TRUE(CompileRule(QStringLiteral("filler%1").arg(i)).isValid());
        }
        for (const Case& c : cases) {
            const QRegularExpression re = CompileRule(QString::fromLatin1(c.pattern), c.ignoreCase);
            const bool valid = QString::fromLatin1(c.pattern) != QLatin1String("(abc");
            EXPECT_EQ(re.isValid(), valid) << c.pattern << " round " << round;
            EXPECT_EQ(valid && re.match(QString::fromLatin1(c.text)).hasMatch(), c.matches)
                << c.pattern << " / " << c.text << " ignoreCase " << c.ignoreCase << " round " << round;
        }
    }
    // The match limit stays in front of a kept pattern.
    EXPECT_TRUE(CompileRule(QStringLiteral("abc")).pattern().startsWith(QStringLiteral("(*LIMIT_MATCH=")));
}

} // namespace
} // namespace qx
