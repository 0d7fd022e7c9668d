#pragma once
// Texel fetch and the texture functions of the engine's back end.
//
// Textures are 32-bit texels (bytes R, G, B, A) in one of two layouts:
//   linear:   byte offset of texel (u, v) = (v * tbw + u) * 4
//   swizzled: blocks of 4 texels x 8 rows, each block 128 contiguous bytes,
//             blocks left to right, block rows top to bottom:
//             (v / 8) * tbw * 32 + (u / 4) * 128 + (v % 8) * 16 + (u % 4) * 4
// (tbw = texels per row of the texture buffer).
//
// Texture coordinates reach the sampler as fixed-point texel positions with 8
// fraction bits: X = trunc(s * W * 256), Y = trunc(t * H * 256). Nearest picks
// texel X >> 8; bilinear shifts by half a texel (X - 128), takes i0 = X >> 8
// and a 4-bit weight (X >> 4) & 15, and mixes the four texels with integer
// weights. Each of the indices is wrapped on its own (repeat: i & (W - 1);
// clamp: 0..W - 1). Addresses and weights are worked out for four pixels at
// once (eight for the texture copy in code built for AVX2); the per-pixel
// part only loads and mixes.
//
// Colours inside the pipeline are SSE2 vectors of 16-bit lanes holding two
// pixels, R, G, B, A in lanes 0..3 and 4..7 (a "pair"), each 0..255; every
// colour operation works on both halves at once.

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state.h"

// The per-pixel helpers must be inlined into the rasteriser's loops even where
// the compiler's size heuristics would decline.
#if defined(__GNUC__)
#define GE_INLINE inline __attribute__((always_inline))
#define GE_LAMBDA_INLINE __attribute__((always_inline))
#else
#define GE_INLINE inline
#define GE_LAMBDA_INLINE
#endif

