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
#include "vertex_format.h"

namespace psp::ge {

// Everything constant for a draw, with matrices and colours broadcast to four
// lanes.
struct VertexPlan {
    VertexLayout layout;   // what the lanes read: the float form
    VertexLayout source;   // the draw's vertices in memory
    bool widened = false;  // the two differ: FloatVertices widens
    bool through = false;  // 2D: positions on the draw buffer, untransformed, unlit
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
// (vertex_format.h).
int VertexSize(int vertexType);

// Decodes, transforms and lights `count` vertices. Through mode (2D): clip
// x, y, z are the position as given (pixels of the draw buffer and depth),
// w is 1, the colour is the vertex's (or the material ambient), and the
// texture coordinates, given in texels, are divided by the texture's size.
void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out);

// The plan for drawing vertices of `vertexType` with the state as it is.
void PrepareVertices(const State& state, int vertexType, VertexPlan& plan);

// The plan's vertices as its lanes read them: `vertices` itself, or for a
// format with 8- or 16-bit parts the first `count` of them widened into
// `room` (kMaxFloatVertexBytes each).
const uint8_t* FloatVertices(const VertexPlan& plan, const uint8_t* vertices, int count, uint8_t* room);

// The screen positions and clipping flags (projection.h) of the first
// `count` vertices (at most a chunk; as FloatVertices gives them).
void ProjectPositions(const VertexPlan& plan, const Projection& projection, const void* vertices, int count,
                      ProjectedChunk& out);

// out[which[i]] from vertex which[i], for i below `count` (which null:
// vertices 0 to count - 1): what TransformVertices gives those vertices.
// The vertices as FloatVertices gives them.
void TransformListed(const VertexPlan& plan, const void* vertices, const uint32_t* which, int count, ClipVertex* out);

}  // namespace psp::ge
