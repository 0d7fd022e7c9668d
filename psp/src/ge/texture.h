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
// once; the per-pixel part only loads and mixes.
//
// Colours inside the pipeline are SSE2 vectors holding R, G, B, A as 16-bit
// lanes 0..3 (lanes 4..7 are don't-care), each 0..255.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "state.h"

// The per-pixel helpers must be inlined into the rasteriser's loops even where
// the compiler's size heuristics would decline.
#if defined(__GNUC__)
#define GE_INLINE inline __attribute__((always_inline))
#else
#define GE_INLINE inline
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
};

// Texel addresses and weights for four consecutive pixels, worked out
// together; the per-pixel step only loads and mixes.
struct TexelQuads {
    alignas(16) uint32_t o00[4], o10[4], o01[4], o11[4];  // byte offsets of the 2 x 2 texels (nearest: o00)
    alignas(16) uint32_t wTop[4], wBottom[4];             // weight pairs w00 | w10 << 16, w01 | w11 << 16
};

// Prepares a sampler for the state's texture (level 0, 8888).
Sampler MakeSampler(const State& state);

// True when the triangle with the given vertex texture coordinates (s, t in
// texture space, pixel positions in pixels) is minified, i.e. covers more
// texels than pixels.
bool IsMinified(const State& state, const float s[3], const float t[3], const float x[3], const float y[3]);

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
GE_INLINE void NearestQuads(const Sampler& t, __m128i X, __m128i Y, TexelQuads& q)
{
    const __m128i u = Wrap4(_mm_srai_epi32(X, 8), t.maskU, t.maxU, t.clampU);
    const __m128i v = Wrap4(_mm_srai_epi32(Y, 8), t.maskV, t.maxV, t.clampV);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.o00),
                    _mm_add_epi32(RowOffset4<Swizzled>(v, _mm_set1_epi32(t.bufferWidth)), ColumnOffset4<Swizzled>(u)));
}

// Bilinear texels and weights of four pixels, X, Y = trunc(s W 256) - 128,
// trunc(t H 256) - 128.
template <bool Swizzled>
GE_INLINE void BilinearQuads(const Sampler& t, __m128i X, __m128i Y, TexelQuads& q)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i tbw = _mm_set1_epi32(t.bufferWidth);
    const __m128i i0 = _mm_srai_epi32(X, 8), j0 = _mm_srai_epi32(Y, 8);
    const __m128i c0 = ColumnOffset4<Swizzled>(Wrap4(i0, t.maskU, t.maxU, t.clampU));
    const __m128i c1 = ColumnOffset4<Swizzled>(Wrap4(_mm_add_epi32(i0, one), t.maskU, t.maxU, t.clampU));
    const __m128i r0 = RowOffset4<Swizzled>(Wrap4(j0, t.maskV, t.maxV, t.clampV), tbw);
    const __m128i r1 = RowOffset4<Swizzled>(Wrap4(_mm_add_epi32(j0, one), t.maskV, t.maxV, t.clampV), tbw);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.o00), _mm_add_epi32(r0, c0));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.o10), _mm_add_epi32(r0, c1));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.o01), _mm_add_epi32(r1, c0));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.o11), _mm_add_epi32(r1, c1));
    // 4-bit weights; every product fits the low 16 bits of a lane.
    const __m128i f15 = _mm_set1_epi32(15);
    const __m128i fu = _mm_and_si128(_mm_srai_epi32(X, 4), f15);
    const __m128i fv = _mm_and_si128(_mm_srai_epi32(Y, 4), f15);
    const __m128i w11 = _mm_mullo_epi16(fu, fv);
    const __m128i fu16 = _mm_slli_epi32(fu, 4), fv16 = _mm_slli_epi32(fv, 4);
    const __m128i w10 = _mm_sub_epi32(fu16, w11);
    const __m128i w01 = _mm_sub_epi32(fv16, w11);
    const __m128i w00 = _mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(256), w11), _mm_add_epi32(fu16, fv16));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.wTop), _mm_or_si128(w00, _mm_slli_epi32(w10, 16)));
    _mm_store_si128(reinterpret_cast<__m128i*>(q.wBottom), _mm_or_si128(w01, _mm_slli_epi32(w11, 16)));
}

// The bilinear mix of pixel i of a TexelQuads: R, G, B, A lanes.
GE_INLINE __m128i MixBilinear(const uint8_t* texels, const TexelQuads& q, int i)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i t00 = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + q.o00[i])));
    const __m128i t10 = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + q.o10[i])));
    const __m128i t01 = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + q.o01[i])));
    const __m128i t11 = _mm_cvtsi32_si128(static_cast<int>(Load32(texels + q.o11[i])));
    // Channel pairs (T00, T10) and (T01, T11) against weight pairs.
    const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(t00, t10), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(t01, t11), zero);
    const __m128i wTop = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(q.wTop[i])), 0);
    const __m128i wBottom = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(q.wBottom[i])), 0);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(top, wTop), _mm_madd_epi16(bottom, wBottom));
    const __m128i c = _mm_srli_epi32(sum, 8);
    return _mm_packs_epi32(c, c);
}

// round(x / 255) for 0 <= x <= 255 * 255 in each unsigned 16-bit lane.
GE_INLINE __m128i Div255(__m128i x)
{
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

GE_INLINE __m128i BroadcastAlpha(__m128i c) { return _mm_shufflelo_epi16(c, 0xFF); }

// Lane 3 (alpha) from b, lanes 0..2 from a.
GE_INLINE __m128i WithAlphaOf(__m128i a, __m128i b)
{
    const __m128i m = _mm_set_epi16(0, 0, 0, 0, -1, 0, 0, 0);
    return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
}

// ((Cf + 1) * Ct) >> 8 per lane.
GE_INLINE __m128i Modulate(__m128i cf, __m128i ct)
{
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(cf, _mm_set1_epi16(1)), ct), 8);
}

// The texture function: fragment colour from the primary colour cf and the
// texel ct. `rgba` is GU_TCC_RGBA; env is the texture environment colour.
//   MODULATE  C = Cf Ct                 A = Af At  (TCC_RGB: Af)
//   DECAL     C = Cf (1-At) + Ct At     A = Af     (TCC_RGB: C = Ct)
//   BLEND     C = Cf (1-Ct) + Cenv Ct   A = Af At  (TCC_RGB: Af)
//   REPLACE   C = Ct                    A = At     (TCC_RGB: Af)
//   ADD       C = Cf + Ct (clamped)     A = Af At  (TCC_RGB: Af)
// Function numbers above ADD act as MODULATE.
GE_INLINE __m128i TextureFunction(int function, bool rgba, __m128i cf, __m128i ct, __m128i env)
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
    return WithAlphaOf(rgb, alpha);
}

}  // namespace tex

// Reference sampler for one texture coordinate (s, t in texture space, 1 =
// the right/bottom edge) with the given filter: the texel colour as 0xAABBGGRR.
// The rasteriser uses the inline functions above; this is for tools and tests.
uint32_t SampleTexture(const State& state, float s, float t, bool bilinear);

}  // namespace psp::ge
