#pragma once
// The pixel loops, included by the two files that build them: raster.cpp for
// every processor, raster_wide.cpp for those with AVX2. Everything here has
// internal linkage, so that each build keeps its own code; the helpers it
// calls from the shared headers are forced inline for the same reason, and
// the kernels construct no Context or Setup (whose constructors are shared).
//
// The pixel loops are templates specialised on the texture sampler (off,
// nearest, bilinear; linear or swizzled layout, or the texture copy of
// texture.h), the depth mode (off, GEQUAL with writes, any other), blending
// and the stencil test; what remains variable inside (test functions, stencil
// ops, blend factors, texture function) is a switch on a draw constant. The
// colour stages work on four pixels at a time, two per register:
//   - the row kernel walks each span in groups of four pixels: the tests
//     give a mask of the pixels whose colour goes on, and the group is
//     written back in one store (pixels outside the mask rewritten as they
//     were). Built for AVX2, its texture-copy variants take eight pixels at
//     a time, working out the texture coordinates and the copy's addresses
//     of all eight at once;
//   - the small kernel tests pixels one by one and queues those that pass,
//     from any of the triangle's rows, colouring four at a time, so that a
//     triangle of a few pixels costs one pass of the colour stages rather
//     than one per row.
//
// Order per pixel: depth-range check, stencil test, depth test, stencil op,
// depth write, then texture, secondary colour, blending and the write. The
// tests come first because nothing they read depends on the fragment's colour
// (alpha and colour tests are not part of this engine), so rejected pixels
// skip the texture fetch; the results equal the engine's order.
//
// The value returned is the number of pixels whose colour was written;
// pixels where only the stencil (alpha byte) changed do not count.
//
// Along a span depth steps in 32.32 fixed point, colours in 8.23 fixed point
// (then truncated to integers), and the texture coordinates are evaluated
// four pixels at a time in floats (eight in the AVX2 build's texture-copy
// row kernels; every lane does the same operations), perspective-correct as
// (s/w) / (1/w). A tiny bias keeps values
// that are exact integers from truncating one below.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "lanes.h"
#include "pixel.h"
#include "psp/gu.h"
#include "raster_setup.h"
#include "texture.h"

namespace psp::ge::raster {
namespace {

constexpr double kZScale = 4294967296.0;  // 2^32
constexpr double kColorScale = 8388608.0;  // 2^23
constexpr double kZBias = 1.0 / 1048576.0;
constexpr double kColorBias = 1.0 / 4096.0;


// x clamped to [lo, hi]; NaN gives lo.
double Clamp(double x, double lo, double hi)
{
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}
// The same on two lanes (maxpd and minpd keep their second operand on NaN).
__m128d Clamp2(__m128d x, double lo, double hi) { return _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(lo)), _mm_set1_pd(hi)); }

// Nearest integer (halves away from zero), for values well inside int64.
int64_t Round(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

#if defined(__AVX2__)
// Four colour values to 8.23 fixed point; NaN gives 0.
__m128i ColorFixed4(__m256d c)
{
    c = _mm256_min_pd(_mm256_max_pd(c, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(c, _mm256_set1_pd(kColorBias)), _mm256_set1_pd(kColorScale)));
}
#else
// Two colour values to 8.23 fixed point (lanes 0 and 1); NaN gives 0.
__m128i ColorFixed2(__m128d c)
{
    c = Clamp2(c, 0.0, 255.0);
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(c, _mm_set1_pd(kColorBias)), _mm_set1_pd(kColorScale)));
}
#endif
// Two per-pixel colour steps in 8.23 fixed point (lanes 0 and 1): the nearest
// integer, halves away from zero, of the clamped step; 256 wraps to -2^31 as
// the integer conversion does.
__m128i ColorStep2(__m128d d)
{
    d = _mm_mul_pd(Clamp2(d, -256.0, 256.0), _mm_set1_pd(kColorScale));
    const __m128d half = _mm_or_pd(_mm_set1_pd(0.5), _mm_and_pd(_mm_cmplt_pd(d, _mm_setzero_pd()), _mm_set1_pd(-0.0)));
    return _mm_cvttpd_epi32(_mm_add_pd(d, half));
}
int64_t DepthFixed(double z) { return static_cast<int64_t>((Clamp(z, 0.0, 65535.0) + kZBias) * kZScale); }
int64_t DepthStep(double d) { return Round(Clamp(d, -65536.0, 65536.0) * kZScale); }
// Two values to floats, clamped to +-1e30 (lanes 0 and 1).
__m128 Finite2(__m128d x) { return _mm_cvtpd_ps(Clamp2(x, -1e30, 1e30)); }

// Lane masks: kLiveMask[m] has lane i all ones where bit i of m is set;
// kOutside[n] marks the lanes from n on.
alignas(16) constexpr uint32_t kLiveMask[16][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0},
    {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0},
    {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u}, {~0u, ~0u, 0, ~0u},
    {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};
alignas(16) constexpr uint32_t kOutside[5][4] = {
    {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}, {0, 0, 0, 0}};
constexpr uint8_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

