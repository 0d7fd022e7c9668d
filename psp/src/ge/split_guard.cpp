/*
 * Decides whether a list may keep being split by keeping the byte ranges of the draw and depth
 * buffers and textures it uses, and checking whether any texture range meets a buffer's bytes down
 * to the lowest scissored row. The constructor seeds the ranges from the starting registers;
 * Follow updates them for the four commands that move a buffer, the scissor or the texture, then
 * rechecks every texture against every buffer. A buffer is kept as one row's bytes and only
 * stretched to lowestRow + 1 rows when compared, so a later, lower scissor widens every buffer
 * already kept.
 */
#include "split_guard.h"

#include <algorithm>

#include "pipeline.h"

namespace psp::ge {

SplitGuard::SplitGuard(const State& state) : lowestRow(std::clamp(state.scissorY1, 0, kMaxRow))
{
    // A null pointer adds nothing; running out of the kMost slots refuses just as an overlap does.
    refused = !AddBuffer(state.drawBuffer, state.drawStride, 4) || !AddBuffer(state.depthBuffer, state.depthStride, 2) ||
              !AddTexture(state.texture, state.textureHeight, state.textureBufferWidth) || AnyOverlap();
}

bool SplitGuard::AddBuffer(const void* base, int stride, int bytes)
{
    if (base == nullptr)
        return true;
    const auto b = reinterpret_cast<uintptr_t>(base);
    // A negative stride counts as zero and gives an empty range, which overlaps nothing; stride
    // 512 at 4 bytes keeps 2048 bytes.
    return Keep(buffers, bufferCount, {b, b + static_cast<uintptr_t>(std::max(stride, 0)) * static_cast<uintptr_t>(bytes)});
}

bool SplitGuard::AddTexture(const void* texels, int height, int bufferWidth)
{
    if (texels == nullptr)
        return true;
    // Its rows of the buffer width (swizzled: whole blocks of eight rows).
    const auto t = reinterpret_cast<uintptr_t>(texels);
    // Height 10 rounds to 16 rows; a height of 0 or less counts as 8.
    const auto rows = static_cast<uintptr_t>((std::max(height, 1) + 7) / 8 * 8);
    return Keep(textures, textureCount, {t, t + rows * static_cast<uintptr_t>(std::max(bufferWidth, 1)) * 4});
}

bool SplitGuard::Keep(Range (&kept)[kMost], int& count, Range r)
{
    for (int k = 0; k < count; ++k) {
        // An identical range takes no second slot, so switching back to an earlier buffer costs
        // nothing.
        if (kept[k].begin == r.begin && kept[k].end == r.end)
            return true;
    }
    if (count == kMost)
        return false;
    kept[count++] = r;
    return true;
}

SplitGuard::Range SplitGuard::BufferBytes(int k) const
{
    // A row's worth of bytes was kept; the rows reach down to lowestRow.
    const Range& row = buffers[k];
    // A 2048-byte row with lowestRow 271 spans 2048 * 272 bytes from the base.
    return {row.begin, row.begin + (row.end - row.begin) * static_cast<uintptr_t>(lowestRow + 1)};
}

bool SplitGuard::Overlap(const Range& texture, int buffer) const
{
    const Range b = BufferBytes(buffer);
    // The ranges are half-open, so ranges that only touch end to end do not overlap.
    return texture.begin < b.end && b.begin < texture.end;
}

bool SplitGuard::AnyOverlap() const
{
    for (int t = 0; t < textureCount; ++t) {
        for (int b = 0; b < bufferCount; ++b) {
            if (Overlap(textures[t], b))
                return true;
        }
    }
    return false;
}

bool SplitGuard::Follow(Op op, const uint32_t* payload)
{
    PayloadReader r(payload);
    switch (op) {
    case Op::kDrawBuffer: {
        r.Skip(1);  // the pixel format
        const uint8_t* const base = r.Pointer();
        if (!AddBuffer(base, r.Int(), 4))
            return false;
        break;
    }
    case Op::kDepthBuffer: {
        const uint8_t* const base = r.Pointer();
        if (!AddBuffer(base, r.Int(), 2))
            return false;
        break;
    }
    case Op::kScissor: {
        r.Skip(3);  // x0, y0, x1
        const int row = std::clamp(r.Int(), 0, kMaxRow);
        // A scissor that does not lower the bottom row changes no range and needs no recheck.
        if (row <= lowestRow)
            return true;
        lowestRow = row;
        break;
    }
    case Op::kTexImage: {
        r.Skip(1);  // the width
        const int height = r.Int();
        const int bufferWidth = r.Int();
        if (!AddTexture(r.Pointer(), height, bufferWidth))
            return false;
        break;
    }
    default:
        return true;
    }
    return !AnyOverlap();
}

}  // namespace psp::ge
