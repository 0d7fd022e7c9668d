#pragma once
// The registers (ge_state.h) and the engine's counters.

#include <cstdint>

#include "psp/ge_state.h"

namespace psp::ge {

// What the engine counts per frame and in total.
struct Counters {
    uint64_t trianglesSubmitted = 0;
    uint64_t trianglesDrawn = 0;  // after culling and clipping
    uint64_t pixelsWritten = 0;
};

}  // namespace psp::ge
