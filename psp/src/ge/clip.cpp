// Clipping and projection of one triangle.
//
// In this order:
//  1. Guard band: a vertex whose screen X or Y (before the offset) falls
//     outside [0, 4096) drops the whole triangle. With depth clamp on, vertices
//     behind the near plane are not checked here; the vertices that replace
//     them on the near plane are. With depth clamp off, a screen Z outside
//     [0, 65536) drops the triangle too.
//  2. All three w < 0: dropped.
//  3. Depth: z/w >= 1 + 2^-15 is beyond the far plane, <= -(1 + 2^-15) in
//     front of the near plane. Clamp off: any such vertex drops the triangle;
//     clamp on: only all three on the same side do.
//  4. Clip against the near plane z >= -w only (no far or side planes: the
//     depth clamp and the scissor deal with those), linearly in clip space,
//     giving one or two triangles with the original winding.

#include <cmath>

#include "pipeline.h"

namespace psp::ge {
namespace {

constexpr int kDepthClampEnable = 8;  // GU_CLIP_PLANES
constexpr float kGuardBand = 4096.0f;
constexpr float kDepthLimit = 1.0f + 1.0f / 32768.0f;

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
            vp.center[2] + vp.scale[2] * (v.clip[2] * invW), invW};
}

bool InGuardBand(const Screen& s, bool depthClamp) {
    if (!(s.x >= 0.0f && s.x < kGuardBand && s.y >= 0.0f && s.y < kGuardBand)) return false;
    return depthClamp || (s.z >= 0.0f && s.z < 65536.0f);
}

bool BehindNear(const ClipVertex& v) { return v.clip[2] < -v.clip[3]; }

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

}  // namespace

int ClipTriangle(const State& state, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 ScreenVertex out[kMaxClippedTriangles * 3]) {
    const bool depthClamp = state.Enabled(kDepthClampEnable);
    Viewport vp;
    for (int i = 0; i < 3; ++i) {
        vp.scale[i] = state.viewportScale[i];
        vp.center[i] = state.viewportCenter[i];
    }
    vp.offsetX16 = state.offsetX * 16;
    vp.offsetY16 = state.offsetY * 16;

    const ClipVertex* const v[3] = {&a, &b, &c};
    Screen screen[3];
    bool behind[3];
    int behindCount = 0;
    for (int i = 0; i < 3; ++i) {
        behind[i] = BehindNear(*v[i]);
        behindCount += behind[i];
        screen[i] = Project(vp, *v[i]);
        if (!(depthClamp && behind[i]) && !InGuardBand(screen[i], depthClamp)) return 0;
    }

    if (a.clip[3] < 0.0f && b.clip[3] < 0.0f && c.clip[3] < 0.0f) return 0;

    int beyondFar = 0, beforeNear = 0;
    for (const ClipVertex* p : v) {
        const float zn = p->clip[2] / p->clip[3];
        beyondFar += zn >= kDepthLimit;
        beforeNear += zn <= -kDepthLimit;
    }
    if (depthClamp ? (beyondFar == 3 || beforeNear == 3) : (beyondFar + beforeNear > 0)) return 0;

    if (behindCount == 0) {
        for (int i = 0; i < 3; ++i) Emit(vp, *v[i], screen[i], out[i]);
        return 1;
    }
    if (behindCount == 3) return 0;

    // One vertex behind gives a quad, two give a triangle; walking the edges
    // in order keeps the winding.
    ClipVertex polygon[4];
    Screen polygonScreen[4];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        if (!behind[i]) {
            polygon[n] = *v[i];
            polygonScreen[n] = screen[i];
            ++n;
        }
        if (behind[i] != behind[j]) {
            polygon[n] = behind[i] ? CutAtNear(*v[j], *v[i]) : CutAtNear(*v[i], *v[j]);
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

}  // namespace psp::ge
