#include "record_yuv.h"

#include <emmintrin.h>

#include <cstring>

namespace psp::detail {
namespace {

// The matrix in 15-bit fixed point: Y = 16 + 219/255 (0.299 R + 0.587 G +
// 0.114 B), Cb = 128 + 224/255 (B - Y') / 1.772, Cr = 128 + 224/255 (R - Y')
// / 1.402, Y' being the unscaled luma. A grey has no chroma: the Cb and Cr
// rows sum to zero.
constexpr int kShift = 15;
constexpr int Fixed(double c)
{
    return static_cast<int>(c * (1 << kShift) + (c < 0 ? -0.5 : 0.5));
}
constexpr double kLuma = 219.0 / 255.0;
constexpr double kChroma = 224.0 / 255.0;
constexpr int kYR = Fixed(kLuma * 0.299), kYG = Fixed(kLuma * 0.587), kYB = Fixed(kLuma * 0.114);
constexpr int kUR = Fixed(kChroma * -0.299 / 1.772), kUG = Fixed(kChroma * -0.587 / 1.772), kUB = -kUR - kUG;
constexpr int kVG = Fixed(kChroma * -0.587 / 1.402), kVB = Fixed(kChroma * -0.114 / 1.402), kVR = -kVG - kVB;
// 16 and one half (the rounding); for chroma, 128 and one half of a sum of
// four pixels.
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int kCOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));

inline int Red(uint32_t p) { return static_cast<int>(p & 0xFF); }
inline int Green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int Blue(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

inline uint8_t LumaOf(uint32_t p)
{
    return static_cast<uint8_t>((kYR * Red(p) + kYG * Green(p) + kYB * Blue(p) + kYOffset) >> kShift);
}

// Two columns of two rows, one at a time: the columns the vector loop leaves.
void ConvertBlock(const uint32_t* top, const uint32_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                  uint8_t* v)
{
    yTop[0] = LumaOf(top[0]);
    yTop[1] = LumaOf(top[1]);
    yBottom[0] = LumaOf(bottom[0]);
    yBottom[1] = LumaOf(bottom[1]);
    const int r = Red(top[0]) + Red(top[1]) + Red(bottom[0]) + Red(bottom[1]);
    const int g = Green(top[0]) + Green(top[1]) + Green(bottom[0]) + Green(bottom[1]);
    const int b = Blue(top[0]) + Blue(top[1]) + Blue(bottom[0]) + Blue(bottom[1]);
    *u = static_cast<uint8_t>((kUR * r + kUG * g + kUB * b + kCOffset) >> (kShift + 2));
    *v = static_cast<uint8_t>((kVR * r + kVG * g + kVB * b + kCOffset) >> (kShift + 2));
}

// The vector loop works on 16-bit pairs of a pixel's bytes: (R, B) is the
// word masked, (G, alpha) the word shifted by 8 and masked; one
// multiply-add of each with a row of the matrix (alpha's weight 0) gives a
// pixel's 32-bit sum.
struct Row {
    __m128i rb;  // weights of R and B, paired as the masked words are
    __m128i g;   // weight of G, alpha's 0
};

inline Row MakeRow(int r, int g, int b)
{
    return {_mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(b) << 16) | static_cast<uint16_t>(r))),
            _mm_set1_epi32(g & 0xFFFF)};
}

inline __m128i Weigh(__m128i rb, __m128i ga, const Row& row)
{
    return _mm_add_epi32(_mm_madd_epi16(rb, row.rb), _mm_madd_epi16(ga, row.g));
}

// Four pixels' luma, as 32-bit lanes.
inline __m128i Luma(__m128i pixels, const Row& row, __m128i mask, __m128i offset)
{
    const __m128i rb = _mm_and_si128(pixels, mask);
    const __m128i ga = _mm_and_si128(_mm_srli_epi32(pixels, 8), mask);
    return _mm_srai_epi32(_mm_add_epi32(Weigh(rb, ga, row), offset), kShift);
}

// The colour sums of the 2x2 blocks of four columns of two rows: in lanes 0
// and 2 (pairs of 16-bit sums, as Weigh takes them).
inline void BlockSums(__m128i top, __m128i bottom, __m128i mask, __m128i& rb, __m128i& ga)
{
    const __m128i rbRows = _mm_add_epi16(_mm_and_si128(top, mask), _mm_and_si128(bottom, mask));
    const __m128i gaRows = _mm_add_epi16(_mm_and_si128(_mm_srli_epi32(top, 8), mask),
                                         _mm_and_si128(_mm_srli_epi32(bottom, 8), mask));
    rb = _mm_add_epi16(rbRows, _mm_srli_epi64(rbRows, 32));
    ga = _mm_add_epi16(gaRows, _mm_srli_epi64(gaRows, 32));
}

// Chroma of two groups of four columns (lanes 0 and 2 of each), as four
// bytes.
inline uint32_t Chroma(__m128i rb0, __m128i ga0, __m128i rb1, __m128i ga1, const Row& row, __m128i offset)
{
    const __m128i c0 = _mm_shuffle_epi32(_mm_add_epi32(Weigh(rb0, ga0, row), offset), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i c1 = _mm_shuffle_epi32(_mm_add_epi32(Weigh(rb1, ga1, row), offset), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i c = _mm_srai_epi32(_mm_unpacklo_epi64(c0, c1), kShift + 2);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

}  // namespace

void RgbaToYuv420(const uint32_t* pixels, int width, int height, int stride, const YuvPlanes& out)
{
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    const __m128i yOffset = _mm_set1_epi32(kYOffset);
    const __m128i cOffset = _mm_set1_epi32(kCOffset);
    const Row yRow = MakeRow(kYR, kYG, kYB);
    const Row uRow = MakeRow(kUR, kUG, kUB);
    const Row vRow = MakeRow(kVR, kVG, kVB);
    for (int row = 0; row < height; row += 2) {
        const uint32_t* top = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        const uint32_t* bottom = top + stride;
        uint8_t* yTop = out.y + static_cast<std::ptrdiff_t>(row) * out.yStride;
        uint8_t* yBottom = yTop + out.yStride;
        uint8_t* u = out.u + static_cast<std::ptrdiff_t>(row / 2) * out.uStride;
        uint8_t* v = out.v + static_cast<std::ptrdiff_t>(row / 2) * out.vStride;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
            const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4));
            const __m128i lumaTop = _mm_packs_epi32(Luma(t0, yRow, mask, yOffset), Luma(t1, yRow, mask, yOffset));
            const __m128i lumaBottom =
                _mm_packs_epi32(Luma(b0, yRow, mask, yOffset), Luma(b1, yRow, mask, yOffset));
            const __m128i luma = _mm_packus_epi16(lumaTop, lumaBottom);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), luma);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_srli_si128(luma, 8));

            __m128i rb0, ga0, rb1, ga1;
            BlockSums(t0, b0, mask, rb0, ga0);
            BlockSums(t1, b1, mask, rb1, ga1);
            const uint32_t cb = Chroma(rb0, ga0, rb1, ga1, uRow, cOffset);
            const uint32_t cr = Chroma(rb0, ga0, rb1, ga1, vRow, cOffset);
            std::memcpy(u + x / 2, &cb, 4);
            std::memcpy(v + x / 2, &cr, 4);
        }
        for (; x < width; x += 2)
            ConvertBlock(top + x, bottom + x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
    }
}

}  // namespace psp::detail
