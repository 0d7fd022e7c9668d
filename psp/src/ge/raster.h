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

// Draw commands: the executor brackets each draw command's triangles with
// these. In between, the state passed to DrawTriangle stays the same, so the
// back end works out what it derives from the state (tests, blending,
// texture sampler, texture copy) once for the draw instead of once per
// triangle. Triangles drawn outside a bracket derive it every time.
// `triangles`: how many the draw command has.
void BeginDrawCommand(const State& state, int triangles);
void EndDrawCommand();

}  // namespace psp::ge
