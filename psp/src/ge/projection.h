#pragma once
// Projection of clip-space positions, one per lane (lanes.h), how
// each stands to the clipping rules (clip.cpp has the rules), and the screen
// vertex a projected, lit vertex becomes. The clipping stage and the vertex
// stage's position pass share it, so a vertex gets the same screen position
// and flags in both, to the bit.

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanes.h"
#include "pipeline.h"
#include "psp/gu.h"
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
    Projection p;
    for (int i = 0; i < 3; ++i) {
        p.center[i] = _mm_set1_ps(state.viewportCenter[i]);
        p.scale[i] = _mm_set1_ps(state.viewportScale[i]);
    }
    p.offsetX16 = _mm_set1_epi32(state.offsetX * 16);
    p.offsetY16 = _mm_set1_epi32(state.offsetY * 16);
    p.depthClamp = state.Enabled(GU_CLIP_PLANES);
    return p;
}

// Projected vertices, one per lane: x, y (1/16 pixel, after the offset), z
// (clamped to 0..65535), 1/w, and the ProjectionFlags of lane i in byte i of
// `flags`. x and y are meaningful only for a vertex inside the guard band.
template <class V>
struct ProjectedLanes {
    using Int = decltype(lanes::Truncate(V()));
    Int x, y;
    V z, invW;
    uint64_t flags;
};

constexpr float kGuardBand = 4096.0f;  // the band is [0, 4096] in x and y, both edges included
constexpr float kDepthLimit = 1.0f + 1.0f / 32768.0f;

// The engine keeps a vertex's z / w as a 24-bit float (sign, 8-bit exponent,
// 15 stored mantissa bits) before the viewport maps it: rounded to nearest,
// ties to even. NaN stays as it is.
GE_LANES_INLINE __m128 RoundToTransformFloat(__m128 a)
{
    const __m128i bits = _mm_castps_si128(a);
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(bits, 8), _mm_set1_epi32(1));
    const __m128i rounded =
        _mm_and_si128(_mm_add_epi32(bits, _mm_add_epi32(odd, _mm_set1_epi32(0x7F))), _mm_set1_epi32(~0xFF));
    const __m128 nan = _mm_cmpunord_ps(a, a);
    return _mm_or_ps(_mm_and_ps(nan, a), _mm_andnot_ps(nan, _mm_castsi128_ps(rounded)));
}
#ifdef __AVX2__
GE_LANES_INLINE __m256 RoundToTransformFloat(__m256 a)
{
    const __m256i bits = _mm256_castps_si256(a);
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(bits, 8), _mm256_set1_epi32(1));
    const __m256i rounded = _mm256_and_si256(_mm256_add_epi32(bits, _mm256_add_epi32(odd, _mm256_set1_epi32(0x7F))),
                                             _mm256_set1_epi32(~0xFF));
    return _mm256_blendv_ps(_mm256_castsi256_ps(rounded), a, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}
#endif
inline float RoundToTransformFloat(float a) { return _mm_cvtss_f32(RoundToTransformFloat(_mm_set_ss(a))); }

