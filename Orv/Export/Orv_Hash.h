#pragma once
// A string hash for names: 0x7FFFFFFF plus, for each byte c at index i (taken
// as a signed 8-bit value), (i + 1) * prime[i mod 7] * c, all modulo 2^32,
// with the primes 47, 53, 59, 61, 67, 71, 73.

#include <cstdint>

namespace Orv {

// The empty string (and a null text) hash to 0x7FFFFFFF.
int32_t HashString(const char* text);

}  // namespace Orv
