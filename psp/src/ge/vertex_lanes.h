#pragma once
// The vertex stage's work on one group of vertices, one per lane of V
// (lanes.h): read, transform, light, write each ClipVertex once; and the
// screen positions of consecutive vertices. vertex.cpp instantiates it for
// four lanes, vertex_wide.cpp for eight; the results are the same to the bit.
//
// Everything here has internal linkage, so that each of those translation
// units, compiled for its own instruction set, keeps its own copy.

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanes.h"
#include "lighting.h"
#include "pipeline.h"
#include "projection.h"
#include "psp/gu.h"
#include "vertex.h"

namespace psp::ge {
namespace {

namespace vertex_lanes {

using namespace lanes;

// The colour field of a vertex type (VertexLayout::colorKind).
constexpr int kColor5650 = GU_COLOR_5650 >> 2;
constexpr int kColor5551 = GU_COLOR_5551 >> 2;
constexpr int kColor4444 = GU_COLOR_4444 >> 2;
constexpr int kColor8888 = GU_COLOR_8888 >> 2;

enum class Colouring { kUnlit, kLitSimple, kLitGeneral };

GE_LANES_INLINE const float* Floats(const uint8_t* p) { return reinterpret_cast<const float*>(p); }

// The group's vertices: where each one's bytes start (as many as V has
// lanes). Every read below stays inside the bytes of one vertex.
using Group = const uint8_t* const*;
// Where the group's results go.
using GroupOut = ClipVertex* const*;

// 16 bytes at `offset` of each vertex, transposed: lane i of a, b, c, d holds
// float 0, 1, 2, 3 of vertex i.
GE_LANES_INLINE void LoadTransposed(Group v, int offset, __m128& a, __m128& b, __m128& c, __m128& d)
{
    a = _mm_loadu_ps(Floats(v[0] + offset));
    b = _mm_loadu_ps(Floats(v[1] + offset));
    c = _mm_loadu_ps(Floats(v[2] + offset));
    d = _mm_loadu_ps(Floats(v[3] + offset));
    Transpose(a, b, c, d);
}
#ifdef __AVX2__
GE_LANES_INLINE void LoadTransposed(Group v, int offset, __m256& a, __m256& b, __m256& c, __m256& d)
{
    const auto both = [&](int i) { return Join(_mm_loadu_ps(Floats(v[i] + offset)), _mm_loadu_ps(Floats(v[i + 4] + offset))); };
    a = both(0);
    b = both(1);
    c = both(2);
    d = both(3);
    Transpose(a, b, c, d);
}
#endif

// x, y, z at `offset` with more of the vertex after them (a normal: the
// position follows).
template <class V>
GE_LANES_INLINE Lanes3T<V> LoadXyzFollowed(Group v, int offset)
{
    V x, y, z, rest;
    LoadTransposed(v, offset, x, y, z, rest);
    return {x, y, z};
}

// x, y, z at `offset` with at least 4 bytes of the vertex before them (a
// position after any other part).
template <class V>
GE_LANES_INLINE Lanes3T<V> LoadXyzPreceded(Group v, int offset)
{
    V before, x, y, z;
    LoadTransposed(v, offset - 4, before, x, y, z);
    return {x, y, z};
}

// x, y, z at `offset`, nothing read around them (a vertex that is only a
// position).
GE_LANES_INLINE Lanes3 LoadXyzAlone(Group v, int offset)
{
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* q = v[i] + offset;
        float z;
        std::memcpy(&z, q + 8, 4);
        r[i] = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q)), _mm_set_ss(z));
    }
    Transpose(r[0], r[1], r[2], r[3]);
    return {r[0], r[1], r[2]};
}

GE_LANES_INLINE uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

GE_LANES_INLINE uint32_t Read16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

GE_LANES_INLINE __m128i Field(__m128i c, int shift, int mask)
{
    return _mm_and_si128(_mm_srli_epi32(c, shift), _mm_set1_epi32(mask));
}
// A 5-, 6- or 4-bit field widened to 8 bits by repeating its top bits.
GE_LANES_INLINE __m128 Expand5(__m128i v) { return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 3), _mm_srli_epi32(v, 2))); }
GE_LANES_INLINE __m128 Expand6(__m128i v) { return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 2), _mm_srli_epi32(v, 4))); }
GE_LANES_INLINE __m128 Expand4(__m128i v) { return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 4), v)); }  // v * 17

