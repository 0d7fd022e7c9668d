#pragma once
// The library side of the engine: what the calls keep between them (the
// buffers' places, the display, the stored scissor, the matrix stacks) and
// the list being recorded.

#include <cstdint>

#include "executor.h"
#include "recorder.h"

namespace psp::ge {

struct Library {
    Recorder list;
    Executor engine;
    bool initialised = false;
    bool recording = false;
    bool started = false;  // the first start sets a few defaults

    // Buffers as offsets into graphics memory.
    uint32_t drawOffset = 0;
    uint32_t displayOffset = 0;
    int drawStride = 512;
    int displayStride = 512;
    int displayWidth = 480;
    int displayHeight = 272;
    int drawFormat = 3;
    bool displayOn = false;

    int scissor[4] = {0, 0, 480, 272};  // x, y, width, height as given
    uint32_t enables = 0;               // mirror, for the scissor's enable

    uint32_t clearColor = 0;
    int clearDepth = 65535;
    int clearStencil = 0;
};

Library& TheLibrary();

// Sends the scissor rectangle that applies now: the stored one while the
// scissor test is enabled, the whole display otherwise.
void ScissorEnableChanged(Library& l);

// A buffer address as the calls take it: an offset into graphics memory, or
// an address inside it. Null (and reports once) for anything else.
uint8_t* ResolveGraphicsAddress(const void* address, uint32_t bytes);

}  // namespace psp::ge
