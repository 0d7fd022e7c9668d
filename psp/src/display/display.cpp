#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "clock_internal.h"
#include "psp/display.h"
#include "psp/heap.h"
#include "psp/host/display.h"
#include "psp/host/kernel.h"

namespace {

constexpr int kErrorInvalidArgument = static_cast<int>(0x800200D2);
constexpr int kErrorInvalidFormat = static_cast<int>(0x800200D3);

struct FrameBuffer {
    const uint8_t* address = nullptr;
    int width = 0;  // row length in pixels
    int format = SCE_DISPLAY_PIXEL_RGBA8888;
};

struct DisplayState {
    std::mutex mutex;
    FrameBuffer shown;
    FrameBuffer pending;
    bool hasPending = false;
    psp::host::Presenter* presenter = nullptr;
    uint64_t frameNumber = 0;
    bool started = false;       // a frame has been displayed
    int64_t firstFrameTime = 0;  // platform time of the first displayed frame
    psp::host::Frame frame;      // reused for every frame: presenting allocates nothing
    std::chrono::steady_clock::time_point vblankOrigin = std::chrono::steady_clock::now();
    // Real clock: the vertical blank last waited for, the waits, and the
    // blanks that went by between two waits with a new frame in between (a
    // frame that took longer than a display period; a gap with no new
    // buffer, or the one that switches the display on, is not a frame).
    int64_t lastVblank = -1;
    bool frameSinceWait = false;
    uint64_t vblankWaits = 0;
    uint64_t missedVblanks = 0;
    // The run's end: at the first vertical blank at or past it, HOME.
    double runLength = 0.0;
    bool runEnded = false;
};

// A longer gap between two waits is a pause (loading, say), not frames
// that took too long.
constexpr int64_t kLongestMiss = 30;

DisplayState& State()
{
    static DisplayState state;
    return state;
}

bool InEdram(const void* address, int width)
{
    const auto* base = static_cast<const uint8_t*>(sceGeEdramGetAddr());
    const auto* p = static_cast<const uint8_t*>(address);
    const std::size_t needed = static_cast<std::size_t>(width) * 272u * 4u;
    return p >= base && p < base + kSceGeEdramSize &&
           static_cast<std::size_t>(p - base) + needed <= kSceGeEdramSize;
}

// Copies the shown buffer into frame. Caller holds the mutex.
bool CopyShown(const DisplayState& s, psp::host::Frame& frame)
{
    if (s.shown.address == nullptr)
        return false;
    frame.width = 480;
    frame.height = 272;
    frame.pixels.resize(480u * 272u);
    for (int y = 0; y < 272; ++y)
        std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * 480u],
                    s.shown.address + static_cast<std::size_t>(y) * s.shown.width * 4u, 480u * 4u);
    return true;
}

void WaitRealVblank(DisplayState& s)
{
    using namespace std::chrono;
    const auto period = duration<double>(psp::host::kDisplayPeriod);
    const auto now = steady_clock::now();
    // Blanks fall on the time the platform has run: a pause moves them on.
    const auto paused = psp::detail::PausedTime(now);
    const double elapsed = duration<double>(now - paused - s.vblankOrigin).count();
    const auto count = static_cast<int64_t>(elapsed / psp::host::kDisplayPeriod) + 1;
    {
        std::lock_guard lock(s.mutex);
        const int64_t missed = s.lastVblank >= 0 && s.frameSinceWait ? count - s.lastVblank - 1 : 0;
        s.frameSinceWait = false;
        if (missed > 0 && missed <= kLongestMiss)
            s.missedVblanks += static_cast<uint64_t>(missed);
        s.lastVblank = count;
        ++s.vblankWaits;
    }
    std::this_thread::sleep_until(s.vblankOrigin + paused + duration_cast<steady_clock::duration>(period * count));
}

}  // namespace

int sceDisplaySetFrameBuf(void* topAddress, int bufferWidth, int pixelFormat, int sync)
{
    if (topAddress != nullptr && (bufferWidth < 480 || !InEdram(topAddress, bufferWidth)))
        return kErrorInvalidArgument;
    // No buffer (the display off) has no format to check.
    if (topAddress != nullptr && pixelFormat != SCE_DISPLAY_PIXEL_RGBA8888)
        return kErrorInvalidFormat;
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    const FrameBuffer buffer{static_cast<const uint8_t*>(topAddress), bufferWidth, pixelFormat};
    // A new buffer while one is displayed is a frame; the first one after
    // none switches the display on.
    const bool displaying = (s.hasPending ? s.pending.address : s.shown.address) != nullptr;
    s.frameSinceWait = s.frameSinceWait || (displaying && topAddress != nullptr);
    if (sync == 0) {
        s.shown = buffer;
        s.hasPending = false;
    } else {
        s.pending = buffer;
        s.hasPending = true;
    }
    return 0;
}

int sceDisplayWaitVblankStart()
{
    DisplayState& s = State();
    psp::detail::WaitWhilePaused();
    if (!psp::detail::AdvanceVirtualClock())
        WaitRealVblank(s);

    {
        std::lock_guard lock(s.mutex);
        if (s.hasPending) {
            s.shown = s.pending;
            s.hasPending = false;
        }
        if (s.shown.address == nullptr || s.runEnded)
            return 0;
        const int64_t now = psp::detail::NowMicroseconds();
        if (!s.started) {
            s.started = true;
            s.firstFrameTime = now;
        }
        const double displayTime = static_cast<double>(now - s.firstFrameTime) * 1e-6;
        // The run's length is up: this frame is not shown. (The clock counts
        // whole microseconds: a length of whole display periods ends on its
        // frame, not on the next one.)
        s.runEnded = s.runLength > 0.0 && displayTime >= s.runLength - 1e-6;
        if (!s.runEnded) {
            ++s.frameNumber;
            if (s.presenter != nullptr) {
                // The copy and what the presenter does with it are the
                // host's, not the program's: they must not take from the
                // program's heap.
                psp::host::PlatformScope platform;
                if (CopyShown(s, s.frame))
                    s.presenter->Present(s.frame, s.frameNumber, displayTime);
            }
            return 0;
        }
    }
    // Not under the display's lock: without an exit callback HOME ends the
    // program here and now.
    psp::host::RequestExit();
    return 0;
}

namespace psp::host {

void SetPresenter(Presenter* presenter)
{
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    s.presenter = presenter;
}

void SetRunLength(double seconds)
{
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    s.runLength = seconds;
}

VblankCounters Vblanks()
{
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    return {s.vblankWaits, s.missedVblanks};
}

double DisplayTime()
{
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.started)
        return 0.0;
    return static_cast<double>(psp::detail::NowMicroseconds() - s.firstFrameTime) * 1e-6;
}

bool CaptureDisplay(Frame& frame)
{
    DisplayState& s = State();
    std::lock_guard lock(s.mutex);
    return CopyShown(s, frame);
}

}  // namespace psp::host
