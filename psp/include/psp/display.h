#pragma once
// Graphics memory and the display.

#include <cstdint>

// Size of the graphics memory block.
constexpr uint32_t kSceGeEdramSize = 2u * 1024u * 1024u;

// Start of the 2 MiB graphics memory. The same address for the whole run.
void* sceGeEdramGetAddr();

// Pixel formats of a frame buffer.
enum SceDisplayPixelFormat {
    SCE_DISPLAY_PIXEL_RGB565 = 0,
    SCE_DISPLAY_PIXEL_RGBA5551 = 1,
    SCE_DISPLAY_PIXEL_RGBA4444 = 2,
    SCE_DISPLAY_PIXEL_RGBA8888 = 3,
};

// Chooses the buffer the display shows from the next vertical blank on
// (sync 1) or at once (sync 0). bufferWidth is the row length in pixels.
int sceDisplaySetFrameBuf(void* topAddress, int bufferWidth, int pixelFormat, int sync);

// Waits for the start of the next vertical blank (59.94 Hz).
int sceDisplayWaitVblankStart();
