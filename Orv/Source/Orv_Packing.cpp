/*
 * Packs values of any bit length into a byte buffer through a bit cursor, least significant bit
 * first, and builds on it a 67-bit encoding of a three-component vector: three signs, one 13-bit
 * code for the three exponent classes and three 17-bit mantissas. Packing merges into existing
 * bytes, so Reset clears the buffer first; unpacking reads the fields in the order PackVector3
 * writes them.
 */
#include "Orv_Packing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Orv_Diagnostics.h"
#include "Orv_Vector.h"

namespace Orv {
namespace {

// PackBits reports its failed checks as the packing header's.
constexpr const char* kPackingPath = "Orv/Export/Orv_Packing";

// Writes bitLength bits of value at the cursor one byte piece at a time, clearing each target
// range before setting it so the bits around it are kept; from position 5 with 6 bits, 3 go to the
// top of one byte and 3 to the bottom of the next.
template <typename Value>
void PackBitsOf(BitCursor& cursor, Value value, uint32_t bitLength)
{
    constexpr uint32_t kWidth = sizeof(Value) * 8;
    if (!(bitLength > 0))
        AssertionFailed("pBitLength > 0", kPackingPath, 125);
    if (!(bitLength <= kWidth))
        AssertionFailed("pBitLength <= sizeof(_UTy)*8", kPackingPath, 126);
    // At the full width every value fits; shifting by the width itself is
    // not done.
    if (!(bitLength == kWidth || value < static_cast<Value>(Value(1) << bitLength)))
        AssertionFailed("pValue < (_UTy)((_UTy)1<<pBitLength)", kPackingPath, 127);

    uint32_t bits = value;
    uint32_t position = cursor.position;
    uint32_t remaining = bitLength;
    while (remaining > 0) {
        const uint32_t shift = position % 8;
        const uint32_t count = std::min(8 - shift, remaining);
        const uint32_t low = (1u << count) - 1;
        const auto mask = static_cast<uint8_t>(low << shift);
        uint8_t& byte = cursor.data[position / 8];
        byte = static_cast<uint8_t>((byte & ~mask) | ((bits & low) << shift));
        bits >>= count;  // count is at most 8
        position += count;
        remaining -= count;
    }
    cursor.position += bitLength;
}

// Exponent classes: binades 2^-2 .. 2^15, biased exponents 125 .. 142.
constexpr uint32_t kFirstExponent = 125;
// 18 classes give 18^3 = 5832 codes, which fit the 13 bits (8192 codes) of kClassCodeBits.
constexpr uint32_t kClassCount = 18;
constexpr uint32_t kLastClass = kClassCount - 1;
constexpr uint32_t kMantissaBits = 17;
constexpr uint32_t kMantissaMask = (1u << kMantissaBits) - 1;
constexpr uint32_t kDroppedMantissaBits = 23 - kMantissaBits;
constexpr uint32_t kClassCodeBits = 13;

struct PackedComponent {
    uint32_t sign;
    uint32_t exponentClass;
    uint32_t mantissa;
};

// Keeps the sign, the exponent as a class and the top 17 mantissa bits, dropping the other 6
// without rounding; 1.0f (exponent 127) gives class 2, mantissa 0. Exponents below 125, zero
// included, give class 0 and mantissa 0, which unpacks to ±0.25; exponents of 143 and up,
// infinities and NaNs included, give the largest value, 65535.75.
PackedComponent PackComponent(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    PackedComponent packed{bits >> 31, 0, 0};
    if (exponent >= kFirstExponent + kClassCount) {
        packed.exponentClass = kLastClass;
        packed.mantissa = kMantissaMask;
    } else if (exponent >= kFirstExponent) {
        packed.exponentClass = exponent - kFirstExponent;
        packed.mantissa = (bits >> kDroppedMantissaBits) & kMantissaMask;
    }
    return packed;
}

float UnpackComponent(uint32_t sign, uint32_t exponentClass, uint32_t mantissa)
{
    return std::bit_cast<float>((sign << 31) | ((exponentClass + kFirstExponent) << 23) |
                                (mantissa << kDroppedMantissaBits));
}

}  // namespace

// Clears the bytes the given bit count spans, rounded up: 67 bits clear 9 bytes.
void BitCursor::Reset(uint8_t* buffer, uint32_t bitCount)
{
    position = 0;
    data = buffer;
    const uint32_t byteCount = bitCount / 8 + (bitCount % 8 != 0 ? 1 : 0);
    if (byteCount > 0)
        std::memset(buffer, 0, byteCount);
}

void PackBits(BitCursor& cursor, uint32_t value, uint32_t bitLength)
{
    PackBitsOf(cursor, value, bitLength);
}

void PackBits(BitCursor& cursor, uint8_t value, uint32_t bitLength)
{
    PackBitsOf(cursor, value, bitLength);
}

// Reads at most 32 bits, lowest first, but advances the cursor by the full bitLength.
uint32_t UnpackBits(BitCursor& cursor, uint32_t bitLength)
{
    uint32_t result = 0;
    uint32_t read = 0;
    const uint32_t wanted = std::min(bitLength, 32u);
    while (read < wanted) {
        const uint32_t position = cursor.position + read;
        const uint32_t shift = position % 8;
        const uint32_t count = std::min(8 - shift, wanted - read);
        const uint32_t bits = (cursor.data[position / 8] >> shift) & ((1u << count) - 1);
        result |= bits << read;
        read += count;
    }
    cursor.position += bitLength;
    return result;
}

void PackVector3(BitCursor& cursor, const Vector3& vector, uint8_t* buffer)
{
    cursor.Reset(buffer, kPackedVector3Size * 8);
    const PackedComponent x = PackComponent(vector.x);
    const PackedComponent y = PackComponent(vector.y);
    const PackedComponent z = PackComponent(vector.z);
    PackBits(cursor, x.sign, 1);
    PackBits(cursor, y.sign, 1);
    PackBits(cursor, z.sign, 1);
    // Classes (2, 2, 2) give (2 * 18 + 2) * 18 + 2 = 686.
    const uint32_t classCode =
        (x.exponentClass * kClassCount + y.exponentClass) * kClassCount + z.exponentClass;
    PackBits(cursor, classCode, kClassCodeBits);
    PackBits(cursor, x.mantissa, kMantissaBits);
    PackBits(cursor, y.mantissa, kMantissaBits);
    PackBits(cursor, z.mantissa, kMantissaBits);
}

void UnpackVector3(BitCursor& cursor, const uint8_t* buffer, Vector3& vector)
{
    // The cursor only reads here.
    cursor.Reset(const_cast<uint8_t*>(buffer));
    const uint32_t signX = UnpackBits(cursor, 1);
    const uint32_t signY = UnpackBits(cursor, 1);
    const uint32_t signZ = UnpackBits(cursor, 1);
    const uint32_t classCode = UnpackBits(cursor, kClassCodeBits);
    const uint32_t mantissaX = UnpackBits(cursor, kMantissaBits);
    const uint32_t mantissaY = UnpackBits(cursor, kMantissaBits);
    const uint32_t mantissaZ = UnpackBits(cursor, kMantissaBits);
    // Splits the code back: 686 / 324 = 2, 686 / 18 % 18 = 2, 686 % 18 = 2.
    vector.x = UnpackComponent(signX, classCode / (kClassCount * kClassCount), mantissaX);
    vector.y = UnpackComponent(signY, classCode / kClassCount % kClassCount, mantissaY);
    vector.z = UnpackComponent(signZ, classCode % kClassCount, mantissaZ);
}

}  // namespace Orv