template <class V>
GE_LANES_INLINE ProjectedLanes<V> ProjectLanes(const Projection& p, V cx, V cy, V cz, V cw)
{
    using namespace lanes;
    const V zero = Zero<V>();
    const V invW = Div(Set1<V>(1.0f), cw);
    const V sx = Add(Splat<V>(p.center[0]), Mul(Splat<V>(p.scale[0]), Mul(cx, invW)));
    const V sy = Add(Splat<V>(p.center[1]), Mul(Splat<V>(p.scale[1]), Mul(cy, invW)));
    const V zn = RoundToTransformFloat(Div(cz, cw));
    const V sz = Add(Splat<V>(p.center[2]), Mul(Splat<V>(p.scale[2]), zn));

    // Guard band (NaN fails every comparison, so it is outside); with the
    // depth clamp on, a vertex behind the near plane is not checked.
    const V behind = CmpLt(cz, Xor(cw, Set1<V>(-0.0f)));
    const V band = Set1<V>(kGuardBand);
    V inside = And(And(CmpGe(sx, zero), CmpLe(sx, band)), And(CmpGe(sy, zero), CmpLe(sy, band)));
    if (!p.depthClamp)
        inside = And(inside, And(CmpGe(sz, zero), CmpLt(sz, Set1<V>(65536.0f))));
    else
        inside = Or(inside, behind);
    const V negativeW = CmpLt(cw, zero);
    const V beyondFar = CmpGe(zn, Set1<V>(kDepthLimit));
    const V beforeNear = CmpLe(zn, Set1<V>(-kDepthLimit));

    // Each lane's flags in its low byte.
    const auto bit = [](V m, int flag) { return And(m, Bits<V>(flag)); };
    const V outside = AndNot(inside, Bits<V>(kOutsideBand));
    const V flags = Or(Or(Or(bit(behind, kBehindNear), outside), bit(negativeW, kNegativeW)),
                       Or(bit(beyondFar, kBeyondFar), bit(beforeNear, kBeforeNear)));
    ProjectedLanes<V> r;
    r.flags = LaneBytes(flags);
    // Inside the guard band the conversions truncate and stay in range.
    using Int = typename ProjectedLanes<V>::Int;
    const V sixteen = Set1<V>(16.0f), bias = Set1<V>(0.375f);
    r.x = SubInt(Truncate(Add(Mul(sx, sixteen), bias)), SplatInt<Int>(p.offsetX16));
    r.y = SubInt(Truncate(Add(Mul(sy, sixteen), bias)), SplatInt<Int>(p.offsetY16));
    r.z = Min(Max(sz, zero), Set1<V>(65535.0f));
    r.invW = invW;
    return r;
}

GE_LANES_INLINE auto ProjectFour(const Projection& p, __m128 cx, __m128 cy, __m128 cz, __m128 cw)
{
    return ProjectLanes<__m128>(p, cx, cy, cz, cw);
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
template <class Four>
GE_LANES_INLINE void ProjectedHeads(const Four& f, __m128 heads[4])
{
    heads[0] = _mm_castsi128_ps(f.x);
    heads[1] = _mm_castsi128_ps(f.y);
    heads[2] = f.z;
    heads[3] = f.invW;
    _MM_TRANSPOSE4_PS(heads[0], heads[1], heads[2], heads[3]);
}

// Stores the lanes' vertices as entries i to i + n - 1 of a chunk (n at most
// the lane count).
GE_LANES_INLINE void StoreWhole(int32_t* to, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x); }
GE_LANES_INLINE void StoreWhole(float* to, __m128 x) { _mm_storeu_ps(to, x); }
#ifdef __AVX2__
GE_LANES_INLINE void StoreWhole(int32_t* to, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), x); }
GE_LANES_INLINE void StoreWhole(float* to, __m256 x) { _mm256_storeu_ps(to, x); }
#endif
template <class V>
GE_LANES_INLINE void StoreProjected(const ProjectedLanes<V>& f, ProjectedChunk& chunk, int i, int n)
{
    constexpr int kLanes = lanes::kCount<V>;
    if (n == kLanes) {
        StoreWhole(chunk.x + i, f.x);
        StoreWhole(chunk.y + i, f.y);
        StoreWhole(chunk.z + i, f.z);
        StoreWhole(chunk.invW + i, f.invW);
        std::memcpy(chunk.flags + i, &f.flags, kLanes);
        return;
    }
    int32_t x[kLanes], y[kLanes];
    float z[kLanes], w[kLanes];
    std::memcpy(x, &f.x, sizeof x);
    std::memcpy(y, &f.y, sizeof y);
    std::memcpy(z, &f.z, sizeof z);
    std::memcpy(w, &f.invW, sizeof w);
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

GE_LANES_INLINE void EmitLane(const ClipVertex& v, __m128 head, __m128 invW, ScreenVertex& out) {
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
GE_LANES_INLINE void EmitProjected(const ClipVertex& v, const ProjectedChunk& chunk, int i,
                                                        ScreenVertex& out)
{
    const __m128 head = _mm_setr_ps(std::bit_cast<float>(chunk.x[i]), std::bit_cast<float>(chunk.y[i]), chunk.z[i],
                                    chunk.invW[i]);
    EmitLane(v, head, _mm_set1_ps(chunk.invW[i]), out);
}

}  // namespace psp::ge
