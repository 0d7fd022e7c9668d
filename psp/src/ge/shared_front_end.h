#pragma once
// The front end of separate triangles done once for both drawing threads.
// Each thread works through the whole list, but a chunk's screen positions
// and selection (select.h) do not depend on the rows a thread draws: the
// thread that reaches a chunk first works it out into memory both can read,
// the other takes it from there (waiting for it if the first is still at it)
// and keeps the triangles of its own rows. Both hold the same registers at
// every command, so the result is the same whoever makes it.
//
// The chunks are laid out as the threads go: the list's draws of separate
// triangles, met in the same order by both, take consecutive slots, one per
// chunk, each with room for the chunk's vertices and triangles. Each thread
// keeps its own Layout and places every such draw in turn, so both give a
// draw the same slots without telling each other; the list may still be
// being recorded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pipeline.h"
#include "select.h"

namespace psp::ge {

class SharedFrontEnd {
public:
    // limit: the most a list's shared chunks may take; draws beyond it are
    // worked out by each thread on its own.
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    // The most slots a list's draws may take.
    static constexpr int kMaxSlots = 1 << 16;
    explicit SharedFrontEnd(std::size_t limit = kDefaultLimit);
    ~SharedFrontEnd();
    SharedFrontEnd(const SharedFrontEnd&) = delete;
    SharedFrontEnd& operator=(const SharedFrontEnd&) = delete;

    // One thread's way through a list: what its draws have taken so far.
    struct Layout {
        int slots = 0;
        std::size_t bytes = 0;
    };
    // Where a draw's chunks go: the first chunk's slot and place, the next
    // ones following (ChunkBytes further on each).
    struct Placement {
        int slot = -1;  // -1: not shared
        std::size_t offset = 0;
    };
    // Places the next draw of separate triangles with `count` vertices;
    // not shared when it has no whole triangle or the memory or slots
    // would run out (later, smaller draws may still be).
    Placement Place(Layout& layout, int count) const;

    // Bytes a chunk of n vertices takes, from a 64-byte boundary.
    static std::size_t ChunkBytes(int n);

    // The memory of the chunk of n vertices at `offset`.
    struct Chunk {
        ProjectedChunk projected;
        uint32_t* listed;
        uint32_t* rows;
    };
    Chunk At(std::size_t offset, int n);

    // True: the caller is the first at the slot and works it out into At,
    // then calls Publish. False: the other thread has (it waits for it), and
    // Result tells what it selected.
    bool Claim(int slot);
    void Publish(int slot, const Selection& selection);
    const Selection& Result(int slot) const { return results[static_cast<std::size_t>(slot)]; }

    // Takes the memory (the engine's, not the program's) if not yet taken;
    // before the threads start on a list.
    void Reserve();
    // Frees the first `slots` slots for the next list; when no thread is on
    // the list any more.
    void Release(int slots);

private:
    std::size_t limit;
    std::unique_ptr<std::atomic<uint32_t>[]> states;  // per slot
    std::unique_ptr<Selection[]> results;             // per slot, once published
    std::unique_ptr<uint8_t[]> arenaBlock;            // pages taken as they are used
    uint8_t* arena = nullptr;                         // 64-byte aligned, within arenaBlock
};

}  // namespace psp::ge
