// Triangle set-up, culling, coverage and interpolation; the pixel loops that
// they feed are in raster_kernels.h.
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
// at its first pixel; the pixel loops step along the span from there.
//
// What the state gives the pixel loops (buffers, tests, blending, sampler,
// the kernel variant) is a Context: worked out once per draw command when the
// executor brackets the draw (BeginDrawCommand, raster.h), otherwise per
// triangle.

#include "raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "culling.h"
#include "psp/gu.h"
#include "raster_kernels.h"
#include "texture.h"

namespace psp::ge {
using namespace raster;
namespace {

// Triangles up to this many columns take the lane-wise coverage; their vertex
// extent must stay below kSmallExtent (1/16 pixel) to keep the edge functions
// inside 32 bits.
constexpr int kSmallColumns = 8;
constexpr int32_t kSmallExtent = 4096;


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

// The kernels built for every processor.
constexpr KernelTables kFourLanes = MakeKernelTables();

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

// A fixed colour (RGB, alpha 0) as a pair.
__m128i FixedColorPair(uint32_t c)
{
    const __m128i lanes = tex::Unpack(c & 0x00FFFFFFu);
    return _mm_unpacklo_epi64(lanes, lanes);
}

void MakeContext(const State& state, bool cull, Context& c)
{
    c = Context();
    c.kernels = WideLanes() ? &WideKernels() : &kFourLanes;
    c.color = state.drawBuffer;
    c.colorStride = state.drawStride;
    c.depth = state.depthBuffer;
    c.depthStride = state.depthStride;
    const bool depthTest = state.Enabled(GU_DEPTH_TEST) && state.depthBuffer != nullptr;
    c.xLow = std::max(state.scissorX0, 0);
    c.xHigh = std::min(state.scissorX1, state.drawStride - 1);
    if (depthTest)
        c.xHigh = std::min(c.xHigh, state.depthStride - 1);
    const RowWindow rows = CurrentRowWindow();
    c.yLow = std::max({state.scissorY0, 0, rows.low});
    c.yHigh = std::min({state.scissorY1, kMaxRow, rows.high});
    c.cull = CullRuleOf(state);
    c.cull.on = c.cull.on && cull;
    c.smooth = state.shadeModel != GU_FLAT;
    c.minZ = state.minZ;
    c.maxZ = state.maxZ;

    if (depthTest) {
        c.depthFunc = state.depthFunc & 7;
        c.depthWrite = !state.depthWriteDisabled;
        c.depthMode = (c.depthFunc == GU_GEQUAL && c.depthWrite) ? kDepthGequalWrite : kDepthGeneric;
        // The eight-pixel groups test both halves before colouring either,
        // which draws what four-pixel groups draw only while the depth rows
        // and the colour rows lie apart: a program that lays one over the
        // other gets the four-lane kernels. (The scissor's rows, not the
        // thread's: every drawing thread makes the same choice.)
        const int top = std::max(state.scissorY0, 0), bottom = std::min(state.scissorY1, kMaxRow);
        if (top <= bottom && c.xLow <= c.xHigh) {
            const auto span = [&](const void* base, ptrdiff_t rowBytes) {
                const auto start = reinterpret_cast<uintptr_t>(base);
                return std::pair{start + static_cast<uintptr_t>(top * rowBytes),
                                 start + static_cast<uintptr_t>((bottom + 1) * rowBytes)};
            };
            const auto [c0, c1] = span(c.color, c.colorStride * 4);
            const auto [d0, d1] = span(c.depth, c.depthStride * 2);
            if (c0 < d1 && d0 < c1)
                c.kernels = &kFourLanes;
        }
    }

    c.stencil = state.Enabled(GU_STENCIL_TEST);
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
        const auto keeps = [](int op) { return op < GU_ZERO || op > GU_DECR; };
        const bool fixed = keeps(c.stencilZPass) || c.stencilZPass == GU_ZERO || c.stencilZPass == GU_REPLACE;
        if (c.stencilFunc == GU_ALWAYS && fixed && (c.depthMode == kDepthOff || keeps(c.stencilZFail))) {
            c.stencil = false;
            if (!keeps(c.stencilZPass)) {
                c.alphaKeep = _mm_setzero_si128();
                c.alphaSet = _mm_set1_epi32(c.stencilZPass == GU_REPLACE ? static_cast<int>(c.stencilRef << 24) : 0);
            }
        }
    }

