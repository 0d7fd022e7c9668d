#pragma once
// Per-pixel operations of the engine's back end: stencil and depth tests, the
// stencil operations, blending and the pixel write. Everything is inline so
// that the rasteriser's inner loops make no calls; switches on values that are
// constant over a triangle cost a well-predicted branch.
//
// Frame-buffer pixels are 0xAABBGGRR words whose alpha byte is the 8-bit
// stencil buffer: fragment alpha is never stored, it only feeds the blend
// factors. Colours are pairs: SSE2 vectors holding two pixels' R, G, B, A
// in 16-bit lanes (see texture.h).

#include <emmintrin.h>

#include <cstdint>

#include "texture.h"  // GE_INLINE, colour lanes

namespace psp::ge::pixel {

// Test functions (depth and stencil): NEVER 0, ALWAYS 1, EQUAL 2, NOTEQUAL 3,
// LESS 4, LEQUAL 5, GREATER 6, GEQUAL 7, with the left operand on the left
// (the fragment's depth; the stencil reference).
GE_INLINE bool Compare(int function, int left, int right)
{
    switch (function & 7) {
    case 0: return false;
    case 1: return true;
    case 2: return left == right;
    case 3: return left != right;
    case 4: return left < right;
    case 5: return left <= right;
    case 6: return left > right;
    default: return left >= right;
    }
}

// Stencil operations: KEEP 0, ZERO 1, REPLACE 2 (the full 8-bit reference,
// unmasked), INVERT 3, INCR 4 (saturating), DECR 5 (saturating). Other values
// keep.
GE_INLINE uint32_t StencilOp(int op, uint32_t stencil, uint32_t ref)
{
    switch (op) {
    case 1: return 0;
    case 2: return ref;
    case 3: return ~stencil & 0xFFu;
    case 4: return stencil < 255 ? stencil + 1 : 255;
    case 5: return stencil > 0 ? stencil - 1 : 0;
    default: return stencil;
    }
}

// Fragment depths z0 >> 32 + k dz (32.32 fixed point) of four consecutive
// pixels, and the four depths stored from `depth`, as 32-bit lanes.
GE_INLINE void FourDepths(const uint16_t* depth, int64_t z0, int64_t dz, __m128i& z, __m128i& stored)
{
    const __m128i za = _mm_set_epi64x(z0 + dz, z0);
    const __m128i zb = _mm_add_epi64(za, _mm_set1_epi64x(2 * dz));
    // The high halves of the four 64-bit values.
    z = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(za), _mm_castsi128_ps(zb), _MM_SHUFFLE(3, 1, 3, 1)));
    stored = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depth)), _mm_setzero_si128());
}

// Depth test GEQUAL with writes for four consecutive pixels: fragment depths
// z0 >> 32 + k dz (32.32 fixed point) against depth[0..3]; writes the passing
// depths and returns a bit per passing pixel. Lanes set in `outside` (all
// ones) fail whatever their depth; their stored value is written back as it
// was.
GE_INLINE unsigned DepthGequalWrite4(uint16_t* depth, int64_t z0, int64_t dz, __m128i outside)
{
    __m128i z, stored;
    FourDepths(depth, z0, dz, z, stored);
    const __m128i fail = _mm_or_si128(_mm_cmpgt_epi32(stored, z), outside);
    const __m128i out = _mm_or_si128(_mm_and_si128(fail, stored), _mm_andnot_si128(fail, z));
    // 0..65535 to 16 bits through the signed pack.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(out, bias), bias), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(depth), packed);
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(fail))) & 0xFu;
}

#if defined(__AVX2__)
// The same for eight consecutive pixels, in code built for AVX2; `steps`
// holds 0, dz, 2 dz, 3 dz. Returns the failing pixels' lanes (all ones).
GE_INLINE __m256i DepthGequalWrite8(uint16_t* depth, int64_t z0, int64_t dz, __m256i steps)
{
    const __m256i za = _mm256_add_epi64(_mm256_set1_epi64x(z0), steps);
    const __m256i zb = _mm256_add_epi64(za, _mm256_set1_epi64x(4 * dz));
    // The high halves: z0 z1 z4 z5 | z2 z3 z6 z7, then in order.
    const __m256 high = _mm256_shuffle_ps(_mm256_castsi256_ps(za), _mm256_castsi256_ps(zb), _MM_SHUFFLE(3, 1, 3, 1));
    const __m256i z = _mm256_permutevar8x32_epi32(_mm256_castps_si256(high), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m256i stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)));
    const __m256i fail = _mm256_cmpgt_epi32(stored, z);
    // 0..65535 to 16 bits (the unsigned pack clamps as DepthGequalWrite4's
    // does), the two halves' results brought together.
    const __m256i packed = _mm256_packus_epi32(_mm256_blendv_epi8(z, stored, fail), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0))));
    return fail;
}
#endif

// Any depth test, with or without writes, for four consecutive pixels as
// DepthGequalWrite4: the lanes that pass Compare(function, z, stored).
GE_INLINE unsigned DepthTest4(uint16_t* depth, int64_t z0, int64_t dz, int function, bool write, __m128i outside)
{
    __m128i z, stored;
    FourDepths(depth, z0, dz, z, stored);
    const __m128i ones = _mm_set1_epi32(-1);
    __m128i fail;
    switch (function & 7) {
    case 0: fail = ones; break;                                                 // NEVER
    case 1: fail = _mm_setzero_si128(); break;                                  // ALWAYS
    case 2: fail = _mm_xor_si128(_mm_cmpeq_epi32(z, stored), ones); break;      // EQUAL
    case 3: fail = _mm_cmpeq_epi32(z, stored); break;                           // NOTEQUAL
    case 4: fail = _mm_xor_si128(_mm_cmplt_epi32(z, stored), ones); break;      // LESS
    case 5: fail = _mm_cmpgt_epi32(z, stored); break;                           // LEQUAL
    case 6: fail = _mm_xor_si128(_mm_cmpgt_epi32(z, stored), ones); break;      // GREATER
    default: fail = _mm_cmpgt_epi32(stored, z); break;                          // GEQUAL
    }
    fail = _mm_or_si128(fail, outside);
    if (write) {
        // The low 16 bits of each lane, as a pixel at a time stores them.
        const __m128i out = _mm_or_si128(_mm_and_si128(fail, stored), _mm_andnot_si128(fail, z));
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(depth), _mm_packs_epi32(low, low));
    }
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(fail))) & 0xFu;
}

