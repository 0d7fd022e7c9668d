#pragma once
// Clipping and projection of one triangle (the rules in order: clip.cpp).

#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// The most triangles a triangle clipped at the near plane becomes.
constexpr int kMaxClippedTriangles = 2;

// Clips a triangle against the near plane (and the guard band and depth
// rules), projects it and emits at most kMaxClippedTriangles triangles into
// out (three vertices each). Returns how many.
int ClipTriangle(const State& state, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 ScreenVertex out[kMaxClippedTriangles * 3]);

}  // namespace psp::ge