namespace psp::ge {

// Swizzled byte offset of texel (u, v) for a texture buffer `tbw` texels wide.
constexpr uint32_t SwizzledTexelOffset(int u, int v, int tbw)
{
    return static_cast<uint32_t>((v >> 3) * tbw * 32 + (u >> 2) * 128 + (v & 7) * 16 + (u & 3) * 4);
}

// What a draw needs to know about the bound texture, worked out once per
// triangle.
struct Sampler {
    const uint8_t* texels = nullptr;
    float scaleU = 256, scaleV = 256;  // W * 256, H * 256
    int32_t maskU = 0, maskV = 0;      // W - 1 (repeat) or ~0 (clamp), applied before the clamp
    int32_t maxU = 0, maxV = 0;        // W - 1, H - 1
    int32_t bufferWidth = 0;           // texels per row, at most 32767
    bool swizzled = false;
    bool clampU = false, clampV = false;
    int32_t copyPitch = 0;  // bytes per row of the texture copy (see below), when texels points at one
};

// Texel addresses and weights for four consecutive pixels, worked out
// together; the per-pixel part only loads and mixes. Pixels 0 and 1 form pair
// 0, pixels 2 and 3 pair 1.
struct TexelFetch {
    // Byte offsets: nearest uses offset[0..3]; bilinear keeps the 2 x 2
    // texels (T00, T10, T01, T11) of pixel i at offset[4 k + i].
    alignas(16) uint32_t offset[16];
    // Bilinear weights as 16-bit lanes, one pixel per half: weight[4 p + k]
    // holds the weight of texel k for pair p.
    __m128i weight[8];
};

// Prepares a sampler for the state's texture (level 0, 8888). Inline: it is
// part of every textured triangle's set-up.
inline Sampler MakeSampler(const State& state)
{
    Sampler t;
    const int w = state.textureWidth > 0 ? state.textureWidth : 1;
    const int h = state.textureHeight > 0 ? state.textureHeight : 1;
    t.texels = state.texture;
    t.scaleU = static_cast<float>(w) * 256.0f;
    t.scaleV = static_cast<float>(h) * 256.0f;
    t.maxU = w - 1;
    t.maxV = h - 1;
    t.maskU = state.wrapU == 0 ? w - 1 : ~0;
    t.maskV = state.wrapV == 0 ? h - 1 : ~0;
    t.clampU = state.wrapU != 0;
    t.clampV = state.wrapV != 0;
    t.swizzled = state.textureSwizzled;
    const uint32_t tbw = state.textureBufferWidth > 0 ? static_cast<uint32_t>(state.textureBufferWidth) : 0u;
    t.bufferWidth = static_cast<int32_t>(std::min<uint32_t>(tbw, 32767u));
    return t;
}

// True when the triangle with the given vertex texture coordinates (s, t in
// texture space, pixel positions in pixels) is minified, i.e. covers more
// texels than pixels.
bool IsMinified(const State& state, const float s[3], const float t[3], const float x[3], const float y[3]);

// The bilinear sampler's texture copy. Fetching the 2 x 2 texels of a
// bilinear sample from the texture itself takes four texel addresses and four
// loads; from a copy in plain rows with a one-texel border holding what the
// wrap mode reads there, two horizontal neighbours are one 8-byte load and a
// sample is two loads from one address. Row r, column k of the copy holds
// texel (f(k - 1), f(r - 1)), with f the axis's wrap (repeat: x & (W - 1);
// clamp: x clamped to 0..W - 1); the sample whose first texel index is i
// starts at column (repeat) (i & (W - 1)) + 1 or (clamp) i clamped to
// -1..W - 1, plus 1, and likewise for rows.
//
// The copy is only as good as the texture's memory stays unchanged. A
// drawing thread keeps the copies it made during one list (the program does
// not write textures while the engine draws): the executor forgets them at
// the start of every list, and whenever a draw command or a clear may write
// the bytes of a kept copy's texture. A draw command opens the copies before
// its triangles and closes them after (triangles drawn outside, as by tests,
// never use one). A draw whose colour or depth rows overlap the texture gets
// none, and a copy is only built once the draw's textured triangles may
// cover enough pixels to pay for it (an eighth of the texture's size): those
// drawn so far, or all of the draw's, judging by the one asking. Power-of-two
// sizes up to 512 only.
void ForgetTextureCopies();
void NoteTextureWrites(const State& state);  // a clear or draw with this state writes
// Notes the draw's writes too; `triangles`: how many the draw has.
void OpenTextureCopy(const State& state, int triangles);
void CloseTextureCopy();
// The copy for the state's texture described by `sampler`, or null (not
// open, refused, not worth it yet); `pixels` is what the triangle asking may
// cover. Sets the sampler's copyPitch; `refused` tells that the draw will
// never get one.
const uint8_t* TextureCopy(const State& state, uint64_t pixels, Sampler& sampler, bool& refused);

namespace tex {

GE_INLINE uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 0xAABBGGRR word -> R, G, B, A in 16-bit lanes.
GE_INLINE __m128i Unpack(uint32_t c) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128()); }

// R, G, B, A lanes (each 0..255 or saturated by the pack) -> 0xAABBGGRR word.
GE_INLINE uint32_t Pack(__m128i c) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(c, c))); }

// Four lanes of indices clamped to [0, max].
GE_INLINE __m128i Clamp4(__m128i i, __m128i max)
{
    i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    const __m128i over = _mm_cmpgt_epi32(i, max);
    return _mm_or_si128(_mm_and_si128(over, max), _mm_andnot_si128(over, i));
}

// Four lanes of indices wrapped: i & mask (W - 1 for repeat, ~0 for clamp),
// then clamped to [0, max] when the axis clamps.
GE_INLINE __m128i Wrap4(__m128i i, int32_t mask, int32_t max, bool clamp)
{
    i = _mm_and_si128(i, _mm_set1_epi32(mask));
    return clamp ? Clamp4(i, _mm_set1_epi32(max)) : i;
}

template <bool Swizzled>
GE_INLINE __m128i ColumnOffset4(__m128i u)
{
    if constexpr (Swizzled)
        return _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(u, 2), 7), _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
    else
        return _mm_slli_epi32(u, 2);
}

