#pragma once
// A bit stream over a byte buffer, and a lossy packing of a vector of three
// floats into 9 bytes. Bit n of the stream is bit (n mod 8) of byte n / 8:
// bits are packed least significant first.

#include <cstdint>

namespace Orv {

class Vector3;

struct BitCursor {
    uint32_t position = 0;     // in bits from the start of data
    uint8_t* data = nullptr;

    // An empty cursor: position 0, no data.
    BitCursor() = default;
    // On a buffer, at position 0.
    explicit BitCursor(uint8_t* buffer) : data(buffer) {}
    // On a buffer of bitCount bits, at position 0; clears the (bitCount + 7) / 8
    // bytes of the buffer.
    BitCursor(uint8_t* buffer, uint32_t bitCount) { Reset(buffer, bitCount); }

    // The same set-ups for an existing cursor.
    void Reset(uint8_t* buffer)
    {
        position = 0;
        data = buffer;
    }
    void Reset(uint8_t* buffer, uint32_t bitCount);

    uint32_t GetPosition() const { return position; }
    void SetPosition(uint32_t newPosition) { position = newPosition; }
};

// Writes the low bitLength bits of value at the cursor's position, least
// significant first, and advances the position by bitLength. Bits outside the
// written range keep their values. bitLength must be 1 to the value's width
// and value must fit in bitLength bits; otherwise the program ends with an
// assertion failure.
void PackBits(BitCursor& cursor, uint32_t value, uint32_t bitLength);
void PackBits(BitCursor& cursor, uint8_t value, uint32_t bitLength);

// Reads bitLength bits (0 to 32) at the cursor's position, least significant
// first, and advances the position by bitLength.
uint32_t UnpackBits(BitCursor& cursor, uint32_t bitLength);

// The size of a packed vector in bytes.
constexpr int kPackedVector3Size = 9;

// Packs vector into the kPackedVector3Size bytes of buffer (all of them are
// written), leaving cursor on the buffer after the packed bits. Each component
// keeps its sign, an exponent class of 18 binades and the top 17 bits of its
// mantissa: magnitudes below 0.25 become 0.25 and magnitudes from 65536 on
// become the largest packable magnitude, 65535.75.
void PackVector3(BitCursor& cursor, const Vector3& vector, uint8_t* buffer);

// Unpacks a vector packed by PackVector3 from buffer into vector, leaving
// cursor on the buffer after the packed bits. The buffer is only read.
void UnpackVector3(BitCursor& cursor, const uint8_t* buffer, Vector3& vector);

}  // namespace Orv
