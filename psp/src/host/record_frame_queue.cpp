#include "record_frame_queue.h"

#include <algorithm>
#include <cmath>

#include "display/clock_internal.h"

namespace psp::detail {

void RecordFrameQueue::Allocate(std::size_t pixels)
{
    for (Slot& slot : slots)
        slot.pixels.assign(pixels, 0u);
}

void RecordFrameQueue::Push(const host::Frame& frame, double displayTime)
{
    std::unique_lock lock(mutex);
    if (closed || failed)
        return;
    if (!started) {
        started = true;
        firstFrameTime = NowMicroseconds() - std::llround(displayTime * 1e6);
    }
    int64_t pts = std::llround(displayTime / host::kDisplayPeriod);
    if (pts <= lastPts)
        pts = lastPts + 1;
    changed.wait(lock, [&] { return queued < kSlots || closed || failed; });
    if (closed || failed)
        return;
    Slot& slot = slots[static_cast<std::size_t>((head + queued) % kSlots)];
    std::copy(frame.pixels.begin(), frame.pixels.end(), slot.pixels.begin());
    slot.pts = pts;
    lastPts = pts;
    ++queued;
    lock.unlock();
    changed.notify_all();
}

const RecordFrameQueue::Slot* RecordFrameQueue::Front(int64_t& firstFrameTime)
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queued > 0 || closed; });
    if (queued == 0)
        return nullptr;
    firstFrameTime = this->firstFrameTime;
    return &slots[static_cast<std::size_t>(head)];
}

void RecordFrameQueue::Pop()
{
    {
        std::lock_guard lock(mutex);
        head = (head + 1) % kSlots;
        --queued;
    }
    changed.notify_all();
}

void RecordFrameQueue::Close()
{
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

void RecordFrameQueue::Fail()
{
    {
        std::lock_guard lock(mutex);
        failed = true;
    }
    changed.notify_all();
}

bool RecordFrameQueue::Failed() const
{
    std::lock_guard lock(mutex);
    return failed;
}

}  // namespace psp::detail
