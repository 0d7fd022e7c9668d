#include "Orv_PSPBuffer.h"

#include <cstdio>
#include <cstdlib>

#include "Orv_Error.h"
#include "Orv_Memory.h"

namespace Orv {

PSPBuffer::PSPBuffer() : Buffer(nullptr) {}

PSPBuffer::~PSPBuffer()
{
    std::free(pixels);
}

void PSPBuffer::Activate() {}

void PSPBuffer::Release()
{
    std::puts("-------\nCALLING BUFFER::RELEASE INSTEAD OF UNLOCK IS BAD BAD BAD!\n--------");
    std::fflush(stdout);
}

Screen* PSPBuffer::GetScreen()
{
    return screen;
}

void PSPBuffer::SetResolution(const Resolution& newResolution)
{
    if (IsLocked())
        throw LockError("trying to SetResolution() with locked buffer");

    const int minimumBytesPerRow = newResolution.GetWidth() * newResolution.GetBitsPerPixel() / 8;
    const int bytesPerRow = newResolution.GetBytesPerRow() != 0 ? newResolution.GetBytesPerRow() : minimumBytesPerRow;
    // A row must hold the width, and its length must fit the 16 bits the
    // resolution keeps it in.
    if (bytesPerRow < minimumBytesPerRow || bytesPerRow > 0xFFFF)
        throw InvalidResolution("Resolution passed to Buffer::SetResolution has an invalid number of bytes per row.");

    // The old pixels go first so that a large buffer can be replaced within
    // the heap; should the new block not be had, the buffer is left empty.
    std::free(pixels);
    pixels = nullptr;
    resolution = Resolution();
    void* block = AllocateMemory(static_cast<std::size_t>(bytesPerRow) * newResolution.GetHeight());

    resolution = newResolution;
    resolution.SetBytesPerRow(static_cast<uint16_t>(bytesPerRow));
    pixels = block;
}

void PSPBuffer::Flush() {}

void PSPBuffer::Upload() {}

void PSPBuffer::Download() {}

void PSPBuffer::Invalidate() {}

void PSPBuffer::BeginAccess() {}

void PSPBuffer::EndAccess() {}

void* PSPBuffer::GetPixels()
{
    return pixels;
}

}  // namespace Orv
