// Triangle set-up, culling, rasterisation and interpolation, and the
// per-pixel loop.
//
// Coverage: pixel (px, py) is sampled at its centre, (16 px + 8, 16 py + 8) in
// the vertices' 1/16-pixel units. Edge functions are exact 64-bit integers; a
// sample exactly on an edge belongs to the triangle only if the edge is a top
// edge (horizontal, interior below) or a left edge (interior to the right), so
// triangles sharing an edge cover each of its pixels once. Each row's covered
// span is found from the three edges by exact floor divisions stepped from row
// to row (no division per row), so the pixel loop needs no coverage test.
//
// Interpolation uses screen-space barycentrics: per-pixel gradients are set up
// once per triangle in double precision and each span starts from an exact
// evaluation at its first pixel. Along a span depth steps in 32.32 fixed
// point, colours in 8.23 fixed point (then truncated to integers), and the
// texture coordinates are evaluated four pixels at a time in floats,
// perspective-correct as (s/w) / (1/w). A tiny bias keeps values that are
// exact integers from truncating one below.
//
// The pixel loop is a template specialised on the texture sampler (off,
// nearest, bilinear; linear or swizzled layout), the depth mode (off, GEQUAL
// with writes, any other), blending and the stencil test, chosen once per
// triangle; what remains variable inside (test functions, stencil ops, blend
// factors, texture function) is a switch on a triangle constant.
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
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "pipeline.h"
#include "pixel.h"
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
// Rows the engine can address.
constexpr int kMaxRow = 1023;

// Pixel loop variants: texture sampler and depth mode.
constexpr int kTexOff = 0, kTexNearest = 1, kTexNearestSwizzled = 2, kTexBilinear = 3, kTexBilinearSwizzled = 4;
constexpr int kTexModes = 5;
constexpr int kDepthOff = 0, kDepthGequalWrite = 1, kDepthGeneric = 2;
constexpr int kDepthModes = 3;

// Interpolated attributes, in pairs for two-lane double arithmetic.
enum Attribute { kR, kG, kB, kA, kSR, kSG, kSB, kZ, kSW, kTW, kIW, kPad, kAttributes };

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

// Nearest integer (halves away from zero), for values well inside int64.
int64_t Round(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

// Two colour values to 8.23 fixed point (lanes 0 and 1); NaN gives 0.
__m128i ColorFixed2(__m128d c)
{
    c = _mm_min_pd(_mm_max_pd(c, _mm_setzero_pd()), _mm_set1_pd(255.0));
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(c, _mm_set1_pd(kColorBias)), _mm_set1_pd(kColorScale)));
}
int32_t ColorStep(double d) { return static_cast<int32_t>(Round(Clamp(d, -256.0, 256.0) * kColorScale)); }
int64_t DepthFixed(double z) { return static_cast<int64_t>((Clamp(z, 0.0, 65535.0) + kZBias) * kZScale); }
int64_t DepthStep(double d) { return Round(Clamp(d, -65536.0, 65536.0) * kZScale); }
float Finite(double x) { return static_cast<float>(Clamp(x, -1e30, 1e30)); }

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

// Everything the pixel loop needs, worked out once per triangle.
struct Setup {
    Edge left[2], right[2];  // a triangle has one or two of each
    int px0 = 0, px1 = -1, py0 = 0, py1 = -1;  // clipped bounding box, inclusive
    double X0 = 0, Y0 = 0;                      // vertex 0 in pixels
    alignas(16) double f0[kAttributes] = {};
    alignas(16) double dfdx[kAttributes] = {};
    alignas(16) double dfdy[kAttributes] = {};

    uint32_t* color = nullptr;
    ptrdiff_t colorStride = 0;
    uint16_t* depth = nullptr;
    ptrdiff_t depthStride = 0;

