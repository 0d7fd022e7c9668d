#include "vertex_format.h"

#include <algorithm>
#include <cstring>

namespace psp::ge {
namespace {

constexpr int AlignUp(int value, int alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Bytes of one component of a part of each width.
constexpr int kComponentBytes[4] = {0, 1, 2, 4};

// n components of a part of width `kind` from `p`, as floats to `out`: 8-
// and 16-bit ones read signed where bit k of `signedMask` is set, then times
// `scale`; floats as they are.
void WidenPart(const uint8_t* p, int kind, int n, unsigned signedMask, float scale, uint8_t* out)
{
    for (int k = 0; k < n; ++k) {
        const bool isSigned = ((signedMask >> k) & 1u) != 0;
        float value;
        if (kind == kPart8) {
            value = static_cast<float>(isSigned ? static_cast<int>(static_cast<int8_t>(p[k])) : static_cast<int>(p[k])) * scale;
        } else if (kind == kPart16) {
            uint16_t raw;
            std::memcpy(&raw, p + 2 * k, sizeof raw);
            value = static_cast<float>(isSigned ? static_cast<int>(static_cast<int16_t>(raw)) : static_cast<int>(raw)) * scale;
        } else {
            std::memcpy(&value, p + 4 * k, sizeof value);
        }
        std::memcpy(out + 4 * k, &value, sizeof value);
    }
}

}  // namespace

VertexLayout DecodeLayout(int vertexType)
{
    VertexLayout layout;
    const auto type = static_cast<unsigned>(vertexType);
    // Only the texture, colour, normal, position and 2D fields may be set.
    if (type & ~(0x1FFu | static_cast<unsigned>(GU_TRANSFORM_2D)))
        return layout;
    const int uv = static_cast<int>(type & 3u);
    const int color = static_cast<int>((type >> 2) & 7u);
    const int normal = static_cast<int>((type >> 5) & 3u);
    const int position = static_cast<int>((type >> 7) & 3u);
    if ((color != 0 && color < 4) || position == 0)
        return layout;
    int offset = 0, alignment = 1;
    // The next part, of n elements of `bytes` each: its offset.
    const auto place = [&](int bytes, int n) {
        offset = AlignUp(offset, bytes);
        alignment = std::max(alignment, bytes);
        const int at = offset;
        offset += bytes * n;
        return at;
    };
    if (uv != 0) {
        layout.uv = place(kComponentBytes[uv], 2);
        layout.uvKind = uv;
    }
    if (color != 0) {
        layout.color = place(color == (GU_COLOR_8888 >> 2) ? 4 : 2, 1);
        layout.colorKind = color;
    }
    if (normal != 0) {
        layout.normal = place(kComponentBytes[normal], 3);
        layout.normalKind = normal;
    }
    layout.position = place(kComponentBytes[position], 3);
    layout.positionKind = position;
    layout.size = AlignUp(offset, alignment);
    layout.through = (type & static_cast<unsigned>(GU_TRANSFORM_2D)) != 0;
    return layout;
}

void WidenVertices(const VertexLayout& from, const VertexLayout& to, const uint8_t* vertices, int count, uint8_t* out)
{
    // Transformed: 8-bit values / 128, 16-bit / 32768. Through mode: as they
    // are, with z unsigned.
    const bool through = from.through;
    const auto scale = [through](int kind) {
        return through ? 1.0f : kind == kPart8 ? 1.0f / 128.0f : kind == kPart16 ? 1.0f / 32768.0f : 1.0f;
    };
    const float uvScale = scale(from.uvKind), normalScale = scale(from.normalKind);
    const float positionScale = scale(from.positionKind);
    const unsigned positionSigned = through ? 3u : 7u;
    const int colorBytes = from.colorKind == (GU_COLOR_8888 >> 2) ? 4 : 2;
    const auto fromSize = static_cast<std::size_t>(from.size), toSize = static_cast<std::size_t>(to.size);
    for (int i = 0; i < count; ++i, vertices += fromSize, out += toSize) {
        if (from.uv >= 0)
            WidenPart(vertices + from.uv, from.uvKind, 2, 0u, uvScale, out + to.uv);
        if (from.color >= 0)
            std::memcpy(out + to.color, vertices + from.color, static_cast<std::size_t>(colorBytes));
        if (from.normal >= 0)
            WidenPart(vertices + from.normal, from.normalKind, 3, 7u, normalScale, out + to.normal);
        WidenPart(vertices + from.position, from.positionKind, 3, positionSigned, positionScale, out + to.position);
    }
}

}  // namespace psp::ge
