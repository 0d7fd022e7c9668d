// Triangle set-up, culling, rasterisation and interpolation, and the
// per-pixel loop.
//
// Coverage: pixel (px, py) is sampled at its centre, (16 px + 8, 16 py + 8) in
// the vertices' 1/16-pixel units. Edge functions are exact integers; a sample
// exactly on an edge belongs to the triangle only if the edge is a top edge
// (horizontal, interior below) or a left edge (interior to the right), so
// triangles sharing an edge cover each of its pixels once. Small triangles
// (at most eight columns) test the edge functions at every sample of a row at
// once in 32-bit lanes; larger ones find each row's span beforehand by exact
// floor divisions stepped from row to row (no division per row). Either way
// the pixel loops need no coverage test.
//
// Interpolation uses screen-space barycentrics: per-pixel gradients are set up
// once per triangle in double precision (two attributes per SSE2 register,
// only those the triangle uses) and each span starts from an exact evaluation
// at its first pixel. Along a span depth steps in 32.32 fixed point, colours
// in 8.23 fixed point (then truncated to integers), and the texture
// coordinates are evaluated four pixels at a time in floats,
// perspective-correct as (s/w) / (1/w). A tiny bias keeps values that are
// exact integers from truncating one below.
//
// What the state gives the pixel loops (buffers, tests, blending, sampler,
// the kernel variant) is a Context: worked out once per draw command when the
// executor brackets the draw (BeginDrawCommand, pixel.h), otherwise per
// triangle.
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
//     were);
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

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "pipeline.h"
#include "pixel.h"
#include "psp/gu.h"
#include "texture.h"

namespace psp::ge {
namespace {

constexpr int kDepthTestBit = 1;
constexpr int kStencilTestBit = 3;
constexpr int kBlendBit = 4;
constexpr int kCullFaceBit = 5;
constexpr int kTexture2DBit = 9;

// Vertex coordinates (1/16 pixel) beyond this make the triangle disappear;
// it keeps every edge product well inside 64 bits.
constexpr int32_t kMaxCoordinate = 1 << 24;
// Triangles up to this many columns take the lane-wise coverage; their vertex
// extent must stay below kSmallExtent (1/16 pixel) to keep the edge functions
// inside 32 bits.
constexpr int kSmallColumns = 8;
constexpr int32_t kSmallExtent = 4096;

// Pixel loop variants: texture sampler and depth mode.
constexpr int kTexOff = 0, kTexNearest = 1, kTexNearestSwizzled = 2, kTexBilinear = 3, kTexBilinearSwizzled = 4,
              kTexBilinearCopy = 5;  // from the texture copy (texture.h)
constexpr int kTexModes = 6;
constexpr int kDepthOff = 0, kDepthGequalWrite = 1, kDepthGeneric = 2;
constexpr int kDepthModes = 3;

// Interpolated attributes, in pairs for two-lane double arithmetic: a pair is
// set up and evaluated only when the triangle uses it (the inverse w shares
// its pair with depth).
enum Attribute { kR, kG, kB, kA, kZ, kIW, kSW, kTW, kSR, kSG, kSB, kPad, kAttributes };

constexpr double kZScale = 4294967296.0;  // 2^32
constexpr double kColorScale = 8388608.0;  // 2^23
constexpr double kZBias = 1.0 / 1048576.0;
constexpr double kColorBias = 1.0 / 4096.0;

// floor(a / b) for b > 0 and |a| < 2^52: a double division (off by at most
// one after flooring, the quotient's error being below 1/2), then corrected
// to the exact value without branches. Cheaper than a 64-bit integer
// division.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const double x = static_cast<double>(a) / static_cast<double>(b);
    int64_t q = static_cast<int64_t>(x);
    q -= static_cast<double>(q) > x ? 1 : 0;
    const int64_t r = a - q * b;
    q -= r < 0 ? 1 : 0;
    q += r >= b ? 1 : 0;
    return q;
}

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

// Two colour values to 8.23 fixed point (lanes 0 and 1); NaN gives 0.
__m128i ColorFixed2(__m128d c)
{
    c = Clamp2(c, 0.0, 255.0);
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(c, _mm_set1_pd(kColorBias)), _mm_set1_pd(kColorScale)));
}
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

