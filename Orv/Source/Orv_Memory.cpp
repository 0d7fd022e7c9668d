#include "Orv_Memory.h"

#include <cstdlib>

#include "Orv_Error.h"

namespace Orv {

void* AllocateMemory(std::size_t size)
{
    // A zero-size request still gets a block of its own, so that a null
    // result always means the heap is exhausted.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw OutOfMemory("Out of memory in Orv::AllocateMemory");
    return block;
}

void* ReallocateMemory(void* block, std::size_t size)
{
    if (block == nullptr)
        return AllocateMemory(size);
    // realloc(block, 0) would free the block and answer null; keep a one-byte
    // block instead so that the caller's block is never lost.
    void* moved = std::realloc(block, size != 0 ? size : 1);
    if (moved == nullptr)
        throw OutOfMemory("Out of memory in Orv::ReallocateMemory");
    return moved;
}

}  // namespace Orv
