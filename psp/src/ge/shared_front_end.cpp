/*
 * Gives both drawing threads one arena of chunk memory and a per-slot state for handing a chunk's
 * result from one to the other. Place assigns each draw its slots and byte offsets from a thread's
 * own Layout, and At finds a chunk's arrays at such an offset. Claim, Publish and Result move a
 * slot from free to claimed to ready. Reserve must run before the threads start, and Release
 * resets the slots once both are off the list.
 */
#include "shared_front_end.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>

#include "psp/heap.h"

namespace psp::ge {
namespace {

// A slot goes from kFree to kClaimed (first thread) to kReady (Publish), and back to kFree only
// through Release.
enum SlotState : uint32_t { kFree, kClaimed, kReady };

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

SharedFrontEnd::SharedFrontEnd(std::size_t limit) : limit(limit) {}
SharedFrontEnd::~SharedFrontEnd() = default;

std::size_t SharedFrontEnd::ChunkBytes(int n)
{
    const auto n4 = RoundUp(static_cast<std::size_t>(n), 4);
    const std::size_t triangles = RoundUp(static_cast<std::size_t>(n / 3) * 4, 16);
    // Sums the sizes At lays out, so the two must change together. Example: n = 3 gives n4 = 4,
    // then 64 + 16 + 2 * 16 = 112 bytes, rounded to 128.
    return RoundUp(4 * n4 * 4 + RoundUp(n4 + 4, 16) + 2 * triangles, 64);
}

SharedFrontEnd::Placement SharedFrontEnd::Place(Layout& layout, int count) const
{
    // A trailing partial triangle is left out; a negative count gives 0.
    const int whole = std::max(count - count % 3, 0);
    if (whole == 0)
        return {};
    const int chunks = (whole + kChunkVertices - 1) / kChunkVertices;
    // Every chunk but the last is full.
    const std::size_t need = static_cast<std::size_t>(chunks - 1) * ChunkBytes(kChunkVertices) +
                             ChunkBytes(whole - (chunks - 1) * kChunkVertices);
    // A refused draw leaves the layout as it was, so both threads stay in step and a later,
    // smaller draw may still fit.
    if (layout.bytes + need > limit || layout.slots + chunks > kMaxSlots)
        return {};
    const Placement placed{layout.slots, layout.bytes};
    layout.slots += chunks;
    layout.bytes += need;
    return placed;
}

void SharedFrontEnd::Reserve()
{
    if (arena != nullptr)
        return;
    host::PlatformScope platform;  // the engine's memory, not the program's
    states = std::make_unique<std::atomic<uint32_t>[]>(kMaxSlots);
    results = std::make_unique<Selection[]>(kMaxSlots);
    // Left uninitialised: only the pages the lists reach are ever touched.
    arenaBlock = std::make_unique_for_overwrite<uint8_t[]>(limit + 63);
    // The extra 63 bytes let the arena start on a 64-byte boundary and still hold `limit` bytes.
    arena = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(arenaBlock.get()), 64));
}

SharedFrontEnd::Chunk SharedFrontEnd::At(std::size_t offset, int n)
{
    uint8_t* p = arena + offset;
    const auto n4 = RoundUp(static_cast<std::size_t>(n), 4);
    Chunk c;
    c.projected.x = reinterpret_cast<int32_t*>(p);
    c.projected.y = reinterpret_cast<int32_t*>(p + n4 * 4);
    c.projected.z = reinterpret_cast<float*>(p + 2 * n4 * 4);
    c.projected.invW = reinterpret_cast<float*>(p + 3 * n4 * 4);
    c.projected.flags = p + 4 * n4 * 4;
    uint8_t* const triangles = c.projected.flags + RoundUp(n4 + 4, 16);
    c.listed = reinterpret_cast<uint32_t*>(triangles);
    c.rows = reinterpret_cast<uint32_t*>(triangles + RoundUp(static_cast<std::size_t>(n / 3) * 4, 16));
    return c;
}

bool SharedFrontEnd::Claim(int slot)
{
    std::atomic<uint32_t>& state = states[static_cast<std::size_t>(slot)];
    uint32_t expected = kFree;
    if (state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel))
        return true;
    // The other thread is working the chunk out: a few microseconds.
    for (int spins = 0; state.load(std::memory_order_acquire) != kReady; ++spins) {
        // Spins 16384 pauses, then yields the processor.
        if (spins < 1 << 14)
            _mm_pause();
        else
            sched_yield();
    }
    return false;
}

void SharedFrontEnd::Publish(int slot, const Selection& selection)
{
    // Storing the result before the release store means a thread that sees kReady in Claim reads
    // all of it.
    results[static_cast<std::size_t>(slot)] = selection;
    states[static_cast<std::size_t>(slot)].store(kReady, std::memory_order_release);
}

void SharedFrontEnd::Release(int slots)
{
    // Nothing to reset if Reserve never ran.
    if (states == nullptr)
        return;
    // Relaxed stores are enough because no thread is on the list any more.
    for (int s = 0; s < std::min(slots, kMaxSlots); ++s)
        states[static_cast<std::size_t>(s)].store(kFree, std::memory_order_relaxed);
}

}  // namespace psp::ge
