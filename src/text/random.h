#pragma once

// The one random generator of the program. Seeded from the clock at start;
// tests seed it to make a run repeatable. Used only on the user-interface
// thread (the synonym worker takes its own engine seeded from this one).

#include <cstdint>
#include <random>

namespace qx {

std::mt19937& RandomEngine();
void SeedRandom(std::uint32_t seed);
void SeedRandomFromClock();

// A uniform integer in [0, n); 0 when n <= 0.
int RandomBelow(int n);
// A uniform integer in [lo, hi]; lo when hi < lo.
int RandomBetween(int lo, int hi);

} // namespace qx
