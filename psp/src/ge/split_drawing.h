#pragma once
// Drawing a list on two threads. The display's rows are split at a row:
// the caller's thread draws the rows above it, a helper thread the rows from
// it down. Both work through the whole list, each with its own copy of the
// registers (the helper's start as the caller's), transforming, lighting and
// clipping every triangle; each rasterises and clears only in its own rows.
// Every pixel belongs to one of the two, which draws it in list order, so
// the pixels equal those of one thread drawing everything. The split row
// follows the load: the thread that finished first gets more rows next time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "pipeline.h"
#include "shared_front_end.h"

namespace psp::ge {

class Executor;

class SplitDrawing {
public:
    SplitDrawing();  // starts the helper thread
    ~SplitDrawing();
    SplitDrawing(const SplitDrawing&) = delete;
    SplitDrawing& operator=(const SplitDrawing&) = delete;

    // The first row the helper draws: 0 lets the load decide.
    void SetFixedSplit(int row) { fixedSplit = row; }

    // Runs the list with `caller` (the engine's executor, on this thread)
    // and the helper; returns when both are through, with the pixels the
    // helper wrote.
    uint64_t Run(Executor& caller, const std::vector<uint32_t>& words);

private:
    void HelperLoop();

    std::unique_ptr<Executor> lane;  // the helper's registers and counters
    SharedFrontEnd front;
    int fixedSplit = 0;
    double split = 136.0;  // the helper's first row, as the load moves it

    // Shared with the helper.
    const std::vector<uint32_t>* words = nullptr;
    RowWindow helperRows;
    std::chrono::steady_clock::time_point helperEnd;
    bool quit = false;
    std::atomic<uint32_t> go{0};    // lists handed over
    std::atomic<uint32_t> done{0};  // lists the helper finished
    std::thread thread;
};

}  // namespace psp::ge