__m128i LoadMask(const uint32_t (&m)[4]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// The words of `out` in the lanes of `live` (kLiveMask), `dst` in the others.
__m128i MergeLive(unsigned live, __m128i out, __m128i dst)
{
    const __m128i m = LoadMask(kLiveMask[live]);
    return _mm_or_si128(_mm_and_si128(m, out), _mm_andnot_si128(m, dst));
}

// Coverage of a small triangle (px1 - px0 < kSmallColumns, vertex extent
// below kSmallExtent), row by row: every edge function evaluated at the row's
// eight samples in 32-bit lanes, relative to the edge's start so that the
// values stay small. Horizontal edges are left to the box, whose rows they
// bound.
struct SmallCoverage {
    __m128i e[3][2];  // edge function at the current row's samples px0 + 0..3, 4..7
    __m128i step[3];  // change per row
    unsigned columns = 0;  // bits of the samples inside the box's columns
    bool wide = false;     // more than four columns

    // The three edges go side by side in lanes 0..2 (lane 3 is a copy of
    // edge 0, unused). Every operand of the edge functions lies within
    // +-4112 here (vertex extent, and samples inside the vertices' box), so
    // 16-bit pairs and one multiply-add give the exact 32-bit values.
    void Init(const ScreenVertex* const v[3], int px0, int px1, int py0)
    {
        const auto xy = [](const ScreenVertex& p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.x)); };
        const __m128i v01 = _mm_unpacklo_epi64(xy(*v[0]), xy(*v[1]));  // x0 y0 x1 y1
        const __m128i v20 = _mm_unpacklo_epi64(xy(*v[2]), xy(*v[0]));  // x2 y2 x0 y0
        const __m128 f01 = _mm_castsi128_ps(v01), f20 = _mm_castsi128_ps(v20);
        // p = v[k], q = v[k + 1] per lane k.
        const __m128i px = _mm_castps_si128(_mm_shuffle_ps(f01, f20, _MM_SHUFFLE(2, 0, 2, 0)));  // x0 x1 x2 x0
        const __m128i py = _mm_castps_si128(_mm_shuffle_ps(f01, f20, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i qx = _mm_shuffle_epi32(px, _MM_SHUFFLE(1, 0, 2, 1));  // x1 x2 x0 x1
        const __m128i qy = _mm_shuffle_epi32(py, _MM_SHUFFLE(1, 0, 2, 1));
        const __m128i A = _mm_sub_epi32(py, qy), B = _mm_sub_epi32(qx, px);
        const __m128i dx = _mm_sub_epi32(_mm_set1_epi32(16 * px0 + 8), px);
        const __m128i dy = _mm_sub_epi32(_mm_set1_epi32(16 * py0 + 8), py);
        const auto pairs = [](__m128i a, __m128i b) {  // a0 b0 a1 b1 ... as 16-bit lanes
            const __m128i ab = _mm_packs_epi32(a, b);
            return _mm_unpacklo_epi16(ab, _mm_unpackhi_epi64(ab, ab));
        };
        // Inside: A (X - xp) + B (Y - yp) - bias >= 0 at the sample (X, Y),
        // bias 1 on a right edge (A < 0). A horizontal edge (A = 0) gets a
        // value that stays positive.
        const __m128i zero = _mm_setzero_si128();
        const __m128i horizontal = _mm_cmpeq_epi32(A, zero);
        const __m128i bias = _mm_add_epi32(_mm_set1_epi32(1), _mm_cmpgt_epi32(A, zero));
        const __m128i e0 = _mm_andnot_si128(horizontal, _mm_sub_epi32(_mm_madd_epi16(pairs(A, B), pairs(dx, dy)), bias));
        const __m128i a16 = _mm_slli_epi32(A, 4);
        const __m128i rowStep = _mm_andnot_si128(horizontal, _mm_slli_epi32(B, 4));
        // Samples 0..3 of every edge, transposed to one edge per register.
        __m128 s0 = _mm_castsi128_ps(e0);
        __m128 s1 = _mm_castsi128_ps(_mm_add_epi32(e0, a16));
        __m128 s2 = _mm_castsi128_ps(_mm_add_epi32(e0, _mm_add_epi32(a16, a16)));
        __m128 s3 = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(s1), _mm_add_epi32(a16, a16)));
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
        e[0][0] = _mm_castps_si128(s0);
        e[1][0] = _mm_castps_si128(s1);
        e[2][0] = _mm_castps_si128(s2);
        const __m128i a64 = _mm_slli_epi32(A, 6);
        e[0][1] = _mm_add_epi32(e[0][0], _mm_shuffle_epi32(a64, 0x00));
        e[1][1] = _mm_add_epi32(e[1][0], _mm_shuffle_epi32(a64, 0x55));
        e[2][1] = _mm_add_epi32(e[2][0], _mm_shuffle_epi32(a64, 0xAA));
        step[0] = _mm_shuffle_epi32(rowStep, 0x00);
        step[1] = _mm_shuffle_epi32(rowStep, 0x55);
        step[2] = _mm_shuffle_epi32(rowStep, 0xAA);
        columns = (2u << (px1 - px0)) - 1;
        wide = px1 - px0 >= 4;
    }

    // The current row's covered samples as bits; moves to the next row.
    GE_INLINE unsigned Row()
    {
        const __m128i minusOne = _mm_set1_epi32(-1);
        __m128i in = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(e[0][0], minusOne), _mm_cmpgt_epi32(e[1][0], minusOne)),
                                   _mm_cmpgt_epi32(e[2][0], minusOne));
        unsigned m = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(in)));
        for (int k = 0; k < 3; ++k)
            e[k][0] = _mm_add_epi32(e[k][0], step[k]);
        if (wide) {
            in = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(e[0][1], minusOne), _mm_cmpgt_epi32(e[1][1], minusOne)),
                               _mm_cmpgt_epi32(e[2][1], minusOne));
            m |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(in))) << 4;
            for (int k = 0; k < 3; ++k)
                e[k][1] = _mm_add_epi32(e[k][1], step[k]);
        }
        return m & columns;
    }
};

// The alpha byte a pixel gets where the colour goes on unchanged: the
// stored word and'ed with `keep`, or'ed with `set`.
struct AlphaOnly {
    uint32_t keep, set;
    explicit AlphaOnly(const Context& c)
        : keep(0x00FFFFFFu | static_cast<uint32_t>(_mm_cvtsi128_si32(c.alphaKeep))),
          set(static_cast<uint32_t>(_mm_cvtsi128_si32(c.alphaSet)))
    {
    }
    bool Writes() const { return keep != 0xFFFFFFFFu || set != 0; }
    void Apply(uint32_t* p) const { *p = (*p & keep) | set; }
};

// A pair's values at a pixel offset (fx, fy) from vertex 0.
__m128d Evaluate(const Setup& t, int k, __m128d fx, __m128d fy)
{
    const __m128d d = _mm_add_pd(_mm_mul_pd(_mm_load_pd(t.dfdx + k), fx), _mm_mul_pd(_mm_load_pd(t.dfdy + k), fy));
    return _mm_add_pd(_mm_load_pd(t.f0 + k), d);
}

