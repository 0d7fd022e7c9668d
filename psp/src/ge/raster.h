#pragma once
// Rasterisation: a screen triangle's pixels through texture sampling and the
// per-pixel operations (raster.cpp, with its pixel loops in
// raster_kernels.h).

#include <cstdint>

#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// Rasterises one screen triangle with the current state (the back-face rule
// included) in the calling thread's rows, and returns the pixels written.
uint64_t DrawTriangle(const State& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

// A sprite: the screen-aligned rectangle with opposite corners a and b (its
// edges take their pixels as a triangle's do: the top and left ones in, the
// bottom and right ones out), in b's colours and at b's depth whatever the
// shading. Its texture coordinates run linearly from a's to b's, without
// perspective: u along x and v along y, or, when a and b lie on the
// top-right to bottom-left diagonal, u along y and v along x (the texture
// turns with the corners). The texels are sampled 1/64 texel before the
// positions the coordinates give; bilinear weights are rounded, not
// truncated, to sixteenths. Never culled.
uint64_t DrawSprite(const State& state, const ScreenVertex& a, const ScreenVertex& b);

// A point: the pixel holding v's position, in v's colours, depth and
// texture coordinates.
uint64_t DrawPoint(const State& state, const ScreenVertex& v);

// Draw commands: the executor brackets each draw command's triangles with
// these. In between, the state passed to DrawTriangle stays the same, so the
// back end works out what it derives from the state (tests, blending,
// texture sampler, texture copy) once for the draw instead of once per
// triangle. Triangles drawn outside a bracket derive it every time.
// `triangles`: how many the draw command has (a sprite or point counts as
// two). `cull` false: the back-face rule does not apply to its triangles
// (through mode).
void BeginDrawCommand(const State& state, int triangles, bool cull = true);
void EndDrawCommand();

}  // namespace psp::ge
