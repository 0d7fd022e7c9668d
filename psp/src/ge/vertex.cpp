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

// The material ambient register's RGBA, the colour of unlit vertices
// without one.
__m128 MaterialAmbient(const State& state) {
    float rgba[4];
    for (int c = 0; c < 4; ++c) rgba[c] = static_cast<float>((state.materialAmbient >> (8 * c)) & 0xFFu);
    return _mm_loadu_ps(rgba);
}

// Through mode: clip = (x, y, z, 1) by the identity, no lighting, texture
// coordinates from texels (the texture's scale and offset do not apply).
void PrepareThrough(const State& state, VertexPlan& plan) {
    for (int i = 0; i < 16; ++i) plan.clip[i] = _mm_set1_ps(i % 5 == 0 ? 1.0f : 0.0f);
    for (__m128& w : plan.world) w = _mm_setzero_ps();
    plan.positionPreceded = plan.layout.position >= 4;
    plan.lit = plan.envMap = plan.needNormals = plan.needPositions = plan.separateSpecular = false;
    plan.unlitColor = MaterialAmbient(state);
    const float su = 1.0f / static_cast<float>(std::max(state.textureWidth, 1));
    const float sv = 1.0f / static_cast<float>(std::max(state.textureHeight, 1));
    plan.uvScale = _mm_setr_ps(su, sv, su, sv);
    plan.uvOffset = _mm_setzero_ps();
}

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
    plan.source = DecodeLayout(vertexType);
    plan.widened = plan.source.size != 0 && FloatType(vertexType) != vertexType;
    plan.layout = plan.widened ? DecodeLayout(FloatType(vertexType)) : plan.source;
    const VertexLayout& layout = plan.layout;
    if (layout.size == 0) return;
    plan.through = layout.through;
    if (plan.through) {
        PrepareThrough(state, plan);
        return;
    }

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

    plan.unlitColor = MaterialAmbient(state);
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

const uint8_t* FloatVertices(const VertexPlan& plan, const uint8_t* vertices, int count, uint8_t* room) {
    if (!plan.widened || vertices == nullptr) return vertices;
    WidenVertices(plan.source, plan.layout, vertices, count, room);
    return room;
}

void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out) {
    VertexPlan plan;
    PrepareVertices(state, vertexType, plan);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    if (!plan.widened) {
        Transform(plan, bytes, nullptr, count, out);
        return;
    }
    // A group at a time through their float form.
    constexpr int kGroup = 64;
    alignas(16) uint8_t room[kGroup * kMaxFloatVertexBytes];
    const auto stride = static_cast<std::size_t>(plan.source.size);
    for (int i = 0; i < count; i += kGroup) {
        const int n = std::min(kGroup, count - i);
        Transform(plan, FloatVertices(plan, bytes + static_cast<std::size_t>(i) * stride, n, room), nullptr, n, out + i);
    }
}

}  // namespace psp::ge