// Colours at 8.23 fixed point (R, G, B, A lanes) to a pair's half each:
// integer parts of a and b.
GE_INLINE __m128i ColorPair(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 23), _mm_srai_epi32(b, 23)); }

// The values every pixel of a span starts from.
struct SpanStart {
    int64_t z;
    __m128i c, sc;        // primary and secondary colour, 8.23
    __m128 sw, tw, iw;    // s/w, t/w, 1/w in every lane
};

// The per-pixel stages of one kernel variant, with the triangle's constants
// held as locals (stores into the buffers could otherwise alias fields and
// force reloads in the loops).
template <int Tex, int Depth, bool Blend, bool Stencil>
struct Pixels {
    static constexpr bool kTextured = Tex != kTexOff;
    static constexpr bool kBilinear = Tex == kTexBilinear || Tex == kTexBilinearSwizzled || Tex == kTexBilinearCopy;
    static constexpr bool kCopy = Tex == kTexBilinearCopy;
    static constexpr bool kSwizzled = Tex == kTexNearestSwizzled || Tex == kTexBilinearSwizzled;

    const Setup& t;
    const Sampler sampler;
    const bool rangeCheck;
    const int minZ, maxZ;
    const bool secondary;
    const int depthFunc;
    const bool depthWrite;
    const int stencilFunc;
    const uint32_t stencilRef, stencilRefMasked, stencilMask;
    const int stencilFail, stencilZFail, stencilZPass;
    const pixel::BlendSetup blend;
    const int texFunction;
    const bool texRgba, doubled, modulateRgba;
    const __m128i env;
    const __m128i texelOffset;
    // Steps per pixel along a row.
    int64_t dz;
    __m128i dc, dsc;
    __m128 dsw, dtw, diw;

    GE_INLINE explicit Pixels(const Setup& s)
        : t(s), sampler(kCopy ? s.c->copySampler : s.c->sampler), rangeCheck(s.rangeCheck), minZ(s.c->minZ), maxZ(s.c->maxZ),
          secondary(s.secondary), depthFunc(s.c->depthFunc), depthWrite(s.c->depthWrite), stencilFunc(s.c->stencilFunc),
          stencilRef(s.c->stencilRef), stencilRefMasked(s.c->stencilRefMasked), stencilMask(s.c->stencilMask),
          stencilFail(s.c->stencilFail), stencilZFail(s.c->stencilZFail), stencilZPass(s.c->stencilZPass),
          blend(s.c->blendSetup), texFunction(s.c->texFunction), texRgba(s.c->texRgba), doubled(s.c->doubled),
          modulateRgba(s.c->modulateRgba), env(s.c->env), texelOffset(_mm_set1_epi32(s.texelOffset))
    {
        dz = DepthStep(t.dfdx[kZ]);
        dc = _mm_unpacklo_epi64(ColorStep2(_mm_load_pd(t.dfdx + kR)), ColorStep2(_mm_load_pd(t.dfdx + kB)));
        dsc = _mm_setzero_si128();
        if (secondary)
            dsc = _mm_unpacklo_epi64(ColorStep2(_mm_load_pd(t.dfdx + kSR)), ColorStep2(_mm_set_pd(0.0, t.dfdx[kSB])));
        dsw = dtw = diw = _mm_setzero_ps();
        if constexpr (kTextured) {
            const __m128 stw = Finite2(_mm_load_pd(t.dfdx + kSW));
            dsw = _mm_shuffle_ps(stw, stw, 0x00);
            dtw = _mm_shuffle_ps(stw, stw, 0x55);
            const __m128 ziw = Finite2(_mm_load_pd(t.dfdx + kZ));
            diw = _mm_shuffle_ps(ziw, ziw, 0x55);
        }
    }

    // Attribute values at the centre of pixel (x, y).
    GE_INLINE SpanStart Start(int x, int y) const
    {
        SpanStart a;
#if defined(__AVX2__)
        // Four attributes to a register: the same operations on each value.
        const __m256d fx = _mm256_set1_pd(x + 0.5 - t.X0), fy = _mm256_set1_pd(y + 0.5 - t.Y0);
        const auto evaluate = [&](int k) GE_LAMBDA_INLINE {
            const __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(t.dfdx + k), fx), _mm256_mul_pd(_mm256_load_pd(t.dfdy + k), fy));
            return _mm256_add_pd(_mm256_load_pd(t.f0 + k), d);
        };
        a.c = ColorFixed4(evaluate(kR));
        a.sc = _mm_setzero_si128();
        if (secondary)  // the pair (B, 0) keeps its second lane at 0
            a.sc = ColorFixed4(_mm256_blend_pd(evaluate(kSR), _mm256_setzero_pd(), 8));
        a.sw = a.tw = a.iw = _mm_setzero_ps();
        if constexpr (kTextured) {
            const __m256d ztw = evaluate(kZ);  // z, 1/w, s/w, t/w
            a.z = DepthFixed(_mm256_cvtsd_f64(ztw));
            const __m128 f = _mm256_cvtpd_ps(_mm256_min_pd(_mm256_max_pd(ztw, _mm256_set1_pd(-1e30)), _mm256_set1_pd(1e30)));
            a.iw = _mm_shuffle_ps(f, f, 0x55);
            a.sw = _mm_shuffle_ps(f, f, 0xAA);
            a.tw = _mm_shuffle_ps(f, f, 0xFF);
        } else {
            const __m128d vfx = _mm256_castpd256_pd128(fx), vfy = _mm256_castpd256_pd128(fy);
            a.z = DepthFixed(_mm_cvtsd_f64(Evaluate(t, kZ, vfx, vfy)));
        }
        return a;
