// Vertex stage: decodes a draw's vertices, transforms them to clip space,
// lights or colours them and produces their texture coordinates.
//
// Everything constant for the draw (layout, combined matrices, lighting and
// mapping set-up) is worked out once per call. The vertices then go through in
// blocks of kVertexBlock, one tight loop per step (positions, world positions,
// normals, colours, lighting, texture coordinates); a step the draw does not
// need is left out for the whole call rather than tested per vertex.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "lighting.h"
#include "pipeline.h"

namespace psp::ge {
namespace {

constexpr int kLightingEnable = 10;  // GU_LIGHTING

constexpr int kColor5650 = 4;
constexpr int kColor5551 = 5;
constexpr int kColor4444 = 6;
constexpr int kColor8888 = 7;

// Where each part of a vertex sits; -1 when the format lacks it.
struct Layout {
    int size = 0;
    int uv = -1;
    int color = -1;
    int colorKind = 0;
    int normal = -1;
    int position = -1;
};

constexpr int AlignUp(int value, int alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Parts in memory order: texture coordinates, colour, normal, position; each
// aligned to its element size, the whole rounded up to the largest alignment
// (always 4 here: the position is float).
Layout DecodeLayout(int vertexType) {
    Layout layout;
    const unsigned type = static_cast<unsigned>(vertexType);
    // Only the texture, colour, normal and position fields may be set:
    // weights, indices, morph targets and 2D mode are refused.
    if (type & ~0x1FFu) return layout;
    const unsigned uv = type & 3u;
    const unsigned color = (type >> 2) & 7u;
    const unsigned normal = (type >> 5) & 3u;
    const unsigned position = (type >> 7) & 3u;
    if ((uv != 0 && uv != 3) || (color != 0 && color < 4) || (normal != 0 && normal != 3) || position != 3)
        return layout;
    int offset = 0;
    if (uv) {
        layout.uv = offset;
        offset += 8;
    }
    if (color) {
        const int bytes = color == kColor8888 ? 4 : 2;
        offset = AlignUp(offset, bytes);
        layout.color = offset;
        layout.colorKind = static_cast<int>(color);
        offset += bytes;
    }
    if (normal) {
        offset = AlignUp(offset, 4);
        layout.normal = offset;
        offset += 12;
    }
    offset = AlignUp(offset, 4);
    layout.position = offset;
    offset += 12;
    layout.size = AlignUp(offset, 4);
    return layout;
}

// Column-major 4x4: m[column * 4 + row].
struct Matrix {
    float m[16];
};

Matrix LoadFull(const float* src) {
    Matrix r;
    std::copy(src, src + 16, r.m);
    return r;
}

// View and world matrices: the bottom row is 0, 0, 0, 1 whatever is stored.
Matrix LoadAffine(const float* src) {
    Matrix r = LoadFull(src);
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

inline void ReadFloats3(const uint8_t* p, float& x, float& y, float& z) {
    float v[3];
    std::memcpy(v, p, sizeof v);
    x = v[0];
    y = v[1];
    z = v[2];
}

inline uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float Expand5(unsigned v) { return static_cast<float>((v << 3) | (v >> 2)); }
inline float Expand6(unsigned v) { return static_cast<float>((v << 2) | (v >> 4)); }
inline float Expand4(unsigned v) { return static_cast<float>(v * 17u); }

// Vertex colours of a block as RGBA 0..255.
void DecodeColors(int kind, const uint8_t* src, int stride, int count, float (*dst)[4]) {
    switch (kind) {
        case kColor8888:
            for (int i = 0; i < count; ++i, src += stride) {
                dst[i][0] = src[0];
                dst[i][1] = src[1];
                dst[i][2] = src[2];
                dst[i][3] = src[3];
            }
            break;
        case kColor5650:
            for (int i = 0; i < count; ++i, src += stride) {
                const unsigned c = ReadU16(src);
                dst[i][0] = Expand5(c & 31u);
                dst[i][1] = Expand6((c >> 5) & 63u);
                dst[i][2] = Expand5((c >> 11) & 31u);
                dst[i][3] = 255.0f;
            }
            break;
        case kColor5551:
            for (int i = 0; i < count; ++i, src += stride) {
                const unsigned c = ReadU16(src);
                dst[i][0] = Expand5(c & 31u);
                dst[i][1] = Expand5((c >> 5) & 31u);
                dst[i][2] = Expand5((c >> 10) & 31u);
                dst[i][3] = (c & 0x8000u) ? 255.0f : 0.0f;
            }
            break;
        case kColor4444:
            for (int i = 0; i < count; ++i, src += stride) {
                const unsigned c = ReadU16(src);
                dst[i][0] = Expand4(c & 15u);
                dst[i][1] = Expand4((c >> 4) & 15u);
                dst[i][2] = Expand4((c >> 8) & 15u);
                dst[i][3] = Expand4(c >> 12);
            }
            break;
        default: break;
    }
}

// Per-block scratch: GE world positions and normals (x, y, z arrays) and the
// decoded vertex colours.
struct Block {
    float px[kVertexBlock], py[kVertexBlock], pz[kVertexBlock];
    float nx[kVertexBlock], ny[kVertexBlock], nz[kVertexBlock];
    float color[kVertexBlock][4];
};

}  // namespace

int VertexSize(int vertexType) { return DecodeLayout(vertexType).size; }

void TransformVertices(const State& state, int vertexType, const void* vertices, int count, ClipVertex* out) {
    const Layout layout = DecodeLayout(vertexType);
    if (layout.size == 0 || count <= 0 || vertices == nullptr || out == nullptr) return;
    const int stride = layout.size;

    // Matrices: clip = P x V x W x p, GE world = W x p.
    const Matrix world = LoadAffine(state.world);
    const Matrix clipFromModel = Multiply(Multiply(LoadFull(state.projection), LoadAffine(state.view)), world);
    const float* const m = clipFromModel.m;
    const float* const w = world.m;

    const bool lit = state.Enabled(kLightingEnable);
    const bool hasColor = layout.color >= 0;
    LightingSetup lighting;
    if (lit) PrepareLighting(state, hasColor, lighting);
    // Texture matrix mode (1) is taken as plain coordinates.
    const bool envMap = state.textureMapMode == 2;
    const EnvMapSetup env = envMap ? PrepareEnvMap(state) : EnvMapSetup{};
    const bool needNormals = envMap || (lit && lighting.lightCount > 0);
    const bool needPositions = lit && lighting.needsPositions;

    float unlitColor[4];  // lighting off and no vertex colour: the material ambient register
    for (int c = 0; c < 4; ++c) unlitColor[c] = static_cast<float>((state.materialAmbient >> (8 * c)) & 0xFFu);
    const float su = state.textureScale[0], sv = state.textureScale[1];
    const float ou = state.textureOffset[0], ov = state.textureOffset[1];

    Block block;
    LightingInput lightingInput;
    lightingInput.px = block.px;
    lightingInput.py = block.py;
    lightingInput.pz = block.pz;
    lightingInput.nx = block.nx;
    lightingInput.ny = block.ny;
    lightingInput.nz = block.nz;
    lightingInput.color = hasColor ? block.color : nullptr;

    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (int start = 0; start < count; start += kVertexBlock) {
        const int n = std::min(kVertexBlock, count - start);
        const uint8_t* const base = bytes + static_cast<std::size_t>(start) * static_cast<std::size_t>(stride);
        ClipVertex* const o = out + start;

        // Clip-space positions.
        {
            const uint8_t* p = base + layout.position;
            for (int i = 0; i < n; ++i, p += stride) {
                float x, y, z;
                ReadFloats3(p, x, y, z);
                for (int r = 0; r < 4; ++r) o[i].clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
            }
        }
        // GE world positions, for point and spot lights.
        if (needPositions) {
            const uint8_t* p = base + layout.position;
            for (int i = 0; i < n; ++i, p += stride) {
                float x, y, z;
                ReadFloats3(p, x, y, z);
                block.px[i] = w[0] * x + w[4] * y + w[8] * z + w[12];
                block.py[i] = w[1] * x + w[5] * y + w[9] * z + w[13];
                block.pz[i] = w[2] * x + w[6] * y + w[10] * z + w[14];
            }
        }
        // GE world unit normals: the world matrix's upper 3x3 applied as is;
        // a zero result (or a format without normals) gives (0, 0, 1).
        if (needNormals) {
            if (layout.normal >= 0) {
                const uint8_t* p = base + layout.normal;
                for (int i = 0; i < n; ++i, p += stride) {
                    float x, y, z;
                    ReadFloats3(p, x, y, z);
                    const float tx = w[0] * x + w[4] * y + w[8] * z;
                    const float ty = w[1] * x + w[5] * y + w[9] * z;
                    const float tz = w[2] * x + w[6] * y + w[10] * z;
                    const float len2 = tx * tx + ty * ty + tz * tz;
                    if (len2 > 0.0f) {
                        const float inv = 1.0f / std::sqrt(len2);
                        block.nx[i] = tx * inv;
                        block.ny[i] = ty * inv;
                        block.nz[i] = tz * inv;
                    } else {
                        block.nx[i] = 0.0f;
                        block.ny[i] = 0.0f;
                        block.nz[i] = 1.0f;
                    }
                }
            } else {
                std::fill_n(block.nx, n, 0.0f);
                std::fill_n(block.ny, n, 0.0f);
                std::fill_n(block.nz, n, 1.0f);
            }
        }
        if (hasColor) DecodeColors(layout.colorKind, base + layout.color, stride, n, block.color);

        // Colours.
        if (lit) {
            lightingInput.count = n;
            LightVertices(lighting, lightingInput, o);
        } else {
            const float(*src)[4] = hasColor ? block.color : &unlitColor;
            const int step = hasColor ? 1 : 0;
            for (int i = 0; i < n; ++i) {
                const float* c = src[i * step];
                o[i].color[0] = c[0];
                o[i].color[1] = c[1];
                o[i].color[2] = c[2];
                o[i].color[3] = c[3];
                o[i].specular[0] = o[i].specular[1] = o[i].specular[2] = 0.0f;
            }
        }

        // Texture coordinates.
        if (envMap) {
            EnvMapCoords(env, n, block.nx, block.ny, block.nz, o);
        } else if (layout.uv >= 0) {
            const uint8_t* p = base + layout.uv;
            for (int i = 0; i < n; ++i, p += stride) {
                float uv[2];
                std::memcpy(uv, p, sizeof uv);
                o[i].uv[0] = uv[0] * su + ou;
                o[i].uv[1] = uv[1] * sv + ov;
            }
        } else {
            for (int i = 0; i < n; ++i) o[i].uv[0] = o[i].uv[1] = 0.0f;
        }
    }
}

}  // namespace psp::ge
