#pragma once
// The vertex stage: a draw's vertices transformed and lit at once, or in
// parts: a draw's plan, worked out once, then the screen positions of every
// vertex, and the whole transform and lighting only for the vertices that
// turn out to be needed.

#include <emmintrin.h>

#include <cstdint>

#include "lighting.h"
#include "pipeline.h"
#include "projection.h"
#include "state.h"

namespace psp::ge {

// Where each part of a vertex sits; -1 when the format lacks it. size is 0
// for a type the engine refuses.
struct VertexLayout {
    int size = 0;
    int uv = -1;
    int color = -1;
    int colorKind = 0;
    int normal = -1;
    int position = -1;
};

// Everything constant for a draw, with matrices and colours broadcast to four
// lanes.
struct VertexPlan {
    VertexLayout layout;
    __m128 clip[16];       // clip-from-model, P x V x W
    __m128 world[12];      // W, columns 0..3, rows 0..2: world[column * 3 + row]
    bool positionPreceded = false;  // 4 bytes of the vertex come before the position
    bool lit = false;
    bool needNormals = false;
    bool needPositions = false;
    bool envMap = false;
    bool separateSpecular = false;  // lit, with a secondary colour that may be non-zero
    __m128 unlitColor = {};  // lighting off, no vertex colour: RGBA of the material ambient register
    __m128 uvScale = {};     // su, sv, su, sv
    __m128 uvOffset = {};
    LightingSetup lighting;
    EnvMapSetup env;
};

// Size of one vertex of the given type; 0 for a type the engine refuses
// (only transformed float formats without weights or indices are taken).
int VertexSize(int vertexType);

// Decodes, transforms and lights `count` vertices.
void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out);

// The plan for drawing vertices of `vertexType` with the state as it is.
void PrepareVertices(const State& state, int vertexType, VertexPlan& plan);

// The screen positions and clipping flags (projection.h) of the first
// `count` vertices (at most a chunk).
void ProjectPositions(const VertexPlan& plan, const Projection& projection, const void* vertices, int count,
                      ProjectedChunk& out);

// out[which[i]] from vertex which[i], for i below `count`: what
// TransformVertices gives those vertices.
void TransformListed(const VertexPlan& plan, const void* vertices, const uint32_t* which, int count, ClipVertex* out);

}  // namespace psp::ge