#else
        const __m128d vfx = _mm_set1_pd(x + 0.5 - t.X0), vfy = _mm_set1_pd(y + 0.5 - t.Y0);
        const __m128d zw = Evaluate(t, kZ, vfx, vfy);
        a.z = DepthFixed(_mm_cvtsd_f64(zw));
        a.c = _mm_unpacklo_epi64(ColorFixed2(Evaluate(t, kR, vfx, vfy)), ColorFixed2(Evaluate(t, kB, vfx, vfy)));
        a.sc = _mm_setzero_si128();
        if (secondary)
            a.sc = _mm_unpacklo_epi64(ColorFixed2(Evaluate(t, kSR, vfx, vfy)),
                                      ColorFixed2(_mm_set_pd(0.0, _mm_cvtsd_f64(Evaluate(t, kSB, vfx, vfy)))));
        a.sw = a.tw = a.iw = _mm_setzero_ps();
        if constexpr (kTextured) {
            const __m128 stw = Finite2(Evaluate(t, kSW, vfx, vfy));
            a.sw = _mm_shuffle_ps(stw, stw, 0x00);
            a.tw = _mm_shuffle_ps(stw, stw, 0x55);
            const __m128 ziw = Finite2(zw);
            a.iw = _mm_shuffle_ps(ziw, ziw, 0x55);
        }
        return a;
#endif
    }

    // The tests of one pixel at depth zi and their writes (stencil into the
    // stored word at cp, depth at zp); true when its colour goes on, with the
    // stencil op's result in `alpha` (alpha byte position).
    GE_INLINE bool Test(int zi, uint32_t* cp, uint16_t* zp, uint32_t& alpha) const
    {
        if (rangeCheck && (zi < minZ || zi > maxZ))
            return false;
        if constexpr (Stencil) {
            const uint32_t dst = *cp;
            const uint32_t s = dst >> 24;
            if (!pixel::Compare(stencilFunc, static_cast<int>(stencilRefMasked), static_cast<int>(s & stencilMask))) {
                *cp = (dst & 0x00FFFFFFu) | pixel::StencilOp(stencilFail, s, stencilRef) << 24;
                return false;
            }
            if constexpr (Depth != kDepthOff) {
                if (!pixel::Compare(depthFunc, zi, *zp)) {
                    *cp = (dst & 0x00FFFFFFu) | pixel::StencilOp(stencilZFail, s, stencilRef) << 24;
                    return false;
                }
            }
            alpha = pixel::StencilOp(stencilZPass, s, stencilRef) << 24;
        } else if constexpr (Depth != kDepthOff) {
            const int stored = *zp;
            if (!(Depth == kDepthGequalWrite ? zi >= stored : pixel::Compare(depthFunc, zi, stored)))
                return false;
        }
        if constexpr (Depth != kDepthOff) {
            if (Depth == kDepthGequalWrite || depthWrite)
                *zp = static_cast<uint16_t>(zi);
        }
        return true;
    }

    // The texture function on primary colours cf and texels ct (pairs).
    GE_INLINE __m128i Function(__m128i cf, __m128i ct) const
    {
        return modulateRgba ? tex::Modulate(cf, ct) : tex::TextureFunction(texFunction, texRgba, doubled, cf, ct, env);
    }

    // The texture function of pair p of a fetch on the primary colours cf.
    GE_INLINE __m128i Texture(__m128i cf, const TexelFetch& fetch, int p) const
    {
        const __m128i ct = kBilinear ? tex::BilinearPair(sampler.texels, fetch, p) : tex::NearestPair(sampler.texels, fetch, p);
        return Function(cf, ct);
    }

    // Texture positions X, Y (texture.h; less the triangle's texelOffset) of
    // the pixels k from their span's start, with the span's s/w, t/w, 1/w:
    // perspective-correct, (s/w) / (1/w). A template over the vector type:
    // every lane does the same operations with four lanes or eight.
    template <class F, class I>
    GE_INLINE void Coordinates(F sw, F tw, F iw0, F k, F dsw_, F dtw_, F diw_, I& X, I& Y) const
    {
        using namespace lanes;
        const I offset = SplatInt<I>(texelOffset);
        const F iw = Add(iw0, Mul(diw_, k));
        const F s = Div(Add(sw, Mul(dsw_, k)), iw);
        const F tt = Div(Add(tw, Mul(dtw_, k)), iw);
        X = SubInt(Truncate(Mul(s, Set1<F>(sampler.scaleU))), offset);
        Y = SubInt(Truncate(Mul(tt, Set1<F>(sampler.scaleV))), offset);
    }

    // The words to store for four pixels from their fragment colours after
    // the texture: the secondary colour, blending and the pack, as Shade.
    GE_INLINE __m128i Finish(__m128i frag0, __m128i frag1, __m128i spec0, __m128i spec1, __m128i dst, __m128i stencil) const
    {
        if (secondary) {
            const __m128i c255 = _mm_set1_epi16(255);
            frag0 = _mm_min_epi16(_mm_add_epi16(frag0, spec0), c255);
            frag1 = _mm_min_epi16(_mm_add_epi16(frag1, spec1), c255);
        }
        if constexpr (Blend) {
            // The modulated texel colours lie in 0..255 (a 16-bit product
            // shifted right by 8).
            const bool small = kTextured && modulateRgba && !secondary;
            const __m128i zero = _mm_setzero_si128();
            frag0 = pixel::Blend(blend, frag0, _mm_unpacklo_epi8(dst, zero), small);
            frag1 = pixel::Blend(blend, frag1, _mm_unpackhi_epi8(dst, zero), small);
        }
        return _mm_or_si128(_mm_and_si128(_mm_packus_epi16(frag0, frag1), _mm_set1_epi32(0x00FFFFFF)), stencil);
    }

    // Shade for the texture copy, with the four pixels' addresses and
    // weights worked out (tex::CopySetup).
    GE_INLINE __m128i ShadeCopy(__m128i frag0, __m128i frag1, __m128i spec0, __m128i spec1, const uint32_t* at,
                                const uint32_t* weights, unsigned live, __m128i dst, __m128i stencil) const
    {
        if (live & 3u)
            frag0 = Function(frag0, tex::CopyPair(sampler.texels, sampler.copyPitch, at, weights, 0));
        if (live & 12u)
            frag1 = Function(frag1, tex::CopyPair(sampler.texels, sampler.copyPitch, at, weights, 2));
        return Finish(frag0, frag1, spec0, spec1, dst, stencil);
    }

    // The words to store for four pixels: primary colours `frag0`, `frag1`
    // and secondary `spec0`, `spec1` as pairs, texture coordinates from
    // their spans' s/w, t/w, 1/w and each pixel's index k from its span's
    // start; dst the stored words, `stencil` the alpha bytes to keep. Only
    // the pixels in `live` matter.
    GE_INLINE __m128i Shade(__m128i frag0, __m128i frag1, __m128i spec0, __m128i spec1, __m128 sw, __m128 tw, __m128 iw0,
                            __m128 k, unsigned live, __m128i dst, __m128i stencil) const
    {
        if constexpr (kTextured) {
            __m128i X, Y;
            Coordinates(sw, tw, iw0, k, dsw, dtw, diw, X, Y);
            if constexpr (kCopy) {
                tex::CopyFetch<4> fetch;
                tex::CopySetup(sampler, X, Y, t.c->copyLow, t.c->copyHigh, fetch.at, fetch.weights);
                return ShadeCopy(frag0, frag1, spec0, spec1, fetch.at, fetch.weights, live, dst, stencil);
            } else {
                TexelFetch fetch;
                if constexpr (kBilinear)
                    tex::BilinearSetup4<kSwizzled>(sampler, X, Y, fetch);
                else
                    tex::NearestSetup4<kSwizzled>(sampler, X, Y, fetch);
                if (live & 3u)
                    frag0 = Texture(frag0, fetch, 0);
                if (live & 12u)
                    frag1 = Texture(frag1, fetch, 1);
            }
        }
        return Finish(frag0, frag1, spec0, spec1, dst, stencil);
    }
};

