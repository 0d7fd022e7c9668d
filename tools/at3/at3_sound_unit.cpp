/*
 * Writes one channel's sound unit as a bit stream: unit id, coded band count, gain points per
 * band, tonal data, subband count, coding mode, selectors, scale indices, then values. UnitBits
 * counts the same fields the same way, so a plan's size can be tested before WriteUnit is called;
 * the two must be changed together.
 */
#include "at3_sound_unit.h"

#include <algorithm>

namespace at3 {

namespace {
constexpr int kUnitId = 0x28;
constexpr int kJointSecondId = 3;
constexpr int kPointBits = 4 + 5;
}  // namespace

int SentSubbands(int last)
{
    // With no coded subband one subband is still sent; otherwise one past the last, or two when it
    // is subband 0 or opens a band.
    if (last < 0)
        return 1;
    const bool opensBand = last == 0 || kSubbandStart[last] % kBandSamples == 0;
    return last + (opensBand ? 2 : 1);
}

int CodedBands(const UnitPlan& plan, const UnitSide& side)
{
    const BandGains& gains = side.gains;
    // The band of the last sent subband's start, less one: a start of 256 gives band 0, 257 gives
    // band 1.
    int bands = std::max((std::max<int>(kSubbandStart[plan.subbands - 1], 1) - 1) >> 8, side.tonal.HighestBand());
    // A higher band with gain points must be sent too, so it raises the count.
    for (int b = bands + 1; b < kBands; ++b)
        if (gains[b].count > 0)
            bands = b;
    return bands;
}

int UnitBits(UnitKind kind, const UnitPlan& plan, const UnitSide& side, const SpectrumQuantizer& q)
{
    const BandGains& gains = side.gains;
    int bits = (kind == UnitKind::Full ? 6 : 2) + 2;
    const int bands = CodedBands(plan, side);
    for (int b = 0; b <= bands; ++b)
        bits += 3 + kPointBits * gains[b].count;
    bits += side.tonal.Bits(bands);
    bits += 5 + 1;      // subbands sent, coding mode
    bits += 3 * plan.subbands;
    for (int sb = 0; sb < plan.subbands; ++sb)
        if (plan.selector[sb] != 0)
            bits += 6 + q.ValueBits(sb, plan.selector[sb], plan.mode);
    return bits;
}

void WriteUnit(BitWriter& out, UnitKind kind, const UnitPlan& plan, const UnitSide& side,
               const SpectrumQuantizer& q)
{
    const BandGains& gains = side.gains;
    if (kind == UnitKind::Full)
        out.Put(kUnitId, 6);
    else
        out.Put(kJointSecondId, 2);
    const int bands = CodedBands(plan, side);
    // The highest band index, 0..3, fits the 2 bits.
    out.Put(static_cast<uint32_t>(bands), 2);
    for (int b = 0; b <= bands; ++b) {
        out.Put(static_cast<uint32_t>(gains[b].count), 3);
        for (int i = 0; i < gains[b].count; ++i) {
            out.Put(gains[b].level[i], 4);
            out.Put(gains[b].location[i], 5);
        }
    }
    side.tonal.Write(out, bands);
    out.Put(static_cast<uint32_t>(plan.subbands - 1), 5);
    out.Put(static_cast<uint32_t>(plan.mode), 1);
    for (int sb = 0; sb < plan.subbands; ++sb)
        out.Put(plan.selector[sb], 3);
    for (int sb = 0; sb < plan.subbands; ++sb)
        if (plan.selector[sb] != 0)
            out.Put(static_cast<uint32_t>(q.ScaleIndex(sb, plan.selector[sb])), 6);
    for (int sb = 0; sb < plan.subbands; ++sb)
        if (plan.selector[sb] != 0)
            q.WriteValues(out, sb, plan.selector[sb], plan.mode);
}

}  // namespace at3