    bool rangeCheck = false;
    int minZ = 0, maxZ = 65535;
    bool secondary = false;
    int depthFunc = 0;
    bool depthWrite = false;
    int stencilFunc = 0;
    uint32_t stencilRef = 0, stencilRefMasked = 0, stencilMask = 0;
    int stencilFail = 0, stencilZFail = 0, stencilZPass = 0;
    pixel::BlendSetup blend;
    Sampler sampler;
    int texFunction = 0;
    bool texRgba = false;
    bool modulateRgba = false;
    __m128i env = _mm_setzero_si128();
};

template <int Tex, int Depth, bool Blend, bool Stencil>
uint64_t Rasterise(Setup& t)
{
    constexpr bool kTextured = Tex != kTexOff;
    constexpr bool kBilinear = Tex == kTexBilinear || Tex == kTexBilinearSwizzled;
    constexpr bool kSwizzled = Tex == kTexNearestSwizzled || Tex == kTexBilinearSwizzled;

    // Locals rather than fields: stores into the buffers could otherwise
    // alias them and force reloads in the loop.
    const Sampler sampler = t.sampler;
    const uint8_t* const texels = sampler.texels;
    const bool rangeCheck = t.rangeCheck;
    const int minZ = t.minZ, maxZ = t.maxZ;
    const bool secondary = t.secondary;
    const int depthFunc = t.depthFunc;
    const bool depthWrite = t.depthWrite;
    const int stencilFunc = t.stencilFunc;
    const uint32_t stencilRef = t.stencilRef, stencilRefMasked = t.stencilRefMasked, stencilMask = t.stencilMask;
    const int stencilFail = t.stencilFail, stencilZFail = t.stencilZFail, stencilZPass = t.stencilZPass;
    const pixel::BlendSetup blend = t.blend;
    const int texFunction = t.texFunction;
    const bool texRgba = t.texRgba, modulateRgba = t.modulateRgba;
    const __m128i env = t.env;

    const int64_t dz = DepthStep(t.dfdx[kZ]);
    const __m128i dc = _mm_set_epi32(ColorStep(t.dfdx[kA]), ColorStep(t.dfdx[kB]), ColorStep(t.dfdx[kG]),
                                     ColorStep(t.dfdx[kR]));
    const __m128i dsc = _mm_set_epi32(0, ColorStep(t.dfdx[kSB]), ColorStep(t.dfdx[kSG]), ColorStep(t.dfdx[kSR]));
    const __m128i dc4 = _mm_slli_epi32(dc, 2), dsc4 = _mm_slli_epi32(dsc, 2);
    const __m128 dsw = _mm_set1_ps(Finite(t.dfdx[kSW]));
    const __m128 dtw = _mm_set1_ps(Finite(t.dfdx[kTW]));
    const __m128 diw = _mm_set1_ps(Finite(t.dfdx[kIW]));
    const __m128 lanes = _mm_set_ps(3, 2, 1, 0);
    const __m128 scaleU = _mm_set1_ps(sampler.scaleU), scaleV = _mm_set1_ps(sampler.scaleV);
    const __m128i half = _mm_set1_epi32(kBilinear ? 128 : 0);

    uint64_t written = 0;
    for (int py = t.py0; py <= t.py1; ++py) {
        const int64_t lo = std::max({static_cast<int64_t>(t.px0), -t.left[0].q, -t.left[1].q});
        const int64_t hi = std::min({static_cast<int64_t>(t.px1), t.right[0].q, t.right[1].q});
        t.left[0].Step();
        t.left[1].Step();
        t.right[0].Step();
        t.right[1].Step();
        if (lo > hi)
            continue;
        const int xl = static_cast<int>(lo), xr = static_cast<int>(hi);

        // Attribute values at the span's first pixel centre.
        const double fx = xl + 0.5 - t.X0, fy = py + 0.5 - t.Y0;
        alignas(16) double at[kAttributes];
        const __m128d vfx = _mm_set1_pd(fx), vfy = _mm_set1_pd(fy);
        for (int k = 0; k < kAttributes; k += 2) {
            const __m128d d = _mm_add_pd(_mm_mul_pd(_mm_load_pd(t.dfdx + k), vfx), _mm_mul_pd(_mm_load_pd(t.dfdy + k), vfy));
            _mm_store_pd(at + k, _mm_add_pd(_mm_load_pd(t.f0 + k), d));
        }
        int64_t z = DepthFixed(at[kZ]);
        __m128i c = _mm_unpacklo_epi64(ColorFixed2(_mm_load_pd(at + kR)), ColorFixed2(_mm_load_pd(at + kB)));
        __m128i sc = _mm_setzero_si128();
        if (secondary)
            sc = _mm_unpacklo_epi64(ColorFixed2(_mm_load_pd(at + kSR)), ColorFixed2(_mm_set_pd(0.0, at[kSB])));
        const __m128 sw0 = _mm_set1_ps(Finite(at[kSW]));
        const __m128 tw0 = _mm_set1_ps(Finite(at[kTW]));
        const __m128 iw0 = _mm_set1_ps(Finite(at[kIW]));

        uint32_t* const crow = t.color + py * t.colorStride;
        uint16_t* const zrow = Depth != kDepthOff ? t.depth + py * t.depthStride : nullptr;

        for (int x = xl; x <= xr; x += 4) {
            const int n = std::min(4, xr - x + 1);

            // Tests and their writes (stencil, depth) for up to four pixels;
            // `live` marks the pixels whose colour goes on.
            unsigned live = 0;
            uint32_t alpha[4] = {};  // the stencil ops' results, in the alpha byte
            int i0 = 0;
            if constexpr (Depth == kDepthGequalWrite && !Stencil) {
                if (n == 4 && !rangeCheck) {
                    live = pixel::DepthGequalWrite4(zrow + x, z, dz);
                    z += 4 * dz;
                    i0 = 4;
                }
            }
            for (int i = i0; i < n; ++i) {
                const int zi = static_cast<int>(z >> 32);
                z += dz;
                if (rangeCheck && (zi < minZ || zi > maxZ))
                    continue;
                if constexpr (Stencil) {
                    uint32_t* const cp = crow + x + i;
                    const uint32_t dst = *cp;
                    const uint32_t s = dst >> 24;
                    if (!pixel::Compare(stencilFunc, static_cast<int>(stencilRefMasked), static_cast<int>(s & stencilMask))) {
                        *cp = (dst & 0x00FFFFFFu) | pixel::StencilOp(stencilFail, s, stencilRef) << 24;
                        continue;
                    }
                    if constexpr (Depth != kDepthOff) {
                        if (!pixel::Compare(depthFunc, zi, zrow[x + i])) {
                            *cp = (dst & 0x00FFFFFFu) | pixel::StencilOp(stencilZFail, s, stencilRef) << 24;
                            continue;
                        }
                    }
                    alpha[i] = pixel::StencilOp(stencilZPass, s, stencilRef) << 24;
                } else if constexpr (Depth != kDepthOff) {
                    const int stored = zrow[x + i];
                    if (!(Depth == kDepthGequalWrite ? zi >= stored : pixel::Compare(depthFunc, zi, stored)))
                        continue;
                }
                if constexpr (Depth != kDepthOff) {
                    if (Depth == kDepthGequalWrite || depthWrite)
                        zrow[x + i] = static_cast<uint16_t>(zi);
                }
                live |= 1u << i;
            }
            if (live == 0) {
                // Nothing to colour: only the colour steps are left to take.
                c = _mm_add_epi32(c, dc4);
                sc = _mm_add_epi32(sc, dsc4);
                continue;
            }

            TexelQuads quads;
            if constexpr (kTextured) {
                const __m128 k = _mm_add_ps(lanes, _mm_set1_ps(static_cast<float>(x - xl)));
                const __m128 iw = _mm_add_ps(iw0, _mm_mul_ps(diw, k));
                const __m128 s = _mm_div_ps(_mm_add_ps(sw0, _mm_mul_ps(dsw, k)), iw);
                const __m128 tt = _mm_div_ps(_mm_add_ps(tw0, _mm_mul_ps(dtw, k)), iw);
                const __m128i X = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(s, scaleU)), half);
                const __m128i Y = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(tt, scaleV)), half);
                if constexpr (kBilinear)
                    tex::BilinearQuads<kSwizzled>(sampler, X, Y, quads);
                else
                    tex::NearestQuads<kSwizzled>(sampler, X, Y, quads);
            }
            for (int i = 0; i < n; ++i) {
                const __m128i cf = _mm_packs_epi32(_mm_srai_epi32(c, 23), _mm_srai_epi32(c, 23));
                c = _mm_add_epi32(c, dc);
                __m128i cs = _mm_setzero_si128();
                if (secondary) {
                    cs = _mm_packs_epi32(_mm_srai_epi32(sc, 23), _mm_srai_epi32(sc, 23));
                    sc = _mm_add_epi32(sc, dsc);
                }
                if (((live >> i) & 1u) == 0)
                    continue;
                uint32_t* const cp = crow + x + i;
                const uint32_t dst = *cp;
                const uint32_t stencil = Stencil ? alpha[i] : dst & 0xFF000000u;
                __m128i frag = cf;
                if constexpr (kTextured) {
                    __m128i ct;
                    if constexpr (kBilinear)
                        ct = tex::MixBilinear(texels, quads, i);
                    else
                        ct = tex::Unpack(tex::Load32(texels + quads.o00[i]));
                    frag = modulateRgba ? tex::Modulate(cf, ct) : tex::TextureFunction(texFunction, texRgba, cf, ct, env);
                }
                if (secondary)
                    frag = _mm_min_epi16(_mm_add_epi16(frag, cs), _mm_set1_epi16(255));
                if constexpr (Blend)
                    frag = pixel::Blend(blend, frag, tex::Unpack(dst));
                *cp = (tex::Pack(frag) & 0x00FFFFFFu) | stencil;
                ++written;
            }
        }
    }
    return written;
}

