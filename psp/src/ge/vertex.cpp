// Vertex stage: decodes a draw's vertices, transforms them to clip space,
// lights or colours them and produces their texture coordinates.
//
// Everything constant for the draw (layout, combined matrices, lighting and
// mapping set-up) is worked out once per call, with the matrices and colours
// broadcast to four lanes. The vertices then go through in groups, one per
// lane (vertex_lanes.h: four, or eight where the processor has AVX2), in a
// single pass: read, transform, light, write each ClipVertex once. A step
// the draw does not need is left out for the whole call. The lanes do exactly
// the float operations of the one-vertex formulas (no reciprocal estimates,
// no reordering), so the results do not depend on how the vertices are
// grouped.

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "lighting.h"
#include "pipeline.h"
#include "projection.h"
#include "psp/gu.h"
#include "vertex.h"
#include "vertex_lanes.h"

namespace psp::ge {
namespace {

using vertex_lanes::kColor8888;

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

// Eight lanes at a time where the processor has AVX2 (and for more than four
// vertices); four otherwise.
std::atomic<bool> gWide{WideLanesAvailable()};
bool Wide(int count) { return count > 4 && gWide.load(std::memory_order_relaxed); }

void Transform(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out) {
    if (plan.layout.size == 0 || count <= 0 || bytes == nullptr || out == nullptr) return;
    if (Wide(count))
        TransformWide(plan, bytes, which, count, out);
    else
        vertex_lanes::Transform<__m128>(plan, bytes, which, count, out);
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

    plan.lit = state.Enabled(GU_LIGHTING);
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
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    count = std::min(count, kChunkVertices);
    if (Wide(count))
        ProjectWide(plan, projection, bytes, count, out);
    else
        vertex_lanes::ProjectGroups<__m128>(plan, projection, bytes, count, out);
}

bool WideLanesAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

void SetWideLanes(bool on) { gWide.store(on && WideLanesAvailable(), std::memory_order_relaxed); }

bool WideLanes() { return gWide.load(std::memory_order_relaxed); }

void TransformListed(const VertexPlan& plan, const void* vertices, const uint32_t* which, int count, ClipVertex* out) {
    Transform(plan, static_cast<const uint8_t*>(vertices), which, count, out);
}

void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out) {
    VertexPlan plan;
    PrepareVertices(state, vertexType, plan);
    Transform(plan, static_cast<const uint8_t*>(vertices), nullptr, count, out);
}

}  // namespace psp::ge