// v (0..32767) per lane; tbw holds the buffer width in the low half of each
// lane, 0 in the high half, so that madd gives the 32-bit product.
template <bool Swizzled>
GE_INLINE __m128i RowOffset4(__m128i v, __m128i tbw)
{
    if constexpr (Swizzled)
        return _mm_or_si128(_mm_slli_epi32(_mm_madd_epi16(_mm_srli_epi32(v, 3), tbw), 5),
                            _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(7)), 4));
    else
        return _mm_slli_epi32(_mm_madd_epi16(v, tbw), 2);
}

// Nearest texels of four pixels, X, Y = trunc(s W 256), trunc(t H 256).
template <bool Swizzled>
GE_INLINE void NearestSetup4(const Sampler& t, __m128i X, __m128i Y, TexelFetch& f)
{
    const __m128i u = Wrap4(_mm_srai_epi32(X, 8), t.maskU, t.maxU, t.clampU);
    const __m128i v = Wrap4(_mm_srai_epi32(Y, 8), t.maskV, t.maxV, t.clampV);
    _mm_store_si128(reinterpret_cast<__m128i*>(f.offset),
                    _mm_add_epi32(RowOffset4<Swizzled>(v, _mm_set1_epi32(t.bufferWidth)), ColumnOffset4<Swizzled>(u)));
}

// Bilinear texels and weights of four pixels, X, Y = trunc(s W 256) - 128,
// trunc(t H 256) - 128.
template <bool Swizzled>
GE_INLINE void BilinearSetup4(const Sampler& t, __m128i X, __m128i Y, TexelFetch& f)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i tbw = _mm_set1_epi32(t.bufferWidth);
    const __m128i i0 = _mm_srai_epi32(X, 8), j0 = _mm_srai_epi32(Y, 8);
    const __m128i c0 = ColumnOffset4<Swizzled>(Wrap4(i0, t.maskU, t.maxU, t.clampU));
    const __m128i c1 = ColumnOffset4<Swizzled>(Wrap4(_mm_add_epi32(i0, one), t.maskU, t.maxU, t.clampU));
    const __m128i r0 = RowOffset4<Swizzled>(Wrap4(j0, t.maskV, t.maxV, t.clampV), tbw);
    const __m128i r1 = RowOffset4<Swizzled>(Wrap4(_mm_add_epi32(j0, one), t.maskV, t.maxV, t.clampV), tbw);
    __m128i* const o = reinterpret_cast<__m128i*>(f.offset);
    _mm_store_si128(o + 0, _mm_add_epi32(r0, c0));
    _mm_store_si128(o + 1, _mm_add_epi32(r0, c1));
    _mm_store_si128(o + 2, _mm_add_epi32(r1, c0));
    _mm_store_si128(o + 3, _mm_add_epi32(r1, c1));
    // 4-bit weights (w00 + w10 + w01 + w11 = 256).
    const __m128i f15 = _mm_set1_epi32(15);
    const __m128i fu = _mm_and_si128(_mm_srai_epi32(X, 4), f15);
    const __m128i fv = _mm_and_si128(_mm_srai_epi32(Y, 4), f15);
    const __m128i w11 = _mm_mullo_epi16(fu, fv);
    const __m128i fu16 = _mm_slli_epi32(fu, 4), fv16 = _mm_slli_epi32(fv, 4);
    const __m128i w10 = _mm_sub_epi32(fu16, w11);
    const __m128i w01 = _mm_sub_epi32(fv16, w11);
    const __m128i w00 = _mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(256), w11), _mm_add_epi32(fu16, fv16));
    // Each pixel's weight spread over its four lanes.
    const __m128i top = _mm_packs_epi32(w00, w10), bottom = _mm_packs_epi32(w01, w11);
    const __m128i a = _mm_unpacklo_epi16(top, top), b = _mm_unpackhi_epi16(top, top);
    const __m128i c = _mm_unpacklo_epi16(bottom, bottom), d = _mm_unpackhi_epi16(bottom, bottom);
    f.weight[0] = _mm_unpacklo_epi32(a, a);
    f.weight[1] = _mm_unpacklo_epi32(b, b);
    f.weight[2] = _mm_unpacklo_epi32(c, c);
    f.weight[3] = _mm_unpacklo_epi32(d, d);
    f.weight[4] = _mm_unpackhi_epi32(a, a);
    f.weight[5] = _mm_unpackhi_epi32(b, b);
    f.weight[6] = _mm_unpackhi_epi32(c, c);
    f.weight[7] = _mm_unpackhi_epi32(d, d);
}

