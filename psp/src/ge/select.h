#pragma once
// Which triangles of a chunk of separate triangles go on to be lit and
// drawn, from their vertices' screen positions and clipping flags alone:
// not those the clipping rules drop, not those culled, not those whose box
// holds no pixel this thread draws. The rest keep their order.

#include <cstdint>

#include "pipeline.h"
#include "projection.h"

namespace psp::ge {

// The pixels the drawing thread may touch (scissor, buffer, its rows;
// inclusive) and the culling rule.
struct SelectionRules {
    int xLow = 0, xHigh = -1, yLow = 0, yHigh = -1;
    bool cull = false;
    bool clockwise = false;  // clockwise triangles on the display are kept
};

// Marks a triangle cut at the near plane in the draw list.
constexpr uint32_t kCutMark = 1u << 31;

struct Selection {
    int draw = 0;        // triangles listed: their first vertices, kCutMark on those cut
    int transform = 0;   // their vertices listed, in order
    uint64_t drawn = 0;  // triangles drawn whole and not culled, listed or not
};

// The `count` vertices of the chunk (a multiple of 3) as triangles: the
// ones to draw to toDraw, their vertices to toTransform (each as large as
// the chunk).
Selection SelectTriangles(const Projection& projection, const SelectionRules& rules, const ProjectedChunk& chunk,
                          int count, uint32_t* toDraw, uint32_t* toTransform);

}  // namespace psp::ge
