#include "text/pump.h"

#include <gtest/gtest.h>

#include <climits>

namespace qx {
namespace {

TEST(SecondsToMs, ClampsInsteadOfOverflowing)
{
    const struct {
        long long seconds;
        int ms;
    } cases[] = {
        {LLONG_MIN, 0},
        {-1, 0},
        {0, 0},
        {1, 1000},
        {2147483, 2147483000},
        {2147484, INT_MAX}, // the first that does not fit
        {INT_MAX, INT_MAX},
        {LLONG_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SecondsToMs(c.seconds), c.ms);
    }
}

} // namespace
} // namespace qx
