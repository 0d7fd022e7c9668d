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

// Projects a point (a and b the same vertex) or a sprite's two corners
// into out[0], out[1]. False when the clipping rules drop them: those of a
// triangle with these corners, and also a corner behind the near plane
// (points and sprites are never cut).
bool ProjectCorners(const State& state, const ClipVertex& a, const ClipVertex& b, ScreenVertex out[2]);

// A vertex of a through-mode (2D) draw: clip x, y are its pixel position on
// the draw buffer (no viewport, no offset), z its depth (clamped), nothing
// is clipped. 1/w is 1; positions beyond kMaxCoordinate are put at it.
void PlaceThrough(const ClipVertex& v, ScreenVertex& out);

}  // namespace psp::ge
