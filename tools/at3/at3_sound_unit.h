#pragma once
// One channel's sound unit: what is sent (gain points, word lengths, scale
// factors, coding mode, values), how many bits it takes, and its writer.

#include "at3_bit_writer.h"
#include "at3_quantizer.h"
#include "at3_tables.h"
#include "at3_tonal.h"

#include <array>
#include <cstdint>

namespace at3 {

// A band's gain points for one block: the decoder scales the samples before
// point i's location by 2^(4 - level[i]) (relative to the following level) and
// ramps between levels over the 8 samples after it.
struct GainPoints {
    static constexpr int kMax = 7;
    int count = 0;
    std::array<uint8_t, kMax> level{};
    std::array<uint8_t, kMax> location{};  // in units of 8 samples, increasing
};
using BandGains = std::array<GainPoints, kBands>;

// What a unit sends besides its spectrum.
struct UnitSide {
    BandGains gains{};
    TonalSet tonal;
};

struct UnitPlan {
    std::array<uint8_t, kSubbands> selector{};
    CodingMode mode = CodingMode::Vlc;
    int subbands = 1;  // subbands sent (their word lengths), 1..32
};

// How the unit begins: the 6-bit unit id, or in joint stereo the second
// unit's 2-bit id.
enum class UnitKind { Full, JointSecond };

// How many subbands' word lengths to send when the highest coded subband is
// `last` (-1: none). The decoder transforms the QMF bands up to the one
// holding the start of the last subband sent, so a coded subband that opens
// a QMF band (or the very first) needs one more after it.
int SentSubbands(int last);
// The highest QMF band the unit codes (spectrum, tonal components or gain
// points).
int CodedBands(const UnitPlan& plan, const UnitSide& side);
// The exact number of bits the unit takes.
int UnitBits(UnitKind kind, const UnitPlan& plan, const UnitSide& side, const SpectrumQuantizer& q);
// Writes the unit.
void WriteUnit(BitWriter& out, UnitKind kind, const UnitPlan& plan, const UnitSide& side,
               const SpectrumQuantizer& q);

}  // namespace at3