using Kernel = uint64_t (*)(Setup&);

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

constexpr auto kKernels = MakeKernels(std::make_index_sequence<kTexModes * kDepthModes * 4>{});
static_assert(KernelIndex(kTexBilinearSwizzled, kDepthGeneric, true, true) == static_cast<int>(kKernels.size()) - 1);

__m128i FixedColorLanes(uint32_t c) { return tex::Unpack(c & 0x00FFFFFFu); }

}  // namespace

uint64_t DrawTriangle(const State& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    if (state.drawBuffer == nullptr)
        return 0;
    for (const ScreenVertex* v : {&a, &b, &c}) {
        if (v->x <= -kMaxCoordinate || v->x >= kMaxCoordinate || v->y <= -kMaxCoordinate || v->y >= kMaxCoordinate)
            return 0;
    }
    const int64_t area = static_cast<int64_t>(b.x - a.x) * (c.y - a.y) - static_cast<int64_t>(b.y - a.y) * (c.x - a.x);
    if (area == 0)
        return 0;
    if (state.Enabled(kCullFaceBit) && ((state.frontFace != 0) != (area > 0)))
        return 0;

    // Put the vertices in clockwise order on the display (positive area).
    const ScreenVertex* v[3] = {&a, &b, &c};
    if (area < 0)
        std::swap(v[1], v[2]);

    Setup t;
    int64_t xmin = v[0]->x, xmax = xmin, ymin = v[0]->y, ymax = ymin;
    for (const ScreenVertex* p : v) {
        xmin = std::min<int64_t>(xmin, p->x);
        xmax = std::max<int64_t>(xmax, p->x);
        ymin = std::min<int64_t>(ymin, p->y);
        ymax = std::max<int64_t>(ymax, p->y);
    }
    // Pixels whose centres lie inside the vertices' box, the scissor and the
    // buffer.
    t.px0 = static_cast<int>(std::max<int64_t>({-FloorDiv(8 - xmin, 16), state.scissorX0, 0}));
    t.px1 = static_cast<int>(std::min<int64_t>({FloorDiv(xmax - 8, 16), state.scissorX1, state.drawStride - 1}));
    t.py0 = static_cast<int>(std::max<int64_t>({-FloorDiv(8 - ymin, 16), state.scissorY0, 0}));
    // A horizontal edge bounds the rows: on the top one (interior below) a
    // sample on the edge is inside, on the bottom one it is not.
    bool flatBottom = false;
    for (int i = 0; i < 3; ++i)
        flatBottom = flatBottom || (v[i]->y == v[(i + 1) % 3]->y && v[i]->x > v[(i + 1) % 3]->x);
    t.py1 = static_cast<int>(std::min<int64_t>({FloorDiv(ymax - (flatBottom ? 9 : 8), 16), state.scissorY1, kMaxRow}));
    if (t.px0 > t.px1 || t.py0 > t.py1)
        return 0;
    int lefts = 0, rights = 0;
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& p = *v[i];
        const ScreenVertex& q = *v[(i + 1) % 3];
        if (p.y < q.y)
            t.right[rights++].Init(p.x, p.y, q.x, q.y, t.py0);
        else if (p.y > q.y)
            t.left[lefts++].Init(p.x, p.y, q.x, q.y, t.py0);
    }

    // Attribute gradients per pixel.
    double X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = v[i]->x / 16.0;
        Y[i] = v[i]->y / 16.0;
    }
    t.X0 = X[0];
    t.Y0 = Y[0];
    const double e1x = X[1] - X[0], e1y = Y[1] - Y[0], e2x = X[2] - X[0], e2y = Y[2] - Y[0];
    const double inverseArea = 1.0 / (e1x * e2y - e1y * e2x);
    auto gradient = [&](int k, double f0, double f1, double f2) {
        const double d1 = f1 - f0, d2 = f2 - f0;
        t.f0[k] = f0;
        t.dfdx[k] = (d1 * e2y - d2 * e1y) * inverseArea;
        t.dfdy[k] = (d2 * e1x - d1 * e2x) * inverseArea;
    };
    auto clamped = [](float x, double hi) { return Clamp(x, 0.0, hi); };
    gradient(kZ, clamped(v[0]->z, 65535), clamped(v[1]->z, 65535), clamped(v[2]->z, 65535));
    const bool smooth = state.shadeModel != 0;
    for (int ch = 0; ch < 4; ++ch) {
        if (smooth)
            gradient(kR + ch, clamped(v[0]->color[ch], 255), clamped(v[1]->color[ch], 255), clamped(v[2]->color[ch], 255));
        else
            t.f0[kR + ch] = clamped(c.color[ch], 255);
    }
    for (int ch = 0; ch < 3; ++ch) {
        if (smooth)
            gradient(kSR + ch, clamped(v[0]->specular[ch], 255), clamped(v[1]->specular[ch], 255),
                     clamped(v[2]->specular[ch], 255));
        else
            t.f0[kSR + ch] = clamped(c.specular[ch], 255);
        for (const ScreenVertex* p : v)
            t.secondary = t.secondary || p->specular[ch] > 0.0f;
    }

    t.color = state.drawBuffer;
    t.colorStride = state.drawStride;
    t.depth = state.depthBuffer;
    t.depthStride = state.depthStride;

    // Depth range: checked per pixel only when some vertex lies outside.
    t.minZ = state.minZ;
    t.maxZ = state.maxZ;
    for (const ScreenVertex* p : v) {
        const int z = static_cast<int>(Clamp(p->z, 0.0, 65535.0));
        t.rangeCheck = t.rangeCheck || z < state.minZ || z > state.maxZ;
    }

    int depthMode = kDepthOff;
    if (state.Enabled(kDepthTestBit) && state.depthBuffer != nullptr) {
        t.px1 = std::min(t.px1, state.depthStride - 1);
        t.depthFunc = state.depthFunc & 7;
        t.depthWrite = !state.depthWriteDisabled;
        depthMode = (t.depthFunc == 7 && t.depthWrite) ? kDepthGequalWrite : kDepthGeneric;
    }

    const bool stencil = state.Enabled(kStencilTestBit);
    if (stencil) {
        t.stencilFunc = state.stencilFunc & 7;
        t.stencilRef = static_cast<uint32_t>(state.stencilRef) & 0xFFu;
        t.stencilMask = static_cast<uint32_t>(state.stencilMask) & 0xFFu;
        t.stencilRefMasked = t.stencilRef & t.stencilMask;
        t.stencilFail = state.stencilFail;
        t.stencilZFail = state.stencilZFail;
        t.stencilZPass = state.stencilZPass;
    }

    bool blend = state.Enabled(kBlendBit);
    if (blend) {
        t.blend.op = state.blendOp;
        t.blend.src = state.blendSrc;
        t.blend.dst = state.blendDst;
        t.blend.fixSrc = FixedColorLanes(state.blendFixSrc);
        t.blend.fixDst = FixedColorLanes(state.blendFixDst);
        t.blend.srcOne = state.blendSrc >= 10 && (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu;
        t.blend.dstOne = state.blendDst >= 10 && (state.blendFixDst & 0x00FFFFFFu) == 0x00FFFFFFu;
        t.blend.additiveSrcAlpha = state.blendOp == 0 && state.blendSrc == 2 && t.blend.dstOne;
        // ADD with a white source factor and a black destination factor
        // gives the source back.
        if (state.blendOp == 0 && state.blendSrc >= 10 && state.blendDst >= 10 &&
            (state.blendFixSrc & 0x00FFFFFFu) == 0x00FFFFFFu && (state.blendFixDst & 0x00FFFFFFu) == 0)
            blend = false;
    }

    int texMode = kTexOff;
    if (state.Enabled(kTexture2DBit) && state.texture != nullptr) {
        t.sampler = MakeSampler(state);
        t.texFunction = state.textureFunction;
        t.texRgba = state.textureComponent != 0;
        t.modulateRgba = (t.texFunction == 0 || t.texFunction > 4) && t.texRgba;
        t.env = FixedColorLanes(state.textureEnvColor);
        bool bilinear = (state.minFilter & 1) != 0;
        if ((state.minFilter & 1) != (state.magFilter & 1)) {
            float s[3], tt[3], x[3], y[3];
            for (int i = 0; i < 3; ++i) {
                const float w = v[i]->invW != 0.0f ? v[i]->invW : 1.0f;
                s[i] = v[i]->sOverW / w;
                tt[i] = v[i]->tOverW / w;
                x[i] = static_cast<float>(X[i]);
                y[i] = static_cast<float>(Y[i]);
            }
            if (!IsMinified(state, s, tt, x, y))
                bilinear = (state.magFilter & 1) != 0;
        }
        texMode = bilinear ? (t.sampler.swizzled ? kTexBilinearSwizzled : kTexBilinear)
                           : (t.sampler.swizzled ? kTexNearestSwizzled : kTexNearest);
        gradient(kSW, v[0]->sOverW, v[1]->sOverW, v[2]->sOverW);
        gradient(kTW, v[0]->tOverW, v[1]->tOverW, v[2]->tOverW);
        gradient(kIW, v[0]->invW, v[1]->invW, v[2]->invW);
    }

    return kKernels[KernelIndex(texMode, depthMode, blend, stencil)](t);
}

}  // namespace psp::ge
