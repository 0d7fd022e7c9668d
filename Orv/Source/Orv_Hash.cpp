/*
 * Hashes a NUL-terminated string with 32-bit wraparound: starting from 0x7FFFFFFF, each byte adds
 * its position × a cycling prime × its signed value. Null text returns the starting value.
 */
#include "Orv_Hash.h"

#include <cstddef>

namespace Orv {
namespace {

constexpr uint32_t kPrimes[] = {47, 53, 59, 61, 67, 71, 73};
constexpr std::size_t kPrimeCount = sizeof kPrimes / sizeof kPrimes[0];

}  // namespace

int32_t HashString(const char* text)
{
    uint32_t hash = 0x7FFFFFFF;
    if (text == nullptr)
        return static_cast<int32_t>(hash);
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        // Bytes count as signed: 0x80 and above subtract.
        const auto byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
        // For "a": 0x7FFFFFFF + 1·47·97 wraps to 0x800011CE, a negative result.
        hash += static_cast<uint32_t>(i + 1) * kPrimes[i % kPrimeCount] * byte;
    }
    return static_cast<int32_t>(hash);
}

}  // namespace Orv
