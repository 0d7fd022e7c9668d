#pragma once
// The recorder's pictures on their way from the vertical blank to the
// encoding thread: a few reused slots of 4:2:0 planes, so that the vertical
// blank waits only when the encoder is that far behind. The vertical blank
// converts the display's frame straight into a free slot, outside the
// queue's lock: the encoding thread is never held up by it, and a picture
// is a third of the frame's size.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "psp/host/display.h"
#include "record_yuv.h"

namespace psp::detail {

class RecordFrameQueue {
public:
    struct Slot {
        std::vector<uint8_t> planes;  // Y, then Cb, then Cr, rows without gaps
        YuvPlanes picture{};          // into `planes`
        int64_t pts = 0;              // in display periods from the first frame
    };

    // Makes room for pictures of width x height pixels (both even).
    void Allocate(int width, int height);

    // On the displaying thread: queues the frame's picture, placed by its
    // display time at one picture per display period (and after the
    // picture queued last), waiting while every slot is taken. Frames are
    // refused once the queue is closed or has failed.
    void Push(const host::Frame& frame, double displayTime);

    // On the encoding thread: the oldest queued picture, waiting for one;
    // null once the queue is closed and empty. firstFrameTime receives the
    // platform's time of day at the first frame, in microseconds.
    const Slot* Front(int64_t& firstFrameTime);
    // Gives the front slot back.
    void Pop();

    // No more frames: those queued are still handed out.
    void Close();
    // The encoder stopped: no more frames, and a waiting Push returns.
    void Fail();
    bool Failed() const;

    // The real time Push has spent waiting for a free slot.
    std::chrono::steady_clock::duration Waited() const;

private:
    // At 1 ms a picture the encoder keeps up with the display on average;
    // the slots take up the key pictures and the times the drawing has both
    // cores (1.5 MB in all at 480x272).
    static constexpr int kSlots = 8;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::array<Slot, kSlots> slots;
    int width = 0;
    int height = 0;
    int head = 0;  // the oldest queued slot
    int queued = 0;
    bool closed = false;
    bool failed = false;
    bool started = false;        // a frame has been displayed
    int64_t firstFrameTime = 0;  // the platform's time of day then, in microseconds
    int64_t lastPts = -1;
    std::chrono::steady_clock::duration waited{};
};

}  // namespace psp::detail
