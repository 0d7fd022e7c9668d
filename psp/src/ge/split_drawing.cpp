#include "split_drawing.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "executor.h"
#include "recorder.h"
#include "split_guard.h"
#include "psp/heap.h"

namespace psp::ge {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Waits until `a` no longer holds `old`: a short spin (the other thread is
// usually about to get there), then the futex.
void AwaitChange(std::atomic<uint32_t>& a, uint32_t old)
{
    for (int i = 0; i < 4096; ++i) {
        if (a.load(std::memory_order_acquire) != old)
            return;
        _mm_pause();
    }
    while (a.load(std::memory_order_acquire) == old)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&a), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

// Stores a new value and wakes the thread waiting for it.
void Announce(std::atomic<uint32_t>& a, uint32_t value)
{
    a.store(value, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&a), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

SplitDrawing::SplitDrawing()
{
    // The engine's memory is the machine's, not the program's heap.
    host::PlatformScope platform;
    lane = std::make_unique<Executor>();
    lane->SetThreads(1);
    lane->Quiet();
    thread = std::thread([this] { HelperLoop(); });
}

SplitDrawing::~SplitDrawing()
{
    quit = true;
    Announce(go, go.load(std::memory_order_relaxed) + 1);
    thread.join();
}

void SplitDrawing::HelperLoop()
{
    // What the helper allocates (its vertex scratch) is the engine's.
    host::PlatformScope platform;
    uint32_t seen = 0;
    for (;;) {
        AwaitChange(go, seen);
        seen = go.load(std::memory_order_acquire);
        if (quit)
            return;
        SetRowWindow(helperRows);
        SplitGuard guard(lane->GetState());
        lane->Run(*helperList, 0, &guard);
        helperEnd = std::chrono::steady_clock::now();
        Announce(done, seen);
    }
}

void SplitDrawing::Start(Executor& caller)
{
    row = fixedSplit > 0 ? std::min(fixedSplit, kMaxRow) : static_cast<int>(split);
    lane->CopyRegisters(caller);
    front.Reserve();
    lane->share = &front;
    caller.share = &front;
    helperRows = RowWindow{row, kMaxRow};
    start = std::chrono::steady_clock::now();
    Announce(go, go.load(std::memory_order_relaxed) + 1);
}

void SplitDrawing::Begin(Executor& caller, const Recorder& list)
{
    helperList.emplace(list);
    Start(caller);
}

uint64_t SplitDrawing::Run(Executor& caller, const std::vector<uint32_t>& words)
{
    helperList.emplace(words);
    Start(caller);
    return Finish(caller, words);
}

uint64_t SplitDrawing::Finish(Executor& caller, const std::vector<uint32_t>& words)
{
    const uint32_t ticket = go.load(std::memory_order_relaxed);
    // Whatever happens here, the helper is through with the list before it
    // goes, and this thread draws every row again afterwards.
    std::chrono::steady_clock::time_point mineEnd;
    ListCursor list(words);
    std::size_t stop = 0;
    struct Join {
        SplitDrawing& s;
        Executor& caller;
        uint32_t ticket;
        ~Join()
        {
            for (uint32_t seen = s.done.load(std::memory_order_acquire); seen != ticket;
                 seen = s.done.load(std::memory_order_acquire))
                AwaitChange(s.done, seen);
            SetRowWindow(RowWindow{});
            s.front.Release(std::max(caller.sharedSlots, s.lane->sharedSlots));
            s.lane->share = nullptr;
            caller.share = nullptr;
        }
    };
    {
        Join join{*this, caller, ticket};
        SetRowWindow(RowWindow{0, row - 1});
        SplitGuard guard(caller.GetState());
        stop = caller.Run(list, 0, &guard);
        mineEnd = std::chrono::steady_clock::now();
    }
    // The rest, if the list could not be split to its end: every row here,
    // now that the helper is through with its part.
    if (stop < words.size())
        caller.Run(list, stop, nullptr);

    // Move the split towards both ending together: the one that ended later
    // gives away rows, in proportion to how much later, at most 32 a list.
    // Late by a fraction f of the list's time, it holds f / 2 of the work too
    // much: with the work spread evenly, f / 2 of its rows, about 68 f of the
    // 136 each holds on average (moving twice that overshoots, and the split
    // swings from side to side instead of settling).
    // A short list moves it in proportion to its time: a clear between two
    // frames has a balance of its own, and would otherwise pull the split
    // away from that of the long lists, where the time goes.
    const double total = Seconds(std::max(mineEnd, helperEnd) - start);
    if (fixedSplit == 0 && total > 50e-6) {
        const double late = Seconds(helperEnd - mineEnd) / total;  // > 0: the helper was the slower
        const double weight = std::min(1.0, total / 1e-3);
        split = std::clamp(split + std::clamp(late * 68.0, -32.0, 32.0) * weight, 8.0, 264.0);
    }
    return lane->TakeFramePixels();
}

}  // namespace psp::ge
