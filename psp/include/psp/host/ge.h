#pragma once
// Host-side view of the graphics engine: its counters.

#include <cstdint>
#include <functional>

#include "psp/ge_state.h"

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

// One draw command as the engine executes it: what was asked for and the
// registers it draws with (matrices, enables, colours, texture, lights).
struct GeDraw {
    int primitive;
    int vertexType;
    int count;
    const void* vertices;
    const ge::State& state;
};

// Called for every draw command the engine executes, before it draws, also
// for commands it then refuses or that draw nothing (a count of 0). For
// tests and tools that check what a renderer asks of the engine; an empty
// function removes the observer.
using GeDrawObserver = std::function<void(const GeDraw&)>;
void SetGeDrawObserver(GeDrawObserver observer);

// The registers after the last executed list.
const ge::State& GeCurrentState();

// Threads that draw each list: 1, or 2 (the default on a machine with two
// cores or more), which split the display's rows between them. The pixels
// are the same either way.
void SetGeThreads(int threads);
// Fixes the first row the second thread draws (for tests); 0 lets the load
// of recent lists move it.
void SetGeSplitRow(int row);

// Prints the totals and the per-frame averages on stderr.
void PrintGeStatistics();

}  // namespace psp::host
