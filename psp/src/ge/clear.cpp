// Clear mode: a rectangle from (0, 0) to (width - 1, height - 1), scissored,
// writing the selected parts of each pixel and keeping the rest:
//   colour (1):  RGB := the clear colour's RGB (its alpha byte is dropped)
//   stencil (2): alpha byte := the clear stencil value
//   depth (4):   depth := the clear depth
// Every other state (tests, masks, blending, culling, texturing) is ignored.
// The count returned is the number of pixels whose colour was written, as for
// triangles: the rectangle's area with the colour bit, 0 without it.

#include "clear.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pipeline.h"
#include "psp/gu.h"

namespace psp::ge {

namespace {

// Words of a row: p[i] = (p[i] & keep) | set, four at a time.
void ClearWords(uint32_t* p, std::size_t n, uint32_t keep, uint32_t set)
{
    const __m128i k = _mm_set1_epi32(static_cast<int>(keep)), v = _mm_set1_epi32(static_cast<int>(set));
    std::size_t i = 0;
    if (keep == 0) {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    } else {
        for (; i + 4 <= n; i += 4) {
            __m128i* const q = reinterpret_cast<__m128i*>(p + i);
            _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), k), v));
        }
    }
    for (; i < n; ++i)
        p[i] = (p[i] & keep) | set;
}

// n depth values of a row set to z, eight at a time.
void ClearDepths(uint16_t* p, std::size_t n, uint16_t z)
{
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>(z));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    for (; i < n; ++i)
        p[i] = z;
}

}  // namespace

uint64_t ClearRect(const State& state, int flags, int width, int height)
{
    const int x0 = std::max(0, state.scissorX0);
    const RowWindow rows = CurrentRowWindow();
    const int y0 = std::max({0, state.scissorY0, rows.low});
    const int x1 = std::min({width - 1, state.scissorX1, state.drawStride - 1});
    const int y1 = std::min({height - 1, state.scissorY1, rows.high});
    if (x0 > x1 || y0 > y1)
        return 0;
    const std::size_t n = static_cast<std::size_t>(x1 - x0 + 1);

    const bool color = (flags & GU_COLOR_BUFFER_BIT) != 0;
    const bool stencil = (flags & GU_STENCIL_BUFFER_BIT) != 0;
    uint32_t keep = 0xFFFFFFFFu, set = 0;
    if (color) {
        keep &= 0xFF000000u;
        set |= state.clearColor & 0x00FFFFFFu;
    }
    if (stencil) {
        keep &= 0x00FFFFFFu;
        set |= (static_cast<uint32_t>(state.clearStencil) & 0xFFu) << 24;
    }
    if (state.drawBuffer != nullptr && (color || stencil)) {
        for (int y = y0; y <= y1; ++y)
            ClearWords(state.drawBuffer + static_cast<std::ptrdiff_t>(y) * state.drawStride + x0, n, keep, set);
    }
    if ((flags & GU_DEPTH_BUFFER_BIT) != 0 && state.depthBuffer != nullptr) {
        const int x1d = std::min(x1, state.depthStride - 1);
        const uint16_t z = static_cast<uint16_t>(std::clamp(state.clearDepth, 0, 65535));
        for (int y = y0; y <= y1 && x0 <= x1d; ++y)
            ClearDepths(state.depthBuffer + static_cast<std::ptrdiff_t>(y) * state.depthStride + x0,
                        static_cast<std::size_t>(x1d - x0 + 1), z);
    }
    return color && state.drawBuffer != nullptr ? static_cast<uint64_t>(n) * static_cast<uint64_t>(y1 - y0 + 1) : 0;
}

}  // namespace psp::ge
