// Kernel threads on host threads: the thread registry, sleep and wake-up, and
// the blocking wait every kernel wait is built on.
//
// One mutex guards all kernel objects. Each kernel thread has its own
// condition variable; a thread blocks only on its own and is woken by whoever
// changes what it waits for.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel_internal.h"
#include "psp/host/kernel.h"
#include "psp/kernel.h"

namespace {

using psp::host::ThreadState;

// Host stack of a kernel thread: never below this, so that instrumented
// builds have room whatever the program asked for.
constexpr size_t kMinHostStackSize = 4u * 1024u * 1024u;

struct ThreadRecord {
    SceUID id = 0;
    std::string name;
    SceKernelThreadEntry entry = nullptr;
    int priority = 0;
    int stackSize = 0;
    uint32_t attributes = 0;
    ThreadState state = ThreadState::kDormant;
    bool adopted = false;
    int exitStatus = 0;
    int wakeups = 0;                  // wake-ups not yet consumed by a sleep
    std::vector<unsigned char> args;  // the thread's own copy of its argument block
    std::vector<SceUID> endWaiters;   // threads in WaitThreadEnd on this one
    std::condition_variable wake;
};

struct Registry {
    std::mutex mutex;
    SceUID lastId = 0;
    // Records are never removed: ids stay unique and pointers stay valid.
    std::map<SceUID, std::unique_ptr<ThreadRecord>> threads;
};

// Never destroyed: threads may still use it while the process ends.
Registry& Reg()
{
    static Registry* registry = new Registry;
    return *registry;
}

ThreadRecord* FindLocked(SceUID id)
{
    auto& threads = Reg().threads;
    const auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second.get();
}

void MarkEndedLocked(ThreadRecord& t, int status)
{
    t.state = ThreadState::kEnded;
    t.exitStatus = status;
    for (SceUID waiter : t.endWaiters)
        psp::host::detail::NudgeThreadLocked(waiter);
    t.endWaiters.clear();
}

// Ties a host thread to its kernel thread; when the host thread goes away
// (its entry returned, sceKernelExitThread, or an adopted thread ended) the
// kernel thread is marked ended.
struct Binding {
    SceUID id = 0;
    int exitStatus = 0;
    ~Binding()
    {
        if (id <= 0)
            return;
        std::lock_guard lock(Reg().mutex);
        if (ThreadRecord* t = FindLocked(id))
            MarkEndedLocked(*t, exitStatus);
    }
};

thread_local Binding tBinding;

ThreadRecord& CurrentLocked()
{
    if (tBinding.id > 0)
        return *FindLocked(tBinding.id);
    auto record = std::make_unique<ThreadRecord>();
    record->id = psp::host::detail::NewObjectIdLocked();
    record->name = "host";
    record->state = ThreadState::kRunning;
    record->adopted = true;
    ThreadRecord& t = *record;
    Reg().threads.emplace(t.id, std::move(record));
    tBinding.id = t.id;
    return t;
}

void* RunThread(void* p)
{
    auto& t = *static_cast<ThreadRecord*>(p);
    tBinding.id = t.id;
    void* argp = t.args.empty() ? nullptr : t.args.data();
    tBinding.exitStatus = t.entry(static_cast<SceSize>(t.args.size()), argp);
    return nullptr;  // tBinding marks the thread ended
}

size_t HostStackSize(int requested)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max(static_cast<size_t>(requested), kMinHostStackSize);
    return (size + page - 1) / page * page;
}

int Sleep(bool serviceCallbacks)
{
    std::unique_lock lock(Reg().mutex);
    ThreadRecord& self = CurrentLocked();
    psp::host::detail::BlockLocked(
        lock, [&self] { return self.wakeups > 0; }, serviceCallbacks, nullptr);
    --self.wakeups;
    return 0;
}

}  // namespace

namespace psp::host {

namespace detail {

SceUID NewObjectIdLocked()
{
    return ++Reg().lastId;
}

std::mutex& KernelMutex()
{
    return Reg().mutex;
}

SceUID CurrentThreadLocked()
{
    return CurrentLocked().id;
}

bool ThreadAliveLocked(SceUID id)
{
    const ThreadRecord* t = FindLocked(id);
    return t != nullptr && t->state != ThreadState::kEnded;
}

void NudgeThreadLocked(SceUID id)
{
    if (ThreadRecord* t = FindLocked(id))
        t->wake.notify_all();
}

bool BlockLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                 bool serviceCallbacks, const std::chrono::steady_clock::time_point* deadline)
{
    ThreadRecord& self = CurrentLocked();
    for (;;) {
        if (serviceCallbacks && RunNotifiedCallbacksLocked(lock, self.id))
            continue;  // the handlers may have changed what we wait for
        if (ready())
            return true;
        if (deadline == nullptr) {
            self.wake.wait(lock);
        } else if (self.wake.wait_until(lock, *deadline) == std::cv_status::timeout) {
            return ready();
        }
    }
}

}  // namespace detail

