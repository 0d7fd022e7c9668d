#pragma once
// Projection of four clip-space positions at once, one per SSE lane, and how
// each stands to the clipping rules (clip.cpp has the rules). The clipping
// stage and the vertex stage's position pass share it, so a vertex gets the
// same screen position and flags in both, to the bit.

#include <emmintrin.h>

#include <cstdint>

#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// The viewport, offset and depth-clamp setting, broadcast to four lanes.
struct Projection {
    __m128 center[3], scale[3];
    __m128i offsetX16, offsetY16;  // offset in 1/16 pixel
    bool depthClamp = false;
};

inline Projection PrepareProjection(const State& state)
{
    constexpr int kDepthClampEnable = 8;  // GU_CLIP_PLANES
    Projection p;
    for (int i = 0; i < 3; ++i) {
        p.center[i] = _mm_set1_ps(state.viewportCenter[i]);
        p.scale[i] = _mm_set1_ps(state.viewportScale[i]);
    }
    p.offsetX16 = _mm_set1_epi32(state.offsetX * 16);
    p.offsetY16 = _mm_set1_epi32(state.offsetY * 16);
    p.depthClamp = state.Enabled(kDepthClampEnable);
    return p;
}

// Four projected vertices: lanes of x, y (1/16 pixel, after the offset), z
// (clamped to 0..65535), 1/w, and the ProjectionFlags of lane i in byte i of
// `flags`. x and y are meaningful only for a vertex inside the guard band.
struct ProjectedFour {
    __m128i x, y;
    __m128 z, invW;
    uint32_t flags;
};

constexpr float kGuardBand = 4096.0f;
constexpr float kDepthLimit = 1.0f + 1.0f / 32768.0f;

__attribute__((always_inline)) inline ProjectedFour ProjectFour(const Projection& p, __m128 cx, __m128 cy, __m128 cz,
                                                               __m128 cw)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 invW = _mm_div_ps(_mm_set1_ps(1.0f), cw);
    const __m128 sx = _mm_add_ps(p.center[0], _mm_mul_ps(p.scale[0], _mm_mul_ps(cx, invW)));
    const __m128 sy = _mm_add_ps(p.center[1], _mm_mul_ps(p.scale[1], _mm_mul_ps(cy, invW)));
    const __m128 sz = _mm_add_ps(p.center[2], _mm_mul_ps(p.scale[2], _mm_mul_ps(cz, invW)));

    // Guard band (NaN fails every comparison, so it is outside); with the
    // depth clamp on, a vertex behind the near plane is not checked.
    const int behind = _mm_movemask_ps(_mm_cmplt_ps(cz, _mm_xor_ps(cw, _mm_set1_ps(-0.0f))));
    const __m128 band = _mm_set1_ps(kGuardBand);
    __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmplt_ps(sx, band)),
                               _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmplt_ps(sy, band)));
    if (!p.depthClamp)
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(sz, zero), _mm_cmplt_ps(sz, _mm_set1_ps(65536.0f))));
    const int outsideBand = (_mm_movemask_ps(inside) ^ 0xF) & (p.depthClamp ? ~behind : 0xF);
    const int negativeW = _mm_movemask_ps(_mm_cmplt_ps(cw, zero));
    const __m128 zn = _mm_div_ps(cz, cw);
    const int beyondFar = _mm_movemask_ps(_mm_cmpge_ps(zn, _mm_set1_ps(kDepthLimit)));
    const int beforeNear = _mm_movemask_ps(_mm_cmple_ps(zn, _mm_set1_ps(-kDepthLimit)));

    // A 4-bit lane mask spread to bit `bit` of each lane's byte.
    const auto spread = [](int mask, int bit) {
        return ((static_cast<uint32_t>(mask) * 0x00204081u) & 0x01010101u) << bit;
    };
    ProjectedFour r;
    r.flags = spread(behind, 0) | spread(outsideBand, 1) | spread(negativeW, 2) | spread(beyondFar, 3) |
              spread(beforeNear, 4);
    // Inside the guard band the conversions truncate and stay in range.
    const __m128 sixteen = _mm_set1_ps(16.0f), bias = _mm_set1_ps(0.375f);
    r.x = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sx, sixteen), bias)), p.offsetX16);
    r.y = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sy, sixteen), bias)), p.offsetY16);
    r.z = _mm_min_ps(_mm_max_ps(sz, zero), _mm_set1_ps(65535.0f));
    r.invW = invW;
    return r;
}

// The four vertices as ProjectedVertex (x, y, z, 1/w each): heads[i] is lane i.
__attribute__((always_inline)) inline void ProjectedHeads(const ProjectedFour& f, __m128 heads[4])
{
    heads[0] = _mm_castsi128_ps(f.x);
    heads[1] = _mm_castsi128_ps(f.y);
    heads[2] = f.z;
    heads[3] = f.invW;
    _MM_TRANSPOSE4_PS(heads[0], heads[1], heads[2], heads[3]);
}

}  // namespace psp::ge