// One sloped edge as a bound on the pixel column per row. With R the edge
// function at column 0 of the row (bias for the fill rule included), a pixel
// is inside when 16 A px + R >= 0: for A > 0 (a left edge) that is
// px >= -floor(R / d), for A < 0 (a right edge) px <= floor(R / d), with
// d = 16 |A|. floor(R / d) is kept as quotient and remainder and stepped by
// the per-row change of R, so rows need no division.
struct Edge {
    // The default is a bound that never binds: q stays huge.
    int64_t d = std::numeric_limits<int64_t>::max(), q = int64_t{1} << 40, r = 0, qs = 0, rs = 0;

    // Edge from (xa, ya) to (xb, yb) (1/16 pixel, A = ya - yb != 0) at row py.
    void Init(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int py)
    {
        const int64_t A = ya - yb, B = xb - xa;
        const int64_t C = -(A * xa + B * ya);
        const bool left = A > 0;  // a left edge takes its pixels, a right edge leaves them
        const int64_t R = A * 8 + B * (16 * static_cast<int64_t>(py) + 8) + C - (left ? 0 : 1);
        const int64_t step = 16 * B;
        d = 16 * (left ? A : -A);
        q = FloorDiv(R, d);
        r = R - q * d;
        qs = FloorDiv(step, d);
        rs = step - qs * d;
    }

    void Step()
    {
        q += qs;
        r += rs;
        const int64_t carry = r >= d ? 1 : 0;
        q += carry;
        r -= d & -carry;
    }
};

// Each row's span, [lo, hi] (empty when lo > hi), indexed from the first row.
struct Spans {
    int32_t lo[kMaxRow + 1];
    int32_t hi[kMaxRow + 1];
};

// Spans of a triangle with vertices v (clockwise, 1/16 pixel) over the box
// [px0, px1] x [py0, py1], by exact floor divisions stepped per row.
void EdgeSpans(const ScreenVertex* const v[3], int px0, int px1, int py0, int py1, Spans& s)
{
    Edge left[2], right[2];  // a triangle has one or two of each
    int lefts = 0, rights = 0;
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& p = *v[i];
        const ScreenVertex& q = *v[(i + 1) % 3];
        if (p.y < q.y)
            right[rights++].Init(p.x, p.y, q.x, q.y, py0);
        else if (p.y > q.y)
            left[lefts++].Init(p.x, p.y, q.x, q.y, py0);
    }
    for (int row = 0; row <= py1 - py0; ++row) {
        const int64_t lo = std::max({static_cast<int64_t>(px0), -left[0].q, -left[1].q});
        const int64_t hi = std::min({static_cast<int64_t>(px1), right[0].q, right[1].q});
        left[0].Step();
        left[1].Step();
        right[0].Step();
        right[1].Step();
        s.lo[row] = static_cast<int32_t>(lo > hi ? 1 : lo);
        s.hi[row] = static_cast<int32_t>(lo > hi ? 0 : hi);
    }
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

// What the state gives the pixel loops: everything that holds for a whole
// draw command. Worked out per triangle for a lone DrawTriangle, once per
// draw between BeginDrawCommand and EndDrawCommand.
struct Context {
    uint32_t* color = nullptr;
    ptrdiff_t colorStride = 0;
    uint16_t* depth = nullptr;
    ptrdiff_t depthStride = 0;
    // Pixel limits: scissor, buffers.
    int xLow = 0, xHigh = -1, yLow = 0, yHigh = -1;
    bool cull = false, clockwise = false;
    bool smooth = false;
    int minZ = 0, maxZ = 65535;
    int depthMode = kDepthOff;
    int depthFunc = 0;
    bool depthWrite = false;
    bool stencil = false;
    int stencilFunc = 0;
    uint32_t stencilRef = 0, stencilRefMasked = 0, stencilMask = 0;
    int stencilFail = 0, stencilZFail = 0, stencilZPass = 0;
    // The alpha byte a written pixel gets without the stencil kernels: the
    // stored byte where alphaKeep has it, or'ed with alphaSet (see
    // MakeContext).
    __m128i alphaKeep = _mm_set1_epi32(static_cast<int>(0xFF000000u)), alphaSet = _mm_setzero_si128();
    bool blend = false;
    pixel::BlendSetup blendSetup;
    bool textured = false;
    bool minBilinear = false, magBilinear = false;
    int nearestMode = kTexOff, bilinearMode = kTexOff;
    Sampler sampler;
    int texFunction = 0;
    bool texRgba = false;
    bool modulateRgba = false;
    __m128i env = _mm_setzero_si128();
    // The texture copy (texture.h), once the draw has one.
    bool copyReady = false;
    bool copyRefused = false;
    Sampler copySampler;
    __m128i copyLow = _mm_setzero_si128(), copyHigh = _mm_setzero_si128();  // its index bounds (tex::CopySetup4)
};

