#pragma once
// A pixel buffer in main memory, not tied to a screen: image loading and
// textures keep their pixels in these.

#include "Orv_Drawable.h"

namespace Orv {

class PSPBuffer : public Buffer {
public:
    // An empty buffer: no pixels, no screen.
    PSPBuffer();
    // Frees the pixels.
    ~PSPBuffer() override;

    void Activate() override;  // does nothing
    // Not how a buffer is given back: says so on the standard output and
    // does nothing else.
    void Release() override;
    Screen* GetScreen() override;  // the screen given at construction (null)
    // Gives the buffer new pixels for `resolution`: bytes per row x height
    // bytes, the old pixels are freed. Bytes per row 0 means width x bits per
    // pixel / 8. Throws LockError when locked, InvalidResolution when the
    // bytes per row are too few for the width (or do not fit 16 bits), and
    // OutOfMemory (leaving the buffer empty) when the heap is exhausted.
    void SetResolution(const Resolution& resolution) override;
    void Flush() override;  // does nothing

    void Upload() override;       // does nothing
    void Download() override;     // does nothing
    void Invalidate() override;   // does nothing
    void BeginAccess() override;  // does nothing
    void EndAccess() override;    // does nothing
    void* GetPixels() override;

private:
    void* pixels = nullptr;
};

}  // namespace Orv
