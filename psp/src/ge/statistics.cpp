/*
 * Host-side entry points that read the counters of the library's one engine or pass settings on to
 * it. The totals pair the frame count with the running sums. The last-frame figures give a frame
 * count of 1 once any frame exists, else 0.
 */
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "library.h"
#include "psp/host/display.h"
#include "psp/host/ge.h"

namespace psp::host {

GeCounters GeTotals()
{
    const ge::Executor& e = ge::TheLibrary().engine;
    return {e.Frames(), e.Total().trianglesSubmitted, e.Total().trianglesDrawn, e.Total().pixelsWritten};
}

GeCounters GeLastFrame()
{
    const ge::Executor& e = ge::TheLibrary().engine;
    // Reports one frame as soon as a frame exists, so callers can tell an empty last frame from
    // none at all.
    return {e.Frames() > 0 ? 1u : 0u, e.LastFrame().trianglesSubmitted, e.LastFrame().trianglesDrawn,
            e.LastFrame().pixelsWritten};
}

void SetGeDrawObserver(GeDrawObserver observer)
{
    ge::TheLibrary().engine.SetObserver(std::move(observer));
}

void SetGeThreads(int threads)
{
    ge::TheLibrary().engine.SetThreads(threads);
}

void SetGeSplitRow(int row)
{
    ge::TheLibrary().engine.SetSplitRow(row);
}

const ge::State& GeCurrentState()
{
    return ge::TheLibrary().engine.GetState();
}

void PrintGeStatistics()
{
    const GeCounters t = GeTotals();
    // With no frames the divisor is 1, avoiding a division by zero; the per-frame figures then
    // equal the totals.
    const double frames = t.frames > 0 ? static_cast<double>(t.frames) : 1.0;
    std::fprintf(stderr,
                 "graphics engine: %" PRIu64 " frames; triangles submitted %" PRIu64 " (%.0f per frame), "
                 "drawn %" PRIu64 " (%.0f per frame); pixels written %" PRIu64 " (%.0f per frame)\n",
                 t.frames, t.trianglesSubmitted, static_cast<double>(t.trianglesSubmitted) / frames,
                 t.trianglesDrawn, static_cast<double>(t.trianglesDrawn) / frames, t.pixelsWritten,
                 static_cast<double>(t.pixelsWritten) / frames);
    const VblankCounters v = Vblanks();
    // The display line is printed only once at least one vertical blank was waited for.
    if (v.waits > 0)
        std::fprintf(stderr, "display: %" PRIu64 " vertical blanks waited for, %" PRIu64 " missed\n", v.waits, v.missed);
}

}  // namespace psp::host