// A fixed colour (RGB, alpha 0) as a pair.
__m128i FixedColorPair(uint32_t c)
{
    const __m128i lanes = tex::Unpack(c & 0x00FFFFFFu);
    return _mm_unpacklo_epi64(lanes, lanes);
}

void MakeContext(const State& state, Context& c)
{
    c = Context();
    c.color = state.drawBuffer;
    c.colorStride = state.drawStride;
    c.depth = state.depthBuffer;
    c.depthStride = state.depthStride;
    const bool depthTest = state.Enabled(kDepthTestBit) && state.depthBuffer != nullptr;
    c.xLow = std::max(state.scissorX0, 0);
    c.xHigh = std::min(state.scissorX1, state.drawStride - 1);
    if (depthTest)
        c.xHigh = std::min(c.xHigh, state.depthStride - 1);
    const RowWindow rows = CurrentRowWindow();
    c.yLow = std::max({state.scissorY0, 0, rows.low});
    c.yHigh = std::min({state.scissorY1, kMaxRow, rows.high});
    c.cull = state.Enabled(kCullFaceBit);
    c.clockwise = state.frontFace != 0;
    c.smooth = state.shadeModel != 0;
    c.minZ = state.minZ;
    c.maxZ = state.maxZ;

    if (depthTest) {
        c.depthFunc = state.depthFunc & 7;
        c.depthWrite = !state.depthWriteDisabled;
        c.depthMode = (c.depthFunc == 7 && c.depthWrite) ? kDepthGequalWrite : kDepthGeneric;
    }

    c.stencil = state.Enabled(kStencilTestBit);
    if (c.stencil) {
        c.stencilFunc = state.stencilFunc & 7;
        c.stencilRef = static_cast<uint32_t>(state.stencilRef) & 0xFFu;
        c.stencilMask = static_cast<uint32_t>(state.stencilMask) & 0xFFu;
        c.stencilRefMasked = c.stencilRef & c.stencilMask;
        c.stencilFail = state.stencilFail;
        c.stencilZFail = state.stencilZFail;
        c.stencilZPass = state.stencilZPass;
        // A test that always passes, with nothing done on a depth failure
        // and a fixed byte (or the stored one) on success, is a write of that
        // byte with every pixel whose colour goes on: the kernels without the
        // stencil stage do that, four pixels at a time.
        const auto keeps = [](int op) { return op < 1 || op > 5; };
        const bool fixed = keeps(c.stencilZPass) || c.stencilZPass == 1 || c.stencilZPass == 2;
        if (c.stencilFunc == 1 && fixed && (c.depthMode == kDepthOff || keeps(c.stencilZFail))) {
            c.stencil = false;
            if (!keeps(c.stencilZPass)) {
                c.alphaKeep = _mm_setzero_si128();
                c.alphaSet = _mm_set1_epi32(c.stencilZPass == 2 ? static_cast<int>(c.stencilRef << 24) : 0);
            }
        }
    }

    c.blend = state.Enabled(kBlendBit);
    if (c.blend) {
        pixel::BlendSetup& b = c.blendSetup;
        b.op = state.blendOp;
        b.src = state.blendSrc;
        b.dst = state.blendDst;
        b.fixSrc = FixedColorPair(state.blendFixSrc);
        b.fixDst = FixedColorPair(state.blendFixDst);
        b.srcOne = state.blendSrc >= 10 && (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu;
        b.dstOne = state.blendDst >= 10 && (state.blendFixDst & 0x00FFFFFFu) == 0x00FFFFFFu;
        b.additiveSrcAlpha = state.blendOp == 0 && state.blendSrc == 2 && b.dstOne;
        // ADD with a white source factor and a black destination factor
        // gives the source back.
        if (state.blendOp == 0 && state.blendSrc >= 10 && state.blendDst >= 10 &&
            (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu && (state.blendFixDst & 0x00FFFFFFu) == 0)
            c.blend = false;
    }

    c.textured = state.Enabled(kTexture2DBit) && state.texture != nullptr;
    if (c.textured) {
        c.sampler = MakeSampler(state);
        c.texFunction = state.textureFunction;
        c.texRgba = state.textureComponent != 0;
        c.modulateRgba = (c.texFunction == 0 || c.texFunction > 4) && c.texRgba;
        c.env = FixedColorPair(state.textureEnvColor);
        c.minBilinear = (state.minFilter & 1) != 0;
        c.magBilinear = (state.magFilter & 1) != 0;
        c.nearestMode = c.sampler.swizzled ? kTexNearestSwizzled : kTexNearest;
        c.bilinearMode = c.sampler.swizzled ? kTexBilinearSwizzled : kTexBilinear;
    }
}

// The draw command in progress, if any.
struct DrawCommand {
    bool open = false;
    bool valid = false;  // context worked out
    Context context;
};
// Each drawing thread works on its own draw command and rows.
thread_local DrawCommand gDraw;
thread_local RowWindow gRows;

// Everything the pixel loops need for one triangle.
struct Setup {
    const Context* c = nullptr;
    const ScreenVertex* v[3] = {};  // clockwise on the display
    const Spans* spans = nullptr;   // the row kernel's coverage
    int px0 = 0, px1 = -1, py0 = 0, py1 = -1;
    double X0 = 0, Y0 = 0;  // vertex 0 in pixels
    // Attribute values at vertex 0 and their gradients per pixel; only the
    // pairs the triangle uses are set.
    alignas(16) double f0[kAttributes];
    alignas(16) double dfdx[kAttributes];
    alignas(16) double dfdy[kAttributes];
    bool rangeCheck = false;
    bool secondary = false;
    // The colour goes on unchanged: additive blending by a source alpha of
    // 0 at every vertex (so at every pixel) leaves the stored colour as it
    // is, and a pixel that passes its tests only gets its alpha byte.
    bool keepsColor = false;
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
    const bool texRgba, modulateRgba;
    const __m128i env;
    // Steps per pixel along a row.
    int64_t dz;
    __m128i dc, dsc;
    __m128 dsw, dtw, diw;

    GE_INLINE explicit Pixels(const Setup& s)
        : t(s), sampler(kCopy ? s.c->copySampler : s.c->sampler), rangeCheck(s.rangeCheck), minZ(s.c->minZ), maxZ(s.c->maxZ),
          secondary(s.secondary), depthFunc(s.c->depthFunc), depthWrite(s.c->depthWrite), stencilFunc(s.c->stencilFunc),
          stencilRef(s.c->stencilRef), stencilRefMasked(s.c->stencilRefMasked), stencilMask(s.c->stencilMask),
          stencilFail(s.c->stencilFail), stencilZFail(s.c->stencilZFail), stencilZPass(s.c->stencilZPass),
          blend(s.c->blendSetup), texFunction(s.c->texFunction), texRgba(s.c->texRgba), modulateRgba(s.c->modulateRgba),
          env(s.c->env)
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
        return modulateRgba ? tex::Modulate(cf, ct) : tex::TextureFunction(texFunction, texRgba, cf, ct, env);
    }

    // The texture function of pair p of a fetch on the primary colours cf.
    GE_INLINE __m128i Texture(__m128i cf, const TexelFetch& fetch, int p) const
    {
        const __m128i ct = kBilinear ? tex::BilinearPair(sampler.texels, fetch, p) : tex::NearestPair(sampler.texels, fetch, p);
        return Function(cf, ct);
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
            const __m128i half = _mm_set1_epi32(kBilinear ? 128 : 0);
            const __m128 iw = _mm_add_ps(iw0, _mm_mul_ps(diw, k));
            const __m128 s = _mm_div_ps(_mm_add_ps(sw, _mm_mul_ps(dsw, k)), iw);
            const __m128 tt = _mm_div_ps(_mm_add_ps(tw, _mm_mul_ps(dtw, k)), iw);
            const __m128i X = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(s, _mm_set1_ps(sampler.scaleU))), half);
            const __m128i Y = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(tt, _mm_set1_ps(sampler.scaleV))), half);
            if constexpr (kCopy) {
                tex::CopyFetch fetch;
                tex::CopySetup4(sampler, X, Y, t.c->copyLow, t.c->copyHigh, fetch);
                if (live & 3u)
                    frag0 = Function(frag0, tex::CopyPair(sampler.texels, sampler.copyPitch, fetch, 0));
                if (live & 12u)
                    frag1 = Function(frag1, tex::CopyPair(sampler.texels, sampler.copyPitch, fetch, 1));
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
};