int GetThreadInfo(SceUID id, ThreadInfo* info)
{
    if (info == nullptr)
        return kSceKernelErrorIllegalAddress;
    std::lock_guard lock(Reg().mutex);
    const ThreadRecord* t = FindLocked(id);
    if (t == nullptr)
        return kSceKernelErrorUnknownThread;
    *info = ThreadInfo{};
    detail::CopyObjectName(t->name, info->name);
    info->priority = t->priority;
    info->stackSize = t->stackSize;
    info->attributes = t->attributes;
    info->state = t->state;
    info->adopted = t->adopted;
    info->exitStatus = t->exitStatus;
    return 0;
}

int WaitThreadEnd(SceUID id)
{
    std::unique_lock lock(Reg().mutex);
    ThreadRecord* t = FindLocked(id);
    if (t == nullptr)
        return kSceKernelErrorUnknownThread;
    const SceUID self = detail::CurrentThreadLocked();
    if (id == self)
        return kSceKernelErrorIllegalContext;
    if (t->state != ThreadState::kEnded)
        t->endWaiters.push_back(self);
    detail::BlockLocked(
        lock, [t] { return t->state == ThreadState::kEnded; }, false, nullptr);
    return t->exitStatus;
}

}  // namespace psp::host

SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int priority,
                             int stackSize, uint32_t attributes, void*)
{
    if (name == nullptr || entry == nullptr)
        return kSceKernelErrorIllegalArgument;
    if (stackSize < kSceKernelMinStackSize)
        return kSceKernelErrorIllegalStackSize;
    auto record = std::make_unique<ThreadRecord>();
    record->name = psp::host::detail::ObjectName(name);
    record->entry = entry;
    record->priority = priority;
    record->stackSize = stackSize;
    record->attributes = attributes;
    std::lock_guard lock(Reg().mutex);
    record->id = psp::host::detail::NewObjectIdLocked();
    const SceUID id = record->id;
    Reg().threads.emplace(id, std::move(record));
    return id;
}

int sceKernelStartThread(SceUID id, SceSize argSize, const void* argBlock)
{
    if (argSize > 0 && argBlock == nullptr)
        return kSceKernelErrorIllegalAddress;
    std::lock_guard lock(Reg().mutex);
    ThreadRecord* t = FindLocked(id);
    if (t == nullptr)
        return kSceKernelErrorUnknownThread;
    if (t->state != ThreadState::kDormant)
        return kSceKernelErrorNotDormant;

    const auto* bytes = static_cast<const unsigned char*>(argBlock);
    t->args.assign(bytes, bytes + argSize);
    // Marked before the host thread exists; whatever the new thread does
    // through the kernel waits for this lock, so it never sees the record dormant.
    t->state = ThreadState::kRunning;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_attr_setstacksize(&attr, HostStackSize(t->stackSize));
    pthread_t handle;
    if (rc == 0)
        rc = pthread_create(&handle, &attr, RunThread, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        t->state = ThreadState::kDormant;
        t->args.clear();
        return kSceKernelErrorNoMemory;
    }
    return 0;
}

int sceKernelExitThread(int status)
{
    {
        std::lock_guard lock(Reg().mutex);
        if (CurrentLocked().adopted)
            return kSceKernelErrorIllegalContext;
    }
    tBinding.exitStatus = status;
    pthread_exit(nullptr);
}

SceUID sceKernelGetThreadId()
{
    std::lock_guard lock(Reg().mutex);
    return CurrentLocked().id;
}

int sceKernelSleepThread()
{
    return Sleep(false);
}

int sceKernelSleepThreadCB()
{
    return Sleep(true);
}

int sceKernelWakeupThread(SceUID id)
{
    std::lock_guard lock(Reg().mutex);
    ThreadRecord* t = FindLocked(id);
    if (t == nullptr)
        return kSceKernelErrorUnknownThread;
    if (t->state != ThreadState::kRunning)
        return kSceKernelErrorNotRunning;
    ++t->wakeups;
    t->wake.notify_all();
    return 0;
}

int sceKernelDelayThread(uint32_t microseconds)
{
    if (microseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return 0;
}
