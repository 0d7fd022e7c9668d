#pragma once
// Kernel services: threads, sleep and wake-up, callbacks and the exit
// callback, semaphores, and ending the program.
//
// Every kernel object (thread, callback, semaphore) has an id, a small
// positive integer that is never reused during a run. Calls that fail return
// one of the negative error codes below.

#include <cstdint>

#include "psp/types.h"

// Error codes of the kernel services (negative as int).
constexpr int kSceKernelErrorIllegalArgument = static_cast<int>(0x80021001u);   // null name, entry or handler
constexpr int kSceKernelErrorIllegalStackSize = static_cast<int>(0x80021002u);  // below kSceKernelMinStackSize
constexpr int kSceKernelErrorIllegalAddress = static_cast<int>(0x80021003u);    // null block with a non-zero size
constexpr int kSceKernelErrorUnknownThread = static_cast<int>(0x80021010u);
constexpr int kSceKernelErrorUnknownCallback = static_cast<int>(0x80021011u);
constexpr int kSceKernelErrorUnknownSema = static_cast<int>(0x80021012u);
constexpr int kSceKernelErrorNotDormant = static_cast<int>(0x80021020u);     // thread already started
constexpr int kSceKernelErrorNotRunning = static_cast<int>(0x80021021u);     // thread not started, or ended
constexpr int kSceKernelErrorIllegalContext = static_cast<int>(0x80021022u); // not allowed on the calling thread
constexpr int kSceKernelErrorNoMemory = static_cast<int>(0x80021030u);       // the host could not make the thread
constexpr int kSceKernelErrorIllegalCount = static_cast<int>(0x80021040u);
constexpr int kSceKernelErrorSemaOverflow = static_cast<int>(0x80021041u);   // signal beyond the maximum
constexpr int kSceKernelErrorWaitTimeout = static_cast<int>(0x80021042u);
constexpr int kSceKernelErrorWaitDeleted = static_cast<int>(0x80021043u);    // the semaphore went away
constexpr int kSceKernelErrorModuleNotFound = static_cast<int>(0x80021050u);  // no such module file
constexpr int kSceKernelErrorUnknownModule = static_cast<int>(0x80021051u);
constexpr int kSceKernelErrorModuleStarted = static_cast<int>(0x80021052u);   // already started

// Smallest stack a thread may ask for, in bytes.
constexpr int kSceKernelMinStackSize = 512;

// Longest name kept for a kernel object; longer names are cut.
constexpr int kSceKernelMaxNameLength = 31;

// ---------------------------------------------------------------------------
// Threads

// Entry of a thread: receives the size of its argument block and its own copy
// of the block (null when the size is 0). The thread ends when it returns; the
// result becomes the thread's exit status.
using SceKernelThreadEntry = int (*)(SceSize argSize, void* argp);

// Creates a dormant thread. The name, priority (a smaller number is a higher
// priority), stack size and attributes are recorded; the host's scheduler
// does not honour priorities. option is ignored. Returns the thread's id, or
// kSceKernelErrorIllegalArgument (null name or entry) or
// kSceKernelErrorIllegalStackSize.
SceUID sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int priority,
                             int stackSize, uint32_t attributes, void* option);

// Starts a dormant thread: the argument block is copied and the entry runs on
// a new host thread with that copy. Returns 0, kSceKernelErrorUnknownThread,
// kSceKernelErrorNotDormant (already started), kSceKernelErrorIllegalAddress
// (null block with a non-zero size) or kSceKernelErrorNoMemory.
int sceKernelStartThread(SceUID id, SceSize argSize, const void* argBlock);

// Ends the calling thread with the given exit status; does not return on a
// thread started through sceKernelStartThread. On any other thread it returns
// kSceKernelErrorIllegalContext.
int sceKernelExitThread(int status);

// Id of the calling thread. A host thread the kernel did not start is given
// an id on its first kernel call.
SceUID sceKernelGetThreadId();

// Sleeps until woken. Each thread counts the wake-ups sent to it: a sleep
// with wake-ups pending consumes one and returns at once. Returns 0.
int sceKernelSleepThread();

// As sceKernelSleepThread, and meanwhile runs on this thread the callbacks
// notified to it; after running them the thread sleeps on until woken.
int sceKernelSleepThreadCB();

// Adds one wake-up to a thread (the caller itself included). Returns 0,
// kSceKernelErrorUnknownThread or kSceKernelErrorNotRunning.
int sceKernelWakeupThread(SceUID id);

