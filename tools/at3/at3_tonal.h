#pragma once
// Tonal components: a strong spectral peak is sent on its own (a few lines
// with their own scale factor at the finest word length) and taken out of
// the spectrum, so that the rest of its subband is quantized against its own
// smaller peak instead of the tone's.

#include "at3_bit_writer.h"
#include "at3_quantizer.h"
#include "at3_tables.h"

#include <array>
#include <cstdint>

namespace at3 {

constexpr int kTonalValues = 5;     // lines per component, centred on the peak
// Their word length: 15 levels. At 63 (selector 7) a component cost more
// than its finer peak gained beside the noise of the lines around it.
constexpr int kTonalSelector = 5;
constexpr int kMaxTonal = 32;

struct TonalComponent {
    uint16_t position = 0;
    uint8_t scaleIndex = 0;
    std::array<int8_t, kTonalValues> values{};
};

struct TonalSet {
    int count = 0;  // in increasing position
    std::array<TonalComponent, kMaxTonal> items{};
    CodingMode mode = CodingMode::Clc;

    // The highest QMF band holding a component (-1: none).
    int HighestBand() const { return count ? items[count - 1].position / kBandSamples : -1; }
    // Bits of the tonal part of a unit coding QMF bands 0..bands.
    int Bits(int bands) const;
    void Write(BitWriter& out, int bands) const;

    // Takes the peaks that stand out of their subband from the lines (which
    // keep the rest).
    void Extract(float* lines);
};

}  // namespace at3