// The row kernel: spans from t.spans, four pixels at a time along each (eight
// in the AVX2 build's texture-copy variants).
template <int Tex, int Depth, bool Blend, bool Stencil>
uint64_t Rasterise(const Setup& t)
{
    const Pixels<Tex, Depth, Blend, Stencil> px(t);
    uint32_t* const color = t.c->color;
    uint16_t* const depth = t.c->depth;
    const ptrdiff_t colorStride = t.c->colorStride, depthStride = t.c->depthStride;
    const bool rangeCheck = t.rangeCheck, secondary = t.secondary;
    const Spans& spans = *t.spans;
    const int64_t dz = px.dz;
    const __m128i dc = px.dc, dsc = px.dsc;
    const __m128i dc4 = _mm_slli_epi32(dc, 2), dsc4 = _mm_slli_epi32(dsc, 2);
    const __m128 four = _mm_set1_ps(4);
    const __m128i alphaKeep = t.c->alphaKeep, alphaSet = t.c->alphaSet;
#if defined(__AVX2__)
    const __m128i dc8 = _mm_slli_epi32(dc, 3), dsc8 = _mm_slli_epi32(dsc, 3);
    const __m256 eight = _mm256_set1_ps(8);
    const __m256 dsw8 = lanes::Splat<__m256>(px.dsw), dtw8 = lanes::Splat<__m256>(px.dtw),
                 diw8 = lanes::Splat<__m256>(px.diw);
    // The eight-pixel pass of the texture copy without blending or stencil
    // (see below): for the colour modulated by the texels alone, no depth
    // range to check.
    const bool quickCopy = px.modulateRgba && !secondary && !rangeCheck;
    const __m256i dc2 = lanes::SplatInt<__m256i>(_mm_slli_epi32(dc, 1));
    const __m256i zSteps = _mm256_setr_epi64x(0, dz, 2 * dz, 3 * dz);
    const __m256i alphaKeep8 = lanes::SplatInt<__m256i>(alphaKeep), alphaSet8 = lanes::SplatInt<__m256i>(alphaSet);
#endif
    uint64_t written = 0;
    for (int py = t.py0; py <= t.py1; ++py) {
        const int xl = spans.lo[py - t.py0], xr = spans.hi[py - t.py0];
        if (xl > xr)
            continue;
        const SpanStart a = px.Start(xl, py);
        int64_t z = a.z;
        __m128i c = a.c, sc = a.sc;
        uint32_t* const crow = color + py * colorStride;
        uint16_t* const zrow = Depth != kDepthOff ? depth + py * depthStride : nullptr;

        __m128 k = _mm_set_ps(3, 2, 1, 0);  // pixel index from the span's start, per lane
        // The tests and their writes (stencil, depth) of n pixels from x (at
        // most four); Full: n = 4, and the four words and depths lie inside
        // the buffers' rows. A bit per pixel whose colour goes on; the
        // stencil ops' results in alpha[0..3].
        auto test = [&](int x, int n, auto full, uint32_t* alpha) GE_LAMBDA_INLINE {
            constexpr bool kFull = decltype(full)::value;
            unsigned live = 0;
            if constexpr (Stencil)
                alpha[0] = alpha[1] = alpha[2] = alpha[3] = 0;
            if constexpr (Depth == kDepthGequalWrite && !Stencil) {
                if (!rangeCheck && (kFull || x + 4 <= depthStride)) {
                    live = pixel::DepthGequalWrite4(zrow + x, z, dz, kFull ? _mm_setzero_si128() : LoadMask(kOutside[n]));
                    z += 4 * dz;
                    return live;
                }
            }
            if constexpr (Depth == kDepthGeneric && !Stencil) {
                if (!rangeCheck && (kFull || x + 4 <= depthStride)) {
                    live = pixel::DepthTest4(zrow + x, z, dz, px.depthFunc, px.depthWrite,
                                             kFull ? _mm_setzero_si128() : LoadMask(kOutside[n]));
                    z += 4 * dz;
                    return live;
                }
            }
            for (int i = 0; i < n; ++i) {
                const int zi = static_cast<int>(z >> 32);
                z += dz;
                if (px.Test(zi, crow + x + i, Depth != kDepthOff ? zrow + x + i : nullptr, alpha[Stencil ? i : 0]))
                    live |= 1u << i;
            }
            return live;
        };
        // Colours the pixels of `live` among the n from x (as `test`) and
        // takes the colour steps past them; shade(frag0, frag1, spec0, spec1,
        // dst, stencil) gives the words to store.
        auto colour = [&](int x, int n, auto full, unsigned live, const uint32_t* alpha, auto shade) GE_LAMBDA_INLINE {
            constexpr bool kFull = decltype(full)::value;
            if (live == 0) {
                c = _mm_add_epi32(c, dc4);
                sc = _mm_add_epi32(sc, dsc4);
                return;
            }

            // Primary (and secondary) colours of the four pixels as two pairs.
            __m128i frag0, frag1, spec0 = _mm_setzero_si128(), spec1 = _mm_setzero_si128();
            {
                const __m128i c1 = _mm_add_epi32(c, dc), c2 = _mm_add_epi32(c1, dc), c3 = _mm_add_epi32(c2, dc);
                frag0 = ColorPair(c, c1);
                frag1 = ColorPair(c2, c3);
                c = _mm_add_epi32(c, dc4);
            }
            if (secondary) {
                const __m128i s1 = _mm_add_epi32(sc, dsc), s2 = _mm_add_epi32(s1, dsc), s3 = _mm_add_epi32(s2, dsc);
                spec0 = ColorPair(sc, s1);
                spec1 = ColorPair(s2, s3);
                sc = _mm_add_epi32(sc, dsc4);
            }

            // The stored words: all four when they lie inside the row's
            // stride, otherwise those of the span (the rest stay zero).
            uint32_t* const cp = crow + x;
            const bool whole = kFull || x + 4 <= colorStride;
            __m128i dst;
            if (whole) {
                dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
            } else {
                alignas(16) uint32_t words[4] = {};
                for (int i = 0; i < n; ++i)
                    words[i] = cp[i];
                dst = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
            }
            const __m128i stencil = Stencil ? _mm_setr_epi32(static_cast<int>(alpha[0]), static_cast<int>(alpha[1]),
                                                             static_cast<int>(alpha[2]), static_cast<int>(alpha[3]))
                                            : _mm_or_si128(_mm_and_si128(alphaKeep, dst), alphaSet);
            const __m128i out = shade(frag0, frag1, spec0, spec1, dst, stencil);
            if (whole) {
                if (live == 0xFu) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), out);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), MergeLive(live, out, dst));
                }
            } else {
                alignas(16) uint32_t words[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(words), out);
                for (int i = 0; i < n; ++i) {
                    if ((live >> i) & 1u)
                        cp[i] = words[i];
                }
            }
            written += kBitCount[live];
        };
        // A group of n pixels from x, as `test`.
        auto group = [&](int x, int n, auto full) GE_LAMBDA_INLINE {
            uint32_t alpha[4];
            const unsigned live = test(x, n, full, alpha);
            colour(x, n, full, live, alpha,
                   [&](__m128i frag0, __m128i frag1, __m128i spec0, __m128i spec1, __m128i dst, __m128i stencil)
                       GE_LAMBDA_INLINE { return px.Shade(frag0, frag1, spec0, spec1, a.sw, a.tw, a.iw, k, live, dst, stencil); });
        };
        int x = xl;
