#pragma once
// Clear mode: a rectangle of colour, stencil and/or depth (clear.cpp).

#include <cstdint>

#include "state.h"

namespace psp::ge {

// Writes colour, stencil and/or depth (flags: GU_COLOR_BUFFER_BIT,
// GU_STENCIL_BUFFER_BIT, GU_DEPTH_BUFFER_BIT) over the rectangle from (0, 0)
// to (width - 1, height - 1), within the scissor and the calling thread's
// rows. Returns the pixels whose colour was written.
uint64_t ClearRect(const State& state, int flags, int width, int height);

}  // namespace psp::ge
