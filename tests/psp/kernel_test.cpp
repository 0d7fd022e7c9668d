/*
 * Tests the emulated kernel's threads, sleep and wake-up, semaphores, callbacks and exit handling,
 * all running on host threads. Test bodies are std::function objects started as kernel threads by
 * Spawn. Spawn stores each body in a list so its address stays valid, passes that address as the
 * argument block, and TearDown joins every spawned thread. The test thread and its workers
 * coordinate through kernel sleeps, wake-ups and semaphores rather than timed waits, with
 * AwaitWaiters polling a semaphore's status until waiters are queued. Paths that end the process
 * run as death tests in a child.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "psp/host/kernel.h"
#include "psp/kernel.h"

namespace {

using psp::host::ThreadInfo;
using psp::host::ThreadState;

// Runs a std::function as a kernel thread; the argument block carries a
// pointer to it.
int RunBody(SceSize, void* argp)
{
    // The argument block holds the bytes of a pointer. memcpy reads them without assuming the
    // block is aligned for a pointer.
    std::function<int()>* body = nullptr;
    std::memcpy(&body, argp, sizeof body);
    return (*body)();
}

class KernelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Joins every spawned thread, so none outlives the fixture's bodies_ or the test locals
        // its lambda captured.
        for (SceUID id : spawned_)
            psp::host::WaitThreadEnd(id);
    }

    SceUID Spawn(std::function<int()> body)
    {
        // std::list never moves its elements when new ones are added, so this pointer stays valid
        // while later Spawns add bodies, which a vector could not promise.
        std::function<int()>* stored = &bodies_.emplace_back(std::move(body));
        const SceUID id = sceKernelCreateThread("worker", RunBody, 32, 0x10000, 0, nullptr);
        EXPECT_GT(id, 0);
        // The argument block is the local pointer variable itself. Its going out of scope is
        // harmless because the start copies the block, as the argument test checks.
        EXPECT_EQ(sceKernelStartThread(id, sizeof stored, &stored), 0);
        spawned_.push_back(id);
        return id;
    }

    // Waits (on events, not on time) until the semaphore has n waiters.
    static void AwaitWaiters(SceUID sema, int n)
    {
        SceKernelSemaStatus status{};
        // Polls with short delays until the count of waiters matches. If the status call fails,
        // the loop stops instead of spinning.
        while (sceKernelReferSemaStatus(sema, &status) == 0 && status.waitingThreads != n)
            sceKernelDelayThread(100);
    }

private:
    std::list<std::function<int()>> bodies_;
    std::vector<SceUID> spawned_;
};

// --- Threads ---------------------------------------------------------------

struct Seen {
    // Written by ReadArguments on the worker, and read by the test only after WaitThreadEnd has
    // joined it.
    SceSize size = 0;
    const void* argp = nullptr;
    char text[16] = {};
    SceUID self = 0;
    // The stack size of the host thread actually running the body, taken from its pthread
    // attributes.
    size_t hostStack = 0;
};

// The pointer tells the thread where to report. The text shows whether the thread read its own
// copy or the caller's block.
struct ArgBlock {
    Seen* seen;
    char text[16];
};

int ReadArguments(SceSize size, void* argp)
{
    sceKernelSleepThread();  // until the starter has changed its own block
    ArgBlock block;
    // Copied out before use, so the struct is read whatever the alignment of the kernel's block.
    std::memcpy(&block, argp, sizeof block);
    Seen& seen = *block.seen;
    seen.size = size;
    seen.argp = argp;
    std::memcpy(seen.text, block.text, sizeof seen.text);
    seen.self = sceKernelGetThreadId();
    pthread_attr_t attr;
    // pthread_getattr_np, a glibc extension, reports the stack the running thread really has.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen.hostStack);
    pthread_attr_destroy(&attr);
    return 7;
}

TEST_F(KernelTest, StartedThreadRunsOnItsOwnCopyOfTheArgumentsWithItsRecordedSettings)
{
    // Only 4000 bytes of stack are requested, but the host stack is checked below to be at least 4
    // MiB, while the info still records 4000.
    const SceUID id = sceKernelCreateThread("update_thread", ReadArguments, 17, 4000, 0x80004000u, nullptr);
    ASSERT_GT(id, 0);
    ThreadInfo info{};
    ASSERT_EQ(psp::host::GetThreadInfo(id, &info), 0);
    EXPECT_EQ(info.state, ThreadState::kDormant);

    Seen seen;
    ArgBlock block{&seen, "original"};
    ASSERT_EQ(sceKernelStartThread(id, sizeof block, &block), 0);
    // Changed after the start but while the worker still sleeps. If the worker then reads
    // "original", the start copied the block.
    std::strcpy(block.text, "changed");
    ASSERT_EQ(sceKernelWakeupThread(id), 0);
    EXPECT_EQ(psp::host::WaitThreadEnd(id), 7);

    EXPECT_EQ(seen.size, sizeof block);
    // argp points at the kernel's copy, not at the caller's block.
    EXPECT_NE(seen.argp, static_cast<const void*>(&block));
    EXPECT_STREQ(seen.text, "original");
    EXPECT_EQ(seen.self, id);
    EXPECT_GE(seen.hostStack, 4u * 1024u * 1024u);

    ASSERT_EQ(psp::host::GetThreadInfo(id, &info), 0);
    EXPECT_STREQ(info.name, "update_thread");
    EXPECT_EQ(info.priority, 17);
    EXPECT_EQ(info.stackSize, 4000);
    EXPECT_EQ(info.attributes, 0x80004000u);
    EXPECT_EQ(info.state, ThreadState::kEnded);
    // Created by the kernel rather than adopted from an existing host thread.
    EXPECT_FALSE(info.adopted);
    EXPECT_EQ(info.exitStatus, 7);
}

int ReturnZero(SceSize, void*)
{
    return 0;
}

TEST_F(KernelTest, ThreadCallsRefuseBadArgumentsAndStates)
{
    struct Case {
        const char* name;
        SceKernelThreadEntry entry;
        int stackSize;
        int expected;  // 0: a valid id
    };
    // A null entry or a null name is an illegal argument. Stack sizes below
    // kSceKernelMinStackSize, including 0 and negative sizes, are refused, and the minimum itself
    // is accepted.
    const Case cases[] = {
        {"t", nullptr, 4096, kSceKernelErrorIllegalArgument},
        {nullptr, ReturnZero, 4096, kSceKernelErrorIllegalArgument},
        {"t", ReturnZero, 0, kSceKernelErrorIllegalStackSize},
        {"t", ReturnZero, -4096, kSceKernelErrorIllegalStackSize},
        {"t", ReturnZero, kSceKernelMinStackSize - 1, kSceKernelErrorIllegalStackSize},
        {"t", ReturnZero, kSceKernelMinStackSize, 0},
    };
    for (const Case& c : cases) {
        const SceUID id = sceKernelCreateThread(c.name, c.entry, 32, c.stackSize, 0, nullptr);
        if (c.expected == 0)
            EXPECT_GT(id, 0) << c.stackSize;
        else
            EXPECT_EQ(id, c.expected) << c.stackSize;
    }

    const SceUID dormant = sceKernelCreateThread("dormant", ReturnZero, 32, 4096, 0, nullptr);
    ASSERT_GT(dormant, 0);
    // A thread that has not been started cannot be woken.
    EXPECT_EQ(sceKernelWakeupThread(dormant), kSceKernelErrorNotRunning);
    // A nonzero size with a null block is an illegal address, while a zero size with null starts
    // the thread.
    EXPECT_EQ(sceKernelStartThread(dormant, 8, nullptr), kSceKernelErrorIllegalAddress);
    EXPECT_EQ(sceKernelStartThread(dormant, 0, nullptr), 0);
    // A second start fails once the thread has left the dormant state.
    EXPECT_EQ(sceKernelStartThread(dormant, 0, nullptr), kSceKernelErrorNotDormant);
    EXPECT_EQ(psp::host::WaitThreadEnd(dormant), 0);
    // An ended thread also counts as not running.
    EXPECT_EQ(sceKernelWakeupThread(dormant), kSceKernelErrorNotRunning);

    // An id 1000 above a fresh one is taken as never issued.
    const SceUID unknown = dormant + 1000;
    EXPECT_EQ(sceKernelStartThread(unknown, 0, nullptr), kSceKernelErrorUnknownThread);
    EXPECT_EQ(sceKernelWakeupThread(unknown), kSceKernelErrorUnknownThread);
    ThreadInfo info{};
    EXPECT_EQ(psp::host::GetThreadInfo(unknown, &info), kSceKernelErrorUnknownThread);
    EXPECT_EQ(sceKernelExitThread(1), kSceKernelErrorIllegalContext);  // not a kernel-started thread
}

TEST_F(KernelTest, ExitThreadEndsTheThreadWithItsStatus)
{
    bool after = false;
    const SceUID id = Spawn([&after] {
        sceKernelExitThread(12);
        // after stays false: sceKernelExitThread does not return, and the thread ends with 12
        // rather than the lambda's 0.
        after = true;
        return 0;
    });
    EXPECT_EQ(psp::host::WaitThreadEnd(id), 12);
    EXPECT_FALSE(after);
}

TEST_F(KernelTest, KernelObjectIdsAreSmallPositiveAndUnique)
{
    // The test thread's own id is included, so adopted host threads share the same id space.
    std::set<SceUID> ids{sceKernelGetThreadId()};
    for (int i = 0; i < 3; ++i) {
        ids.insert(sceKernelCreateThread("t", ReturnZero, 32, 4096, 0, nullptr));
        ids.insert(sceKernelCreateSema("s", 0, 0, 1, nullptr));
        ids.insert(sceKernelCreateCallback("c", [](int, int, void*) { return 0; }, nullptr));
    }
    // 1 + 3 threads + 3 semaphores + 3 callbacks = 10, so no id repeats, even across kinds.
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_GT(*ids.begin(), 0);
    EXPECT_LT(*ids.rbegin(), 100000);
}

// --- Sleep and wake-up -----------------------------------------------------

TEST_F(KernelTest, WakeupsSentBeforeTheSleepAreCountedNotLost)
{
    // On an adopted host thread: two wake-ups give two returns from sleep.
    const SceUID self = sceKernelGetThreadId();
    ASSERT_GT(self, 0);
    EXPECT_EQ(sceKernelGetThreadId(), self);
    ThreadInfo info{};
    ASSERT_EQ(psp::host::GetThreadInfo(self, &info), 0);
    EXPECT_TRUE(info.adopted);
    // Two wake-ups come before any sleep. Each sleep uses up one, so neither blocks, and the CB
    // variant uses up the second.
    ASSERT_EQ(sceKernelWakeupThread(self), 0);
    ASSERT_EQ(sceKernelWakeupThread(self), 0);
    EXPECT_EQ(sceKernelSleepThread(), 0);
    EXPECT_EQ(sceKernelSleepThreadCB(), 0);

    // Across threads, whichever comes first.
    const SceUID worker = Spawn([] {
        sceKernelSleepThread();
        sceKernelSleepThread();
        return 5;
    });
    // These may come before, between or after the worker's sleeps. If one were lost, the worker
    // would sleep for ever and the join below would hang.
    ASSERT_EQ(sceKernelWakeupThread(worker), 0);
    ASSERT_EQ(sceKernelWakeupThread(worker), 0);
    EXPECT_EQ(psp::host::WaitThreadEnd(worker), 5);
}

// --- Semaphores ------------------------------------------------------------

TEST_F(KernelTest, SemaphoreCreationChecksItsCounts)
{
    struct Case {
        int initial, maximum;
        bool valid;
    };
    // A semaphore is valid when 0 <= initial <= maximum and the maximum is above 0: -1 is below
    // the range, 2/1 exceeds it, and 0/0 leaves no room.
    const Case cases[] = {{1, 1, true}, {0, 3, true}, {-1, 1, false}, {2, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        const SceUID id = sceKernelCreateSema("AT3ActiveTrack", 0, c.initial, c.maximum, nullptr);
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
        if (!c.valid) {
            EXPECT_EQ(id, kSceKernelErrorIllegalCount);
            continue;
        }
        SceKernelSemaStatus status{};
        ASSERT_EQ(sceKernelReferSemaStatus(id, &status), 0);
        EXPECT_STREQ(status.name, "AT3ActiveTrack");
        EXPECT_EQ(status.currentCount, c.initial);
        EXPECT_EQ(status.maximumCount, c.maximum);
    }
    EXPECT_EQ(sceKernelCreateSema(nullptr, 0, 0, 1, nullptr), kSceKernelErrorIllegalArgument);
}

TEST_F(KernelTest, WaitForTwoBlocksUntilSignalledEnough)
{
    const SceUID sema = sceKernelCreateSema("s", 0, 0, 5, nullptr);
    int result = -1;
    // result is written by the worker and read only after WaitThreadEnd.
    const SceUID worker = Spawn([&] {
        result = sceKernelWaitSema(sema, 2, nullptr);
        return 0;
    });
    // The worker must be queued first, so the status below counts it as a waiter.
    AwaitWaiters(sema, 1);

    // One unit makes the count 1, and the waiter stays blocked because it needs 2.
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    SceKernelSemaStatus status{};
    ASSERT_EQ(sceKernelReferSemaStatus(sema, &status), 0);
    EXPECT_EQ(status.currentCount, 1);
    EXPECT_EQ(status.waitingThreads, 1);  // one is not enough

    // The second unit makes the count 2, which the waiter takes whole, leaving 0.
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    psp::host::WaitThreadEnd(worker);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(sceKernelReferSemaStatus(sema, &status), 0);
    EXPECT_EQ(status.currentCount, 0);
    EXPECT_EQ(status.waitingThreads, 0);
}

TEST_F(KernelTest, SemaphoreRefusesCountsOutsideItsRange)
{
    const SceUID sema = sceKernelCreateSema("s", 0, 1, 2, nullptr);
    // 1 + 2 = 3 is above the maximum of 2.
    EXPECT_EQ(sceKernelSignalSema(sema, 2), kSceKernelErrorSemaOverflow);
    SceKernelSemaStatus status{};
    ASSERT_EQ(sceKernelReferSemaStatus(sema, &status), 0);
    EXPECT_EQ(status.currentCount, 1);  // the refused signal changed nothing

    EXPECT_EQ(sceKernelSignalSema(sema, 1), 0);
    // 1 + 1 = 2 reaches the maximum, so one more overflows.
    EXPECT_EQ(sceKernelSignalSema(sema, 1), kSceKernelErrorSemaOverflow);
    EXPECT_EQ(sceKernelSignalSema(sema, 0), kSceKernelErrorIllegalCount);
    // A wait for more than the maximum could never be met, so it is refused instead of blocking.
    EXPECT_EQ(sceKernelWaitSema(sema, 3, nullptr), kSceKernelErrorIllegalCount);
    EXPECT_EQ(sceKernelWaitSema(sema, 0, nullptr), kSceKernelErrorIllegalCount);
    EXPECT_EQ(sceKernelWaitSema(sema, 2, nullptr), 0);  // available: taken at once
    ASSERT_EQ(sceKernelReferSemaStatus(sema, &status), 0);
    EXPECT_EQ(status.currentCount, 0);
}

TEST_F(KernelTest, SemaphoreWaitTimesOut)
{
    const SceUID sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
    // A limit of 0 times out at once and 2000 waits out its time. In both cases the remaining time
    // is written back as 0.
    for (uint32_t limit : {0u, 2000u}) {
        uint32_t timeout = limit;
        EXPECT_EQ(sceKernelWaitSema(sema, 1, &timeout), kSceKernelErrorWaitTimeout);
        EXPECT_EQ(timeout, 0u);
        timeout = limit;
        EXPECT_EQ(sceKernelWaitSemaCB(sema, 1, &timeout), kSceKernelErrorWaitTimeout);
    }
    SceKernelSemaStatus status{};
    ASSERT_EQ(sceKernelReferSemaStatus(sema, &status), 0);
    EXPECT_EQ(status.waitingThreads, 0);  // the timed-out waits left the queue
    ASSERT_EQ(sceKernelSignalSema(sema, 1), 0);
    uint32_t timeout = 2000;
    // With a unit available, the wait returns 0 without using up its timeout.
    EXPECT_EQ(sceKernelWaitSema(sema, 1, &timeout), 0);
}

TEST_F(KernelTest, DeletingASemaphoreReleasesItsWaiters)
{
    const SceUID sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
    int result = 0;
    const SceUID worker = Spawn([&] {
        result = sceKernelWaitSemaCB(sema, 1, nullptr);
        return 0;
    });
    // A delete releases only a thread already queued, so the worker must be waiting first.
    AwaitWaiters(sema, 1);
    ASSERT_EQ(sceKernelDeleteSema(sema), 0);
    psp::host::WaitThreadEnd(worker);
    // The released waiter gets WaitDeleted rather than success.
    EXPECT_EQ(result, kSceKernelErrorWaitDeleted);
    // After the delete the id is gone: each call on it, including a second delete, reports an
    // unknown semaphore.
    EXPECT_EQ(sceKernelSignalSema(sema, 1), kSceKernelErrorUnknownSema);
    EXPECT_EQ(sceKernelWaitSema(sema, 1, nullptr), kSceKernelErrorUnknownSema);
    EXPECT_EQ(sceKernelDeleteSema(sema), kSceKernelErrorUnknownSema);
}

// --- Callbacks and the exit request ----------------------------------------

// What the exit handler saw; it runs on the thread that registered it.
struct ExitRecord {
    SceUID owner = 0;        // the thread that registered the callback
    SceUID starter = 0;      // the test's thread, woken when the owner is ready
    // Raised by one on each run of RecordExit.
    int runs = 0;
    SceUID ranOn = 0;
    // The arguments of the last run. arg2 starts at -1 so that a run passing 0 can be seen.
    int arg1 = 0;
    int arg2 = -1;
    SceUID gate = 0;         // a semaphore the first run waits on, if any
    SceUID signalOnRun = 0;  // a semaphore each run signals, if any
};

int RecordExit(int arg1, int arg2, void* common)
{
    auto& r = *static_cast<ExitRecord*>(common);
    ++r.runs;
    r.ranOn = sceKernelGetThreadId();
    r.arg1 = arg1;
    r.arg2 = arg2;
    // A gated first run tells the starter that the handler is running, then blocks on gate, so a
    // second exit request arrives while the handler runs.
    if (r.gate != 0 && r.runs == 1) {
        sceKernelWakeupThread(r.starter);  // running now
        sceKernelWaitSema(r.gate, 1, nullptr);
        return 0;
    }
    // Otherwise the handler releases the owner: by semaphore if the owner waits on one, or by
    // wake-up if it sleeps.
    if (r.signalOnRun != 0)
        sceKernelSignalSema(r.signalOnRun, 1);
    else
        sceKernelWakeupThread(r.owner);
    return 0;
}

// Registers the exit callback on the calling thread and wakes the starter.
void RegisterExitCallback(ExitRecord& r)
{
    // owner is set before the callback exists, since RecordExit may wake it as soon as it runs.
    r.owner = sceKernelGetThreadId();
    const SceUID callback = sceKernelCreateCallback("Exit Callback", RecordExit, &r);
    ASSERT_GT(callback, 0);
    ASSERT_EQ(sceKernelRegisterExitCallback(callback), 0);
    // The starter is woken only after registration, so RequestExit in the test always finds the
    // callback.
    sceKernelWakeupThread(r.starter);
}

TEST_F(KernelTest, ExitRequestRunsTheCallbackOnItsThreadOnlyInACallbackWait)
{
    ExitRecord r;
    r.starter = sceKernelGetThreadId();
    int runsAfterPlainSleep = -1;
    const SceUID worker = Spawn([&] {
        RegisterExitCallback(r);
        sceKernelSleepThread();  // a plain sleep: no callbacks run here
        runsAfterPlainSleep = r.runs;
        sceKernelSleepThreadCB();  // the pending request runs; its handler wakes us
        return 0;
    });
    sceKernelSleepThread();  // until registered
    // Made while the worker is in its plain sleep, so the request stays pending.
    psp::host::RequestExit();
    // This wake-up ends the plain sleep. The pending handler then runs in the CB sleep, and its
    // own wake-up ends that sleep.
    ASSERT_EQ(sceKernelWakeupThread(worker), 0);
    psp::host::WaitThreadEnd(worker);

    EXPECT_EQ(runsAfterPlainSleep, 0);
    EXPECT_EQ(r.runs, 1);
    EXPECT_EQ(r.ranOn, worker);
    // An exit request reaches the handler as arg1 1 and arg2 0.
    EXPECT_EQ(r.arg1, 1);
    EXPECT_EQ(r.arg2, 0);
}

TEST_F(KernelTest, ExitRequestWhileTheHandlerRunsIsServedAfterIt)
{
    ExitRecord r;
    r.starter = sceKernelGetThreadId();
    r.gate = sceKernelCreateSema("gate", 0, 0, 1, nullptr);
    const SceUID worker = Spawn([&] {
        RegisterExitCallback(r);
        sceKernelSleepThreadCB();
        return 0;
    });
    sceKernelSleepThread();  // until registered
    psp::host::RequestExit();
    // Woken by RecordExit's first run, just before it blocks on gate.
    sceKernelSleepThread();  // until the handler is running
    psp::host::RequestExit();  // must neither block nor run the handler here
    // Releasing the gate lets the first run return. The second request, still pending, then runs
    // the handler again on the worker within the same CB sleep, which ends when that run wakes the
    // owner.
    ASSERT_EQ(sceKernelSignalSema(r.gate, 1), 0);
    psp::host::WaitThreadEnd(worker);
    EXPECT_EQ(r.runs, 2);
    EXPECT_EQ(r.ranOn, worker);
}

TEST_F(KernelTest, SemaphoreCallbackWaitRunsNotifiedCallbacks)
{
    ExitRecord r;
    r.starter = sceKernelGetThreadId();
    r.signalOnRun = sceKernelCreateSema("s", 0, 0, 1, nullptr);
    int result = -1;
    const SceUID worker = Spawn([&] {
        RegisterExitCallback(r);
        // The handler runs inside this wait and signals the very semaphore being waited on, so the
        // wait returns 0.
        result = sceKernelWaitSemaCB(r.signalOnRun, 1, nullptr);  // ends when the handler signals
        return 0;
    });
    sceKernelSleepThread();  // until registered
    psp::host::RequestExit();
    psp::host::WaitThreadEnd(worker);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.ranOn, worker);

    // A notified callback of the caller's own, with its argument.
    ExitRecord own;
    own.owner = sceKernelGetThreadId();
    const SceUID callback = sceKernelCreateCallback("own", RecordExit, &own);
    // Two notifications before any callback wait merge into one run: arg2 is the last argument,
    // 43, and arg1 counts the notifications, 2.
    ASSERT_EQ(sceKernelNotifyCallback(callback, 42), 0);
    ASSERT_EQ(sceKernelNotifyCallback(callback, 43), 0);
    // Notifying alone runs nothing. Only a callback wait on the owning thread does.
    EXPECT_EQ(own.runs, 0);
    // signalOnRun is 0, so the handler wakes own.owner, which is this thread, and that ends the
    // sleep.
    EXPECT_EQ(sceKernelSleepThreadCB(), 0);  // the handler wakes us
    EXPECT_EQ(own.runs, 1);
    EXPECT_EQ(own.arg1, 2);
    EXPECT_EQ(own.arg2, 43);
    EXPECT_EQ(sceKernelNotifyCallback(callback + 1000, 0), kSceKernelErrorUnknownCallback);
    EXPECT_EQ(sceKernelRegisterExitCallback(callback + 1000), kSceKernelErrorUnknownCallback);
}

// --- Ending the process ----------------------------------------------------

class KernelExitDeathTest : public KernelTest {
protected:
    // The threadsafe style re-runs the test binary for the child, so the threads created there
    // start in a fresh process rather than in a fork of one that holds live workers.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KernelExitDeathTest, ExitRequestWithoutCallbackEndsWithTheExitStatus)
{
    // With no exit callback registered, RequestExit ends the process with the status set just
    // before. If it returned, the abort would end the child another way and fail the check.
    EXPECT_EXIT(
        {
            psp::host::SetExitStatus(4);
            psp::host::RequestExit();
            std::fprintf(stderr, "still running\n");
            std::abort();
        },
        testing::ExitedWithCode(4), "");
}

TEST_F(KernelExitDeathTest, ExitRequestWhenTheCallbackThreadHasEndedEndsTheProcess)
{
    EXPECT_EXIT(
        {
            ExitRecord r;
            r.starter = sceKernelGetThreadId();
            const SceUID worker = Spawn([&] {
                RegisterExitCallback(r);
                return 0;
            });
            psp::host::WaitThreadEnd(worker);
            psp::host::SetExitStatus(5);
            psp::host::RequestExit();
            std::abort();
        },
        testing::ExitedWithCode(5), "");
}

TEST_F(KernelExitDeathTest, ExitGameFlushesBufferedOutputAndExitsWithStatusZero)
{
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);  // what stdout still holds shows on stderr
            std::printf("unterminated tail");
            sceKernelExitGame();
        },
        testing::ExitedWithCode(0), "unterminated tail");
}

int ExitWithThree(int, int, void*)
{
    // The status is set before ending the game, so an exit code of 3 shows that this callback ran.
    psp::host::SetExitStatus(3);
    sceKernelExitGame();
}

TEST_F(KernelExitDeathTest, TerminationSignalsRunTheExitCallback)
{
    // Each signal gets its own child process.
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                psp::host::InstallExitSignals();
                const SceUID starter = sceKernelGetThreadId();
                Spawn([starter] {
                    sceKernelRegisterExitCallback(sceKernelCreateCallback("Exit Callback", ExitWithThree, nullptr));
                    sceKernelWakeupThread(starter);
                    sceKernelSleepThreadCB();
                    return 0;
                });
                sceKernelSleepThread();  // until registered
                kill(getpid(), signal);  // to the process: raise() would target this thread only
                sceKernelSleepThread();
            },
            testing::ExitedWithCode(3), "")
            << strsignal(signal);
    }
}

}  // namespace
