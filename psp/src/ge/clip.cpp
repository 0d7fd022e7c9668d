// Clipping and projection of one triangle.
//
// In this order:
//  1. Guard band: a vertex whose screen X or Y (before the offset) falls
//     outside [0, 4096] drops the whole triangle. With depth clamp on, vertices
//     behind the near plane are not checked here; the vertices that replace
//     them on the near plane are. With depth clamp off, a screen Z outside
//     [0, 65536) drops the triangle too.
//  2. All three w < 0: dropped.
//  3. Depth: z/w, in the engine's 24-bit precision (projection.h), >= 1 +
//     2^-15 is beyond the far plane, <= -(1 + 2^-15) in front of the near
//     plane. Clamp off: any such vertex drops the triangle;
//     clamp on: only all three on the same side do.
//  4. Clip against the near plane z >= -w only (no far or side planes: the
//     depth clamp and the scissor deal with those), linearly in clip space,
//     giving one or two triangles with the original winding.
//
// The three vertices are projected and tested side by side, one per SSE lane
// (projection.h; the fourth lane repeats the first and is ignored); steps 1
// to 3 then work on each vertex's flags (ClipFateOf), which a draw of
// separate triangles also gets for all its vertices before lighting them. A
// triangle wholly in front of the near plane, the common
// case, is emitted straight from the lanes; only the rare triangles that
// cross it take the polygon path. Every lane does the float operations of the
// one-vertex formulas, so both paths agree to the bit.

#include "clip.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>

#include "projection.h"
#include "psp/gu.h"

namespace psp::ge {
namespace {

struct Viewport {
    float scale[3];
    float center[3];
    int32_t offsetX16, offsetY16;  // offset in 1/16 pixel
};

// Screen position before the offset.
struct Screen {
    float x, y, z, invW;
};

Screen Project(const Viewport& vp, const ClipVertex& v) {
    const float invW = 1.0f / v.clip[3];
    return {vp.center[0] + vp.scale[0] * (v.clip[0] * invW), vp.center[1] + vp.scale[1] * (v.clip[1] * invW),
            vp.center[2] + vp.scale[2] * RoundToTransformFloat(v.clip[2] / v.clip[3]), invW};
}

bool InGuardBand(const Screen& s, bool depthClamp) {
    if (!(s.x >= 0.0f && s.x <= kGuardBand && s.y >= 0.0f && s.y <= kGuardBand)) return false;
    return depthClamp || (s.z >= 0.0f && s.z < 65536.0f);
}

// The point where the edge from an inside vertex to an outside one meets the
// near plane. Always interpolated from the inside end, so an edge shared by
// two triangles gives the same point for both.
ClipVertex CutAtNear(const ClipVertex& in, const ClipVertex& out) {
    const float dIn = in.clip[2] + in.clip[3];
    const float dOut = out.clip[2] + out.clip[3];
    const float t = dIn / (dIn - dOut);
    const auto lerp = [t](float a, float b) { return a + t * (b - a); };
    ClipVertex r;
    for (int i = 0; i < 4; ++i) r.clip[i] = lerp(in.clip[i], out.clip[i]);
    r.clip[2] = -r.clip[3];  // exactly on the plane
    for (int i = 0; i < 4; ++i) r.color[i] = lerp(in.color[i], out.color[i]);
    for (int i = 0; i < 3; ++i) r.specular[i] = lerp(in.specular[i], out.specular[i]);
    for (int i = 0; i < 2; ++i) r.uv[i] = lerp(in.uv[i], out.uv[i]);
    return r;
}

// Only called for vertices inside the guard band, so the conversions below
// stay in range.
void Emit(const Viewport& vp, const ClipVertex& v, const Screen& s, ScreenVertex& out) {
    out.x = static_cast<int32_t>(std::trunc(s.x * 16.0f + 0.375f)) - vp.offsetX16;
    out.y = static_cast<int32_t>(std::trunc(s.y * 16.0f + 0.375f)) - vp.offsetY16;
    // Clamped whatever the depth clamp says: with it off, out-of-range
    // vertices have dropped their triangle already.
    out.z = s.z > 0.0f ? (s.z < 65535.0f ? s.z : 65535.0f) : 0.0f;
    out.invW = s.invW;
    out.sOverW = v.uv[0] * s.invW;
    out.tOverW = v.uv[1] * s.invW;
    for (int i = 0; i < 4; ++i) out.color[i] = v.color[i];
    for (int i = 0; i < 3; ++i) out.specular[i] = v.specular[i];
}

// Step 4 for a triangle with one or two vertices behind the near plane (bits
// of `behind`) that passed steps 1 to 3 in the lanes, the guard band check of
// the new vertices included. The screen positions of the kept vertices are
// computed again here, the same way, one vertex at a time.
__attribute__((noinline)) int ClipAtNear(const State& state, const ClipVertex* const v[3], int behind,
                                         ScreenVertex out[kMaxClippedTriangles * 3]) {
    const bool depthClamp = state.Enabled(GU_CLIP_PLANES);
    Viewport vp;
    for (int i = 0; i < 3; ++i) {
        vp.scale[i] = state.viewportScale[i];
        vp.center[i] = state.viewportCenter[i];
    }
    vp.offsetX16 = state.offsetX * 16;
    vp.offsetY16 = state.offsetY * 16;

    // One vertex behind gives a quad, two give a triangle; walking the edges
    // in order keeps the winding.
    ClipVertex polygon[4];
    Screen polygonScreen[4];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const bool behindI = (behind >> i) & 1, behindJ = (behind >> j) & 1;
        if (!behindI) {
            polygon[n] = *v[i];
            polygonScreen[n] = Project(vp, polygon[n]);
            ++n;
        }
        if (behindI != behindJ) {
            polygon[n] = behindI ? CutAtNear(*v[j], *v[i]) : CutAtNear(*v[i], *v[j]);
            polygonScreen[n] = Project(vp, polygon[n]);
            if (!InGuardBand(polygonScreen[n], depthClamp)) return 0;
            ++n;
        }
    }
    for (int t = 0; t + 2 < n; ++t) {
        Emit(vp, polygon[0], polygonScreen[0], out[3 * t]);
        Emit(vp, polygon[t + 1], polygonScreen[t + 1], out[3 * t + 1]);
        Emit(vp, polygon[t + 2], polygonScreen[t + 2], out[3 * t + 2]);
    }
    return n - 2;
}

}  // namespace

