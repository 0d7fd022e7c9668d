/*
 * Defines the fixed tables declared in at3_tables.h and computes two of them on first use. The
 * scale-factor table and the window pair each live in a function-local static, so each is built
 * once and later calls only index it or return a reference. The other arrays are constant data
 * that the quantizer, tonal coder and band filter read.
 */
#include "at3_tables.h"

#include <cmath>

namespace at3 {

// Subbands are 8 lines wide for subbands 0..7, then 16, 32, 64 and finally 128 for subbands 30 and
// 31. The closing 1024 lets the width of any subband be read as kSubbandStart[sb + 1] -
// kSubbandStart[sb], for example 80 - 64 = 16 for subband 8.
const std::array<uint16_t, kSubbands + 1> kSubbandStart = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160, 176, 192,
    224, 256, 288, 320, 352, 384, 416, 448, 480, 512, 576, 640, 704, 768, 896, 1024};

// For selectors 1..7 each entry is kMaxLevel plus one half; selector 5, for example, has 7 + 0.5 =
// 7.5.
const std::array<float, kSelectors> kMaxQuant = {0.0f, 1.5f, 2.5f, 3.5f, 4.5f, 7.5f, 15.5f, 31.5f};
const std::array<int, kSelectors> kMaxLevel = {0, 1, 2, 3, 4, 7, 15, 31};
const std::array<uint8_t, kSelectors> kClcBits = {0, 4, 3, 3, 4, 4, 5, 6};

// There is no bounds check, so index must be 0..63. For example, index 15 gives 2^0 = 1, index 18
// gives 2 and index 63 gives 2^16.
float ScaleFactor(int index)
{
    static const std::array<float, 64> table = [] {
        std::array<float, 64> t{};
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<float>(std::pow(2.0, (i - 15) / 3.0));
        return t;
    }();
    return table[index];
}

namespace {

// Each selector's code and bit-length arrays hold 2 * kMaxLevel + 1 symbols: 5, 7, 9, 15, 31 and
// 63 for selectors 2..7. Selector 1 holds 9 symbols, one for each pair in kPairValues, and these
// counts are the size column of kSpectrumCodes.
constexpr uint8_t kCode1[9] = {0x0, 0x4, 0x5, 0xC, 0xD, 0x1C, 0x1D, 0x1E, 0x1F};
constexpr uint8_t kBits1[9] = {1, 3, 3, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kCode2[5] = {0x0, 0x4, 0x5, 0x6, 0x7};
constexpr uint8_t kBits2[5] = {1, 3, 3, 3, 3};
constexpr uint8_t kCode3[7] = {0x0, 0x4, 0x5, 0xC, 0xD, 0xE, 0xF};
constexpr uint8_t kBits3[7] = {1, 3, 3, 4, 4, 4, 4};
constexpr uint8_t kCode4[9] = {0x0, 0x4, 0x5, 0xC, 0xD, 0x1C, 0x1D, 0x1E, 0x1F};
constexpr uint8_t kBits4[9] = {1, 3, 3, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kCode5[15] = {0x0, 0x2, 0x3, 0x8, 0x9, 0xA, 0xB, 0x1C,
                                0x1D, 0x3C, 0x3D, 0x3E, 0x3F, 0xC, 0xD};
constexpr uint8_t kBits5[15] = {2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6, 4, 4};
constexpr uint8_t kCode6[31] = {0x0,  0x2,  0x3,  0x4,  0x5,  0x6,  0x7,  0x14, 0x15, 0x16, 0x17,
                                0x18, 0x19, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x78,
                                0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x8,  0x9};
constexpr uint8_t kBits6[31] = {3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6,
                                6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 4, 4};
constexpr uint8_t kCode7[63] = {
    0x0,  0x8,  0x9,  0xA,  0xB,  0xC,  0xD,  0xE,  0xF,  0x10, 0x11, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x68, 0x69, 0x6A, 0x6B, 0x6C,
    0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x2,  0x3};
constexpr uint8_t kBits7[63] = {3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8,
                                8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 4, 4};

}  // namespace

// Entry i serves selector i + 1. The third field must equal the length of that entry's two arrays.
const std::array<CodeTable, kSelectors - 1> kSpectrumCodes = {{
    {kCode1, kBits1, 9},
    {kCode2, kBits2, 5},
    {kCode3, kBits3, 7},
    {kCode4, kBits4, 9},
    {kCode5, kBits5, 15},
    {kCode6, kBits6, 31},
    {kCode7, kBits7, 63},
}};

// The order is part of the bitstream: symbol k stands for the pair kPairValues[k], so reordering
// these changes what is coded.
const std::array<std::array<int8_t, 2>, 9> kPairValues = {
    {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
// This is indexed by the 2-bit code, so codes 0, 1, 2 and 3 give 0, 1, -2 and -1, the code read as
// a signed 2-bit number.
const std::array<int8_t, 4> kPairClc = {0, 1, -2, -1};

const std::array<float, 24> kQmfHalf = {
    -0.00001461907f,  -0.00009205479f, -0.000056157569f, 0.00030117269f, 0.0002422519f,
    -0.00085293897f,  -0.0005205574f,  0.0020340169f,    0.00078333891f, -0.0042153862f,
    -0.00075614988f,  0.0078402944f,   -0.000061169922f, -0.01344162f,   0.0024626821f,
    0.021736089f,     -0.007801671f,   -0.034090221f,    0.01880949f,    0.054326009f,
    -0.043596379f,    -0.099384367f,   0.13207909f,      0.46424159f};

namespace {

// The window's rising half is (sin + 1) over a quarter wave; the decoder
// divides it by the power the two overlapping halves sum to, so the pair
// (raw analysis window, normalized synthesis window) overlap-adds to one.
struct Windows {
    std::array<float, 512> analysis{};
    std::array<float, 512> synthesis{};
    Windows()
    {
        const double pi = std::acos(-1.0);
        // i climbs through the first quarter (0..127) while j falls through the second (255..128),
        // so each pass fills the four mirrored entries i, 511 - i, j and 511 - j of both windows.
        for (int i = 0, j = 255; i < 128; ++i, --j) {
            const double wi = std::sin(((i + 0.5) / 256.0 - 0.5) * pi) + 1.0;
            const double wj = std::sin(((j + 0.5) / 256.0 - 0.5) * pi) + 1.0;
            // Sample i overlaps sample i + 256 = 511 - j of the neighbouring block, which holds
            // wj. With w = (wi² + wj²) / 2, the products analysis times synthesis give wi²/(2w) +
            // wj²/(2w) = 1.
            const double w = 0.5 * (wi * wi + wj * wj);
            synthesis[i] = synthesis[511 - i] = static_cast<float>(wi / w);
            synthesis[j] = synthesis[511 - j] = static_cast<float>(wj / w);
            analysis[i] = analysis[511 - i] = static_cast<float>(wi * 0.5);
            analysis[j] = analysis[511 - j] = static_cast<float>(wj * 0.5);
        }
    }
};

// The windows are built on first use and shared by both accessors below.
const Windows& TheWindows()
{
    static const Windows windows;
    return windows;
}

}  // namespace

const std::array<float, 512>& SynthesisWindow() { return TheWindows().synthesis; }
const std::array<float, 512>& AnalysisWindow() { return TheWindows().analysis; }

}  // namespace at3