// Sleeps for the given time in microseconds of real time. Returns 0.
int sceKernelDelayThread(uint32_t microseconds);

// ---------------------------------------------------------------------------
// Callbacks

// Handler of a callback: arg1 is the number of notifications since it last
// ran, arg2 the argument of the latest one (0 for the exit request), common
// the argument given at creation. The result is ignored.
using SceKernelCallbackHandler = int (*)(int arg1, int arg2, void* common);

// Creates a callback owned by the calling thread: it runs on that thread, and
// only while the thread is in a callback-servicing wait (the CB calls).
// Returns its id or kSceKernelErrorIllegalArgument.
SceUID sceKernelCreateCallback(const char* name, SceKernelCallbackHandler handler, void* common);

// Notifies a callback with an argument. Returns 0 or
// kSceKernelErrorUnknownCallback.
int sceKernelNotifyCallback(SceUID id, int arg2);

// Makes the callback the one notified when the user asks to leave the program
// (psp::host::RequestExit). Returns 0 or kSceKernelErrorUnknownCallback.
int sceKernelRegisterExitCallback(SceUID id);

// Ends the program at once: the standard streams are flushed and the process
// exits with the host's exit status (psp::host::SetExitStatus, 0 by default).
// No static destructors or exit handlers run.
[[noreturn]] void sceKernelExitGame();

// ---------------------------------------------------------------------------
// Modules

// Where a module's code and data go; the host records the partitions only.
struct SceKernelLMOption {
    SceSize size;           // of this structure
    SceUID textPartition;
    SceUID dataPartition;
    uint32_t flags;
};

// Loads a module file. The host provides the system's modules itself: a
// path in "flash0:/kd/" ending in ".prx" is recorded as loaded and gets an
// id. Anything else returns kSceKernelErrorModuleNotFound; a null path
// kSceKernelErrorIllegalArgument. flags and option are recorded.
SceUID sceKernelLoadModule(const char* path, int flags, const SceKernelLMOption* option);

// Starts a loaded module; its start entry is the host's, which does nothing
// and succeeds. *status (when not null) receives 0. Returns 0,
// kSceKernelErrorUnknownModule or kSceKernelErrorModuleStarted.
int sceKernelStartModule(SceUID id, SceSize argSize, void* argp, int* status, void* option);

// ---------------------------------------------------------------------------
// Semaphores

// Creates a semaphore with a count between 0 and maximum. attributes are
// recorded; waiters are always served in arrival order. option is ignored.
// Returns its id, kSceKernelErrorIllegalArgument (null name) or
// kSceKernelErrorIllegalCount (maximum < 1, initial < 0 or initial > maximum).
SceUID sceKernelCreateSema(const char* name, uint32_t attributes, int initial, int maximum,
                           void* option);

// Waits until the count is at least `count` and takes that much. Waiters are
// served in arrival order: a waiter is not overtaken by later ones that want
// less. timeout is null to wait for ever; otherwise it holds the longest wait
// in microseconds and receives the time left. Returns 0,
// kSceKernelErrorUnknownSema, kSceKernelErrorIllegalCount (count < 1 or above
// the maximum), kSceKernelErrorWaitTimeout or kSceKernelErrorWaitDeleted.
int sceKernelWaitSema(SceUID id, int count, uint32_t* timeout);

// As sceKernelWaitSema, and meanwhile runs the callbacks notified to the
// calling thread.
int sceKernelWaitSemaCB(SceUID id, int count, uint32_t* timeout);

// Adds to the count and serves the waiters that it satisfies. Returns 0,
// kSceKernelErrorUnknownSema, kSceKernelErrorIllegalCount (count < 1) or
// kSceKernelErrorSemaOverflow (the count would pass the maximum; nothing
// changes).
int sceKernelSignalSema(SceUID id, int count);

// Deletes a semaphore; its waiters return kSceKernelErrorWaitDeleted. Returns
// 0 or kSceKernelErrorUnknownSema.
int sceKernelDeleteSema(SceUID id);

struct SceKernelSemaStatus {
    char name[kSceKernelMaxNameLength + 1];
    uint32_t attributes;
    int initialCount;
    int currentCount;
    int maximumCount;
    int waitingThreads;
};

// Reads a semaphore's state. Returns 0, kSceKernelErrorUnknownSema or
// kSceKernelErrorIllegalAddress (null status).
int sceKernelReferSemaStatus(SceUID id, SceKernelSemaStatus* status);
