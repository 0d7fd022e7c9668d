#pragma once
// Host-side view of the graphics engine: its counters.

#include <cstdint>

namespace psp::host {

struct GeCounters {
    uint64_t frames = 0;  // buffer swaps
    uint64_t trianglesSubmitted = 0;
    uint64_t trianglesDrawn = 0;  // after culling and clipping
    uint64_t pixelsWritten = 0;
};

// Totals since start-up.
GeCounters GeTotals();
// The counters of the last complete frame.
GeCounters GeLastFrame();

// Prints the totals and the per-frame averages on stderr.
void PrintGeStatistics();

}  // namespace psp::host
