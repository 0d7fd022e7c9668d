#pragma once
// The recorder's pictures on their way from the vertical blank to the
// encoding thread: a few reused slots, so that the vertical blank waits only
// when the encoder is that far behind.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "psp/host/display.h"

namespace psp::detail {

class RecordFrameQueue {
public:
    struct Slot {
        std::vector<uint32_t> pixels;
        int64_t pts = 0;  // in display periods from the first frame
    };

    // Makes room for frames of `pixels` pixels.
    void Allocate(std::size_t pixels);

    // On the displaying thread: queues a copy of the frame, placed by its
    // display time at one picture per display period (and after the
    // picture queued last), waiting while every slot is taken. Frames are
    // refused once the queue is closed or has failed.
    void Push(const host::Frame& frame, double displayTime);

    // On the encoding thread: the oldest queued frame, waiting for one; null
    // once the queue is closed and empty. firstFrameTime receives the
    // platform's time of day at the first frame, in microseconds.
    const Slot* Front(int64_t& firstFrameTime);
    // Gives the front slot back.
    void Pop();

    // No more frames: those queued are still handed out.
    void Close();
    // The encoder stopped: no more frames, and a waiting Push returns.
    void Fail();
    bool Failed() const;

private:
    static constexpr int kSlots = 4;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::array<Slot, kSlots> slots;
    int head = 0;  // the oldest queued slot
    int queued = 0;
    bool closed = false;
    bool failed = false;
    bool started = false;        // a frame has been displayed
    int64_t firstFrameTime = 0;  // the platform's time of day then, in microseconds
    int64_t lastPts = -1;
};

}  // namespace psp::detail
