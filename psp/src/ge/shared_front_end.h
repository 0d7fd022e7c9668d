#pragma once
// The front end of separate triangles done once for both drawing threads.
// Each thread works through the whole list, but a chunk's screen positions
// and selection (select.h) do not depend on the rows a thread draws: the
// thread that reaches a chunk first works it out into memory both can read,
// the other takes it from there (waiting for it if the first is still at it)
// and keeps the triangles of its own rows. Both hold the same registers at
// every command, so the result is the same whoever makes it.
//
// A list's chunks are laid out before it runs: the n-th draw of separate
// triangles in the list (counted alike by the threads) gets consecutive
// slots, one per chunk, each with room for the chunk's vertices and
// triangles.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline.h"
#include "select.h"

namespace psp::ge {

class SharedFrontEnd {
public:
    // limit: the most a list's shared chunks may take; draws beyond it are
    // worked out by each thread on its own.
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    explicit SharedFrontEnd(std::size_t limit = kDefaultLimit);
    ~SharedFrontEnd();
    SharedFrontEnd(const SharedFrontEnd&) = delete;
    SharedFrontEnd& operator=(const SharedFrontEnd&) = delete;

    // Lays out the list's chunks; before the threads start on it. Takes the
    // engine's memory, not the program's heap.
    void Prepare(const std::vector<uint32_t>& words);

    // The first slot of the list's draw of separate triangles number
    // `ordinal`, or -1 when that draw is not shared (no whole triangle, or
    // beyond the limit).
    int FirstSlot(int ordinal) const
    {
        return ordinal >= 0 && ordinal < static_cast<int>(firstSlot.size()) ? firstSlot[static_cast<std::size_t>(ordinal)]
                                                                              : -1;
    }

    // The memory of a slot's chunk.
    struct Chunk {
        ProjectedChunk projected;
        uint32_t* listed;
        uint32_t* rows;
    };
    Chunk At(int slot) const;

    // True: the caller is the first at the slot and works it out into At,
    // then calls Publish. False: the other thread has (it waits for it), and
    // Result tells what it selected.
    bool Claim(int slot);
    void Publish(int slot, const Selection& selection);
    const Selection& Result(int slot) const { return results[static_cast<std::size_t>(slot)]; }

private:
    // Bytes a chunk of n vertices takes, from a 64-byte boundary.
    static std::size_t ChunkBytes(int n);

    std::size_t limit;
    std::vector<int> firstSlot;           // per draw of separate triangles
    std::vector<std::size_t> offsets;     // per slot: its chunk's place in the arena
    std::vector<int> sizes;               // per slot: the chunk's vertices
    std::vector<Selection> results;       // per slot, once published
    std::unique_ptr<std::atomic<uint32_t>[]> states;
    std::size_t stateCount = 0;
    std::unique_ptr<uint8_t[]> arenaBlock;
    uint8_t* arena = nullptr;  // 64-byte aligned, within arenaBlock
    std::size_t arenaBytes = 0;
};

}  // namespace psp::ge
