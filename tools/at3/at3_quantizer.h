#pragma once
// The spectral lines of one sound unit quantized at every word length: for
// each subband and selector the scale factor (the peak's, or one or two
// steps under it where clipping the peak costs less than the coarser step), the quantized values, the
// squared error and the bits either coding mode spends on them. The bit
// allocation picks from these; the writer sends the picked ones.

#include "at3_bit_writer.h"
#include "at3_tables.h"

#include <array>
#include <cstdint>

namespace at3 {

enum class CodingMode : uint8_t { Vlc = 0, Clc = 1 };

// One value (selectors 2..7): its bits and its code.
int ValueBits(int selector, int value, CodingMode mode);
void WriteValue(BitWriter& out, int selector, int value, CodingMode mode);
// The nearest integer (ties away from zero).
inline int RoundToInt(float x) { return static_cast<int>(x + (x >= 0.0f ? 0.5f : -0.5f)); }
// The smallest scale factor index at or above a peak magnitude.
int ScaleIndexFor(float peak);

class SpectrumQuantizer {
public:
    // lines: 1024 spectral lines in sending order.
    void Analyze(const float* lines);

    // The scale factor a subband is sent with at a selector.
    int ScaleIndex(int subband, int selector) const { return scaleIndex[subband][selector]; }
    // The subband's energy (its error when not coded).
    float Energy(int subband) const { return error[subband][0]; }
    float Error(int subband, int selector) const { return error[subband][selector]; }
    // Bits of the subband's values (without selector and scale factor).
    int ValueBits(int subband, int selector, CodingMode mode) const
    {
        return mode == CodingMode::Vlc ? vlcBits[subband][selector] : clcBits[subband][selector];
    }
    // Writes the values of a subband at a selector (1..7).
    void WriteValues(BitWriter& out, int subband, int selector, CodingMode mode) const;

private:
    std::array<std::array<uint8_t, kSelectors>, kSubbands> scaleIndex{};
    std::array<std::array<float, kSelectors>, kSubbands> error{};
    std::array<std::array<uint16_t, kSelectors>, kSubbands> vlcBits{};
    std::array<std::array<uint16_t, kSelectors>, kSubbands> clcBits{};
    std::array<std::array<int8_t, 1024>, kSelectors> values{};
};

}  // namespace at3
