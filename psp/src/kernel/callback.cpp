// Callbacks, the exit callback and the HOME button, and ending the program.
//
// A notified callback runs on the thread that created it, the next time that
// thread is in a callback-servicing wait. Handlers run without the kernel
// lock, so a handler may use any kernel call and a notification may arrive
// while it runs (the callback then runs again afterwards).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "kernel_internal.h"
#include "psp/host/kernel.h"
#include "psp/kernel.h"

namespace {

struct CallbackRecord {
    std::string name;
    SceKernelCallbackHandler handler = nullptr;
    void* common = nullptr;
    SceUID owner = 0;
    int notifications = 0;  // since the handler last ran
    int argument = 0;       // of the latest notification
    bool running = false;   // its handler is on the owner's stack
};

// Guarded by the kernel lock.
struct Callbacks {
    std::map<SceUID, CallbackRecord> records;
    SceUID exitCallback = 0;
};

Callbacks& State()
{
    static Callbacks* callbacks = new Callbacks;  // never destroyed
    return *callbacks;
}

constexpr int kMaxEndReports = 8;
void (*gEndReports[kMaxEndReports])() = {};
std::atomic<int> gEndReportCount{0};
std::atomic<int> gExitStatus{0};

void NotifyLocked(CallbackRecord& callback, int argument)
{
    ++callback.notifications;
    callback.argument = argument;
    psp::host::detail::NudgeThreadLocked(callback.owner);
}

void* WaitForExitSignals(void*)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    for (;;) {
        int received = 0;
        if (sigwait(&set, &received) == 0)
            psp::host::RequestExit();
    }
    return nullptr;
}

}  // namespace

namespace psp::host {

namespace detail {

bool RunNotifiedCallbacksLocked(std::unique_lock<std::mutex>& lock, SceUID thread)
{
    bool ran = false;
    // Records are never erased, so the iteration survives the unlocked
    // stretches; callbacks added meanwhile are picked up on a later pass.
    for (auto& [id, callback] : State().records) {
        if (callback.owner != thread || callback.notifications == 0 || callback.running)
            continue;
        const int count = callback.notifications;
        const int argument = callback.argument;
        callback.notifications = 0;
        callback.running = true;
        lock.unlock();
        callback.handler(count, argument, callback.common);
        lock.lock();
        callback.running = false;
        ran = true;
    }
    return ran;
}

void EndProcess()
{
    // Reports registered by the platform (such as the graphics engine's
    // counters) go out once, whichever thread ends the program.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        std::fflush(nullptr);
        for (int i = 0; i < gEndReportCount.load(); ++i)
            gEndReports[i]();
    }
    std::fflush(nullptr);
    _exit(gExitStatus.load());
}

}  // namespace detail

void AtProcessEnd(void (*report)())
{
    const int slot = gEndReportCount.load();
    if (slot < kMaxEndReports) {
        gEndReports[slot] = report;
        gEndReportCount.store(slot + 1);
    }
}

void RequestExit()
{
    {
        std::lock_guard lock(detail::KernelMutex());
        auto& state = State();
        const auto it = state.records.find(state.exitCallback);
        // A callback whose thread has ended can never run: leave at once.
        if (it != state.records.end() && detail::ThreadAliveLocked(it->second.owner)) {
            NotifyLocked(it->second, 0);
            return;
        }
    }
    detail::EndProcess();
}

void InstallExitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    static std::once_flag started;
    std::call_once(started, [] {
        pthread_t waiter;
        if (pthread_create(&waiter, nullptr, WaitForExitSignals, nullptr) == 0)
            pthread_detach(waiter);
    });
}

void SetExitStatus(int status)
{
    gExitStatus.store(status);
}

int GetExitStatus()
{
    return gExitStatus.load();
}

}  // namespace psp::host

SceUID sceKernelCreateCallback(const char* name, SceKernelCallbackHandler handler, void* common)
{
    if (name == nullptr || handler == nullptr)
        return kSceKernelErrorIllegalArgument;
    CallbackRecord callback;
    callback.name = psp::host::detail::ObjectName(name);
    callback.handler = handler;
    callback.common = common;
    std::lock_guard lock(psp::host::detail::KernelMutex());
    callback.owner = psp::host::detail::CurrentThreadLocked();
    const SceUID id = psp::host::detail::NewObjectIdLocked();
    State().records.emplace(id, std::move(callback));
    return id;
}

int sceKernelNotifyCallback(SceUID id, int arg2)
{
    std::lock_guard lock(psp::host::detail::KernelMutex());
    auto& records = State().records;
    const auto it = records.find(id);
    if (it == records.end())
        return kSceKernelErrorUnknownCallback;
    NotifyLocked(it->second, arg2);
    return 0;
}

int sceKernelRegisterExitCallback(SceUID id)
{
    std::lock_guard lock(psp::host::detail::KernelMutex());
    auto& state = State();
    if (state.records.find(id) == state.records.end())
        return kSceKernelErrorUnknownCallback;
    state.exitCallback = id;
    return 0;
}

void sceKernelExitGame()
{
    psp::host::detail::EndProcess();
}
