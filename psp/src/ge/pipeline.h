#pragma once
// The stages of the engine and what passes between them:
//   vertex decode, transform and lighting  -> ClipVertex
//   clipping, projection                   -> ScreenVertex
//   rasterisation, texture sampling and the per-pixel operations.
// Separate triangles take a shortcut through the first two, a chunk at a
// time: screen positions only (ProjectedChunk, projection.h), the triangles
// that go on (select.h), then transform and lighting of their vertices alone.

#include <cstdint>

#include "state.h"

namespace psp::ge {

// The highest row the engine can address.
constexpr int kMaxRow = 1023;

// The rows the calling thread draws and clears, inclusive. The engine may
// split the display between two threads by rows; each pixel belongs to one
// of them, so what each draws in its rows equals drawing the whole list on
// one thread. Every row by default.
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

// A vertex on the draw buffer.
struct ScreenVertex {
    int32_t x, y;        // pixel position in 1/16 pixel, relative to the draw buffer
    float z;             // depth 0..65535, clamped
    float invW;          // 1 / clip w, for perspective-correct texture coordinates
    float sOverW, tOverW;
    float color[4];      // primary RGBA, 0..255
    float specular[3];   // secondary RGB, 0..255
};

// Size of one vertex of the given type; 0 for a type the engine refuses
// (only transformed float formats without weights or indices are taken).
int VertexSize(int vertexType);

// Decodes, transforms and lights `count` vertices.
void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out);

// Clips a triangle against the near plane (and the guard band and depth
// rules), projects it and emits at most kMaxClippedTriangles triangles into
// out (three vertices each). Returns how many.
constexpr int kMaxClippedTriangles = 2;
int ClipTriangle(const State& state, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 ScreenVertex out[kMaxClippedTriangles * 3]);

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

// Rasterises one screen triangle with the current state (culling included)
// and returns the pixels written.
uint64_t DrawTriangle(const State& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

// Clear mode: writes colour, stencil and/or depth over the display area
// (480 x 272), scissored. Returns the pixels touched.
uint64_t ClearRect(const State& state, int flags, int width, int height);

}  // namespace psp::ge
