// Vertex stage: decodes a draw's vertices, transforms them to clip space,
// lights or colours them and produces their texture coordinates.
//
// Everything constant for the draw (layout, combined matrices, lighting and
// mapping set-up) is worked out once per call, with the matrices and colours
// broadcast to four lanes. The vertices then go through four at a time, one
// per SSE lane, in a single pass: read, transform, light, write each
// ClipVertex once. A step the draw does not need is left out for the whole
// call. The lanes do exactly the float operations of the one-vertex formulas
// (no reciprocal estimates, no reordering), so the results do not depend on
// how the vertices are grouped.

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "lighting.h"
#include "pipeline.h"
#include "projection.h"
#include "vertex.h"

namespace psp::ge {
namespace {

constexpr int kLightingEnable = 10;  // GU_LIGHTING

constexpr int kColor5650 = 4;
constexpr int kColor5551 = 5;
constexpr int kColor4444 = 6;
constexpr int kColor8888 = 7;

constexpr int AlignUp(int value, int alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Parts in memory order: texture coordinates, colour, normal, position; each
// aligned to its element size, the whole rounded up to the largest alignment
// (always 4 here: the position is float).
VertexLayout DecodeLayout(int vertexType) {
    VertexLayout layout;
    const unsigned type = static_cast<unsigned>(vertexType);
    // Only the texture, colour, normal and position fields may be set:
    // weights, indices, morph targets and 2D mode are refused.
    if (type & ~0x1FFu) return layout;
    const unsigned uv = type & 3u;
    const unsigned color = (type >> 2) & 7u;
    const unsigned normal = (type >> 5) & 3u;
    const unsigned position = (type >> 7) & 3u;
    if ((uv != 0 && uv != 3) || (color != 0 && color < 4) || (normal != 0 && normal != 3) || position != 3)
        return layout;
    int offset = 0;
    if (uv) {
        layout.uv = offset;
        offset += 8;
    }
    if (color) {
        const int bytes = color == kColor8888 ? 4 : 2;
        offset = AlignUp(offset, bytes);
        layout.color = offset;
        layout.colorKind = static_cast<int>(color);
        offset += bytes;
    }
    if (normal) {
        offset = AlignUp(offset, 4);
        layout.normal = offset;
        offset += 12;
    }
    offset = AlignUp(offset, 4);
    layout.position = offset;
    offset += 12;
    layout.size = AlignUp(offset, 4);
    return layout;
}

// Column-major 4x4: m[column * 4 + row].
struct Matrix {
    float m[16];
};

Matrix LoadFull(const float* src) {
    Matrix r;
    std::copy(src, src + 16, r.m);
    return r;
}

// View and world matrices: the bottom row is 0, 0, 0, 1 whatever is stored.
Matrix LoadAffine(const float* src) {
    Matrix r = LoadFull(src);
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

// ---------------------------------------------------------------------------
// Reading four vertices into lanes

using lanes::Add;
using lanes::Mul;

inline const float* Floats(const uint8_t* p) { return reinterpret_cast<const float*>(p); }

// Four vertices: where each one's bytes start. Every read below stays
// inside the bytes of one vertex.
using Four = const uint8_t* const*;

// 16 bytes at `offset` of each of the four vertices, transposed: lane i of
// a, b, c, d holds float 0, 1, 2, 3 of vertex i.
GE_LANES_INLINE void LoadTransposed(Four v, int offset, __m128& a, __m128& b, __m128& c, __m128& d) {
    a = _mm_loadu_ps(Floats(v[0] + offset));
    b = _mm_loadu_ps(Floats(v[1] + offset));
    c = _mm_loadu_ps(Floats(v[2] + offset));
    d = _mm_loadu_ps(Floats(v[3] + offset));
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

// x, y, z at `offset` with more of the vertex after them (a normal: the
// position follows).
GE_LANES_INLINE Lanes3 LoadXyzFollowed(Four v, int offset) {
    __m128 x, y, z, rest;
    LoadTransposed(v, offset, x, y, z, rest);
    return {x, y, z};
}

// x, y, z at `offset` with at least 4 bytes of the vertex before them (a
// position after any other part).
GE_LANES_INLINE Lanes3 LoadXyzPreceded(Four v, int offset) {
    __m128 before, x, y, z;
    LoadTransposed(v, offset - 4, before, x, y, z);
    return {x, y, z};
}

// x, y, z at `offset`, nothing read around them (a vertex that is only a
// position).
inline Lanes3 LoadXyzAlone(Four v, int offset) {
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* q = v[i] + offset;
        float z;
        std::memcpy(&z, q + 8, 4);
        r[i] = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(q)), _mm_set_ss(z));
    }
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    return {r[0], r[1], r[2]};
}

inline uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

GE_LANES_INLINE __m128i Field(__m128i c, int shift, int mask) {
    return _mm_and_si128(_mm_srli_epi32(c, shift), _mm_set1_epi32(mask));
}
// A 5-, 6- or 4-bit field widened to 8 bits by repeating its top bits.
GE_LANES_INLINE __m128 Expand5(__m128i v) {
    return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 3), _mm_srli_epi32(v, 2)));
}
GE_LANES_INLINE __m128 Expand6(__m128i v) {
    return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 2), _mm_srli_epi32(v, 4)));
}
GE_LANES_INLINE __m128 Expand4(__m128i v) { return _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(v, 4), v)); }  // v * 17

