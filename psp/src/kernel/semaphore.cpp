// Counting semaphores. Waiters queue in arrival order; a signal hands counts
// to the head of the queue while they suffice, so a waiter that wants more is
// not overtaken by later ones that want less.

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "kernel_internal.h"
#include "psp/host/kernel.h"
#include "psp/kernel.h"

namespace {

// Lives on the waiting thread's stack while the queue holds its address; granted is set under the
// kernel lock only after its count has been taken from the semaphore.
struct Waiter {
    SceUID thread = 0;
    int count = 0;
    bool granted = false;
};

// Guarded by the kernel lock. Waiters hold the record while they wait, so it
// outlives its deletion.
struct SemaRecord {
    std::string name;
    uint32_t attributes = 0;
    int initial = 0;
    int count = 0;
    int maximum = 0;
    // Set by sceKernelDeleteSema so that blocked waiters, which no longer find the id in the map,
    // still learn why they woke.
    bool deleted = false;
    std::deque<Waiter*> waiters;
};

// Entries are shared_ptr so that a waiter's own copy keeps the record alive after
// sceKernelDeleteSema erases the entry.
std::map<SceUID, std::shared_ptr<SemaRecord>>& Semas()
{
    static auto* semas = new std::map<SceUID, std::shared_ptr<SemaRecord>>;  // never destroyed
    return *semas;
}

std::shared_ptr<SemaRecord> FindLocked(SceUID id)
{
    const auto it = Semas().find(id);
    return it == Semas().end() ? nullptr : it->second;
}

// Serves the head of the queue while the count covers it.
void GrantLocked(SemaRecord& sema)
{
    // Stops at the first waiter that wants more than is left: with count 3 and two waiters wanting
    // 2 each, the first is granted, count drops to 1, and the second keeps waiting.
    while (!sema.waiters.empty() && sema.waiters.front()->count <= sema.count) {
        Waiter* waiter = sema.waiters.front();
        sema.waiters.pop_front();
        sema.count -= waiter->count;
        waiter->granted = true;
        psp::host::detail::NudgeThreadLocked(waiter->thread);
    }
}

// The deadline is fixed before the lock is taken, so time spent waiting for the lock counts
// against the timeout.
int Wait(SceUID id, int count, uint32_t* timeout, bool serviceCallbacks)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point deadline;
    if (timeout != nullptr)
        deadline = start + std::chrono::microseconds(*timeout);

    std::unique_lock lock(psp::host::detail::KernelMutex());
    const std::shared_ptr<SemaRecord> sema = FindLocked(id);
    if (sema == nullptr)
        return kSceKernelErrorUnknownSema;
    // A count above the maximum could never be met, so it is refused rather than queued.
    if (count < 1 || count > sema->maximum)
        return kSceKernelErrorIllegalCount;

    int result = 0;
    // The fast path is taken only when nobody is queued; otherwise a newcomer would overtake
    // queued waiters.
    if (sema->waiters.empty() && sema->count >= count) {
        sema->count -= count;
    } else {
        Waiter self{psp::host::detail::CurrentThreadLocked(), count, false};
        sema->waiters.push_back(&self);
        // BlockLocked gives up the lock while blocked and returns false when the deadline passes
        // before the predicate holds.
        const bool done = psp::host::detail::BlockLocked(
            lock, [&] { return self.granted || sema->deleted; }, serviceCallbacks,
            timeout != nullptr ? &deadline : nullptr);
        // The grant is checked first: if it lands together with a timeout or deletion, the count
        // is already taken, so the wait succeeds.
        if (self.granted) {
            result = 0;
        } else {
            if (sema->deleted)
                result = kSceKernelErrorWaitDeleted;
            else if (!done)
                result = kSceKernelErrorWaitTimeout;
            // The waiter's own entry must leave the queue before it returns, since its stack slot
            // is about to disappear; after a deletion it may still be queued.
            auto& queue = sema->waiters;
            const bool wasHead = !queue.empty() && queue.front() == &self;
            queue.erase(std::remove(queue.begin(), queue.end(), &self), queue.end());
            // Leaving the head of the queue may let the next waiters through.
            if (wasHead)
                GrantLocked(*sema);
        }
    }

    // The remaining time is written back in microseconds, clamped at 0: a 1000 µs wait granted
    // after 400 µs leaves 600. A timeout always reports 0.
    if (timeout != nullptr) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        *timeout = static_cast<uint32_t>(std::max<int64_t>(0, left.count()));
        if (result == kSceKernelErrorWaitTimeout)
            *timeout = 0;
    }
    return result;
}

}  // namespace

SceUID sceKernelCreateSema(const char* name, uint32_t attributes, int initial, int maximum, void*)
{
    if (name == nullptr)
        return kSceKernelErrorIllegalArgument;
    // The maximum must be at least 1, and the initial count must lie between 0 and the maximum.
    if (maximum < 1 || initial < 0 || initial > maximum)
        return kSceKernelErrorIllegalCount;
    auto sema = std::make_shared<SemaRecord>();
    sema->name = psp::host::detail::ObjectName(name);
    sema->attributes = attributes;
    sema->initial = initial;
    sema->count = initial;
    sema->maximum = maximum;
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const SceUID id = psp::host::detail::NewObjectIdLocked();
    Semas().emplace(id, std::move(sema));
    return id;
}

int sceKernelWaitSema(SceUID id, int count, uint32_t* timeout)
{
    return Wait(id, count, timeout, false);
}

int sceKernelWaitSemaCB(SceUID id, int count, uint32_t* timeout)
{
    return Wait(id, count, timeout, true);
}

int sceKernelSignalSema(SceUID id, int count)
{
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const std::shared_ptr<SemaRecord> sema = FindLocked(id);
    if (sema == nullptr)
        return kSceKernelErrorUnknownSema;
    if (count < 1)
        return kSceKernelErrorIllegalCount;
    // Written as a subtraction so that the sum cannot overflow: with maximum 5 and count 3, a
    // signal of 3 exceeds the 2 of headroom and the count stays at 3.
    if (count > sema->maximum - sema->count)
        return kSceKernelErrorSemaOverflow;
    sema->count += count;
    GrantLocked(*sema);
    return 0;
}

// Waiters get no counts: each is nudged, sees deleted and returns an error, while its shared_ptr
// keeps the record alive after the entry is erased.
int sceKernelDeleteSema(SceUID id)
{
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const auto it = Semas().find(id);
    if (it == Semas().end())
        return kSceKernelErrorUnknownSema;
    SemaRecord& sema = *it->second;
    sema.deleted = true;
    for (const Waiter* waiter : sema.waiters)
        psp::host::detail::NudgeThreadLocked(waiter->thread);
    Semas().erase(it);
    return 0;
}

int sceKernelReferSemaStatus(SceUID id, SceKernelSemaStatus* status)
{
    if (status == nullptr)
        return kSceKernelErrorIllegalAddress;
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const std::shared_ptr<SemaRecord> sema = FindLocked(id);
    if (sema == nullptr)
        return kSceKernelErrorUnknownSema;
    *status = SceKernelSemaStatus{};
    psp::host::detail::CopyObjectName(sema->name, status->name);
    status->attributes = sema->attributes;
    status->initialCount = sema->initial;
    status->currentCount = sema->count;
    status->maximumCount = sema->maximum;
    status->waitingThreads = static_cast<int>(sema->waiters.size());
    return 0;
}
