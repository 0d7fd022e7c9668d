#pragma once
// Drawing a list on two threads. The display's rows are split at a row:
// the caller's thread draws the rows above it, a helper thread the rows from
// it down. Both work through the whole list, each with its own copy of the
// registers (the helper's start as the caller's), transforming, lighting and
// clipping every triangle; each rasterises and clears only in its own rows.
// Every pixel belongs to one of the two, which draws it in list order, so
// the pixels equal those of one thread drawing everything. The split row
// follows the load: the thread that finished first gets more rows next time.
//
// The helper starts when the list does, on the commands recorded so far,
// while the caller goes on recording; the caller draws its rows once the
// list is finished. From a command the guard refuses (split_guard.h) on, the
// caller draws every row alone, after the helper is through with the rest.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "recorder.h"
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

    // The helper starts on a list being recorded into `list`; `caller` is
    // the engine's executor, on this thread.
    void Begin(Executor& caller, const Recorder& list);
    // The list begun is complete (`words`, closed): the caller draws its
    // part; returns when both are through, with the pixels the helper wrote.
    uint64_t Finish(Executor& caller, const std::vector<uint32_t>& words);
    // A complete list: Begin and Finish at once.
    uint64_t Run(Executor& caller, const std::vector<uint32_t>& words);

private:
    void HelperLoop();
    void Start(Executor& caller);

    std::unique_ptr<Executor> lane;  // the helper's registers and counters
    SharedFrontEnd front;
    int fixedSplit = 0;
    double split = 136.0;  // the helper's first row, as the load moves it

    int row = 0;  // the split row of the list in progress
    std::chrono::steady_clock::time_point start;

    // Shared with the helper.
    std::optional<ListCursor> helperList;
    RowWindow helperRows;
    std::chrono::steady_clock::time_point helperEnd;
    bool quit = false;
    std::atomic<uint32_t> go{0};    // lists handed over
    std::atomic<uint32_t> done{0};  // lists the helper finished
    std::thread thread;
};

}  // namespace psp::ge