// Blend factors: 0 the other colour (destination for the source factor,
// source for the destination's), 1 one minus it, 2 source alpha, 3 one minus
// source alpha, 4 destination alpha (the stored alpha byte), 5 one minus it,
// 6 double source alpha (up to 2), 7 one minus double source alpha (clamped at
// 0), 8 double destination alpha, 9 one minus it, 10 and above the fixed
// colour. Values are 0..255 per lane standing for 0..1 (the doubled ones up to
// 510).
GE_INLINE __m128i BlendFactor(int kind, __m128i other, __m128i src, __m128i dst, __m128i fix)
{
    const __m128i c255 = _mm_set1_epi16(255);
    const auto doubled = [](__m128i a) GE_LAMBDA_INLINE { return _mm_add_epi16(a, a); };
    switch (kind) {
    case 0: return other;
    case 1: return _mm_sub_epi16(c255, other);
    case 2: return tex::BroadcastAlpha(src);
    case 3: return _mm_sub_epi16(c255, tex::BroadcastAlpha(src));
    case 4: return tex::BroadcastAlpha(dst);
    case 5: return _mm_sub_epi16(c255, tex::BroadcastAlpha(dst));
    case 6: return doubled(tex::BroadcastAlpha(src));
    case 7: return _mm_subs_epu16(c255, doubled(tex::BroadcastAlpha(src)));
    case 8: return doubled(tex::BroadcastAlpha(dst));
    case 9: return _mm_subs_epu16(c255, doubled(tex::BroadcastAlpha(dst)));
    default: return fix;
    }
}

// Colour times factor, ((2C + 1)(2F + 1)) >> 10 per lane (C <= 255, F <= 510).
GE_INLINE __m128i BlendTerm(__m128i c, __m128i f)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i a = _mm_add_epi16(_mm_add_epi16(c, c), one);
    const __m128i b = _mm_add_epi16(_mm_add_epi16(f, f), one);
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epu16(a, b);
    return _mm_or_si128(_mm_slli_epi16(hi, 6), _mm_srli_epi16(lo, 10));
}

// The same for colours known to lie in 0..511: (2C + 1) << 6 fits 16 bits,
// so the high half of one product is the term, for any 16-bit factor lane.
GE_INLINE __m128i BlendTermSmall(__m128i c, __m128i f)
{
    const __m128i a = _mm_add_epi16(_mm_slli_epi16(c, 7), _mm_set1_epi16(64));
    const __m128i b = _mm_add_epi16(_mm_add_epi16(f, f), _mm_set1_epi16(1));
    return _mm_mulhi_epu16(a, b);
}

// What a triangle's blending needs, fixed for the whole triangle.
struct BlendSetup {
    int op = 0, src = 0, dst = 0;
    __m128i fixSrc = _mm_setzero_si128(), fixDst = _mm_setzero_si128();  // fixed colours as pairs, alpha lanes 0
    // The factor is the fixed colour white: the term is the colour itself
    // (((2C + 1) 511) >> 10 == C for every C in 0..255).
    bool srcOne = false, dstOne = false;
    bool additiveSrcAlpha = false;  // ADD, SRC_ALPHA, destination factor white
};

// Blends the fragment colours src over the stored colours dst (pairs; dst's
// alpha lanes are the stored alpha bytes). srcSmall: the colour lanes of src
// are known to lie in 0..511 (the stored colours always do). Only the RGB lanes of the result
// matter; they may exceed 255 and are saturated by the pack.
// Ops: ADD 0, SUBTRACT 1, REVERSE_SUBTRACT 2, MIN 3, MAX 4, ABS 5; others act
// as ADD.
GE_INLINE __m128i Blend(const BlendSetup& b, __m128i src, __m128i dst, bool srcSmall)
{
    if (b.additiveSrcAlpha) {  // the common additive glow: Cd + Cs As
        const __m128i as = tex::BroadcastAlpha(src);
        return _mm_add_epi16(dst, srcSmall ? BlendTermSmall(src, as) : BlendTerm(src, as));
    }
    switch (b.op) {
    case 3: return _mm_min_epi16(src, dst);
    case 4: return _mm_max_epi16(src, dst);
    case 5: return _mm_or_si128(_mm_subs_epu16(src, dst), _mm_subs_epu16(dst, src));
    default: break;
    }
    __m128i ts = src;
    if (!b.srcOne) {
        const __m128i f = BlendFactor(b.src, dst, src, dst, b.fixSrc);
        ts = srcSmall ? BlendTermSmall(src, f) : BlendTerm(src, f);
    }
    const __m128i td = b.dstOne ? dst : BlendTermSmall(dst, BlendFactor(b.dst, src, src, dst, b.fixDst));
    switch (b.op) {
    case 1: return _mm_subs_epu16(ts, td);
    case 2: return _mm_subs_epu16(td, ts);
    default: return _mm_add_epi16(ts, td);
    }
}

}  // namespace psp::ge::pixel
