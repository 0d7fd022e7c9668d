#include "shared_front_end.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>

#include "commands.h"
#include "psp/gu.h"
#include "psp/heap.h"

namespace psp::ge {
namespace {

enum SlotState : uint32_t { kFree, kClaimed, kReady };

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

SharedFrontEnd::SharedFrontEnd(std::size_t limit) : limit(limit) {}
SharedFrontEnd::~SharedFrontEnd() = default;

std::size_t SharedFrontEnd::ChunkBytes(int n)
{
    const auto n4 = RoundUp(static_cast<std::size_t>(n), 4);
    const std::size_t triangles = RoundUp(static_cast<std::size_t>(n / 3) * 4, 16);
    return RoundUp(4 * n4 * 4 + RoundUp(n4 + 4, 16) + 2 * triangles, 64);
}

void SharedFrontEnd::Prepare(const std::vector<uint32_t>& words)
{
    host::PlatformScope platform;  // the engine's memory, not the program's
    firstSlot.clear();
    offsets.clear();
    sizes.clear();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < words.size();) {
        const uint32_t header = words[i];
        const uint32_t size = header >> 8;
        if (i + 1 + size > words.size())
            break;
        if (static_cast<Op>(header & 0xFF) == Op::kDraw && size >= 3 && static_cast<int>(words[i + 1]) == GU_TRIANGLES) {
            // Counted as the executor counts them: every such command.
            const int count = static_cast<int>(words[i + 3]);
            const int whole = std::max(count - count % 3, 0);
            std::size_t need = 0;
            for (int first = 0; first < whole; first += kChunkVertices)
                need += ChunkBytes(std::min(kChunkVertices, whole - first));
            if (whole == 0 || bytes + need > limit) {
                firstSlot.push_back(-1);
            } else {
                firstSlot.push_back(static_cast<int>(offsets.size()));
                for (int first = 0; first < whole; first += kChunkVertices) {
                    const int n = std::min(kChunkVertices, whole - first);
                    offsets.push_back(bytes);
                    sizes.push_back(n);
                    bytes += ChunkBytes(n);
                }
            }
        }
        i += 1 + size;
    }
    if (bytes > arenaBytes) {
        const std::size_t grown = std::max(bytes, arenaBytes + arenaBytes / 2);
        arenaBlock = std::make_unique<uint8_t[]>(grown + 63);
        arena = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(arenaBlock.get()), 64));
        arenaBytes = grown;
    }
    const std::size_t slots = offsets.size();
    if (slots > stateCount) {
        const std::size_t grown = std::max(slots, stateCount + stateCount / 2);
        states = std::make_unique<std::atomic<uint32_t>[]>(grown);
        stateCount = grown;
    }
    results.resize(slots);
    for (std::size_t s = 0; s < slots; ++s)
        states[s].store(kFree, std::memory_order_relaxed);
}

SharedFrontEnd::Chunk SharedFrontEnd::At(int slot) const
{
    const auto s = static_cast<std::size_t>(slot);
    uint8_t* p = arena + offsets[s];
    const int n = sizes[s];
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
        if (spins < 1 << 14)
            _mm_pause();
        else
            sched_yield();
    }
    return false;
}

void SharedFrontEnd::Publish(int slot, const Selection& selection)
{
    results[static_cast<std::size_t>(slot)] = selection;
    states[static_cast<std::size_t>(slot)].store(kReady, std::memory_order_release);
}

}  // namespace psp::ge
