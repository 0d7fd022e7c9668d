#pragma once
// Shared by the kernel's own sources; not for callers of the layer.

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "psp/host/kernel.h"

namespace psp::host {

namespace detail {

// The one lock that guards every kernel object.
std::mutex& KernelMutex();

// A new id for a kernel object; ids are shared by every kind. Lock held.
SceUID NewObjectIdLocked();

// The calling thread's id; adopts a host thread on its first call. Lock held.
SceUID CurrentThreadLocked();

// Whether the thread exists and has not ended. Lock held.
bool ThreadAliveLocked(SceUID id);

// Makes a blocked thread look at its wait condition again. Lock held.
void NudgeThreadLocked(SceUID id);

// Blocks the calling thread until ready() holds (evaluated with the lock
// held), or until the deadline (null: none) passes. With serviceCallbacks the
// callbacks notified to the thread run meanwhile, with the lock released.
// Returns true when ready() held, false on time-out.
bool BlockLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                 bool serviceCallbacks, const std::chrono::steady_clock::time_point* deadline);

// Runs the callbacks notified to the thread, releasing the lock around each
// handler. Returns whether any ran. Lock held; called on that thread.
bool RunNotifiedCallbacksLocked(std::unique_lock<std::mutex>& lock, SceUID thread);

// Ends the process: flushes the standard streams, exits with the exit status.
[[noreturn]] void EndProcess();

// A kernel object's name as the kernel keeps it: the first
// kSceKernelMaxNameLength characters of the one it was created with.
inline std::string ObjectName(const char* name)
{
    return std::string(name, strnlen(name, kSceKernelMaxNameLength));
}

// Copies a kept name into a status record's name field, NUL-terminated.
inline void CopyObjectName(const std::string& name, char (&field)[kSceKernelMaxNameLength + 1])
{
    std::memcpy(field, name.data(), name.size());
    field[name.size()] = '\0';
}

}  // namespace detail

}  // namespace psp::host
