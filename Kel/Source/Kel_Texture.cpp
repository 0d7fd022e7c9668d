/*
 * Copies a locked PSPBuffer's 32-bit pixels into a block of its own and hands them to GU as an
 * 8888 texture, using modulate, linear filtering and repeat wrapping. Prepare records a render
 * context once. Bind uploads only for a context recorded this way, so Prepare must run for each
 * context before Bind. A global flag lets loaders ask for a blank 8x8 texture instead of reading
 * images.
 */
#include "Kel_Texture.h"

#include <psp/gu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Orv_Error.h"
#include "Orv_Memory.h"
#include "Orv_PSPBuffer.h"

Kel_Texture::Kel_Texture() = default;

Kel_Texture::~Kel_Texture() { std::free(mPixels); }

void Kel_Texture::SetBuffer(Orv::PSPBuffer* buffer)
{
    // The Unlocker releases the lock on every way out, including the throw below.
    buffer->Lock();
    struct Unlocker {
        Orv::PSPBuffer* buffer;
        ~Unlocker() { buffer->Unlock(); }
    } unlocker{buffer};

    const auto* source = static_cast<const uint8_t*>(buffer->GetPixels());
    const Orv::Resolution& resolution = buffer->GetResolution();
    const int width = resolution.GetWidth();
    const int height = resolution.GetHeight();
    const std::size_t bytesPerRow = resolution.GetBytesPerRow();

    // The block is kept when the size is unchanged. The fields are cleared before allocating, so a
    // throw leaves no freed pointer or stale size behind.
    if (!mPixels || mWidth != width || mHeight != height) {
        std::free(mPixels);
        mPixels = nullptr;
        mWidth = mHeight = 0;
        mPixels = static_cast<uint32_t*>(Orv::AllocateMemory(static_cast<std::size_t>(width) * 4 * height));
        mWidth = width;
        mHeight = height;
    }
    if (!source) {
        std::puts("\tthrow Orv::OutOfMemory(\"Out of memory error while loading texture.\");");
        throw Orv::OutOfMemory("Out of memory error while loading texture.");
    }
    // Row by row, the buffer's block layout unchanged.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(mPixels + static_cast<std::size_t>(y) * width, source + y * bytesPerRow, rowBytes);
}

void Kel_Texture::SetState()
{
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
    sceGuTexEnvColor(0);
    sceGuTexFilter(GU_LINEAR, GU_LINEAR);
    sceGuTexScale(mUScale, mVScale);
    sceGuTexOffset(mUOffset, mVOffset);
    sceGuTexWrap(GU_REPEAT, GU_REPEAT);
}

void Kel_Texture::Prepare(Kel_RenderContext* context)
{
    if (!mPixels) {
        std::puts("> No buffer set before loading texture.");
        return;
    }
    // A second Prepare for the same context adds nothing.
    if (std::find(mContexts.begin(), mContexts.end(), context) != mContexts.end())
        return;
    SetState();
    mContexts.push_back(context);
}

void Kel_Texture::Bind(Kel_RenderContext* context)
{
    if (!mPixels) {
        std::puts("> No buffer set for texture!");
        return;
    }
    if (std::find(mContexts.begin(), mContexts.end(), context) == mContexts.end()) {
        std::printf("> No texture loaded for context! (%d)\n", static_cast<int>(mContexts.size()));
        return;
    }
    SetState();
    // The buffer width equals mWidth because rows are stored packed.
    sceGuTexImage(0, mWidth, mHeight, mWidth, mPixels);
}

namespace {
bool gImagesSkipped = false;
}

void Kel_SetImagesSkipped(bool skipped) { gImagesSkipped = skipped; }

bool Kel_ImagesSkipped() { return gImagesSkipped; }

// An 8x8 texture with every byte 0xFF, so under modulate the vertex colours pass through
// unchanged.
Kel_Texture* Kel_MakeBlankTexture()
{
    Orv::PSPBuffer buffer;
    buffer.SetResolution(Orv::Resolution(8, 8, 32));
    std::memset(buffer.GetPixels(), 0xFF, 8 * 8 * 4);
    auto* texture = new Kel_Texture();
    // If SetBuffer throws, the new texture is deleted before rethrowing, so it does not leak.
    try {
        texture->SetBuffer(&buffer);
    } catch (...) {
        delete texture;
        throw;
    }
    return texture;
}
