/*
 * Finds, sizes and writes the tonal components of one channel's 1024 spectral lines. Extract
 * visits the subbands in order and takes at most one peak from each. It quantizes five lines
 * around the peak at kTonalSelector against their own scale factor and subtracts the coded values
 * from the lines, then picks the coding mode that makes all values shorter. Bits and Write must
 * agree bit for bit: a 5-bit count field, the mode, a flag for each QMF band up to `bands`, and
 * then, for each 64-line group of a flagged band, a 3-bit count followed by that group's
 * components. Because subbands are visited in order, components come out in increasing position,
 * which Write's single pass over the groups relies on.
 */
#include "at3_tonal.h"

#include <algorithm>
#include <cmath>

namespace at3 {

namespace {

// A position is sent as its group, implied by the walk over groups, plus a 6-bit offset within the
// group; there are 4 groups in each 256-line band.
constexpr int kGroup = 64;  // lines per position group
constexpr int kGroupsPerBand = kBandSamples / kGroup;
// A group's count is a 3-bit field, so it can hold at most 7.
constexpr int kMaxPerGroup = 7;
// A peak stands out when its power is this many times the mean power of the
// other lines of its subband. Narrow subbands qualify too: a low harmonic
// sent as a component leaves a residue the subband's word length can drop.
constexpr float kPeakRatio = 150.0f;

int ValuesBits(const TonalComponent& c, CodingMode mode)
{
    int bits = 0;
    for (int v : c.values)
        bits += ValueBits(kTonalSelector, v, mode);
    return bits;
}

}  // namespace

int TonalSet::Bits(int bands) const
{
    // An empty set still costs the 5-bit zero count that Write sends.
    if (count == 0)
        return 5;
    // The fixed part is 5 count bits, 2 mode bits, one flag for each of bands 0..bands, 3 bits for
    // the value count and 3 for the selector. For example, with bands = 1 and one component in
    // band 0: 5 + 2 + 2 + 3 + 3 = 15 bits, plus 12 bits of group counts for band 0, plus 12 bits
    // and the value bits for the component.
    int bits = 5 + 2 + (bands + 1) + 3 + 3;
    for (int b = 0; b <= bands; ++b) {
        bool any = false;
        for (int i = 0; i < count; ++i)
            any = any || items[i].position / kBandSamples == b;
        if (any)
            bits += 3 * kGroupsPerBand;
    }
    for (int i = 0; i < count; ++i)
        bits += 6 + 6 + ValuesBits(items[i], mode);
    return bits;
}

void TonalSet::Write(BitWriter& out, int bands) const
{
    if (count == 0) {
        out.Put(0, 5);
        return;
    }
    out.Put(1, 5);  // one set of components, all alike
    out.Put(static_cast<uint32_t>(mode), 2);
    std::array<bool, kBands> flagged{};
    for (int i = 0; i < count; ++i)
        flagged[items[i].position / kBandSamples] = true;
    for (int b = 0; b <= bands; ++b)
        out.Put(flagged[b] ? 1 : 0, 1);
    // The value count is fixed, so this always sends kTonalValues - 1 = 4.
    out.Put(kTonalValues - 1, 3);
    out.Put(kTonalSelector, 3);
    int next = 0;
    // Groups are visited in increasing order and `next` only moves forward. Each group's run is
    // therefore the next items whose position / 64 equals g, which needs the items sorted by
    // position.
    for (int g = 0; g < (bands + 1) * kGroupsPerBand; ++g) {
        if (!flagged[g / kGroupsPerBand])
            continue;
        int end = next;
        while (end < count && items[end].position / kGroup == g)
            ++end;
        out.Put(static_cast<uint32_t>(end - next), 3);
        for (; next < end; ++next) {
            const TonalComponent& c = items[next];
            out.Put(c.scaleIndex, 6);
            out.Put(c.position % kGroup, 6);
            for (int v : c.values)
                WriteValue(out, kTonalSelector, v, mode);
        }
    }
}

void TonalSet::Extract(float* lines)
{
    // The loop keeps at most one component for each subband and stops once kMaxTonal components
    // are held.
    count = 0;
    std::array<int, kBands * kGroupsPerBand> perGroup{};
    for (int sb = 0; sb < kSubbands && count < kMaxTonal; ++sb) {
        const int first = kSubbandStart[sb], last = kSubbandStart[sb + 1];
        int peak = first;
        float energy = 0.0f;
        for (int i = first; i < last; ++i) {
            energy += lines[i] * lines[i];
            if (std::fabs(lines[i]) > std::fabs(lines[peak]))
                peak = i;
        }
        const int position = std::clamp(peak - (kTonalValues - 1) / 2, first, last - kTonalValues);
        float rest = energy;
        for (int i = position; i < position + kTonalValues; ++i)
            rest -= lines[i] * lines[i];
        // The mean power of the subband's other lines. The rest is floored at zero because float
        // subtraction can dip slightly below it. In an 8-line subband the divisor is 3.
        const float restMean = std::max(rest, 0.0f) / (last - first - kTonalValues);
        // Skipped when the peak's power is no more than 150 times that mean, or when the subband
        // is silent. A nonzero peak against a zero rest passes.
        if (lines[peak] * lines[peak] <= kPeakRatio * restMean || lines[peak] == 0.0f)
            continue;
        if (perGroup[position / kGroup] >= kMaxPerGroup)
            continue;
        TonalComponent& c = items[count];
        float top = 0.0f;
        for (int i = position; i < position + kTonalValues; ++i)
            top = std::max(top, std::fabs(lines[i]));
        c.position = static_cast<uint16_t>(position);
        // The component's scale fits the largest of its five lines, which is the peak's magnitude.
        c.scaleIndex = static_cast<uint8_t>(ScaleIndexFor(top));
        const float scale = ScaleFactor(c.scaleIndex);
        // toLevel maps a line onto levels of 7.5 / scale and toValue maps a level back.
        // Subtracting v * toValue leaves in the lines only what the component does not rebuild.
        const float toLevel = kMaxQuant[kTonalSelector] / scale, toValue = scale / kMaxQuant[kTonalSelector];
        const int limit = kMaxLevel[kTonalSelector];
        for (int i = 0; i < kTonalValues; ++i) {
            // Levels are clamped to ±7, the largest magnitude of selector 5.
            const int v = std::clamp(RoundToInt(lines[position + i] * toLevel), -limit, limit);
            c.values[i] = static_cast<int8_t>(v);
            lines[position + i] -= v * toValue;
        }
        ++perGroup[position / kGroup];
        ++count;
    }
    int vlc = 0, clc = 0;
    for (int i = 0; i < count; ++i) {
        vlc += ValuesBits(items[i], CodingMode::Vlc);
        clc += ValuesBits(items[i], CodingMode::Clc);
    }
    // A tie goes to Clc. With no components both sums are 0, so the mode is Clc, but Write sends
    // no mode when count is 0.
    mode = vlc < clc ? CodingMode::Vlc : CodingMode::Clc;
}

}  // namespace at3
