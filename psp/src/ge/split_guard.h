#pragma once
// Whether a list may go on being drawn by two threads splitting the rows.
// Not once a texture it reads lies in a buffer it draws into: the other
// thread may be drawing those bytes. The guard follows the list command by
// command (it may still be being recorded) and refuses the first command
// after which that is so; the two threads split everything before it, and
// one draws the rest alone.

#include <cstdint>

#include "commands.h"
#include "state.h"

namespace psp::ge {

class SplitGuard {
public:
    // The registers the list starts from.
    explicit SplitGuard(const State& state);

    // False for a command from which on the list must not be split (and for
    // every command once the registers it started from are such).
    bool Admit(Op op, const uint32_t* payload)
    {
        if (refused)
            return false;
        if (op != Op::kDrawBuffer && op != Op::kDepthBuffer && op != Op::kScissor && op != Op::kTexImage)
            return true;
        refused = !Follow(op, payload);
        return !refused;
    }

private:
    struct Range {
        uintptr_t begin = 0, end = 0;
    };
    bool Follow(Op op, const uint32_t* payload);
    // A buffer of `bytes` per pixel; false when no more can be kept track of.
    bool AddBuffer(const void* base, int stride, int bytes);
    bool AddTexture(const void* texels, int height, int bufferWidth);
    Range BufferBytes(int k) const;
    bool Overlap(const Range& texture, int buffer) const;
    bool AnyOverlap() const;

    static constexpr int kMost = 64;
    // Adds r to the kept ranges unless it is there already; false when there
    // is no room left.
    static bool Keep(Range (&kept)[kMost], int& count, Range r);
    Range buffers[kMost];  // a row's bytes each
    Range textures[kMost];
    int bufferCount = 0, textureCount = 0;
    int lowestRow = 0;  // the lowest row the list may draw, from its scissors
    bool refused = false;
};

}  // namespace psp::ge