// Vertex colours of four vertices as RGBA 0..255, one channel per vector.
struct Colors4 {
    __m128 r, g, b, a;
};
GE_LANES_INLINE Colors4 DecodeColors(int kind, Group v, int offset)
{
    const auto word = [&](int i) {
        const uint8_t* q = v[i] + offset;
        return static_cast<int>(kind == kColor8888 ? Read32(q) : Read16(q));
    };
    const __m128i c = _mm_set_epi32(word(3), word(2), word(1), word(0));
    if (kind == kColor8888) {
        return {_mm_cvtepi32_ps(_mm_and_si128(c, _mm_set1_epi32(0xFF))), _mm_cvtepi32_ps(Field(c, 8, 0xFF)),
                _mm_cvtepi32_ps(Field(c, 16, 0xFF)), _mm_cvtepi32_ps(_mm_srli_epi32(c, 24))};
    }
    switch (kind) {
    case kColor5650:
        return {Expand5(Field(c, 0, 31)), Expand6(Field(c, 5, 63)), Expand5(Field(c, 11, 31)), _mm_set1_ps(255.0f)};
    case kColor5551:
        return {Expand5(Field(c, 0, 31)), Expand5(Field(c, 5, 31)), Expand5(Field(c, 10, 31)),
                _mm_cvtepi32_ps(_mm_mullo_epi16(Field(c, 15, 1), _mm_set1_epi32(255)))};  // bit * 255
    case kColor4444:
    default:  // the layout accepts no other kind
        return {Expand4(Field(c, 0, 15)), Expand4(Field(c, 4, 15)), Expand4(Field(c, 8, 15)), Expand4(Field(c, 12, 15))};
    }
}

// The same for the group: four vertices at a time.
template <class V>
GE_LANES_INLINE LanesRgbaT<V> DecodeGroupColors(int kind, Group v, int offset)
{
    if constexpr (kCount<V> == 4) {
        const Colors4 c = DecodeColors(kind, v, offset);
        return {{c.r, c.g, c.b}, c.a};
    } else {
#ifdef __AVX2__
        const Colors4 lo = DecodeColors(kind, v, offset), hi = DecodeColors(kind, v + 4, offset);
        return {{Join(lo.r, hi.r), Join(lo.g, hi.g), Join(lo.b, hi.b)}, Join(lo.a, hi.a)};
#endif
    }
}

// ---------------------------------------------------------------------------
// Writing ClipVertex

// The secondary colour and the texture coordinates are adjacent, so one
// 16-byte store writes the secondary colour (and a placeholder u that the
// texture coordinates' store then replaces).
static_assert(offsetof(ClipVertex, color) == offsetof(ClipVertex, clip) + 16);
static_assert(offsetof(ClipVertex, specular) == offsetof(ClipVertex, color) + 16);
static_assert(offsetof(ClipVertex, uv) == offsetof(ClipVertex, specular) + 12);
static_assert(sizeof(ClipVertex) == offsetof(ClipVertex, uv) + 8);

GE_LANES_INLINE float* At(ClipVertex& v, std::size_t offset)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(&v) + offset);
}

// Lane i of a, b, c, d to the four floats at `offset` of *out[i].
GE_LANES_INLINE void StoreTransposed(__m128 a, __m128 b, __m128 c, __m128 d, GroupOut out, std::size_t offset)
{
    Transpose(a, b, c, d);
    _mm_storeu_ps(At(*out[0], offset), a);
    _mm_storeu_ps(At(*out[1], offset), b);
    _mm_storeu_ps(At(*out[2], offset), c);
    _mm_storeu_ps(At(*out[3], offset), d);
}
#ifdef __AVX2__
GE_LANES_INLINE void StoreTransposed(__m256 a, __m256 b, __m256 c, __m256 d, GroupOut out, std::size_t offset)
{
    Transpose(a, b, c, d);
    _mm_storeu_ps(At(*out[0], offset), Low(a));
    _mm_storeu_ps(At(*out[1], offset), Low(b));
    _mm_storeu_ps(At(*out[2], offset), Low(c));
    _mm_storeu_ps(At(*out[3], offset), Low(d));
    _mm_storeu_ps(At(*out[4], offset), High(a));
    _mm_storeu_ps(At(*out[5], offset), High(b));
    _mm_storeu_ps(At(*out[6], offset), High(c));
    _mm_storeu_ps(At(*out[7], offset), High(d));
}
#endif

// (u, v) pairs of vertices 0, 1 in uv01 and 2, 3 in uv23.
GE_LANES_INLINE void StoreUv(__m128 uv01, __m128 uv23, GroupOut out)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out[0]->uv), uv01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out[1]->uv), uv01);
    _mm_storel_pi(reinterpret_cast<__m64*>(out[2]->uv), uv23);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out[3]->uv), uv23);
}

// Lane i of u and t as the texture coordinates of *out[i].
GE_LANES_INLINE void StoreUvLanes(__m128 u, __m128 t, GroupOut out) { StoreUv(_mm_unpacklo_ps(u, t), _mm_unpackhi_ps(u, t), out); }
#ifdef __AVX2__
GE_LANES_INLINE void StoreUvLanes(__m256 u, __m256 t, GroupOut out)
{
    StoreUvLanes(Low(u), Low(t), out);
    StoreUvLanes(High(u), High(t), out + 4);
}
#endif

