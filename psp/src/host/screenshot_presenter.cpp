/*
 * Writes a PNG of the first displayed frame at or after each requested time, taking the times in
 * their given order. Finish reports the times the run never reached.
 */
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "presenters.h"

namespace psp::detail {

ScreenshotPresenter::ScreenshotPresenter(std::vector<double> times, std::string directory)
    : times(std::move(times)), directory(std::move(directory))
{
}

void ScreenshotPresenter::Present(const host::Frame& frame, uint64_t frameNumber, double displayTime)
{
    lastTime = displayTime;
    if (next >= times.size() || displayTime < times[next])
        return;
    // One file covers every time this frame has reached.
    while (next < times.size() && times[next] <= displayTime)
        ++next;
    char name[32];
    // Files are named after the frame number, six digits with leading zeros.
    std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", frameNumber);
    std::string error;
    if (!host::WritePng(frame, directory + name, error)) {
        std::fprintf(stderr, "screenshot failed: %s\n", error.c_str());
        ++failures;
    }
}

bool ScreenshotPresenter::Finish()
{
    for (std::size_t i = next; i < times.size(); ++i)
        std::fprintf(stderr, "screenshot at %g s not taken: the run ended at %.2f s\n", times[i], lastTime);
    // True only when no write failed and every time was reached.
    return failures == 0 && next == times.size();
}

}  // namespace psp::detail
