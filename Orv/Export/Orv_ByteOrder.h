#pragma once
// Byte-order conversion for data read from or written to files. The machine
// is little-endian: the little-endian forms are identities and the big-endian
// forms reverse the bytes. Each conversion is its own inverse.

#include <bit>
#include <cstdint>

namespace Orv {

static_assert(std::endian::native == std::endian::little,
              "the byte-order conversions assume a little-endian machine");

// A 128-bit value as four 32-bit words, in memory order.
struct UInt128 {
    uint32_t words[4];

    friend constexpr bool operator==(const UInt128&, const UInt128&) = default;
};

constexpr uint16_t SwapBytes16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

constexpr uint32_t SwapBytes32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

// Both words byte-reversed and exchanged.
constexpr uint64_t SwapBytes64(uint64_t value)
{
    return (static_cast<uint64_t>(SwapBytes32(static_cast<uint32_t>(value))) << 32) |
           SwapBytes32(static_cast<uint32_t>(value >> 32));
}

// All 16 bytes reversed: the words exchanged end for end, each byte-reversed.
constexpr UInt128 SwapBytes128(const UInt128& value)
{
    return UInt128{{SwapBytes32(value.words[3]), SwapBytes32(value.words[2]),
                    SwapBytes32(value.words[1]), SwapBytes32(value.words[0])}};
}

inline constexpr uint16_t LittleEndian16(uint16_t value) { return value; }
inline constexpr uint32_t LittleEndian32(uint32_t value) { return value; }
inline constexpr uint64_t LittleEndian64(uint64_t value) { return value; }
inline constexpr UInt128 LittleEndian128(const UInt128& value) { return value; }

inline constexpr uint16_t BigEndian16(uint16_t value) { return SwapBytes16(value); }
inline constexpr uint32_t BigEndian32(uint32_t value) { return SwapBytes32(value); }
inline constexpr uint64_t BigEndian64(uint64_t value) { return SwapBytes64(value); }
inline constexpr UInt128 BigEndian128(const UInt128& value) { return SwapBytes128(value); }

}  // namespace Orv
