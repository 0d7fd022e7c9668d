#pragma once
// Checked heap blocks for large arrays of plain data (vertices, faces,
// pixels). Blocks are released with free().

#include <cstddef>

namespace Orv {

// malloc(size), or throws OutOfMemory "Out of memory in Orv::AllocateMemory".
void* AllocateMemory(std::size_t size);

// With a null block exactly AllocateMemory(size). Otherwise realloc(block,
// size); on failure throws OutOfMemory "Out of memory in
// Orv::ReallocateMemory" and the old block stays valid and the caller's.
void* ReallocateMemory(void* block, std::size_t size);

}  // namespace Orv