// The row kernel: spans from t.spans, four pixels at a time along each.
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
        // A group of n pixels from x; Full: n = 4 (then the four words and
        // depths lie inside the buffers' rows).
        auto group = [&](int x, int n, auto full) GE_LAMBDA_INLINE {
            constexpr bool kFull = decltype(full)::value;
            // Tests and their writes (stencil, depth) for up to four pixels;
            // `live` marks the pixels whose colour goes on.
            unsigned live = 0;
            uint32_t alpha[4];  // the stencil ops' results, in the alpha byte
            if constexpr (Stencil)
                alpha[0] = alpha[1] = alpha[2] = alpha[3] = 0;
            bool tested = false;
            if constexpr (Depth == kDepthGequalWrite && !Stencil) {
                if (!rangeCheck && (kFull || x + 4 <= depthStride)) {
                    live = pixel::DepthGequalWrite4(zrow + x, z, dz, kFull ? _mm_setzero_si128() : LoadMask(kOutside[n]));
                    z += 4 * dz;
                    tested = true;
                }
            }
            if (!tested) {
                for (int i = 0; i < n; ++i) {
                    const int zi = static_cast<int>(z >> 32);
                    z += dz;
                    if (px.Test(zi, crow + x + i, Depth != kDepthOff ? zrow + x + i : nullptr, alpha[Stencil ? i : 0]))
                        live |= 1u << i;
                }
            }
            if (live == 0) {
                // Nothing to colour: only the colour steps are left to take.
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
            const __m128i out = px.Shade(frag0, frag1, spec0, spec1, a.sw, a.tw, a.iw, k, live, dst, stencil);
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
        int x = xl;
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
                                          : pixel::DepthGequal4(zrow + i, z, dz);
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

constexpr std::array<uint64_t (*)(const Setup&), kDepthModes * 2> kAlphaOnlyKernels = {
    &RasteriseAlphaOnly<kDepthOff, false>,        &RasteriseAlphaOnly<kDepthOff, true>,
    &RasteriseAlphaOnly<kDepthGequalWrite, false>, &RasteriseAlphaOnly<kDepthGequalWrite, true>,
    &RasteriseAlphaOnly<kDepthGeneric, false>,    &RasteriseAlphaOnly<kDepthGeneric, true>};

using Kernel = uint64_t (*)(const Setup&);

constexpr int KernelIndex(int tex, int depth, bool blend, bool stencil)
{
    return ((tex * kDepthModes + depth) * 2 + (blend ? 1 : 0)) * 2 + (stencil ? 1 : 0);
}

template <std::size_t... I>
constexpr std::array<Kernel, sizeof...(I)> MakeKernels(std::index_sequence<I...>)
{
    return {&Rasterise<static_cast<int>(I / (kDepthModes * 4)), static_cast<int>((I / 4) % kDepthModes), (I / 2) % 2 != 0,
                       I % 2 != 0>...};
}
template <std::size_t... I>
constexpr std::array<Kernel, sizeof...(I)> MakeSmallKernels(std::index_sequence<I...>)
{
    return {&RasteriseSmall<static_cast<int>(I / (kDepthModes * 4)), static_cast<int>((I / 4) % kDepthModes),
                            (I / 2) % 2 != 0, I % 2 != 0>...};
}

constexpr auto kKernels = MakeKernels(std::make_index_sequence<kTexModes * kDepthModes * 4>{});
constexpr auto kSmallKernels = MakeSmallKernels(std::make_index_sequence<kTexModes * kDepthModes * 4>{});
static_assert(KernelIndex(kTexBilinearCopy, kDepthGeneric, true, true) == static_cast<int>(kKernels.size()) - 1);

// A vertex's (x, y) in lanes 0 and 1.
GE_INLINE __m128i LoadXY(const ScreenVertex& v) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)); }