// Vertex colours of four vertices as RGBA 0..255, one channel per vector.
GE_LANES_INLINE LanesRgba DecodeColors(int kind, Four v, int offset) {
    const auto word = [&](int i) {
        const uint8_t* q = v[i] + offset;
        return static_cast<int>(kind == kColor8888 ? Read32(q) : Read16(q));
    };
    const __m128i c = _mm_set_epi32(word(3), word(2), word(1), word(0));
    if (kind == kColor8888) {
        return {{_mm_cvtepi32_ps(_mm_and_si128(c, _mm_set1_epi32(0xFF))), _mm_cvtepi32_ps(Field(c, 8, 0xFF)),
                 _mm_cvtepi32_ps(Field(c, 16, 0xFF))},
                _mm_cvtepi32_ps(_mm_srli_epi32(c, 24))};
    }
    switch (kind) {
        case kColor5650:
            return {{Expand5(Field(c, 0, 31)), Expand6(Field(c, 5, 63)), Expand5(Field(c, 11, 31))},
                    _mm_set1_ps(255.0f)};
        case kColor5551:
            return {{Expand5(Field(c, 0, 31)), Expand5(Field(c, 5, 31)), Expand5(Field(c, 10, 31))},
                    _mm_cvtepi32_ps(_mm_mullo_epi16(Field(c, 15, 1), _mm_set1_epi32(255)))};  // bit * 255
        case kColor4444:
        default:  // the layout accepts no other kind
            return {{Expand4(Field(c, 0, 15)), Expand4(Field(c, 4, 15)), Expand4(Field(c, 8, 15))},
                    Expand4(Field(c, 12, 15))};
    }
}

// ---------------------------------------------------------------------------
// Writing four ClipVertex

// The secondary colour and the texture coordinates are adjacent, so one
// 16-byte store writes the secondary colour (and a placeholder u that the
// texture coordinates' store then replaces).
static_assert(offsetof(ClipVertex, color) == offsetof(ClipVertex, clip) + 16);
static_assert(offsetof(ClipVertex, specular) == offsetof(ClipVertex, color) + 16);
static_assert(offsetof(ClipVertex, uv) == offsetof(ClipVertex, specular) + 12);
static_assert(sizeof(ClipVertex) == offsetof(ClipVertex, uv) + 8);

inline float* At(ClipVertex& v, std::size_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(&v) + offset);
}

// Where the four vertices' results go.
using FourOut = ClipVertex* const*;

// Lane i of a, b, c, d to the four floats at `offset` of *out[i].
GE_LANES_INLINE void StoreTransposed(__m128 a, __m128 b, __m128 c, __m128 d, FourOut out, std::size_t offset) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(At(*out[0], offset), a);
    _mm_storeu_ps(At(*out[1], offset), b);
    _mm_storeu_ps(At(*out[2], offset), c);
    _mm_storeu_ps(At(*out[3], offset), d);
}

// (u, v) pairs of vertices 0, 1 in uv01 and 2, 3 in uv23.
GE_LANES_INLINE void StoreUv(__m128 uv01, __m128 uv23, FourOut out) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out[0]->uv), uv01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out[1]->uv), uv01);
    _mm_storel_pi(reinterpret_cast<__m64*>(out[2]->uv), uv23);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out[3]->uv), uv23);
}

// ---------------------------------------------------------------------------
// The draw's plan and the four-vertex step

enum class Colouring { kUnlit, kLitSimple, kLitGeneral };

GE_LANES_INLINE __m128 Row(const __m128* m, int row, const Lanes3& p) {
    return Add(Add(Add(Mul(m[row], p.x), Mul(m[4 + row], p.y)), Mul(m[8 + row], p.z)), m[12 + row]);
}

