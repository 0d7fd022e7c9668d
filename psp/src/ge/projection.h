#pragma once
// Projection of four clip-space positions at once, one per SSE lane, how
// each stands to the clipping rules (clip.cpp has the rules), and the screen
// vertex a projected, lit vertex becomes. The clipping stage and the vertex
// stage's position pass share it, so a vertex gets the same screen position
// and flags in both, to the bit.

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    const __m128 behind = _mm_cmplt_ps(cz, _mm_xor_ps(cw, _mm_set1_ps(-0.0f)));
    const __m128 band = _mm_set1_ps(kGuardBand);
    __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmplt_ps(sx, band)),
                               _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmplt_ps(sy, band)));
    if (!p.depthClamp)
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(sz, zero), _mm_cmplt_ps(sz, _mm_set1_ps(65536.0f))));
    else
        inside = _mm_or_ps(inside, behind);
    const __m128 negativeW = _mm_cmplt_ps(cw, zero);
    const __m128 zn = _mm_div_ps(cz, cw);
    const __m128 beyondFar = _mm_cmpge_ps(zn, _mm_set1_ps(kDepthLimit));
    const __m128 beforeNear = _mm_cmple_ps(zn, _mm_set1_ps(-kDepthLimit));

    // Each lane's flags in its byte.
    const auto bit = [](__m128 m, int flag) { return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(flag)); };
    const __m128i outside = _mm_andnot_si128(_mm_castps_si128(inside), _mm_set1_epi32(kOutsideBand));
    const __m128i flags = _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(behind, kBehindNear), outside), bit(negativeW, kNegativeW)),
                                       _mm_or_si128(bit(beyondFar, kBeyondFar), bit(beforeNear, kBeforeNear)));
    const __m128i words = _mm_packs_epi32(flags, flags);
    ProjectedFour r;
    r.flags = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    // Inside the guard band the conversions truncate and stay in range.
    const __m128 sixteen = _mm_set1_ps(16.0f), bias = _mm_set1_ps(0.375f);
    r.x = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sx, sixteen), bias)), p.offsetX16);
    r.y = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sy, sixteen), bias)), p.offsetY16);
    r.z = _mm_min_ps(_mm_max_ps(sz, zero), _mm_set1_ps(65535.0f));
    r.invW = invW;
    return r;
}

// What ClipTriangle does with a triangle whose vertices have these flags
// (clip.cpp gives the rules in order).
enum class ClipFate { kDropped, kWhole, kCut };
inline ClipFate ClipFateOf(const Projection& p, uint8_t a, uint8_t b, uint8_t c)
{
    const int any = a | b | c, all = a & b & c;
    if (any == 0)
        return ClipFate::kWhole;
    if (any & kOutsideBand)
        return ClipFate::kDropped;
    if (all & kNegativeW)
        return ClipFate::kDropped;
    if (p.depthClamp ? (all & (kBeyondFar | kBeforeNear)) != 0 : (any & (kBeyondFar | kBeforeNear)) != 0)
        return ClipFate::kDropped;
    if (all & kBehindNear)
        return ClipFate::kDropped;
    return any & kBehindNear ? ClipFate::kCut : ClipFate::kWhole;
}

// The four vertices as ScreenVertex heads (x, y, z, 1/w each): heads[i] is lane i.
__attribute__((always_inline)) inline void ProjectedHeads(const ProjectedFour& f, __m128 heads[4])
{
    heads[0] = _mm_castsi128_ps(f.x);
    heads[1] = _mm_castsi128_ps(f.y);
    heads[2] = f.z;
    heads[3] = f.invW;
    _MM_TRANSPOSE4_PS(heads[0], heads[1], heads[2], heads[3]);
}

// Stores the four vertices as entries i to i + n - 1 of a chunk (n <= 4).
__attribute__((always_inline)) inline void StoreProjected(const ProjectedFour& f, ProjectedChunk& chunk, int i, int n)
{
    if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.x + i), f.x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.y + i), f.y);
        _mm_storeu_ps(chunk.z + i, f.z);
        _mm_storeu_ps(chunk.invW + i, f.invW);
        std::memcpy(chunk.flags + i, &f.flags, 4);
        return;
    }
    alignas(16) int32_t x[4], y[4];
    alignas(16) float z[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), f.x);
    _mm_store_si128(reinterpret_cast<__m128i*>(y), f.y);
    _mm_store_ps(z, f.z);
    _mm_store_ps(w, f.invW);
    for (int k = 0; k < n; ++k) {
        chunk.x[i + k] = x[k];
        chunk.y[i + k] = y[k];
        chunk.z[i + k] = z[k];
        chunk.invW[i + k] = w[k];
        chunk.flags[i + k] = static_cast<uint8_t>(f.flags >> (8 * k));
    }
}

// One vertex of a triangle emitted from the lanes: head = x, y (as integer
// bits), z, 1/w; invW = 1/w in all four lanes.
static_assert(offsetof(ScreenVertex, y) == 4 && offsetof(ScreenVertex, z) == 8 && offsetof(ScreenVertex, invW) == 12);
static_assert(offsetof(ScreenVertex, tOverW) == offsetof(ScreenVertex, sOverW) + 4);
static_assert(offsetof(ScreenVertex, specular) == offsetof(ScreenVertex, color) + 16 &&
              sizeof(ScreenVertex) == offsetof(ScreenVertex, specular) + 12);
static_assert(offsetof(ClipVertex, specular) == offsetof(ClipVertex, color) + 16 &&
              offsetof(ClipVertex, uv) >= offsetof(ClipVertex, specular) + 12);

__attribute__((always_inline)) inline void EmitLane(const ClipVertex& v, __m128 head, __m128 invW, ScreenVertex& out) {
    const auto* src = reinterpret_cast<const uint8_t*>(&v);
    auto* dst = reinterpret_cast<uint8_t*>(&out);
    _mm_storeu_ps(reinterpret_cast<float*>(dst), head);
    const __m128 uv = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v.uv));
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.sOverW), _mm_mul_ps(uv, invW));
    // Primary and secondary colour: 28 bytes in both, as two 16-byte copies
    // that overlap by 4.
    constexpr std::size_t kFrom = offsetof(ClipVertex, color), kTo = offsetof(ScreenVertex, color);
    _mm_storeu_ps(reinterpret_cast<float*>(dst + kTo), _mm_loadu_ps(reinterpret_cast<const float*>(src + kFrom)));
    _mm_storeu_ps(reinterpret_cast<float*>(dst + kTo + 12),
                  _mm_loadu_ps(reinterpret_cast<const float*>(src + kFrom + 12)));
}

// The screen vertex ClipTriangle emits for vertex i of the chunk, of a
// triangle drawn whole, lit as v.
__attribute__((always_inline)) inline void EmitProjected(const ClipVertex& v, const ProjectedChunk& chunk, int i,
                                                        ScreenVertex& out)
{
    const __m128 head = _mm_setr_ps(std::bit_cast<float>(chunk.x[i]), std::bit_cast<float>(chunk.y[i]), chunk.z[i],
                                    chunk.invW[i]);
    EmitLane(v, head, _mm_set1_ps(chunk.invW[i]), out);
}

}  // namespace psp::ge