// ---------------------------------------------------------------------------
// The group step

// The clip-from-model matrix in every lane, taken out of the plan once per
// call rather than once per group.
template <class V>
struct ClipMatrix {
    V m[16];
    GE_LANES_INLINE explicit ClipMatrix(const VertexPlan& plan)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = Splat<V>(plan.clip[i]);
    }
    GE_LANES_INLINE V Row(int row, const Lanes3T<V>& p) const
    {
        return Add(Add(Add(Mul(m[row], p.x), Mul(m[4 + row], p.y)), Mul(m[8 + row], p.z)), m[12 + row]);
    }
};

// The group's model positions.
template <class V>
GE_LANES_INLINE Lanes3T<V> LoadPositions(const VertexPlan& plan, Group v)
{
    const int position = plan.layout.position;
    if (plan.positionPreceded)
        return LoadXyzPreceded<V>(v, position);
    if constexpr (kCount<V> == 4) {
        const Lanes3 p = LoadXyzAlone(v, position);
        return {p.x, p.y, p.z};
    } else {
#ifdef __AVX2__
        const Lanes3 lo = LoadXyzAlone(v, position), hi = LoadXyzAlone(v + 4, position);
        return {Join(lo.x, hi.x), Join(lo.y, hi.y), Join(lo.z, hi.z)};
#endif
    }
}

template <class V, Colouring kColouring>
GE_LANES_INLINE void TransformGroup(const VertexPlan& plan, const ClipMatrix<V>& clip, Group v, GroupOut out)
{
    constexpr int kLanes = kCount<V>;
    const VertexLayout& layout = plan.layout;
    constexpr bool kLit = kColouring != Colouring::kUnlit;
    const Lanes3T<V> model = LoadPositions<V>(plan, v);

    // Clip-space positions.
    StoreTransposed(clip.Row(0, model), clip.Row(1, model), clip.Row(2, model), clip.Row(3, model), out,
                    offsetof(ClipVertex, clip));

    // GE world unit normals: the world matrix's upper 3x3 applied as is; a
    // zero result (or a format without normals) gives (0, 0, 1).
    Lanes3T<V> normal = {Zero<V>(), Zero<V>(), Set1<V>(1.0f)};
    if (plan.needNormals && layout.normal >= 0) {
        const Lanes3T<V> n = LoadXyzFollowed<V>(v, layout.normal);
        const __m128* w = plan.world;
        const auto row = [&](int r) {
            return Add(Add(Mul(Splat<V>(w[r]), n.x), Mul(Splat<V>(w[3 + r]), n.y)), Mul(Splat<V>(w[6 + r]), n.z));
        };
        const Lanes3T<V> t = {row(0), row(1), row(2)};
        const V len2 = Dot(t, t);
        const V inv = Div(Set1<V>(1.0f), Sqrt(len2));
        const V valid = CmpGt(len2, Zero<V>());
        normal.x = And(valid, Mul(t.x, inv));
        normal.y = And(valid, Mul(t.y, inv));
        normal.z = Or(And(valid, Mul(t.z, inv)), AndNot(valid, normal.z));
    }

    // Colours.
    const bool hasColor = layout.color >= 0;
    LanesRgbaT<V> vertexColor;  // read only when hasColor
    if (hasColor)
        vertexColor = DecodeGroupColors<V>(layout.colorKind, v, layout.color);
    if constexpr (!kLit) {
        if (hasColor) {
            StoreTransposed(vertexColor.rgb.r, vertexColor.rgb.g, vertexColor.rgb.b, vertexColor.a, out,
                            offsetof(ClipVertex, color));
        } else {
            for (int i = 0; i < kLanes; ++i)
                _mm_storeu_ps(out[i]->color, plan.unlitColor);
        }
    } else {
        // GE world positions, for point and spot lights.
        Lanes3T<V> world = {};
        if (plan.needPositions) {
            const __m128* w = plan.world;
            const auto row = [&](int r) {
                return Add(Add(Add(Mul(Splat<V>(w[r]), model.x), Mul(Splat<V>(w[3 + r]), model.y)),
                               Mul(Splat<V>(w[6 + r]), model.z)),
                           Splat<V>(w[9 + r]));
            };
            world = {row(0), row(1), row(2)};
        }
        LitColorsT<V> lit;
        LightLanes<kColouring == Colouring::kLitSimple>(plan.lighting, world, normal, hasColor ? &vertexColor : nullptr,
                                                        lit);
        StoreTransposed(lit.color.rgb.r, lit.color.rgb.g, lit.color.rgb.b, lit.color.a, out, offsetof(ClipVertex, color));
        if (plan.separateSpecular) {
            StoreTransposed(lit.specular.r, lit.specular.g, lit.specular.b, Zero<V>(), out,
                            offsetof(ClipVertex, specular));
        }
    }
    if (!kLit || !plan.separateSpecular)
        for (int i = 0; i < kLanes; ++i)
            _mm_storeu_ps(At(*out[i], offsetof(ClipVertex, specular)), _mm_setzero_ps());

    // Texture coordinates.
    if (plan.envMap) {
        V u, t;
        EnvMapLanes(plan.env, normal, u, t);
        StoreUvLanes(u, t, out);
    } else if (layout.uv >= 0) {
        const auto pair = [&](int i) { return reinterpret_cast<const __m64*>(v[i] + layout.uv); };
        for (int i = 0; i < kLanes; i += 4) {
            const __m128 uv01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(i)), pair(i + 1));
            const __m128 uv23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(i + 2)), pair(i + 3));
            StoreUv(Add(Mul(uv01, plan.uvScale), plan.uvOffset), Add(Mul(uv23, plan.uvScale), plan.uvOffset), out + i);
        }
    } else {
        for (int i = 0; i < kLanes; i += 4)
            StoreUv(_mm_setzero_ps(), _mm_setzero_ps(), out + i);
    }
}