#if defined(__AVX2__)
        if constexpr (Pixels<Tex, Depth, Blend, Stencil>::kCopy) {
            // Eight pixels at a time while more than four are left: the
            // tests of both halves, then the texture coordinates and the
            // copy's addresses of all eight at once, then the colours of each
            // half. The second half of the span's last group may be short.
            const __m256 sw = lanes::Splat<__m256>(a.sw), tw = lanes::Splat<__m256>(a.tw), iw = lanes::Splat<__m256>(a.iw);
            __m256 k8 = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i low = lanes::SplatInt<__m256i>(t.c->copyLow), high = lanes::SplatInt<__m256i>(t.c->copyHigh);
            if constexpr (!Blend && !Stencil && Depth != kDepthGeneric) {
                // Modulated by the primary colour and stored as they come:
                // eight pixels in one pass, four to a 256-bit register.
                if (quickCopy) {
                    for (; x + 7 <= xr; x += 8) {
                        __m256i fail = _mm256_setzero_si256();
                        if constexpr (Depth == kDepthGequalWrite) {
                            fail = pixel::DepthGequalWrite8(zrow + x, z, dz, zSteps);
                            z += 8 * dz;
                        }
                        const unsigned live = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(fail))) & 0xFFu;
                        if (live != 0) {
                            __m256i X, Y;
                            px.Coordinates(sw, tw, iw, k8, dsw8, dtw8, diw8, X, Y);
                            tex::CopyFetch<8> fetch;
                            tex::CopySetup(px.sampler, X, Y, low, high, fetch.at, fetch.weights);
                            // Colours of pixels (0, 2 | 1, 3) and (4, 6 | 5, 7), as
                            // the packs leave them and CopyQuad gives the texels.
                            const __m256i c01 = _mm256_inserti128_si256(_mm256_castsi128_si256(c), _mm_add_epi32(c, dc), 1);
                            const __m256i c23 = _mm256_add_epi32(c01, dc2), c45 = _mm256_add_epi32(c23, dc2),
                                          c67 = _mm256_add_epi32(c45, dc2);
                            const auto modulated = [&](__m256i a, __m256i b, int i) GE_LAMBDA_INLINE {
                                const __m256i cf = _mm256_packs_epi32(_mm256_srai_epi32(a, 23), _mm256_srai_epi32(b, 23));
                                const __m256i ct = tex::CopyQuad(px.sampler.texels, px.sampler.copyPitch, fetch.at, fetch.weights, i);
                                return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_add_epi16(cf, _mm256_set1_epi16(1)), ct), 8);
                            };
                            const __m256i words = _mm256_permutevar8x32_epi32(
                                _mm256_packus_epi16(modulated(c01, c23, 0), modulated(c45, c67, 4)),
                                _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
                            auto* const cp = reinterpret_cast<__m256i*>(crow + x);
                            const __m256i dst = _mm256_loadu_si256(cp);
                            const __m256i out =
                                _mm256_or_si256(_mm256_and_si256(words, _mm256_set1_epi32(0x00FFFFFF)),
                                                _mm256_or_si256(_mm256_and_si256(alphaKeep8, dst), alphaSet8));
                            _mm256_storeu_si256(cp, _mm256_blendv_epi8(out, dst, fail));
                            written += static_cast<uint64_t>(__builtin_popcount(live));
                        }
                        c = _mm_add_epi32(c, dc8);
                        k8 = _mm256_add_ps(k8, eight);
                        k = _mm_add_ps(k, _mm_add_ps(four, four));
                    }
                }
            }
            const auto full = std::true_type();
            auto eightPixels = [&](int n, auto fullSecond) GE_LAMBDA_INLINE {
                uint32_t alpha[8];
                // Two statements: the halves' tests must run in order.
                unsigned live = test(x, 4, full, alpha);
                live |= test(x + 4, n - 4, fullSecond, alpha + 4) << 4;
                if (live == 0) {
                    c = _mm_add_epi32(c, dc8);
                    sc = _mm_add_epi32(sc, dsc8);
                    return;
                }
                __m256i X, Y;
                px.Coordinates(sw, tw, iw, k8, dsw8, dtw8, diw8, X, Y);
                tex::CopyFetch<8> fetch;
                tex::CopySetup(px.sampler, X, Y, low, high, fetch.at, fetch.weights);
                auto shadeHalf = [&](int h) GE_LAMBDA_INLINE {
                    const unsigned half = (live >> h) & 0xFu;
                    return [&, h, half](__m128i frag0, __m128i frag1, __m128i spec0, __m128i spec1, __m128i dst,
                                        __m128i stencil) GE_LAMBDA_INLINE {
                        return px.ShadeCopy(frag0, frag1, spec0, spec1, fetch.at + h, fetch.weights + h, half, dst, stencil);
                    };
                };
                colour(x, 4, full, live & 0xFu, alpha, shadeHalf(0));
                colour(x + 4, n - 4, fullSecond, live >> 4, alpha + 4, shadeHalf(4));
            };
            for (; x + 7 <= xr; x += 8) {
                eightPixels(8, full);
                k8 = _mm256_add_ps(k8, eight);
                k = _mm_add_ps(k, _mm_add_ps(four, four));
            }
            if (xr - x >= 4) {  // five to seven left
                eightPixels(xr - x + 1, std::false_type());
                x = xr + 1;
            }
        }
