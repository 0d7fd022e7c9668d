#include <cstdlib>
#include <cstring>
#include <new>

#include "psp/display.h"
#include "psp/heap.h"

void* sceGeEdramGetAddr()
{
    // One block for the whole run, zeroed like the memory after power-on;
    // aligned so that any buffer placed in it is aligned too.
    static void* const edram = [] {
        // Graphics memory is the machine's, not the program's heap.
        psp::host::PlatformScope platform;
        void* block = std::aligned_alloc(4096, kSceGeEdramSize);
        if (block == nullptr)
            throw std::bad_alloc();
        return std::memset(block, 0, kSceGeEdramSize);
    }();
    return edram;
}
