// Recording a list, and reading it from another thread while it grows.

#include "recorder.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "psp/heap.h"

namespace psp::ge {
namespace {

// Pauses a reader spins through before it sleeps (some 100 microseconds):
// the recording side usually publishes again well within that.
constexpr int kSpins = 1 << 12;

}  // namespace

void Recorder::Reset()
{
    words.clear();
    outgrown.clear();
    base.store(words.data(), std::memory_order_relaxed);
    published.store(0, std::memory_order_relaxed);
    closed.store(0, std::memory_order_relaxed);
}

void Recorder::Grow()
{
    host::PlatformScope platform;
    std::vector<uint32_t> larger;
    larger.reserve(std::max<std::size_t>(4096, 2 * words.capacity()));
    larger.assign(words.begin(), words.end());
    // A reader may still be on the old words: they stay until Reset.
    if (words.capacity() != 0)
        outgrown.push_back(std::move(words));
    words = std::move(larger);
    base.store(words.data(), std::memory_order_release);
}

void Recorder::Publish()
{
    published.store(static_cast<uint32_t>(words.size()), std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_seq_cst) != 0)
        Wake();
}

void Recorder::Close()
{
    published.store(static_cast<uint32_t>(words.size()), std::memory_order_seq_cst);
    closed.store(1, std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_seq_cst) != 0)
        Wake();
}

void Recorder::Wake()
{
    sleeping.store(0, std::memory_order_relaxed);
    epoch.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&epoch), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool Recorder::Await(std::size_t have, const uint32_t*& data, std::size_t& size) const
{
    for (int spins = 0;; ++spins) {
        // The words up to `published` were written before it was stored, and
        // so was the place they are in.
        std::size_t n = published.load(std::memory_order_acquire);
        if (n <= have && closed.load(std::memory_order_acquire) != 0)
            n = published.load(std::memory_order_acquire);
        if (n > have) {
            data = base.load(std::memory_order_acquire);
            size = n;
            return true;
        }
        if (closed.load(std::memory_order_acquire) != 0)
            return false;
        if (spins < kSpins) {
            _mm_pause();
            continue;
        }
        // Asleep until the recording side publishes or closes: it wakes a
        // sleeper it sees; one that it does not see has not checked yet.
        const uint32_t seen = epoch.load(std::memory_order_seq_cst);
        sleeping.store(1, std::memory_order_seq_cst);
        if (published.load(std::memory_order_seq_cst) <= have && closed.load(std::memory_order_seq_cst) == 0)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&epoch), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        spins = 0;
    }
}

}  // namespace psp::ge
