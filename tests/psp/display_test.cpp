// The clocks behind the time of day, the display's vertical blank and the
// presenter that receives the frames shown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "psp/clock.h"
#include "psp/display.h"
#include "psp/host/display.h"

namespace {

int64_t Microseconds()
{
    SceKernelTimeval tv{};
    EXPECT_EQ(sceKernelLibcGettimeofday(&tv, nullptr), 0);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Counts frames and remembers the last one.
class RecordingPresenter : public psp::host::Presenter {
public:
    void Present(const psp::host::Frame& frame, uint64_t number, double time) override
    {
        last = frame.pixels[0];
        frames.push_back(number);
        times.push_back(time);
    }
    uint32_t last = 0;
    std::vector<uint64_t> frames;
    std::vector<double> times;
};

TEST(DisplayTest, VirtualClockAdvancesOneStepPerVerticalBlankAndFramesReachThePresenter)
{
    psp::host::SetClock(psp::host::ClockKind::kVirtual, 0.25);
    RecordingPresenter presenter;
    psp::host::SetPresenter(&presenter);
    const int64_t start = Microseconds();
    EXPECT_EQ(Microseconds(), start);  // nothing moves between vertical blanks

    // Without a frame buffer there is nothing to show, but time goes on.
    sceDisplayWaitVblankStart();
    EXPECT_EQ(Microseconds() - start, 250000);
    EXPECT_TRUE(presenter.frames.empty());

    auto* edram = static_cast<uint32_t*>(sceGeEdramGetAddr());
    edram[0] = 0xFF0000FFu;
    ASSERT_EQ(sceDisplaySetFrameBuf(edram, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1), 0);
    sceDisplayWaitVblankStart();
    edram[0] = 0xFF00FF00u;
    sceDisplayWaitVblankStart();
    EXPECT_EQ(Microseconds() - start, 750000);
    ASSERT_EQ(presenter.frames.size(), 2u);
    EXPECT_EQ(presenter.last, 0xFF00FF00u);
    EXPECT_DOUBLE_EQ(presenter.times[0], 0.0);
    EXPECT_DOUBLE_EQ(presenter.times[1], 0.25);
    EXPECT_DOUBLE_EQ(psp::host::DisplayTime(), 0.25);

    psp::host::Frame captured;
    ASSERT_TRUE(psp::host::CaptureDisplay(captured));
    EXPECT_EQ(captured.pixels[0], 0xFF00FF00u);

    // A buffer outside graphics memory, or another format, is refused.
    uint32_t outside[4];
    EXPECT_LT(sceDisplaySetFrameBuf(outside, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1), 0);
    EXPECT_LT(sceDisplaySetFrameBuf(edram + 512 * 900, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1), 0);
    EXPECT_LT(sceDisplaySetFrameBuf(edram, 512, SCE_DISPLAY_PIXEL_RGB565, 1), 0);
    psp::host::SetPresenter(nullptr);
    psp::host::SetClock(psp::host::ClockKind::kReal);
}

// A pause takes the platform out of time: on the real clock the time of day
// stands still and a wait for the vertical blank lasts until the pause ends;
// then time goes on from where it stood.
TEST(DisplayTest, PauseHoldsTheClockAndTheVerticalBlank)
{
    using namespace std::chrono_literals;
    psp::host::SetClock(psp::host::ClockKind::kReal);
    psp::host::SetPaused(true);
    EXPECT_TRUE(psp::host::Paused());
    const int64_t held = Microseconds();
    std::atomic<bool> blank{false};
    std::thread waiter([&blank] {
        sceDisplayWaitVblankStart();
        blank = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Microseconds(), held);
    EXPECT_FALSE(blank.load()) << "a vertical blank came while paused";
    psp::host::SetPaused(false);
    waiter.join();
    EXPECT_TRUE(blank.load());
    const int64_t after = Microseconds() - held;
    EXPECT_GE(after, 0);
    EXPECT_LT(after, 200000) << "the pause's 300 ms were counted";
}

// On the real clock a frame that took longer than a display period misses
// blanks. Time between two waits with no new frame (loading), or in which
// the display was switched on, does not.
TEST(DisplayTest, BlanksAreMissedOnlyBetweenFrames)
{
    using namespace std::chrono_literals;
    auto* edram = static_cast<uint32_t*>(sceGeEdramGetAddr());
    ASSERT_EQ(sceDisplaySetFrameBuf(nullptr, 0, 0, 1), 0);
    sceDisplayWaitVblankStart();
    const uint64_t before = psp::host::Vblanks().missed;
    ASSERT_EQ(sceDisplaySetFrameBuf(edram, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1), 0);  // switched on
    std::this_thread::sleep_for(80ms);  // about five display periods
    sceDisplayWaitVblankStart();
    std::this_thread::sleep_for(80ms);
    sceDisplayWaitVblankStart();
    EXPECT_EQ(psp::host::Vblanks().missed, before);

    ASSERT_EQ(sceDisplaySetFrameBuf(edram + 512 * 272, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1), 0);  // a frame
    std::this_thread::sleep_for(80ms);
    sceDisplayWaitVblankStart();
    const psp::host::VblankCounters after = psp::host::Vblanks();
    EXPECT_GE(after.missed, before + 3);
}

}  // namespace