int ClipTriangle(const State& state, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 ScreenVertex out[kMaxClippedTriangles * 3]) {
    // Lanes: vertex a, b, c, and a again.
    __m128 cx = _mm_loadu_ps(a.clip), cy = _mm_loadu_ps(b.clip), cz = _mm_loadu_ps(c.clip), cw = cx;
    _MM_TRANSPOSE4_PS(cx, cy, cz, cw);
    const Projection projection = PrepareProjection(state);
    const auto p = ProjectFour(projection, cx, cy, cz, cw);
    const auto flags = [&p](int lane) { return static_cast<uint8_t>(p.flags >> (8 * lane)); };
    switch (ClipFateOf(projection, flags(0), flags(1), flags(2))) {
        case ClipFate::kDropped:
            return 0;
        case ClipFate::kCut: {
            const ClipVertex* const v[3] = {&a, &b, &c};
            const int behind = (flags(0) & kBehindNear) | (flags(1) & kBehindNear) << 1 | (flags(2) & kBehindNear) << 2;
            return ClipAtNear(state, v, behind, out);
        }
        case ClipFate::kWhole:
            break;
    }
    // 4. Nothing to clip: the three lanes as they are.
    __m128 heads[4];
    ProjectedHeads(p, heads);
    EmitLane(a, heads[0], _mm_shuffle_ps(p.invW, p.invW, _MM_SHUFFLE(0, 0, 0, 0)), out[0]);
    EmitLane(b, heads[1], _mm_shuffle_ps(p.invW, p.invW, _MM_SHUFFLE(1, 1, 1, 1)), out[1]);
    EmitLane(c, heads[2], _mm_shuffle_ps(p.invW, p.invW, _MM_SHUFFLE(2, 2, 2, 2)), out[2]);
    return 1;
}

bool ProjectCorners(const State& state, const ClipVertex& a, const ClipVertex& b, ScreenVertex out[2]) {
    // Lanes: a, b, a, b.
    __m128 cx = _mm_loadu_ps(a.clip), cy = _mm_loadu_ps(b.clip), cz = cx, cw = cy;
    _MM_TRANSPOSE4_PS(cx, cy, cz, cw);
    const Projection projection = PrepareProjection(state);
    const auto p = ProjectFour(projection, cx, cy, cz, cw);
    const auto fa = static_cast<uint8_t>(p.flags), fb = static_cast<uint8_t>(p.flags >> 8);
    if (ClipFateOf(projection, fa, fb, fb) != ClipFate::kWhole) return false;
    __m128 heads[4];
    ProjectedHeads(p, heads);
    EmitLane(a, heads[0], _mm_shuffle_ps(p.invW, p.invW, _MM_SHUFFLE(0, 0, 0, 0)), out[0]);
    EmitLane(b, heads[1], _mm_shuffle_ps(p.invW, p.invW, _MM_SHUFFLE(1, 1, 1, 1)), out[1]);
    return true;
}

void PlaceThrough(const ClipVertex& v, ScreenVertex& out) {
    // Sixteenths of a pixel, rounded down; NaN goes to the limit.
    const auto sixteenths = [](float p) {
        const float f = std::floor(p * 16.0f);
        constexpr auto kLimit = static_cast<float>(kMaxCoordinate);
        return f > -kLimit && f < kLimit ? static_cast<int32_t>(f) : kMaxCoordinate;
    };
    out.x = sixteenths(v.clip[0]);
    out.y = sixteenths(v.clip[1]);
    out.z = v.clip[2] > 0.0f ? (v.clip[2] < 65535.0f ? v.clip[2] : 65535.0f) : 0.0f;
    out.invW = 1.0f;
    out.sOverW = v.uv[0];
    out.tOverW = v.uv[1];
    for (int i = 0; i < 4; ++i) out.color[i] = v.color[i];
    for (int i = 0; i < 3; ++i) out.specular[i] = v.specular[i];
}

}  // namespace psp::ge
