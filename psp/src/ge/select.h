#pragma once
// Which triangles of a chunk of separate triangles go on to be lit and
// drawn, from their vertices' screen positions and clipping flags alone:
// not those the clipping rules drop, not those culled, not those whose box
// holds no pixel of the scissor. The rest keep their order, each with the
// rows it may touch, so that a thread drawing some rows takes its own.

#include <cstdint>

#include "culling.h"
#include "pipeline.h"
#include "projection.h"

namespace psp::ge {

// The pixels the engine may touch (scissor and buffer; inclusive) and the
// back-face rule.
struct SelectionRules {
    int xLow = 0, xHigh = -1, yLow = 0, yHigh = -1;
    CullRule cull;
};

// Marks a triangle cut at the near plane in the draw list.
constexpr uint32_t kCutMark = 1u << 31;

struct Selection {
    int listed = 0;      // triangles listed: their first vertices, kCutMark on those cut
    uint64_t drawn = 0;  // triangles drawn whole and not culled, listed or not
};

// The rows a listed triangle may touch, first in the low half, last in the
// high half; every row for one cut at the near plane.
constexpr uint32_t kEveryRow = static_cast<uint32_t>(kMaxRow) << 16;

// The `count` vertices of the chunk (a multiple of 3) as triangles: the
// ones that go on to `listed`, the rows each may touch to `rows` (both as
// large as a third of the chunk).
Selection SelectTriangles(const Projection& projection, const SelectionRules& rules, const ProjectedChunk& chunk,
                          int count, uint32_t* listed, uint32_t* rows);

// The listed triangles with a row in `window`, in order: their first
// vertices (and marks) to toDraw, their vertices to toTransform. Returns how
// many triangles; `transform` gets how many vertices.
int TakeRows(RowWindow window, const uint32_t* listed, const uint32_t* rows, int count, uint32_t* toDraw,
             uint32_t* toTransform, int& transform);

}  // namespace psp::ge
