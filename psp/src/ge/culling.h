#pragma once
// The back-face rule. With GU_CULL_FACE enabled a triangle is drawn only when
// its vertices turn on the display (y down) the way the front face says:
// clockwise for GU_CW, counter-clockwise otherwise. A triangle with no area
// turns neither way, so culling drops it too.
//
// The rule for one triangle (Culled) and, for the triangle selection's four
// triangles at a time, in lanes (KeptLanes, from the signs of their areas):
// the lane form is the scalar one read lane by lane.

#include <emmintrin.h>

#include <cstdint>

#include "psp/gu.h"
#include "state.h"

namespace psp::ge {

struct CullRule {
    bool on = false;         // GU_CULL_FACE
    bool clockwise = false;  // clockwise triangles are the front ones
};

inline CullRule CullRuleOf(const State& state)
{
    return {state.Enabled(GU_CULL_FACE), state.frontFace == GU_CW};
}

// Twice the signed area of the triangle a, b, c (positions in 1/16 pixel):
// positive when it turns clockwise on the display, 0 when it has no area.
// Exact for any 32-bit positions.
inline int64_t SignedArea(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy)
{
    return static_cast<int64_t>(bx - ax) * (cy - ay) - static_cast<int64_t>(by - ay) * (cx - ax);
}

// Whether the triangle faces the front: it turns the front face's way.
inline bool FacesFront(bool clockwise, int64_t area)
{
    return clockwise ? area > 0 : area < 0;
}

// Whether the rule drops a triangle with this SignedArea.
inline bool Culled(CullRule rule, int64_t area)
{
    return rule.on && !FacesFront(rule.clockwise, area);
}

// SignedArea of four triangles at once, as its sign: bit k of `positive`
// set where triangle k's area is above 0, of `negative` where it is below.
// Corners in lanes (lane k: triangle k), positions as far apart as the
// selection's (every product below 2^36, exact in doubles).
inline void AreaSigns(__m128i ax, __m128i ay, __m128i bx, __m128i by, __m128i cx, __m128i cy, int& positive,
                      int& negative)
{
    const __m128i e1x = _mm_sub_epi32(bx, ax), e1y = _mm_sub_epi32(by, ay);
    const __m128i e2x = _mm_sub_epi32(cx, ax), e2y = _mm_sub_epi32(cy, ay);
    const auto cross = [](__m128i p, __m128i q, __m128i r, __m128i t) {  // p t - q r on lanes 0, 1
        return _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(p), _mm_cvtepi32_pd(t)),
                          _mm_mul_pd(_mm_cvtepi32_pd(q), _mm_cvtepi32_pd(r)));
    };
    const auto high = [](__m128i v) { return _mm_unpackhi_epi64(v, v); };
    const __m128d lo = cross(e1x, e1y, e2x, e2y);
    const __m128d hi = cross(high(e1x), high(e1y), high(e2x), high(e2y));
    const __m128d zero = _mm_setzero_pd();
    positive = _mm_movemask_pd(_mm_cmpgt_pd(lo, zero)) | _mm_movemask_pd(_mm_cmpgt_pd(hi, zero)) << 2;
    negative = _mm_movemask_pd(_mm_cmplt_pd(lo, zero)) | _mm_movemask_pd(_mm_cmplt_pd(hi, zero)) << 2;
}

// The lanes whose triangles the rule keeps (of four), from their AreaSigns:
// !Culled for each lane.
inline int KeptLanes(CullRule rule, int positive, int negative)
{
    if (!rule.on)
        return 0xF;
    return rule.clockwise ? positive : negative;  // FacesFront, lane by lane
}

}  // namespace psp::ge