// Texels at offsets i and j as the lanes of a pair.
GE_INLINE __m128i LoadPair(const uint8_t* texels, uint32_t i, uint32_t j)
{
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + i)));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + j)));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(a, b), _mm_setzero_si128());
}

// The nearest texels of pair p.
GE_INLINE __m128i NearestPair(const uint8_t* texels, const TexelFetch& f, int p)
{
    return LoadPair(texels, f.offset[2 * p], f.offset[2 * p + 1]);
}

// The bilinear mix of pair p: [(T00 w00 + T10 w10 + T01 w01 + T11 w11)] >> 8
// per lane. The weights add up to 256, so no partial sum leaves 16 bits.
GE_INLINE __m128i BilinearPair(const uint8_t* texels, const TexelFetch& f, int p)
{
    const uint32_t* const o = f.offset + 2 * p;
    const __m128i* const w = f.weight + 4 * p;
    __m128i sum = _mm_mullo_epi16(LoadPair(texels, o[0], o[1]), w[0]);
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(LoadPair(texels, o[4], o[5]), w[1]));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(LoadPair(texels, o[8], o[9]), w[2]));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(LoadPair(texels, o[12], o[13]), w[3]));
    return _mm_srli_epi16(sum, 8);
}

// Bilinear weights by (fu, fv), index fv * 16 + fu: each pixel's weights
// spread over the lanes it multiplies, top = w00 (lanes 0..3), w10 (4..7),
// bottom = w01, w11, with w00 = (16 - fu)(16 - fv), w10 = fu (16 - fv),
// w01 = (16 - fu) fv, w11 = fu fv. A table load instead of shuffles.
struct alignas(32) CopyWeights {
    uint16_t top[8], bottom[8];
};
inline constexpr auto kCopyWeights = [] {
    std::array<CopyWeights, 256> t{};
    for (int fv = 0; fv < 16; ++fv)
        for (int fu = 0; fu < 16; ++fu)
            for (int lane = 0; lane < 4; ++lane) {
                CopyWeights& w = t[static_cast<std::size_t>(fv * 16 + fu)];
                w.top[lane] = static_cast<uint16_t>((16 - fu) * (16 - fv));
                w.top[lane + 4] = static_cast<uint16_t>(fu * (16 - fv));
                w.bottom[lane] = static_cast<uint16_t>((16 - fu) * fv);
                w.bottom[lane + 4] = static_cast<uint16_t>(fu * fv);
            }
    return t;
}();

// Bilinear samples from the texture copy (four or eight pixels): per pixel
// the byte offset of its top-left texel in the copy, and the byte offset of
// its weights in kCopyWeights.
template <int N>
struct CopyFetch {
    alignas(4 * N) uint32_t at[N];
    alignas(4 * N) uint32_t weights[N];
};

// X, Y = trunc(s W 256) - 128, trunc(t H 256) - 128 as for BilinearSetup4;
// low and high hold the bounds of the copy's columns (lanes 0..3) and rows
// (lanes 4..7) before the +1: 0 or -1, and W - 1 or H - 1.
GE_INLINE void CopySetup(const Sampler& t, __m128i X, __m128i Y, __m128i low, __m128i high, uint32_t* at, uint32_t* weights)
{
    const __m128i i = _mm_and_si128(_mm_srai_epi32(X, 8), _mm_set1_epi32(t.maskU));
    const __m128i j = _mm_and_si128(_mm_srai_epi32(Y, 8), _mm_set1_epi32(t.maskV));
    // Saturating to 16 bits keeps the clamp's result.
    __m128i k = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(i, j), low), high);
    k = _mm_add_epi16(k, _mm_set1_epi16(1));
    const __m128i uv = _mm_unpacklo_epi16(k, _mm_unpackhi_epi64(k, k));  // (column, row) per pixel
    const __m128i rowStep = _mm_set1_epi32(1 | (t.copyPitch >> 2) << 16);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_slli_epi32(_mm_madd_epi16(uv, rowStep), 2));
    // The 4-bit fractions fu = bits 4..7 of X, fv = bits 4..7 of Y give the
    // weights' entry fv * 16 + fu, at 32 (fv * 16 + fu) bytes.
    const __m128i fu = _mm_and_si128(_mm_slli_epi32(X, 1), _mm_set1_epi32(15 << 5));
    const __m128i fv = _mm_and_si128(_mm_slli_epi32(Y, 5), _mm_set1_epi32(15 << 9));
    _mm_store_si128(reinterpret_cast<__m128i*>(weights), _mm_or_si128(fu, fv));
}

