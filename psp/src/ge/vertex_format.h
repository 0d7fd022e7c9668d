#pragma once
// The vertex type word: which parts a vertex has, how wide each is and where
// it lies, and the widening of 8- and 16-bit parts to floats.
//
// Parts in memory order: texture coordinates (u, v), colour, normal
// (x, y, z), position (x, y, z); each aligned to its element size (8-bit: 1,
// 16-bit and 16-bit colours: 2, float and 8888: 4), the whole vertex rounded
// up to the largest alignment. Weights, indices and morph targets are
// refused, as is a vertex without a position.
//
// The vertex stage's lanes read float formats only: a draw of a format with
// 8- or 16-bit parts is read through its float form, the same type with
// every such part widened to floats (colours keep their width). Widening
// maps transformed vertices' signed 8- and 16-bit components to
// value / 128 and value / 32768, and their texture coordinates, which are
// unsigned, likewise. Through-mode (2D) vertices keep the integers as they
// are: texture coordinates in texels, unsigned; x and y in pixels, signed;
// z a depth, unsigned.

#include <cstdint>
#include <initializer_list>

#include "psp/gu.h"

namespace psp::ge {

// The width of a part in the type word: 8-bit, 16-bit or float.
constexpr int kPart8 = 1, kPart16 = 2, kPartFloat = 3;

// Where each part of a vertex sits; -1 when the format lacks it. size is 0
// for a type the engine refuses.
struct VertexLayout {
    int size = 0;
    int uv = -1;
    int uvKind = 0;  // kPart8, kPart16 or kPartFloat
    int color = -1;
    int colorKind = 0;  // the type's colour field: 4 5650, 5 5551, 6 4444, 7 8888
    int normal = -1;
    int normalKind = 0;
    int position = -1;
    int positionKind = 0;
    bool through = false;  // GU_TRANSFORM_2D
};

VertexLayout DecodeLayout(int vertexType);

// The type whose vertices the lanes read for `vertexType`: its 8- and
// 16-bit texture coordinates, normal and position as floats.
constexpr int FloatType(int vertexType)
{
    int type = vertexType;
    for (const int shift : {0, 5, 7}) {  // texture coordinates, normal, position
        if ((type >> shift) & 3)
            type |= kPartFloat << shift;
    }
    return type;
}

// The largest float form: float texture coordinates, 8888 colour, float
// normal and position.
constexpr int kMaxFloatVertexBytes = 8 + 4 + 12 + 12;

// `count` vertices laid out as `from` to the float form `to`
// (DecodeLayout(FloatType(type))), `to.size` bytes each from `out`.
void WidenVertices(const VertexLayout& from, const VertexLayout& to, const uint8_t* vertices, int count, uint8_t* out);

}  // namespace psp::ge