    c.blend = state.Enabled(GU_BLEND);
    if (c.blend) {
        pixel::BlendSetup& b = c.blendSetup;
        b.op = state.blendOp;
        b.src = state.blendSrc;
        b.dst = state.blendDst;
        b.fixSrc = FixedColorPair(state.blendFixSrc);
        b.fixDst = FixedColorPair(state.blendFixDst);
        b.srcOne = state.blendSrc >= GU_FIX && (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu;
        b.dstOne = state.blendDst >= GU_FIX && (state.blendFixDst & 0x00FFFFFFu) == 0x00FFFFFFu;
        b.additiveSrcAlpha = state.blendOp == GU_ADD && state.blendSrc == GU_SRC_ALPHA && b.dstOne;
        // ADD with a white source factor and a black destination factor
        // gives the source back.
        if (state.blendOp == GU_ADD && state.blendSrc >= GU_FIX && state.blendDst >= GU_FIX &&
            (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu && (state.blendFixDst & 0x00FFFFFFu) == 0)
            c.blend = false;
    }

    c.textured = state.Enabled(GU_TEXTURE_2D) && state.texture != nullptr;
    if (c.textured) {
        c.sampler = MakeSampler(state);
        c.texFunction = state.textureFunction;
        c.texRgba = state.textureComponent != GU_TCC_RGB;
        c.doubled = state.Enabled(GU_FRAGMENT_2X);
        c.modulateRgba = (c.texFunction == GU_TFX_MODULATE || c.texFunction > GU_TFX_ADD) && c.texRgba && !c.doubled;
        c.env = FixedColorPair(state.textureEnvColor);
        c.minBilinear = (state.minFilter & 1) != 0;
        c.magBilinear = (state.magFilter & 1) != 0;
        c.nearestMode = c.sampler.swizzled ? kTexNearestSwizzled : kTexNearest;
        c.bilinearMode = c.sampler.swizzled ? kTexBilinearSwizzled : kTexBilinear;
    }
    // Without the stencil stage a failing pixel is left alone: no stencil
    // operation, no colour, no depth.
    c.skipsHidden = c.depthMode != kDepthOff && !c.stencil && (c.depthFunc == GU_GREATER || c.depthFunc == GU_GEQUAL);
}

// The draw command in progress, if any.
struct DrawCommand {
    bool open = false;
    bool valid = false;  // context worked out
    bool cull = true;
    Context context;
};
// Each drawing thread works on its own draw command and rows.
thread_local DrawCommand gDraw;
thread_local RowWindow gRows;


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

void BeginDrawCommand(const State& state, int triangles, bool cull)
{
    gDraw.open = true;
    gDraw.valid = false;
    gDraw.cull = cull;
    OpenTextureCopy(state, triangles);
}

void EndDrawCommand()
{
    gDraw.open = false;
    gDraw.valid = false;
    CloseTextureCopy();
}

namespace {

// Whether every pixel of a small triangle fails a GEQUAL or GREATER depth
// test: the depths stored in its box (columns px0..px1, at most eight) are
// all at least `limit`, the integer part of its largest vertex depth plus
// two, which exceeds any depth its pixels get. A pixel's depth is
// interpolated from its row's first covered pixel, so it lies between the
// vertices' depths; the rounding and the pixel loops' 2^-20 bias add far
// less than one before it is truncated.
bool Hidden(const Context& cx, const Setup& t, int limit)
{
    if (limit > 65535)
        return false;
    const uint16_t* row = cx.depth + t.py0 * cx.depthStride + t.px0;
    const int columns = t.px1 - t.px0 + 1;
    if (t.px0 + 8 > cx.depthStride) {
        // At the right edge of the depth buffer: no reading past it.
        for (int py = t.py0; py <= t.py1; ++py, row += cx.depthStride)
            for (int i = 0; i < columns; ++i)
                if (row[i] < limit)
                    return false;
        return true;
    }
    alignas(16) static constexpr uint16_t kFirstColumns[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                               0xFFFF, 0xFFFF, 0,      0,      0,      0,
                                                               0,      0,      0,      0};
    const __m128i inBox = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstColumns + 8 - columns));
    const __m128i bound = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(limit)));
    const __m128i zero = _mm_setzero_si128();
    for (int py = t.py0; py <= t.py1; ++py, row += cx.depthStride) {
        // Non-zero where a stored depth lies below the bound.
        const __m128i below =
            _mm_and_si128(_mm_subs_epu16(bound, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))), inBox);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(below, zero)) != 0xFFFF)
            return false;
    }
    return true;
}

// The triangle with the state's part worked out; `command`: cx is the draw
// command's, kept until its end. `sprite`: its texels are sampled as a
// sprite's (DrawSprite).
uint64_t Draw(const State& state, Context& cx, bool command, const ScreenVertex& a, const ScreenVertex& b,
              const ScreenVertex& c, int64_t area, bool sprite)
{
    Context* const ctx = &cx;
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
    if (small && cx.skipsHidden) {
        const float zmax = std::max({v[0]->z, v[1]->z, v[2]->z});
        if (zmax >= 0.0f && zmax < 65536.0f && Hidden(cx, t, static_cast<int>(zmax) + 2))
            return 0;
    }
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
        // Half a texel back for bilinear; a sprite's 1/64 texel further,
        // then to the nearest sixteenth (the weights' step) for bilinear.
        t.texelOffset = bilinear ? (sprite ? 128 + 4 - 8 : 128) : (sprite ? 4 : 0);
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
        return cx.kernels->alphaOnly[cx.depthMode * 2 + (small ? 1 : 0)](t);
    const int kernel = KernelIndex(texMode, cx.depthMode, cx.blend, cx.stencil);
    return (small ? cx.kernels->small : cx.kernels->row)[kernel](t);
}

}  // namespace