#endif
        for (; x + 3 <= xr; x += 4, k = _mm_add_ps(k, four))
            group(x, 4, std::true_type());
        if (x <= xr)
            group(x, xr - x + 1, std::false_type());
    }
    return written;
}

// The small kernel: coverage row by row (SmallCoverage); the pixels that
// pass their tests queue up, from any row, and are coloured four at a time.
template <int Tex, int Depth, bool Blend, bool Stencil>
uint64_t RasteriseSmall(const Setup& t)
{
    const Pixels<Tex, Depth, Blend, Stencil> px(t);
    SmallCoverage coverage;
    coverage.Init(t.v, t.px0, t.px1, t.py0);
    uint32_t* const color = t.c->color;
    uint16_t* const depth = t.c->depth;
    const ptrdiff_t colorStride = t.c->colorStride, depthStride = t.c->depthStride;
    const bool secondary = t.secondary;
    const int64_t dz = px.dz;
    const __m128i dc = px.dc, dsc = px.dsc;
    const __m128i alphaKeep = t.c->alphaKeep, alphaSet = t.c->alphaSet;
    // The queue: each pixel's colours, its span's texture values with its
    // index from the span's start (s/w, t/w, 1/w, k), its stencil byte and
    // its place. Places not in use point at `spare`, so that a flush always
    // moves four words.
    __m128i qc[4], qs[4];
    __m128 qt[4];
    uint32_t qa[4] = {};
    uint32_t spare = 0;
    uint32_t* qp[4] = {&spare, &spare, &spare, &spare};
    for (int i = 0; i < 4; ++i) {
        qc[i] = _mm_setzero_si128();
        qt[i] = _mm_setzero_ps();
    }
    if (secondary) {
        for (int i = 0; i < 4; ++i)
            qs[i] = _mm_setzero_si128();
    }
    int queued = 0;
    uint64_t written = 0;

    auto flush = [&]() GE_LAMBDA_INLINE {
        const __m128i frag0 = ColorPair(qc[0], qc[1]), frag1 = ColorPair(qc[2], qc[3]);
        __m128i spec0 = _mm_setzero_si128(), spec1 = _mm_setzero_si128();
        if (secondary) {
            spec0 = ColorPair(qs[0], qs[1]);
            spec1 = ColorPair(qs[2], qs[3]);
        }
        const __m128i dst = _mm_setr_epi32(static_cast<int>(*qp[0]), static_cast<int>(*qp[1]), static_cast<int>(*qp[2]),
                                           static_cast<int>(*qp[3]));
        const __m128i stencil = Stencil ? _mm_setr_epi32(static_cast<int>(qa[0]), static_cast<int>(qa[1]),
                                                         static_cast<int>(qa[2]), static_cast<int>(qa[3]))
                                        : _mm_or_si128(_mm_and_si128(alphaKeep, dst), alphaSet);
        const unsigned live = (1u << queued) - 1;
        __m128 sw = qt[0], tw = qt[1], iw = qt[2], k = qt[3];
        _MM_TRANSPOSE4_PS(sw, tw, iw, k);
        const __m128i out = px.Shade(frag0, frag1, spec0, spec1, sw, tw, iw, k, live, dst, stencil);
        *qp[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
        *qp[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 0x55)));
        *qp[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 0xAA)));
        *qp[3] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 0xFF)));
        written += static_cast<uint64_t>(queued);
        queued = 0;
    };

    for (int py = t.py0; py <= t.py1; ++py) {
        const unsigned m = coverage.Row();
        if (m == 0)
            continue;
        const int first = __builtin_ctz(m), count = 32 - __builtin_clz(m) - first;
        const int xl = t.px0 + first;
        const SpanStart a = px.Start(xl, py);
        int64_t z = a.z;
        __m128i c = a.c, sc = a.sc;
        // (s/w, t/w, 1/w, k) of the current pixel.
        __m128 tk = _mm_shuffle_ps(_mm_unpacklo_ps(a.sw, a.tw), _mm_unpacklo_ps(a.iw, _mm_setzero_ps()),
                                   _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 nextK = _mm_setr_ps(0, 0, 0, 1);
        uint32_t* const crow = color + py * colorStride + xl;
        uint16_t* const zrow = Depth != kDepthOff ? depth + py * depthStride + xl : nullptr;
        for (int i = 0; i < count; ++i) {
            const int zi = static_cast<int>(z >> 32);
            z += dz;
            const __m128i ci = c, si = sc;
            const __m128 ti = tk;
            c = _mm_add_epi32(c, dc);
            if (secondary)
                sc = _mm_add_epi32(sc, dsc);
            tk = _mm_add_ps(tk, nextK);
            uint32_t alpha = 0;
            if (!px.Test(zi, crow + i, Depth != kDepthOff ? zrow + i : nullptr, alpha))
                continue;
            qp[queued] = crow + i;
            qc[queued] = ci;
            if (secondary)
                qs[queued] = si;
            qt[queued] = ti;
            qa[queued] = alpha;
            if (++queued == 4)
                flush();
        }
    }
    if (queued != 0) {
        for (int i = queued; i < 4; ++i)
            qp[i] = &spare;
        flush();
    }
    return written;
}

