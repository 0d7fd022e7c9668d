/*
 * Quantizes each subband of 1024 lines at every selector 1..7 and stores, per subband and
 * selector, the chosen scale index, the quantized values, the squared error and the bit counts
 * under both coding modes; selector 0 keeps the subband's energy as its error. Analyze must run on
 * a unit's lines before any accessor or WriteValues, which only emits values already stored.
 * Selector 1 codes lines in pairs, the others one value at a time.
 */
#include "at3_quantizer.h"

#include <algorithm>
#include <cmath>

namespace at3 {

namespace {

// Scale factors tried under the peak's.
constexpr int kLowerSteps = 2;


// Symbol of a single value in selectors 2..7.
inline int ValueSymbol(int v) { return v > 0 ? 2 * v - 1 : -2 * v; }

// Symbol of a pair in selector 1 (values -1..1).
inline int PairSymbol(int a, int b)
{
    static constexpr int8_t kIndex[9] = {8, 4, 7, 2, 0, 1, 6, 3, 5};  // [(a + 1) * 3 + b + 1]
    return kIndex[(a + 1) * 3 + b + 1];
}

// The 2-bit constant-length code of a selector-1 value (-1..1).
inline uint32_t PairClcCode(int v) { return static_cast<uint32_t>(v) & 3u; }

}  // namespace

int ScaleIndexFor(float peak)
{
    if (!(peak > 0.0f))
        return 0;
    // The estimate assumes three indices per doubling of the peak; the two loops then correct it
    // against the table. The small offset keeps a peak exactly on an estimate from rounding up one
    // index.
    int sf = std::clamp(static_cast<int>(std::ceil(3.0f * std::log2(peak) + 15.0f - 1e-4f)), 0, 63);
    while (sf < 63 && ScaleFactor(sf) < peak)
        ++sf;
    while (sf > 0 && ScaleFactor(sf - 1) >= peak)
        --sf;
    return sf;
}

int ValueBits(int selector, int value, CodingMode mode)
{
    // In VLC mode the length depends on the value's symbol in selector's table; in CLC mode every
    // value at a selector costs the same.
    return mode == CodingMode::Vlc ? kSpectrumCodes[selector - 1].bits[ValueSymbol(value)] : kClcBits[selector];
}

void WriteValue(BitWriter& out, int selector, int value, CodingMode mode)
{
    if (mode == CodingMode::Vlc) {
        const CodeTable& code = kSpectrumCodes[selector - 1];
        const int s = ValueSymbol(value);
        out.Put(code.code[s], code.bits[s]);
    } else {
        // Only the low bits of the two's complement are kept: with a 3-bit code, -1 is sent as 7.
        out.Put(static_cast<uint32_t>(value) & ((1u << kClcBits[selector]) - 1u), kClcBits[selector]);
    }
}

void SpectrumQuantizer::Analyze(const float* lines)
{
    for (int sb = 0; sb < kSubbands; ++sb) {
        const int first = kSubbandStart[sb], last = kSubbandStart[sb + 1];
        float peak = 0.0f, energy = 0.0f;
        for (int i = first; i < last; ++i) {
            peak = std::max(peak, std::fabs(lines[i]));
            energy += lines[i] * lines[i];
        }
        const int sf = ScaleIndexFor(peak);
        error[sb][0] = energy;
        for (int sel = 1; sel < kSelectors; ++sel) {
            const int limit = kMaxLevel[sel];
            int8_t* q = values[sel].data();
            float bestErr = -1.0f;
            // Candidates are the peak's index and up to two below it, never under 0. A lower scale
            // clips the peak but steps more finely; on equal error the higher index, tried first,
            // is kept.
            for (int candidate = sf; candidate >= std::max(sf - kLowerSteps, 0); --candidate) {
                const float scale = ScaleFactor(candidate);
                const float toLevel = kMaxQuant[sel] / scale;
                const float toValue = scale / kMaxQuant[sel];
                float err = 0.0f;
                for (int i = first; i < last; ++i) {
                    // Clamping to the selector's range makes clipping part of the error being
                    // compared.
                    const int v = std::clamp(RoundToInt(lines[i] * toLevel), -limit, limit);
                    const float e = lines[i] - v * toValue;
                    err += e * e;
                }
                if (bestErr < 0.0f || err < bestErr) {
                    bestErr = err;
                    scaleIndex[sb][sel] = static_cast<uint8_t>(candidate);
                }
            }
            // The candidate loop keeps no values, so the winner's values are quantized again here.
            const float scale = ScaleFactor(scaleIndex[sb][sel]);
            const float toLevel = kMaxQuant[sel] / scale;
            for (int i = first; i < last; ++i)
                q[i] = static_cast<int8_t>(
                    std::clamp(RoundToInt(lines[i] * toLevel), -limit, limit));
            error[sb][sel] = bestErr;
            const CodeTable& code = kSpectrumCodes[sel - 1];
            int bits = 0;
            if (sel == 1) {
                // Pairs read q[i + 1], so this relies on each subband holding an even number of
                // lines.
                for (int i = first; i < last; i += 2)
                    bits += code.bits[PairSymbol(q[i], q[i + 1])];
                clcBits[sb][sel] = static_cast<uint16_t>((last - first) / 2 * kClcBits[sel]);
            } else {
                for (int i = first; i < last; ++i)
                    bits += code.bits[ValueSymbol(q[i])];
                clcBits[sb][sel] = static_cast<uint16_t>((last - first) * kClcBits[sel]);
            }
            vlcBits[sb][sel] = static_cast<uint16_t>(bits);
        }
    }
}

void SpectrumQuantizer::WriteValues(BitWriter& out, int sb, int sel, CodingMode mode) const
{
    const int first = kSubbandStart[sb], last = kSubbandStart[sb + 1];
    const int8_t* q = values[sel].data();
    const CodeTable& code = kSpectrumCodes[sel - 1];
    if (sel == 1) {
        for (int i = first; i < last; i += 2) {
            if (mode == CodingMode::Vlc) {
                const int s = PairSymbol(q[i], q[i + 1]);
                out.Put(code.code[s], code.bits[s]);
            } else {
                // Each value's 2-bit two's complement, first value high: (-1, 1) gives 3 << 2 | 1
                // = 13.
                out.Put(PairClcCode(q[i]) << 2 | PairClcCode(q[i + 1]), 4);
            }
        }
        return;
    }
    for (int i = first; i < last; ++i)
        WriteValue(out, sel, q[i], mode);
}

}  // namespace at3