// Three vertex values of one attribute for the two lanes of a pair.
struct PairValues {
    __m128d v[3];
};

// Four floats of each vertex (at offset `field` of ScreenVertex) as doubles
// clamped to [0, hi]: pairs (0, 1) and (2, 3).
template <int Field>
GE_INLINE void ClampedQuad(const ScreenVertex* const v[3], double hi, PairValues& lo, PairValues& up)
{
    for (int i = 0; i < 3; ++i) {
        const float* f = reinterpret_cast<const float*>(reinterpret_cast<const char*>(v[i]) + Field);
        lo.v[i] = Clamp2(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)))), 0.0, hi);
        up.v[i] = Clamp2(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + 2)))), 0.0, hi);
    }
}

}  // namespace

void SetRowWindow(RowWindow rows) { gRows = rows; }

RowWindow CurrentRowWindow() { return gRows; }

void BeginDrawCommand(const State& state, int triangles)
{
    gDraw.open = true;
    gDraw.valid = false;
    OpenTextureCopy(state, triangles);
}

void EndDrawCommand()
{
    gDraw.open = false;
    gDraw.valid = false;
    CloseTextureCopy();
}

namespace {

// The triangle with the state's part worked out; `command`: cx is the draw
// command's, kept until its end.
uint64_t Draw(const State& state, Context& cx, bool command, const ScreenVertex& a, const ScreenVertex& b,
              const ScreenVertex& c, int64_t area)
{
    Context* const ctx = &cx;
    if (cx.cull && cx.clockwise != (area > 0))
        return 0;
    // 1 / the area in pixels, worked out first so that the division's
    // latency is spent on the work below. The area in pixels is exactly
    // |area| / 256 (every product below 2^53), so this is the same value as
    // 1 / (e1 x e2) of the positions in pixels.
    const __m128d inverseArea = _mm_set1_pd(256.0 / static_cast<double>(area < 0 ? -area : area));
    Setup t;
    t.c = ctx;
    // Put the vertices in clockwise order on the display (positive area).
    const ScreenVertex* const* v = t.v;
    t.v[0] = &a;
    t.v[1] = area < 0 ? &c : &b;
    t.v[2] = area < 0 ? &b : &c;

    const int32_t xmin = std::min({v[0]->x, v[1]->x, v[2]->x}), xmax = std::max({v[0]->x, v[1]->x, v[2]->x});
    const int32_t ymin = std::min({v[0]->y, v[1]->y, v[2]->y}), ymax = std::max({v[0]->y, v[1]->y, v[2]->y});
    // Pixels whose centres lie inside the vertices' box, the scissor and the
    // buffers. A horizontal edge bounds the rows: on the top one (interior
    // below) a sample on the edge is inside, on the bottom one it is not.
    const bool flatBottom = (v[0]->y == v[1]->y && v[0]->x > v[1]->x) || (v[1]->y == v[2]->y && v[1]->x > v[2]->x) ||
                            (v[2]->y == v[0]->y && v[2]->x > v[0]->x);
    t.px0 = std::max(-((8 - xmin) >> 4), cx.xLow);
    t.px1 = std::min((xmax - 8) >> 4, cx.xHigh);
    t.py0 = std::max(-((8 - ymin) >> 4), cx.yLow);
    t.py1 = std::min((ymax - (flatBottom ? 9 : 8)) >> 4, cx.yHigh);
    if (t.px0 > t.px1 || t.py0 > t.py1)
        return 0;

    Spans spans;
    const bool small = t.px1 - t.px0 < kSmallColumns && xmax - xmin < kSmallExtent && ymax - ymin < kSmallExtent;
    if (!small) {
        EdgeSpans(v, t.px0, t.px1, t.py0, t.py1, spans);
        t.spans = &spans;
    }

    // Attribute gradients per pixel, two attributes at a time. Vertex
    // positions in pixels as (X, Y) pairs.
    const __m128d sixteenth = _mm_set1_pd(1.0 / 16.0);
    const __m128d P0 = _mm_mul_pd(_mm_cvtepi32_pd(LoadXY(*v[0])), sixteenth);
    const __m128d P1 = _mm_mul_pd(_mm_cvtepi32_pd(LoadXY(*v[1])), sixteenth);
    const __m128d P2 = _mm_mul_pd(_mm_cvtepi32_pd(LoadXY(*v[2])), sixteenth);
    t.X0 = _mm_cvtsd_f64(P0);
    t.Y0 = _mm_cvtsd_f64(_mm_unpackhi_pd(P0, P0));
    const __m128d e1 = _mm_sub_pd(P1, P0), e2 = _mm_sub_pd(P2, P0);
    const __m128d E1X = _mm_unpacklo_pd(e1, e1), E1Y = _mm_unpackhi_pd(e1, e1);
    const __m128d E2X = _mm_unpacklo_pd(e2, e2), E2Y = _mm_unpackhi_pd(e2, e2);
    auto gradient = [&](int k, const PairValues& f) {
        const __m128d d1 = _mm_sub_pd(f.v[1], f.v[0]), d2 = _mm_sub_pd(f.v[2], f.v[0]);
        _mm_store_pd(t.f0 + k, f.v[0]);
        _mm_store_pd(t.dfdx + k, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, E2Y), _mm_mul_pd(d2, E1Y)), inverseArea));
        _mm_store_pd(t.dfdy + k, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, E1X), _mm_mul_pd(d1, E2X)), inverseArea));
    };
    auto flat = [&](int k, __m128d f) {
        _mm_store_pd(t.f0 + k, f);
        _mm_store_pd(t.dfdx + k, _mm_setzero_pd());
        _mm_store_pd(t.dfdy + k, _mm_setzero_pd());
    };
    const ScreenVertex* const last[3] = {&c, &c, &c};  // flat shading: the last vertex's colours
    t.keepsColor = cx.blend && cx.blendSetup.additiveSrcAlpha && !cx.textured && !cx.stencil && !(a.color[3] > 0.0f) &&
                   !(b.color[3] > 0.0f) && !(c.color[3] > 0.0f);
    if (t.keepsColor) {
        flat(kR, _mm_setzero_pd());
        flat(kB, _mm_setzero_pd());
    } else {
        PairValues rg, ba;
        if (cx.smooth) {
            ClampedQuad<offsetof(ScreenVertex, color)>(v, 255.0, rg, ba);
            gradient(kR, rg);
            gradient(kB, ba);
        } else {
            ClampedQuad<offsetof(ScreenVertex, color)>(last, 255.0, rg, ba);
            flat(kR, rg.v[0]);
            flat(kB, ba.v[0]);
        }
    }
    {
        // Secondary colour: used when some vertex has one.
        auto positive = [](const float* f) {
            const __m128 rg = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)));
            const __m128 rgb = _mm_movelh_ps(rg, _mm_load_ss(f + 2));
            return _mm_cmpgt_ps(rgb, _mm_setzero_ps());
        };
        const __m128 any = _mm_or_ps(_mm_or_ps(positive(a.specular), positive(b.specular)), positive(c.specular));
        t.secondary = !t.keepsColor && _mm_movemask_ps(any) != 0;
    }
    if (t.secondary) {
        // Pairs (R, G) and (B, 0).
        const ScreenVertex* const* src = cx.smooth ? v : last;
        PairValues rg, b0;
        for (int i = 0; i < 3; ++i) {
            const float* f = src[i]->specular;
            rg.v[i] = Clamp2(_mm_set_pd(f[1], f[0]), 0.0, 255.0);
            b0.v[i] = Clamp2(_mm_set_pd(0.0, f[2]), 0.0, 255.0);
        }
        if (cx.smooth) {
            gradient(kSR, rg);
            gradient(kSB, b0);
        } else {
            flat(kSR, rg.v[0]);
            flat(kSB, b0.v[0]);
        }
    }

    // Depth range: checked per pixel only when some vertex lies outside.
    // Depths clamped to 0..65535 paired with 1/w.
    PairValues zw;
    {
        const __m128d z01 = Clamp2(_mm_cvtps_pd(_mm_setr_ps(v[0]->z, v[1]->z, 0.0f, 0.0f)), 0.0, 65535.0);
        const __m128d z2 = Clamp2(_mm_cvtps_pd(_mm_set_ss(v[2]->z)), 0.0, 65535.0);
        const __m128d w01 = _mm_cvtps_pd(_mm_setr_ps(v[0]->invW, v[1]->invW, 0.0f, 0.0f));
        const __m128d w2 = _mm_cvtps_pd(_mm_set_ss(v[2]->invW));
        zw.v[0] = _mm_unpacklo_pd(z01, w01);
        zw.v[1] = _mm_unpackhi_pd(z01, w01);
        zw.v[2] = _mm_unpacklo_pd(z2, w2);
        const __m128i zi = _mm_unpacklo_epi64(_mm_cvttpd_epi32(z01), _mm_cvttpd_epi32(z2));  // z0, z1, z2, 0
        const __m128i outside =
            _mm_or_si128(_mm_cmplt_epi32(zi, _mm_set1_epi32(cx.minZ)), _mm_cmpgt_epi32(zi, _mm_set1_epi32(cx.maxZ)));
        t.rangeCheck = (_mm_movemask_ps(_mm_castsi128_ps(outside)) & 7) != 0;
    }
    gradient(kZ, zw);

    int texMode = kTexOff;
    if (cx.textured) {
        bool bilinear = cx.minBilinear;
        if (cx.minBilinear != cx.magBilinear) {
            float s[3], tt[3], x[3], y[3];
            const __m128d P[3] = {P0, P1, P2};
            for (int i = 0; i < 3; ++i) {
                const float w = v[i]->invW != 0.0f ? v[i]->invW : 1.0f;
                s[i] = v[i]->sOverW / w;
                tt[i] = v[i]->tOverW / w;
                x[i] = static_cast<float>(_mm_cvtsd_f64(P[i]));
                y[i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(P[i], P[i])));
            }
            if (!IsMinified(state, s, tt, x, y))
                bilinear = cx.magBilinear;
        }
        texMode = bilinear ? cx.bilinearMode : cx.nearestMode;
        if (bilinear && command && !cx.copyRefused) {
            if (!cx.copyReady) {
                Sampler copy = cx.sampler;
                const uint64_t box = static_cast<uint64_t>(t.px1 - t.px0 + 1) * static_cast<uint64_t>(t.py1 - t.py0 + 1);
                if (const uint8_t* texels = TextureCopy(state, box, copy, ctx->copyRefused)) {
                    copy.texels = texels;
                    ctx->copySampler = copy;
                    ctx->copyReady = true;
                    const auto lu = static_cast<int16_t>(copy.clampU ? -1 : 0);
                    const auto lv = static_cast<int16_t>(copy.clampV ? -1 : 0);
                    const auto hu = static_cast<int16_t>(copy.maxU), hv = static_cast<int16_t>(copy.maxV);
                    ctx->copyLow = _mm_set_epi16(lv, lv, lv, lv, lu, lu, lu, lu);
                    ctx->copyHigh = _mm_set_epi16(hv, hv, hv, hv, hu, hu, hu, hu);
                }
            }
            if (cx.copyReady)
                texMode = kTexBilinearCopy;
        }
        PairValues st;
        for (int i = 0; i < 3; ++i)
            st.v[i] = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v[i]->sOverW))));
        gradient(kSW, st);
    }

    if (t.keepsColor)
        return kAlphaOnlyKernels[cx.depthMode * 2 + (small ? 1 : 0)](t);
    const int kernel = KernelIndex(texMode, cx.depthMode, cx.blend, cx.stencil);
    return (small ? kSmallKernels : kKernels)[kernel](t);
}

}  // namespace

uint64_t DrawTriangle(const State& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    if (state.drawBuffer == nullptr)
        return 0;
    {
        // Every coordinate strictly inside +-kMaxCoordinate.
        const __m128i ab = _mm_unpacklo_epi64(LoadXY(a), LoadXY(b)), cc = LoadXY(c);
        const __m128i high = _mm_set1_epi32(kMaxCoordinate - 1), low = _mm_set1_epi32(1 - kMaxCoordinate);
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(ab, high), _mm_cmplt_epi32(ab, low)),
                                         _mm_or_si128(_mm_cmpgt_epi32(cc, high), _mm_cmplt_epi32(cc, low)));
        if (_mm_movemask_epi8(out) != 0)
            return 0;
    }
    const int64_t area = static_cast<int64_t>(b.x - a.x) * (c.y - a.y) - static_cast<int64_t>(b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return 0;
    // The state's part: kept for the draw command, or worked out now.
    if (gDraw.open) {
        if (!gDraw.valid) {
            MakeContext(state, gDraw.context);
            gDraw.valid = true;
        }
        return Draw(state, gDraw.context, true, a, b, c, area);
    }
    Context local;
    MakeContext(state, local);
    return Draw(state, local, false, a, b, c, area);
}

}  // namespace psp::ge
