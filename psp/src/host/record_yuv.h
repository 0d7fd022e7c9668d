#pragma once
// The recorder's colour conversion: the display's 0xAABBGGRR words to the
// planes of a 4:2:0 picture, the SD matrix (BT.601) in video range (Y 16 to
// 235, Cb and Cr 16 to 240 around 128). Each chroma sample is that of the
// mean colour of its 2x2 block of pixels; the alpha byte (the stencil) is
// ignored. Eight pixels at a time in SSE2, without allocating: it runs for
// every recorded frame.

#include <cstdint>

namespace psp::detail {

struct YuvPlanes {
    uint8_t* y;
    uint8_t* u;  // Cb
    uint8_t* v;  // Cr
    int yStride;  // bytes from a row to the next
    int uStride;
    int vStride;
};

// Converts width x height pixels, `stride` words from a row to the next;
// width and height are even.
void RgbaToYuv420(const uint32_t* pixels, int width, int height, int stride, const YuvPlanes& out);

}  // namespace psp::detail
