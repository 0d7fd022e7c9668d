/*
 * Passes pictures from the displaying thread to the encoding thread through a fixed ring of slots,
 * guarded by one mutex and one condition variable. Push claims the slot after the queued ones,
 * converts into it with the lock released, then counts it in. Front and Pop hand slots out oldest
 * first from head. Close and Fail wake every waiter. Allocate must run before the first Push.
 */
#include "record_frame_queue.h"

#include <cmath>

#include "display/clock_internal.h"

namespace psp::detail {

void RecordFrameQueue::Allocate(int pictureWidth, int pictureHeight)
{
    width = pictureWidth;
    height = pictureHeight;
    const auto luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (Slot& slot : slots) {
        // The Y plane is luma bytes and Cb and Cr a quarter of that each: at 480x272, 130560 +
        // 65280 = 195840 bytes a slot.
        slot.planes.assign(luma + luma / 2, 0);
        uint8_t* y = slot.planes.data();
        slot.picture = {y, y + luma, y + luma + luma / 4, width, width / 2, width / 2};
    }
}

void RecordFrameQueue::Push(const host::Frame& frame, double displayTime)
{
    std::unique_lock lock(mutex);
    if (closed || failed)
        return;
    if (!started) {
        started = true;
        // Subtracting displayTime makes this the time of day at display time zero, the origin the
        // pts below count from.
        firstFrameTime = NowMicroseconds() - std::llround(displayTime * 1e6);
    }
    // Rounded to the nearest period; a frame that rounds onto or before the last pts is moved to
    // the next one, so pts strictly increase.
    int64_t pts = std::llround(displayTime / host::kDisplayPeriod);
    if (pts <= lastPts)
        pts = lastPts + 1;
    if (queued == kSlots) {
        const auto from = std::chrono::steady_clock::now();
        changed.wait(lock, [&] { return queued < kSlots || closed || failed; });
        waited += std::chrono::steady_clock::now() - from;
    }
    if (closed || failed)
        return;
    // The slot after the queued ones is this thread's alone until it is
    // counted in: the encoding thread reads only queued slots.
    Slot& slot = slots[static_cast<std::size_t>((head + queued) % kSlots)];
    lock.unlock();
    RgbaToYuv420(frame.pixels.data(), width, height, frame.width, slot.picture);
    slot.pts = pts;
    lock.lock();
    // Close or Fail may have come during the conversion; the slot is then left uncounted.
    if (closed || failed)
        return;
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

std::chrono::steady_clock::duration RecordFrameQueue::Waited() const
{
    std::lock_guard lock(mutex);
    return waited;
}

}  // namespace psp::detail