template <Colouring kColouring>
GE_LANES_INLINE void TransformFour(const VertexPlan& plan, Four v, FourOut out) {
    const VertexLayout& layout = plan.layout;
    constexpr bool kLit = kColouring != Colouring::kUnlit;
    const Lanes3 model = plan.positionPreceded ? LoadXyzPreceded(v, layout.position) : LoadXyzAlone(v, layout.position);

    // Clip-space positions.
    StoreTransposed(Row(plan.clip, 0, model), Row(plan.clip, 1, model), Row(plan.clip, 2, model),
                    Row(plan.clip, 3, model), out, offsetof(ClipVertex, clip));

    // GE world unit normals: the world matrix's upper 3x3 applied as is; a
    // zero result (or a format without normals) gives (0, 0, 1).
    Lanes3 normal = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_set1_ps(1.0f)};
    if (plan.needNormals && layout.normal >= 0) {
        const Lanes3 n = LoadXyzFollowed(v, layout.normal);
        const __m128* w = plan.world;
        const Lanes3 t = {Add(Add(Mul(w[0], n.x), Mul(w[3], n.y)), Mul(w[6], n.z)),
                          Add(Add(Mul(w[1], n.x), Mul(w[4], n.y)), Mul(w[7], n.z)),
                          Add(Add(Mul(w[2], n.x), Mul(w[5], n.y)), Mul(w[8], n.z))};
        const __m128 len2 = lanes::Dot(t, t);
        const __m128 inv = lanes::Div(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
        const __m128 valid = _mm_cmpgt_ps(len2, _mm_setzero_ps());
        normal.x = _mm_and_ps(valid, Mul(t.x, inv));
        normal.y = _mm_and_ps(valid, Mul(t.y, inv));
        normal.z = _mm_or_ps(_mm_and_ps(valid, Mul(t.z, inv)), _mm_andnot_ps(valid, normal.z));
    }

    // Colours.
    const bool hasColor = layout.color >= 0;
    LanesRgba vertexColor;  // read only when hasColor
    if (hasColor) vertexColor = DecodeColors(layout.colorKind, v, layout.color);
    if constexpr (!kLit) {
        if (hasColor) {
            StoreTransposed(vertexColor.rgb.r, vertexColor.rgb.g, vertexColor.rgb.b, vertexColor.a, out,
                            offsetof(ClipVertex, color));
        } else {
            for (int i = 0; i < 4; ++i) _mm_storeu_ps(out[i]->color, plan.unlitColor);
        }
    } else {
        // GE world positions, for point and spot lights.
        Lanes3 world = {};
        if (plan.needPositions) {
            const __m128* w = plan.world;
            world.x = Add(Add(Add(Mul(w[0], model.x), Mul(w[3], model.y)), Mul(w[6], model.z)), w[9]);
            world.y = Add(Add(Add(Mul(w[1], model.x), Mul(w[4], model.y)), Mul(w[7], model.z)), w[10]);
            world.z = Add(Add(Add(Mul(w[2], model.x), Mul(w[5], model.y)), Mul(w[8], model.z)), w[11]);
        }
        LitColors lit;
        LightFour<kColouring == Colouring::kLitSimple>(plan.lighting, world, normal, hasColor ? &vertexColor : nullptr,
                                                       lit);
        StoreTransposed(lit.color.rgb.r, lit.color.rgb.g, lit.color.rgb.b, lit.color.a, out,
                        offsetof(ClipVertex, color));
        if (plan.separateSpecular) {
            StoreTransposed(lit.specular.r, lit.specular.g, lit.specular.b, _mm_setzero_ps(), out,
                            offsetof(ClipVertex, specular));
        }
    }
    if (!kLit || !plan.separateSpecular)
        for (int i = 0; i < 4; ++i) _mm_storeu_ps(At(*out[i], offsetof(ClipVertex, specular)), _mm_setzero_ps());

    // Texture coordinates.
    if (plan.envMap) {
        __m128 u, t;
        EnvMapFour(plan.env, normal, u, t);
        StoreUv(_mm_unpacklo_ps(u, t), _mm_unpackhi_ps(u, t), out);
    } else if (layout.uv >= 0) {
        const auto pair = [&](int i) { return reinterpret_cast<const __m64*>(v[i] + layout.uv); };
        const __m128 uv01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(0)), pair(1));
        const __m128 uv23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(2)), pair(3));
        StoreUv(Add(Mul(uv01, plan.uvScale), plan.uvOffset), Add(Mul(uv23, plan.uvScale), plan.uvOffset), out);
    } else {
        StoreUv(_mm_setzero_ps(), _mm_setzero_ps(), out);
    }
}

// Vertices bytes + index * stride to out[index]: `count` consecutive indices
// from 0, or the `count` listed in `which`. The last group of four repeats
// its last vertex (its extra results go to a spare), so nothing outside the
// listed vertices is read or written.
template <Colouring kColouring>
void TransformGroups(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out) {
    const std::size_t stride = static_cast<std::size_t>(plan.layout.size);
    ClipVertex spare;
    for (int i = 0; i < count; i += 4) {
        const uint8_t* v[4];
        ClipVertex* o[4];
        for (int k = 0; k < 4; ++k) {
            const bool inside = i + k < count;
            const std::size_t index = which ? which[inside ? i + k : count - 1] : static_cast<std::size_t>(inside ? i + k : count - 1);
            v[k] = bytes + index * stride;
            o[k] = inside ? out + index : &spare;
        }
        TransformFour<kColouring>(plan, v, o);
    }
}