#if defined(__AVX2__)
// The same for eight pixels, in code built for AVX2: each 128-bit half does
// the four-pixel work, pixels 0..3 and 4..7 (low and high hold the bounds in
// both halves).
GE_INLINE void CopySetup(const Sampler& t, __m256i X, __m256i Y, __m256i low, __m256i high, uint32_t* at,
                         uint32_t* weights)
{
    const __m256i i = _mm256_and_si256(_mm256_srai_epi32(X, 8), _mm256_set1_epi32(t.maskU));
    const __m256i j = _mm256_and_si256(_mm256_srai_epi32(Y, 8), _mm256_set1_epi32(t.maskV));
    __m256i k = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(i, j), low), high);
    k = _mm256_add_epi16(k, _mm256_set1_epi16(1));
    const __m256i uv = _mm256_unpacklo_epi16(k, _mm256_unpackhi_epi64(k, k));
    const __m256i rowStep = _mm256_set1_epi32(1 | (t.copyPitch >> 2) << 16);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_slli_epi32(_mm256_madd_epi16(uv, rowStep), 2));
    const __m256i fu = _mm256_and_si256(_mm256_slli_epi32(X, 1), _mm256_set1_epi32(15 << 5));
    const __m256i fv = _mm256_and_si256(_mm256_slli_epi32(Y, 5), _mm256_set1_epi32(15 << 9));
    _mm256_store_si256(reinterpret_cast<__m256i*>(weights), _mm256_or_si256(fu, fv));
}
#endif

// Pixel i's weighted texels: [T00 w00 + T01 w01 | T10 w10 + T11 w11].
GE_INLINE __m128i CopyTexels(const uint8_t* copy, int32_t pitch, const uint32_t* at, const uint32_t* weights, int i)
{
    static_assert(sizeof(CopyWeights) == 32);
    const uint8_t* const p = copy + at[i];
    const auto* const w = reinterpret_cast<const uint8_t*>(kCopyWeights.data()) + weights[i];
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), zero);
    return _mm_add_epi16(_mm_mullo_epi16(top, _mm_load_si128(reinterpret_cast<const __m128i*>(w))),
                         _mm_mullo_epi16(bottom, _mm_load_si128(reinterpret_cast<const __m128i*>(w + 16))));
}

// The bilinear mix of pixels i and i + 1 from the copy, as a pair (as
// BilinearPair).
GE_INLINE __m128i CopyPair(const uint8_t* copy, int32_t pitch, const uint32_t* at, const uint32_t* weights, int i)
{
    const __m128i a = CopyTexels(copy, pitch, at, weights, i), b = CopyTexels(copy, pitch, at, weights, i + 1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
}

#if defined(__AVX2__)
// Pixel i's weighted texels from the copy in one register: the top two
// texels times their weights, then the bottom two times theirs.
GE_INLINE __m256i CopyTexelsWide(const uint8_t* copy, int32_t pitch, const uint32_t* at, const uint32_t* weights, int i)
{
    const uint8_t* const p = copy + at[i];
    const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i rows = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(top), reinterpret_cast<const double*>(p + pitch)));
    const auto* const w = reinterpret_cast<const uint8_t*>(kCopyWeights.data()) + weights[i];
    return _mm256_mullo_epi16(_mm256_cvtepu8_epi16(rows), _mm256_load_si256(reinterpret_cast<const __m256i*>(w)));
}

