#pragma once
// Host-side controls of the kernel services: the HOME button (the user's
// request to leave), the process's exit status, and what the kernel recorded
// about a thread.

#include <cstdint>

#include "psp/kernel.h"
#include "psp/types.h"

namespace psp::host {

// The HOME button. With an exit callback registered (and its owning thread
// not ended) the callback is notified: it runs on its owning thread the next
// time, or at once if, that thread is in a callback-servicing wait. Otherwise
// the program ends as sceKernelExitGame ends it. Callable from any thread,
// also while the callback is already running.
void RequestExit();

// Turns SIGINT and SIGTERM into RequestExit. Blocks both signals in the
// calling thread and starts a host thread that waits for them. Call it on the
// main thread before any other thread exists: threads inherit the blocked
// set, and a thread that does not block them would be ended by them. Signals
// sent to the process reach it (kill, the terminal's Ctrl-C); raise() sends
// to the calling thread only and does not. Further calls only block the
// signals in the calling thread.
void InstallExitSignals();

// Registers a report to print when the program ends through the kernel
// (sceKernelExitGame or the exit request), before the process goes. At most
// eight; call during start-up.
void AtProcessEnd(void (*report)());

// Status the process exits with when the program ends (0 unless set).
void SetExitStatus(int status);
int GetExitStatus();

enum class ThreadState {
    kDormant,  // created, not started
    kRunning,  // started (or a host thread the kernel adopted)
    kEnded,
};

struct ThreadInfo {
    char name[kSceKernelMaxNameLength + 1];
    int priority;
    int stackSize;        // as requested; the host stack may be larger
    uint32_t attributes;
    ThreadState state;
    bool adopted;         // a host thread the kernel did not start
    int exitStatus;       // once ended: the entry's result or sceKernelExitThread's status
};

// What the kernel recorded about a thread. Returns 0, or
// kSceKernelErrorUnknownThread / kSceKernelErrorIllegalAddress.
int GetThreadInfo(SceUID id, ThreadInfo* info);

// Waits until the thread has ended and returns its exit status, or
// kSceKernelErrorUnknownThread, or kSceKernelErrorIllegalContext when the
// caller names itself.
int WaitThreadEnd(SceUID id);

}  // namespace psp::host