// The kernels for a triangle that keeps the colour (Setup::keepsColor):
// each covered pixel's tests (depth, range), then its alpha byte; no colour
// is interpolated. Small: coverage row by row as RasteriseSmall takes it;
// otherwise the spans.
template <int Depth, bool Small>
uint64_t RasteriseAlphaOnly(const Setup& t)
{
    const Pixels<kTexOff, Depth, false, false> px(t);
    const AlphaOnly alpha(*t.c);
    const bool writes = alpha.Writes();
    const __m128i keep = _mm_set1_epi32(static_cast<int>(alpha.keep)), set = _mm_set1_epi32(static_cast<int>(alpha.set));
    const bool fourAtOnce = !t.rangeCheck && (Depth == kDepthGequalWrite ||
                                              (Depth == kDepthGeneric && t.c->depthFunc == GU_GEQUAL && !t.c->depthWrite));
    uint32_t* const color = t.c->color;
    uint16_t* const depth = t.c->depth;
    const ptrdiff_t colorStride = t.c->colorStride, depthStride = t.c->depthStride;
    const int64_t dz = px.dz;
    SmallCoverage coverage;
    if constexpr (Small)
        coverage.Init(t.v, t.px0, t.px1, t.py0);
    uint64_t written = 0;
    for (int py = t.py0; py <= t.py1; ++py) {
        int xl, count;
        if constexpr (Small) {
            const unsigned m = coverage.Row();
            if (m == 0)
                continue;
            const int first = __builtin_ctz(m);
            xl = t.px0 + first;
            count = 32 - __builtin_clz(m) - first;
        } else {
            xl = t.spans->lo[py - t.py0];
            count = t.spans->hi[py - t.py0] - xl + 1;
            if (count <= 0)
                continue;
        }
        // The row's first depth, as the colour kernels' span start has it.
        const __m128d vfx = _mm_set1_pd(xl + 0.5 - t.X0), vfy = _mm_set1_pd(py + 0.5 - t.Y0);
        int64_t z = DepthFixed(_mm_cvtsd_f64(Evaluate(t, kZ, vfx, vfy)));
        uint32_t* const crow = color + py * colorStride + xl;
        uint16_t* const zrow = Depth != kDepthOff ? depth + py * depthStride + xl : nullptr;
        int i = 0;
        if (fourAtOnce) {
            // Four pixels of the span at a time: the depth test (GEQUAL,
            // with or without writes), then the alpha bytes of those passing.
            for (; i + 4 <= count; i += 4) {
                const unsigned live = Depth == kDepthGequalWrite
                                          ? pixel::DepthGequalWrite4(zrow + i, z, dz, _mm_setzero_si128())
                                          : pixel::DepthTest4(zrow + i, z, dz, GU_GEQUAL, false, _mm_setzero_si128());
                z += 4 * dz;
                if (writes && live != 0) {
                    auto* const cp = reinterpret_cast<__m128i*>(crow + i);
                    const __m128i dst = _mm_loadu_si128(cp);
                    const __m128i out = _mm_or_si128(_mm_and_si128(dst, keep), set);
                    _mm_storeu_si128(cp, MergeLive(live, out, dst));
                }
                written += kBitCount[live];
            }
        }
        for (; i < count; ++i) {
            const int zi = static_cast<int>(z >> 32);
            z += dz;
            uint32_t unused = 0;
            if (!px.Test(zi, crow + i, Depth != kDepthOff ? zrow + i : nullptr, unused))
                continue;
            if (writes)
                alpha.Apply(crow + i);
            ++written;
        }
    }
    return written;
}

template <std::size_t... I>
constexpr KernelTables MakeKernelTables(std::index_sequence<I...>)
{
    return {{&Rasterise<static_cast<int>(I / (kDepthModes * 4)), static_cast<int>((I / 4) % kDepthModes),
                        (I / 2) % 2 != 0, I % 2 != 0>...},
            {&RasteriseSmall<static_cast<int>(I / (kDepthModes * 4)), static_cast<int>((I / 4) % kDepthModes),
                             (I / 2) % 2 != 0, I % 2 != 0>...},
            {&RasteriseAlphaOnly<kDepthOff, false>, &RasteriseAlphaOnly<kDepthOff, true>,
             &RasteriseAlphaOnly<kDepthGequalWrite, false>, &RasteriseAlphaOnly<kDepthGequalWrite, true>,
             &RasteriseAlphaOnly<kDepthGeneric, false>, &RasteriseAlphaOnly<kDepthGeneric, true>}};
}
constexpr KernelTables MakeKernelTables() { return MakeKernelTables(std::make_index_sequence<kKernelVariants>{}); }
static_assert(KernelIndex(kTexBilinearCopy, kDepthGeneric, true, true) == static_cast<int>(kKernelVariants) - 1);

}  // namespace
}  // namespace psp::ge::raster