// The bilinear mix of pixels i..i + 3 from the copy, as CopyPair gives it,
// two pixels per 128-bit half in the order (i, i + 2 | i + 1, i + 3): the
// order in which the 256-bit packs leave four pixels' colours.
GE_INLINE __m256i CopyQuad(const uint8_t* copy, int32_t pitch, const uint32_t* at, const uint32_t* weights, int i)
{
    const auto both = [&](int j) GE_LAMBDA_INLINE {  // [pixel j | pixel j + 1], top and bottom added
        const __m256i a = CopyTexelsWide(copy, pitch, at, weights, j);
        const __m256i b = CopyTexelsWide(copy, pitch, at, weights, j + 1);
        return _mm256_add_epi16(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
    };
    const __m256i s01 = both(i), s23 = both(i + 2);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(s01, s23), _mm256_unpackhi_epi64(s01, s23)), 8);
}
#endif

// round(x / 255) for 0 <= x <= 255 * 255 in each unsigned 16-bit lane.
GE_INLINE __m128i Div255(__m128i x)
{
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Each pixel's alpha lane in all four of its lanes.
GE_INLINE __m128i BroadcastAlpha(__m128i c) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF); }

// Alpha lanes from b, the colour lanes from a.
GE_INLINE __m128i WithAlphaOf(__m128i a, __m128i b)
{
    const __m128i m = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
}

// ((Cf + 1) * Ct) >> 8 per lane.
GE_INLINE __m128i Modulate(__m128i cf, __m128i ct)
{
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(cf, _mm_set1_epi16(1)), ct), 8);
}

// The texture function: fragment colour from the primary colour cf and the
// texel ct. `rgba` is GU_TCC_RGBA; env is the texture environment colour;
// `doubled` (GU_FRAGMENT_2X) doubles the resulting colour, not its alpha,
// clamped to 255.
//   MODULATE  C = Cf Ct                 A = Af At  (TCC_RGB: Af)
//   DECAL     C = Cf (1-At) + Ct At     A = Af     (TCC_RGB: C = Ct)
//   BLEND     C = Cf (1-Ct) + Cenv Ct   A = Af At  (TCC_RGB: Af)
//   REPLACE   C = Ct                    A = At     (TCC_RGB: Af)
//   ADD       C = Cf + Ct (clamped)     A = Af At  (TCC_RGB: Af)
// Function numbers above ADD act as MODULATE.
GE_INLINE __m128i TextureFunction(int function, bool rgba, bool doubled, __m128i cf, __m128i ct, __m128i env)
{
    const __m128i c255 = _mm_set1_epi16(255);
    __m128i rgb;
    __m128i alpha = rgba ? Modulate(cf, ct) : cf;
    switch (function) {
    case 1:  // DECAL
        if (rgba) {
            const __m128i at = BroadcastAlpha(ct);
            rgb = Div255(_mm_add_epi16(_mm_mullo_epi16(ct, at), _mm_mullo_epi16(cf, _mm_sub_epi16(c255, at))));
        } else {
            rgb = ct;
        }
        alpha = cf;
        break;
    case 2:  // BLEND
        rgb = Div255(_mm_add_epi16(_mm_mullo_epi16(cf, _mm_sub_epi16(c255, ct)), _mm_mullo_epi16(env, ct)));
        break;
    case 3:  // REPLACE
        rgb = ct;
        alpha = rgba ? ct : cf;
        break;
    case 4:  // ADD
        rgb = _mm_min_epi16(_mm_add_epi16(cf, ct), c255);
        break;
    default:  // MODULATE
        rgb = Modulate(cf, ct);
        break;
    }
    if (doubled)
        rgb = _mm_min_epi16(_mm_add_epi16(rgb, rgb), c255);
    return WithAlphaOf(rgb, alpha);
}

}  // namespace tex

// Reference sampler for one texture coordinate (s, t in texture space, 1 =
// the right/bottom edge) with the given filter: the texel colour as 0xAABBGGRR.
// The rasteriser uses the inline functions above; this is for tools and tests.
uint32_t SampleTexture(const State& state, float s, float t, bool bilinear);

}  // namespace psp::ge
