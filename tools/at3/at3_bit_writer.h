#pragma once
// Writes bit fields most significant bit first into a fixed buffer.

#include <cstdint>
#include <cstring>

namespace at3 {

class BitWriter {
public:
    BitWriter(uint8_t* data, int bytes) : data(data), capacityBits(bytes * 8)
    {
        std::memset(data, 0, bytes);
    }
    // The low `bits` bits of value (bits <= 24). Writing past the end is a
    // fault of the caller's bit count; it is recorded, never done.
    void Put(uint32_t value, int bits)
    {
        if (position + bits > capacityBits) {
            overflow = true;
            return;
        }
        for (int i = bits - 1; i >= 0; --i, ++position)
            if ((value >> i) & 1u)
                data[position >> 3] |= static_cast<uint8_t>(0x80u >> (position & 7));
    }
    int Position() const { return position; }
    bool Overflowed() const { return overflow; }

private:
    uint8_t* data;
    int capacityBits;
    int position = 0;
    bool overflow = false;
};

}  // namespace at3
