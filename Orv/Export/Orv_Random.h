#pragma once
// The framework's pseudo-random numbers: a linear congruential generator on a
// signed 32-bit seed, set from the calendar clock at start-up. Each step is
// seed = seed * 214013 + 2531011, modulo 2^32.

#include <cstdint>

namespace Orv {

// Steps the generator and returns the new seed.
int32_t Random();

// Steps the generator and returns UnitFloat of the new seed, in [0, 1).
float RandomFloat();

// Steps the generator and returns UnitDouble of the new seed, in [0, 1].
double RandomDouble();

// value read as unsigned, times 2^-32, as a float in [0, 1). The few values
// whose float would round up to 1 give the largest float below 1 instead.
float UnitFloat(int32_t value);

// value read as unsigned, divided by 4294967295, in [0, 1].
double UnitDouble(int32_t value);

// Two generator steps from value, s1 then s2: returns s2 XOR (s1 << 16). The
// generator's own seed is not touched.
int32_t RandomFromSeed(int32_t value);

void SetRandomSeed(int32_t value);
int32_t GetRandomSeed();

}  // namespace Orv
