#pragma once
// The engine's stages in order, the header of each, and what passes between
// them:
//   commands.h, recorder.h  the display list the library's calls record
//   executor.h              runs a list: registers (state_commands.h), draws
//                           and clears, on one thread or two
//                           (split_drawing.h)
//   vertex.h                vertex decode (vertex_format.h), transform,
//                           lighting -> ClipVertex
//   clip.h                  clipping and projection -> ScreenVertex; through
//                           mode (2D) places vertices as they are
//   raster.h                rasterisation of triangles, sprites and points,
//                           texture sampling (texture.h) and the per-pixel
//                           operations (pixel.h)
//   clear.h                 clear mode
// Separate triangles take a shortcut through the vertex and clipping stages,
// a chunk at a time: screen positions only (ProjectedChunk, projection.h),
// the triangles that go on (select.h), then transform and lighting of their
// vertices alone. The back-face rule (culling.h) is applied by the selection, by the
// executor to clipped triangles, and by the rasteriser.

#include <cstdint>

#include "state.h"

namespace psp::ge {

// The highest row the engine can address.
constexpr int kMaxRow = 1023;

// The rows the calling thread draws and clears, inclusive. The engine may
// split the display between two threads by rows; each pixel belongs to one
// of them, so what each draws in its rows equals drawing the whole list on
// one thread. Every row by default; each thread keeps its own.
struct RowWindow {
    int low = 0;
    int high = kMaxRow;
};
void SetRowWindow(RowWindow rows);
RowWindow CurrentRowWindow();

// Whether the vertex stage and the pixel loops may take eight lanes at a time
// (the processor has AVX2; the default where it does). SetWideLanes(false)
// keeps them at four, for comparing the two: the results are the same.
bool WideLanesAvailable();
void SetWideLanes(bool on);
bool WideLanes();

// A transformed, lit vertex in clip space.
struct ClipVertex {
    float clip[4];       // x, y, z, w
    float color[4];      // primary RGBA, 0..255
    float specular[3];   // secondary RGB, 0..255 (0 unless separate specular)
    float uv[2];         // texture coordinates (s, t), texture space 0..1 per repeat
};

// Screen positions at or beyond +-kMaxCoordinate (1/16 pixel) make what they
// belong to disappear (the rasteriser's edge products stay inside 64 bits).
constexpr int32_t kMaxCoordinate = 1 << 24;

// A vertex on the draw buffer.
struct ScreenVertex {
    int32_t x, y;        // pixel position in 1/16 pixel, relative to the draw buffer
    float z;             // depth 0..65535, clamped
    float invW;          // 1 / clip w, for perspective-correct texture coordinates
    float sOverW, tOverW;
    float color[4];      // primary RGBA, 0..255
    float specular[3];   // secondary RGB, 0..255
};

// The vertices of a chunk of separate triangles projected on their own
// (projection.h), before they are lit, so that each triangle's fate
// (dropped, drawn whole, cut at the near plane; culled; outside the pixels
// to draw) is known before its vertices are lit. Arrays of at least the
// chunk's vertex count rounded up to four (flags: four more, read but never
// used): x, y, z and invW are what ClipTriangle gives a vertex of a triangle
// it does not cut; the flags say how the vertex stands to the clipping rules.
constexpr int kChunkVertices = 1020;  // whole triangles, and groups of four
struct ProjectedChunk {
    int32_t* x = nullptr;
    int32_t* y = nullptr;
    float* z = nullptr;
    float* invW = nullptr;
    uint8_t* flags = nullptr;
};
enum ProjectionFlags : uint8_t {
    kBehindNear = 1,    // z < -w
    kOutsideBand = 2,   // drops its triangle by the guard band rule
    kNegativeW = 4,
    kBeyondFar = 8,     // z/w at or beyond the far limit
    kBeforeNear = 16,   // z/w at or before the near limit
};

}  // namespace psp::ge
