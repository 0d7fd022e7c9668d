#pragma once
// The format's fixed tables: the spectral subbands, the quantizer word
// lengths, the scale factors, the code tables of the spectral values, the
// band-splitting filter and the transform window.

#include <array>
#include <cstdint>

namespace at3 {

constexpr int kBands = 4;            // QMF bands per channel
constexpr int kBandSamples = 256;    // samples (and spectral lines) per band and block
constexpr int kSubbands = 32;        // scale factor subbands over the 1024 lines
constexpr int kSelectors = 8;        // word length selectors (0: not coded)

// First spectral line of each subband; kSubbandStart[32] == 1024.
extern const std::array<uint16_t, kSubbands + 1> kSubbandStart;

// Largest quantized magnitude of a selector is MaxQuant - 0.5 rounded down;
// the decoder multiplies by ScaleFactor(index) / kMaxQuant[selector].
extern const std::array<float, kSelectors> kMaxQuant;
// The largest magnitude each selector codes.
extern const std::array<int, kSelectors> kMaxLevel;
// Bits per value (per pair for selector 1) in constant-length coding.
extern const std::array<uint8_t, kSelectors> kClcBits;

// 2^((index - 15) / 3), index 0..63.
float ScaleFactor(int index);

// A prefix code: the code of symbol i is code[i] in its low bits[i] bits.
struct CodeTable {
    const uint8_t* code;
    const uint8_t* bits;
    int size;
};
// The variable-length codes of selectors 1..7 (index selector - 1).
// Selector 1 codes pairs: symbol = index of the pair in kPairValues.
// The others code one value v: symbol 0 for 0, 2v - 1 for v > 0, -2v for v < 0.
extern const std::array<CodeTable, kSelectors - 1> kSpectrumCodes;
// The pairs of selector 1's variable-length symbols.
extern const std::array<std::array<int8_t, 2>, 9> kPairValues;
// Selector 1's constant-length pairs: 2 bits per value, value = kPairClc[code].
extern const std::array<int8_t, 4> kPairClc;

// The 48-tap band-splitting filter, its first half (the second mirrors it).
extern const std::array<float, 24> kQmfHalf;

// The decoder's transform window over 512 samples, and the analysis window
// that pairs with it (their products overlap-add to one).
const std::array<float, 512>& SynthesisWindow();
const std::array<float, 512>& AnalysisWindow();

}  // namespace at3