// Vertices bytes + index * stride to out[index]: `count` consecutive indices
// from 0, or the `count` listed in `which`. The last group repeats its last
// vertex (its extra results go to a spare), so nothing outside the listed
// vertices is read or written.
template <class V, Colouring kColouring>
void TransformGroups(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out)
{
    constexpr int kLanes = kCount<V>;
    const std::size_t stride = static_cast<std::size_t>(plan.layout.size);
    const ClipMatrix<V> clip(plan);
    ClipVertex spare;
    for (int i = 0; i < count; i += kLanes) {
        const uint8_t* v[kLanes];
        ClipVertex* o[kLanes];
        for (int k = 0; k < kLanes; ++k) {
            const bool inside = i + k < count;
            const std::size_t index =
                which ? which[inside ? i + k : count - 1] : static_cast<std::size_t>(inside ? i + k : count - 1);
            v[k] = bytes + index * stride;
            o[k] = inside ? out + index : &spare;
        }
        TransformGroup<V, kColouring>(plan, clip, v, o);
    }
}

template <class V>
void Transform(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out)
{
    if (!plan.lit)
        TransformGroups<V, Colouring::kUnlit>(plan, bytes, which, count, out);
    else if (plan.lighting.onlySimpleLights)
        TransformGroups<V, Colouring::kLitSimple>(plan, bytes, which, count, out);
    else
        TransformGroups<V, Colouring::kLitGeneral>(plan, bytes, which, count, out);
}

// Positions of `count` consecutive vertices to screen positions and flags.
template <class V>
void ProjectGroups(const VertexPlan& plan, const Projection& projection, const uint8_t* bytes, int count,
                   ProjectedChunk& out)
{
    constexpr int kLanes = kCount<V>;
    const std::size_t stride = static_cast<std::size_t>(plan.layout.size);
    const ClipMatrix<V> clip(plan);
    for (int i = 0; i < count; i += kLanes) {
        // A short last group repeats its last vertex.
        const uint8_t* const first = bytes + static_cast<std::size_t>(i) * stride;
        // The draw's vertices stream in from memory once; asking for them
        // 32 groups ahead hides most of the wait.
        // (As an address, not a pointer: it may lie past the vertices.)
        const uintptr_t later = reinterpret_cast<uintptr_t>(first) + 32 * kLanes * stride;
        for (std::size_t ahead = 0; ahead < kLanes * stride; ahead += 64)
            _mm_prefetch(reinterpret_cast<const char*>(later + ahead), _MM_HINT_T0);
        const int rest = std::min(count - 1 - i, kLanes - 1);
        const uint8_t* v[kLanes];
        if (rest == kLanes - 1) {
            for (int k = 0; k < kLanes; ++k)
                v[k] = first + static_cast<std::size_t>(k) * stride;
        } else {
            for (int k = 0; k < kLanes; ++k)
                v[k] = first + static_cast<std::size_t>(std::min(k, rest)) * stride;
        }
        const Lanes3T<V> model = LoadPositions<V>(plan, v);
        const ProjectedLanes<V> p =
            ProjectLanes<V>(projection, clip.Row(0, model), clip.Row(1, model), clip.Row(2, model), clip.Row(3, model));
        StoreProjected(p, out, i, rest + 1);
    }
}

}  // namespace vertex_lanes
}  // namespace

// The same on eight lanes (vertex_wide.cpp): only where the processor has
// AVX2.
void TransformWide(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out);
void ProjectWide(const VertexPlan& plan, const Projection& projection, const uint8_t* bytes, int count,
                 ProjectedChunk& out);

}  // namespace psp::ge