// Positions of `count` consecutive vertices to screen positions and flags.
void ProjectGroups(const VertexPlan& plan, const Projection& projection, const uint8_t* bytes, int count,
                   ProjectedChunk& out) {
    const std::size_t stride = static_cast<std::size_t>(plan.layout.size);
    const int position = plan.layout.position;
    for (int i = 0; i < count; i += 4) {
        // A short last group repeats its last vertex.
        const uint8_t* const first = bytes + static_cast<std::size_t>(i) * stride;
        const int rest = std::min(count - 1 - i, 3);
        const uint8_t* v[4] = {first, first, first, first};
        if (rest == 3) {
            v[1] = first + stride;
            v[2] = first + 2 * stride;
            v[3] = first + 3 * stride;
        } else {
            for (int k = 1; k < 4; ++k) v[k] = first + static_cast<std::size_t>(std::min(k, rest)) * stride;
        }
        const Lanes3 model = plan.positionPreceded ? LoadXyzPreceded(v, position) : LoadXyzAlone(v, position);
        const ProjectedFour p = ProjectFour(projection, Row(plan.clip, 0, model), Row(plan.clip, 1, model),
                                            Row(plan.clip, 2, model), Row(plan.clip, 3, model));
        StoreProjected(p, out, i, rest + 1);
    }
}

void Transform(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out) {
    if (plan.layout.size == 0 || count <= 0 || bytes == nullptr || out == nullptr) return;
    if (!plan.lit)
        TransformGroups<Colouring::kUnlit>(plan, bytes, which, count, out);
    else if (plan.lighting.onlySimpleLights)
        TransformGroups<Colouring::kLitSimple>(plan, bytes, which, count, out);
    else
        TransformGroups<Colouring::kLitGeneral>(plan, bytes, which, count, out);
}

}  // namespace

int VertexSize(int vertexType) { return DecodeLayout(vertexType).size; }

void PrepareVertices(const State& state, int vertexType, VertexPlan& plan) {
    plan.layout = DecodeLayout(vertexType);
    const VertexLayout& layout = plan.layout;
    if (layout.size == 0) return;

    // Matrices: clip = P x V x W x p, GE world = W x p.
    const Matrix world = LoadAffine(state.world);
    const Matrix clipFromModel = Multiply(Multiply(LoadFull(state.projection), LoadAffine(state.view)), world);
    for (int i = 0; i < 16; ++i) plan.clip[i] = _mm_set1_ps(clipFromModel.m[i]);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 3; ++row) plan.world[col * 3 + row] = _mm_set1_ps(world.m[col * 4 + row]);
    plan.positionPreceded = layout.position >= 4;

    plan.lit = state.Enabled(kLightingEnable);
    const bool hasColor = layout.color >= 0;
    if (plan.lit) PrepareLighting(state, hasColor, plan.lighting);
    // Texture matrix mode (1) is taken as plain coordinates.
    plan.envMap = state.textureMapMode == 2;
    if (plan.envMap) plan.env = PrepareEnvMap(state);
    plan.needNormals = plan.envMap || (plan.lit && plan.lighting.lightCount > 0);
    plan.needPositions = plan.lit && plan.lighting.needsPositions;
    plan.separateSpecular = plan.lit && plan.lighting.anySpecular && plan.lighting.separateSpecular;

    float unlit[4];
    for (int c = 0; c < 4; ++c) unlit[c] = static_cast<float>((state.materialAmbient >> (8 * c)) & 0xFFu);
    plan.unlitColor = _mm_loadu_ps(unlit);
    plan.uvScale = _mm_setr_ps(state.textureScale[0], state.textureScale[1], state.textureScale[0],
                               state.textureScale[1]);
    plan.uvOffset = _mm_setr_ps(state.textureOffset[0], state.textureOffset[1], state.textureOffset[0],
                                state.textureOffset[1]);
}

void ProjectPositions(const VertexPlan& plan, const Projection& projection, const void* vertices, int count,
                      ProjectedChunk& out) {
    if (plan.layout.size == 0 || count <= 0) return;
    ProjectGroups(plan, projection, static_cast<const uint8_t*>(vertices), std::min(count, kChunkVertices), out);
}

void TransformListed(const VertexPlan& plan, const void* vertices, const uint32_t* which, int count, ClipVertex* out) {
    Transform(plan, static_cast<const uint8_t*>(vertices), which, count, out);
}

void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out) {
    VertexPlan plan;
    PrepareVertices(state, vertexType, plan);
    Transform(plan, static_cast<const uint8_t*>(vertices), nullptr, count, out);
}

}  // namespace psp::ge
