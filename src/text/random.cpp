/*
 * One shared Mersenne Twister, created on first use and seeded from the steady clock; the seed
 * functions reseed it and the range helpers draw from it.
 */
#include "text/random.h"

#include <chrono>

namespace qx {

std::mt19937& RandomEngine()
{
    static std::mt19937 engine(
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return engine;
}

void SeedRandom(std::uint32_t seed)
{
    RandomEngine().seed(seed);
}

void SeedRandomFromClock()
{
    RandomEngine().seed(
        static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int RandomBelow(int n)
{
    // uniform_int_distribution needs lo <= hi, so n <= 0 returns 0 instead.
    if (n <= 0)
        return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(RandomEngine());
}

int RandomBetween(int lo, int hi)
{
    if (hi < lo)
        return lo;
    return std::uniform_int_distribution<int>(lo, hi)(RandomEngine());
}

} // namespace qx