namespace {

// Whether every coordinate of a, b and c lies strictly inside
// +-kMaxCoordinate.
bool InRange(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    const __m128i ab = _mm_unpacklo_epi64(LoadXY(a), LoadXY(b)), cc = LoadXY(c);
    const __m128i high = _mm_set1_epi32(kMaxCoordinate - 1), low = _mm_set1_epi32(1 - kMaxCoordinate);
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(ab, high), _mm_cmplt_epi32(ab, low)),
                                     _mm_or_si128(_mm_cmpgt_epi32(cc, high), _mm_cmplt_epi32(cc, low)));
    return _mm_movemask_epi8(out) == 0;
}

// draw(context, command) with the state's part: the draw command's
// (command true), worked out at its first primitive, or one worked out now.
template <class F>
GE_INLINE uint64_t WithContext(const State& state, F draw)
{
    if (gDraw.open) {
        if (!gDraw.valid) {
            MakeContext(state, gDraw.cull, gDraw.context);
            gDraw.valid = true;
        }
        return draw(gDraw.context, true);
    }
    Context local;
    MakeContext(state, true, local);
    return draw(local, false);
}

// A rectangle given by its corners q, clockwise from the top left, as the
// two triangles that share the diagonal from the top left to the bottom
// right (the fill rule gives each pixel on it to one of them).
uint64_t DrawCorners(const State& state, const ScreenVertex (&q)[4], bool sprite)
{
    if (state.drawBuffer == nullptr || q[0].x >= q[2].x || q[0].y >= q[2].y || !InRange(q[0], q[2], q[2]))
        return 0;
    const int64_t area = SignedArea(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
    return WithContext(state, [&](Context& cx, bool command) {
        return Draw(state, cx, command, q[0], q[1], q[2], area, sprite) +
               Draw(state, cx, command, q[0], q[2], q[3], area, sprite);
    });
}

}  // namespace

uint64_t DrawTriangle(const State& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    if (state.drawBuffer == nullptr || !InRange(a, b, c))
        return 0;
    const int64_t area = SignedArea(a.x, a.y, b.x, b.y, c.x, c.y);
    if (area == 0)
        return 0;
    return WithContext(state, [&](Context& cx, bool command) -> uint64_t {
        if (Culled(cx.cull, area))
            return 0;
        return Draw(state, cx, command, a, b, c, area, false);
    });
}

uint64_t DrawSprite(const State& state, const ScreenVertex& a, const ScreenVertex& b)
{
    // Corners top left, top right, bottom right, bottom left.
    const int32_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const int32_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    // a and b on the other diagonal: u follows y, v follows x.
    const bool turned = (a.x < b.x) != (a.y < b.y);
    const float sa = a.sOverW / a.invW, ta = a.tOverW / a.invW;
    const float sb = b.sOverW / b.invW, tb = b.tOverW / b.invW;
    ScreenVertex q[4];
    for (int k = 0; k < 4; ++k) {
        q[k] = b;
        q[k].x = k == 1 || k == 2 ? right : left;
        q[k].y = k >= 2 ? bottom : top;
        q[k].invW = 1.0f;
        // Each coordinate is a's on the side through a, b's on the other.
        const bool uOfA = (turned ? q[k].y : q[k].x) == (turned ? a.y : a.x);
        const bool vOfA = (turned ? q[k].x : q[k].y) == (turned ? a.x : a.y);
        q[k].sOverW = uOfA ? sa : sb;
        q[k].tOverW = vOfA ? ta : tb;
    }
    return DrawCorners(state, q, true);
}

uint64_t DrawPoint(const State& state, const ScreenVertex& v)
{
    // The pixel's square, from its top left corner (a multiple of 16).
    const int32_t x = v.x & ~15, y = v.y & ~15;
    ScreenVertex q[4];
    for (int k = 0; k < 4; ++k) {
        q[k] = v;
        q[k].x = k == 1 || k == 2 ? x + 16 : x;
        q[k].y = k >= 2 ? y + 16 : y;
        q[k].invW = 1.0f;
        q[k].sOverW = v.sOverW / v.invW;
        q[k].tOverW = v.tOverW / v.invW;
    }
    return DrawCorners(state, q, false);
}

}  // namespace psp::ge
