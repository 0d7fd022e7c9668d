// The engine's front end: vertex decoding, transform, lighting, texture
// coordinates, near-plane clipping and projection.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ge/clip.h"
#include "ge/lighting.h"
#include "ge/pipeline.h"
#include "ge/projection.h"
#include "ge/state.h"
#include "ge/vertex.h"

namespace psp::ge {
namespace {

constexpr int kDepthClamp = 8;
constexpr int kLighting = 10;
constexpr int kLight0 = 11;

constexpr int kTypeUvNormal = 0x1E3;  // float UV, float normal, float position
constexpr int kTypeUvColor = 0x19F;   // float UV, 8888 colour, float position
constexpr int kTypeColor = 0x19C;     // 8888 colour, float position

struct VertexUvNormal {
    float u, v, nx, ny, nz, x, y, z;
};
struct VertexUvColor {
    float u, v;
    uint32_t color;
    float x, y, z;
};
struct VertexColor {
    uint32_t color;
    float x, y, z;
};
static_assert(sizeof(VertexUvNormal) == 32 && sizeof(VertexUvColor) == 24 && sizeof(VertexColor) == 16);

void Identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Identity matrices, the demo's viewport (480 x 272 around 2048, depth range
// 65535..0), offset and depth clamp; material white, as after sceGuColor(white).
State BaseState() {
    State s;
    Identity(s.projection);
    Identity(s.view);
    Identity(s.world);
    s.viewportScale[0] = 240.0f;
    s.viewportScale[1] = -136.0f;
    s.viewportScale[2] = -32768.0f;
    s.viewportCenter[0] = 2048.0f;
    s.viewportCenter[1] = 2048.0f;
    s.viewportCenter[2] = 32767.0f;
    s.offsetX = 2048 - 240;
    s.offsetY = 2048 - 136;
    s.maxZ = 65535;
    s.enables = 1u << kDepthClamp;
    s.colorMaterial = 7;
    s.specularPower = 1.0f;
    s.materialAmbient = 0xFFFFFFFF;
    s.materialDiffuse = 0xFFFFFF;
    s.materialSpecular = 0xFFFFFF;
    return s;
}

// BaseState with the demo's perspective (75 degrees, 16:9, near 0.5, far
// 1000) built the way the matrix library builds it.
State DemoState() {
    State s = BaseState();
    const float a = 75.0f / 2.0f * (3.141593f / 180.0f);
    const float c = std::cos(a) / std::sin(a);
    const float n = 0.5f, f = 1000.0f;
    std::fill(s.projection, s.projection + 16, 0.0f);
    s.projection[0] = c / 1.7777778f;
    s.projection[5] = c;
    s.projection[10] = (f + n) / (n - f);
    s.projection[11] = -1.0f;
    s.projection[14] = 2.0f * f * n / (n - f);
    return s;
}

template <typename V>
ClipVertex TransformOne(const State& s, int type, const V& vertex) {
    ClipVertex out{};
    TransformVertices(s, type, &vertex, 1, &out);
    return out;
}

ClipVertex Clip(float x, float y, float z, float w) {
    ClipVertex v{};
    v.clip[0] = x;
    v.clip[1] = y;
    v.clip[2] = z;
    v.clip[3] = w;
    return v;
}

void SetLight(State& s, int index, int type, float x, float y, float z) {
    s.enables |= 1u << (kLight0 + index);
    s.lights[index].type = type;
    s.lights[index].position[0] = x;
    s.lights[index].position[1] = y;
    s.lights[index].position[2] = z;
}

// ---------------------------------------------------------------------------
// Vertex formats

TEST(VertexFormat, SizesOfAcceptedFormatsAndRefusals) {
    const struct {
        int type;
        int size;
    } cases[] = {
        {kTypeUvNormal, 32},
        {kTypeUvColor, 24},
        {kTypeColor, 16},
        {0x180, 12},                     // position only
        {0x190, 16},                     // 5650 colour: 2 bytes, position aligned to 4
        {0x1F4, 28},                     // 5551 colour, normal at 4, position at 16
        {kTypeUvNormal | 1 << 23, 32},   // 2D
        {kTypeUvNormal | 1 << 9, 0},     // weights
        {kTypeUvNormal | 1 << 14, 0},    // weight count
        {kTypeUvNormal | 1 << 11, 0},    // indices
        {kTypeUvNormal | 1 << 18, 0},    // two morph targets
        {0x1E1, 28},                     // 8-bit texture coordinates: normal at 4, position at 16
        {0x1C3, 28},                     // 16-bit normal at 8: position at 16
        {0x103, 16},                     // 16-bit position at 8: 14 bytes, padded to 16
        {0x081, 5},                      // 8-bit texture coordinates and position: no padding
        {0x063, 0},                      // no position
        {0x184, 0},                      // colour kind 1
        {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VertexSize(c.type), c.size) << std::hex << c.type;
}

// Many vertices of each demo format, so that every field at every stride is
// read and blocks of vertices join up; identity matrices make clip = position.
TEST(VertexFormat, DecodesEachDemoFormatAcrossBlocks) {
    constexpr int kCount = 300;
    State s = BaseState();
    auto checkPosition = [](const ClipVertex& v, int i) {
        EXPECT_FLOAT_EQ(v.clip[0], static_cast<float>(i));
        EXPECT_FLOAT_EQ(v.clip[1], 2.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(v.clip[2], -3.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(v.clip[3], 1.0f);
    };
    auto colorOf = [](int i) {
        return static_cast<uint32_t>(i & 0xFF) | static_cast<uint32_t>((i * 3) & 0xFF) << 8 |
               static_cast<uint32_t>((i * 5) & 0xFF) << 16 | static_cast<uint32_t>((i * 7) & 0xFF) << 24;
    };
    auto checkColor = [](const ClipVertex& v, int i) {
        EXPECT_EQ(v.color[0], static_cast<float>(i & 0xFF));
        EXPECT_EQ(v.color[1], static_cast<float>((i * 3) & 0xFF));
        EXPECT_EQ(v.color[2], static_cast<float>((i * 5) & 0xFF));
        EXPECT_EQ(v.color[3], static_cast<float>((i * 7) & 0xFF));
        EXPECT_EQ(v.specular[0] + v.specular[1] + v.specular[2], 0.0f);
    };
    std::vector<ClipVertex> out(kCount);

    std::vector<VertexUvColor> uvColor(kCount);
    std::vector<VertexColor> color(kCount);
    std::vector<VertexUvNormal> uvNormal(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float f = static_cast<float>(i);
        const float angle = 0.01f * f;
        uvColor[i] = {0.5f * f, 0.25f * f + 1.0f, colorOf(i), f, 2 * f, -3 * f};
        color[i] = {colorOf(i), f, 2 * f, -3 * f};
        uvNormal[i] = {0.5f * f, 0.25f * f + 1.0f, std::cos(angle), std::sin(angle), 0.0f, f, 2 * f, -3 * f};
    }

    TransformVertices(s, kTypeUvColor, uvColor.data(), kCount, out.data());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        checkPosition(out[i], i);
        checkColor(out[i], i);
        EXPECT_FLOAT_EQ(out[i].uv[0], 0.5f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(out[i].uv[1], 0.25f * static_cast<float>(i) + 1.0f);
    }

    TransformVertices(s, kTypeColor, color.data(), kCount, out.data());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        checkPosition(out[i], i);
        checkColor(out[i], i);
    }

    TransformVertices(s, kTypeUvNormal, uvNormal.data(), kCount, out.data());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        checkPosition(out[i], i);
        EXPECT_FLOAT_EQ(out[i].uv[0], 0.5f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(out[i].uv[1], 0.25f * static_cast<float>(i) + 1.0f);
    }
    // The normals, seen through the environment map: U = (1 + nx) / 2 and
    // V = (1 + ny) / 2 with the mapping lights along +x and +y.
    s.textureMapMode = 2;
    SetLight(s, 0, 0, 1, 0, 0);
    SetLight(s, 1, 0, 0, 1, 0);
    s.enables = 0;
    s.textureMapLightU = 0;
    s.textureMapLightV = 1;
    TransformVertices(s, kTypeUvNormal, uvNormal.data(), kCount, out.data());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const float angle = 0.01f * static_cast<float>(i);
        EXPECT_NEAR(out[i].uv[0], 0.5f * (1 + std::cos(angle)), 1e-6);
        EXPECT_NEAR(out[i].uv[1], 0.5f * (1 + std::sin(angle)), 1e-6);
    }
}

TEST(VertexFormat, SixteenBitColours) {
    struct Vertex16 {
        uint16_t color, pad;
        float x, y, z;
    };
    const struct {
        int type;
        uint16_t raw;
        float rgba[4];
    } cases[] = {
        {0x190, 16 | 32 << 5 | 1 << 11, {132, 130, 8, 255}},   // 5650
        {0x194, 31 | 16 << 10 | 1 << 15, {255, 0, 132, 255}},  // 5551, alpha bit set
        {0x194, 31 << 5, {0, 255, 0, 0}},                       // 5551, alpha bit clear
        {0x198, 0x1234, {68, 51, 34, 17}},                      // 4444: A=1 B=2 G=3 R=4
    };
    const State s = BaseState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(VertexSize(c.type), 16);
        const ClipVertex v = TransformOne(s, c.type, Vertex16{c.raw, 0, 1, 2, 3});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.color[i], c.rgba[i]) << i;
        EXPECT_EQ(v.clip[2], 3.0f);
    }
}

// ---------------------------------------------------------------------------
// Transform and projection

// clip = P x V x W x p, with whatever is stored in the bottom rows of V and W
// ignored (only 12 of their values are loaded).
TEST(Transform, MatrixOrderAndImpliedBottomRow) {
    State s = BaseState();
    // World: 90 degrees about z (x -> y).
    std::fill(s.world, s.world + 16, 0.0f);
    s.world[1] = 1.0f;
    s.world[4] = -1.0f;
    s.world[10] = 1.0f;
    s.world[3] = s.world[7] = s.world[11] = 7.0f;
    s.world[15] = 0.0f;
    // View: translate by (0, 0, -5).
    s.view[14] = -5.0f;
    s.view[3] = 9.0f;
    s.view[15] = 3.0f;
    // Projection: scale (2, 3, 4), x shifted by 0.5 w.
    s.projection[0] = 2.0f;
    s.projection[5] = 3.0f;
    s.projection[10] = 4.0f;
    s.projection[12] = 0.5f;
    const ClipVertex v = TransformOne(s, kTypeColor, VertexColor{0, 1, 0, 0});
    EXPECT_FLOAT_EQ(v.clip[0], 0.5f);
    EXPECT_FLOAT_EQ(v.clip[1], 3.0f);
    EXPECT_FLOAT_EQ(v.clip[2], -20.0f);
    EXPECT_FLOAT_EQ(v.clip[3], 1.0f);
}

// Depth by eye z with the demo's projection and depth range. Truncated, these
// are 65535, 32750, 3244, 294 and 0. z / w is kept in the engine's 24-bit
// precision, in steps of 2^-16 near 1: -10 lands on 3244.5 where a full float
// gives 3244.66.
TEST(Transform, DemoProjectionAndDepth) {
    State s = DemoState();
    const ClipVertex at10 = TransformOne(s, kTypeColor, VertexColor{0, 1, 1, -10});
    EXPECT_NEAR(at10.clip[0], 0.733064f, 1e-5);
    EXPECT_NEAR(at10.clip[1], 1.303225f, 1e-5);
    EXPECT_NEAR(at10.clip[2], -1.001001f * -10.0f - 1.0005f, 1e-4);
    EXPECT_FLOAT_EQ(at10.clip[3], 10.0f);

    const struct {
        float eyeZ;
        float depth;
    } cases[] = {{-0.5f, 65535.0f}, {-1.0f, 32750.61f}, {-10.0f, 3244.5f}, {-100.0f, 294.0f}, {-1000.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eyeZ);
        const VertexColor in[3] = {{0, 0, 0, c.eyeZ}, {0, 0.1f, 0, c.eyeZ}, {0, 0, 0.1f, c.eyeZ}};
        ClipVertex v[3];
        TransformVertices(s, kTypeColor, in, 3, v);
        ScreenVertex out[6];
        ASSERT_EQ(ClipTriangle(s, v[0], v[1], v[2], out), 1);
        EXPECT_NEAR(out[0].z, c.depth, 0.01);
        EXPECT_EQ(out[0].x, 240 * 16);
        EXPECT_EQ(out[0].y, 136 * 16);
        EXPECT_FLOAT_EQ(out[0].invW, -1.0f / c.eyeZ);
    }
}

// Pixel positions in 1/16 pixel: trunc(screen * 16 + 0.375) - offset * 16.
TEST(Transform, PixelPositions) {
    const State s = BaseState();
    const struct {
        float xn, yn;
        int32_t x, y;
    } cases[] = {
        {0, 0, 240 * 16, 136 * 16},
        {-1, 1, 0, 0},
        {1, -1, 480 * 16, 272 * 16},
        // Screen 1688 + 1/32, 1844 + 1/32: left of and above the offset. The
        // fraction is dropped before the offset is taken off (-1920, not -1919).
        {-1.5f + 1.0f / (32 * 240), 1.5f - 1.0f / (32 * 136), -1920, -1088},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xn << ", " << c.yn);
        const ClipVertex v = Clip(2 * c.xn, 2 * c.yn, 0, 2);
        ScreenVertex out[6];
        ASSERT_EQ(ClipTriangle(s, v, v, v, out), 1);
        EXPECT_EQ(out[0].x, c.x);
        EXPECT_EQ(out[0].y, c.y);
        EXPECT_FLOAT_EQ(out[0].z, 32767.0f);
    }
}

// ---------------------------------------------------------------------------
// Lighting

// Lit colours come out as 256 f for a component f in 0..1 (the rasteriser's
// truncation then gives floor(256 f), capped at 255).
constexpr float kLit = 256.0f / 255.0f;

TEST(Lighting, AttenuationIsClampedToOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float k0, k1, k2, d, s;
    } cases[] = {
        {0, 0.00002f, 0.00005f, 100, 1.0f},      // raw 1.992
        {0, 0.00002f, 0.00005f, 150, 0.88652f},
        {0, 0.00002f, 0.00005f, 200, 0.4990f},
        {0, 0, 0, 5, 1.0f},                      // 1 / 0 = +infinity
        {-1, 0, 0, 5, 0.0f},                     // negative
        {nan, 0, 0, 5, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(LightAttenuation(c.k0, c.k1, c.k2, c.d), c.s, 1e-4) << c.d;
}

// One light at the eye with the demo's attenuation, lighting a vertex d away
// that faces it; light diffuse 64, so the attenuation clamp shows at d = 100.
// The cases with a spot direction had their spot registers set.
TEST(Lighting, PointAndSpotLights) {
    const struct {
        const char* name;
        int type;
        float direction[3];
        float exponent, cutoff;
        float d;
        float red;
    } cases[] = {
        {"point 100", 1, {}, 0, 0, 100, 64.0f},
        {"point 150", 1, {}, 0, 0, 150, 64.0f / 1.128f},
        {"point 200", 1, {}, 0, 0, 200, 64.0f / 2.004f},
        {"point 500", 1, {}, 0, 0, 500, 64.0f / 12.51f},
        {"unset spot 100", 2, {}, 0, 0, 100, 64.0f},
        {"unset spot 200", 2, {}, 0, 0, 200, 64.0f / 2.004f},
        {"type 3 unset spot", 3, {}, 0, 0, 200, 64.0f / 2.004f},
        // A spot's vector points from what it lights towards the light, like
        // a directional light's: here (0, 0, 1) is on the axis.
        {"spot on its axis", 2, {0, 0, 1}, 1, 0.5f, 200, 64.0f / 2.004f},
        {"spot turned away", 2, {0, 0, -1}, 1, 0.5f, 200, 0.0f},
        {"type 3 spot turned away", 3, {0, 0, -1}, 1, 0.5f, 200, 0.0f},
        // 0.8^2 by the power unit: 2^-1 (1 + 0.2).
        {"spot at cos 0.8, exponent 2", 2, {0, 3, 4}, 2, 0.5f, 200, 64.0f / 2.004f * 0.6f},
        {"spot outside the cutoff", 2, {0, 3, 4}, 2, 0.9f, 200, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = BaseState();
        s.enables |= 1u << kLighting;
        SetLight(s, 0, c.type, 0, 0, 0);
        LightState& light = s.lights[0];
        light.attenuation[1] = 0.00002f;
        light.attenuation[2] = 0.00005f;
        light.diffuse = 0x404040;
        std::copy(c.direction, c.direction + 3, light.direction);
        light.spotExponent = c.exponent;
        light.spotCutoff = c.cutoff;
        light.spotSet = c.direction[0] != 0 || c.direction[1] != 0 || c.direction[2] != 0;
        const ClipVertex v = TransformOne(s, kTypeUvNormal, VertexUvNormal{0, 0, 0, 0, 1, 0, 0, -c.d});
        EXPECT_NEAR(v.color[0], c.red * kLit, 0.02);
        EXPECT_NEAR(v.color[2], c.red * kLit, 0.02);
    }
}

// Directional light: L = normalize(position), N = normalize(W n), N.L clamped
// at 0; the light's ambient counts whatever the angle.
TEST(Lighting, DirectionalLightFollowsNormal) {
    const struct {
        float n[3];
        float worldScale;
        float red;
    } cases[] = {
        {{0, 0, 1}, 1, 16 + 128},
        {{0, 0.6f, 0.8f}, 1, 16 + 128 * 0.8f},
        {{0, 0, -1}, 1, 16},
        {{0, 0, 2}, 3, 16 + 128},  // renormalised after the world matrix
        {{0, 0, 0}, 1, 16 + 128},  // zero normal: (0, 0, 1)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n[0] << " " << c.n[1] << " " << c.n[2]);
        State s = BaseState();
        s.enables |= 1u << kLighting;
        SetLight(s, 2, 0, 0, 0, 5);
        s.lights[2].ambient = 0x101010;
        s.lights[2].diffuse = 0x808080;
        s.world[0] = s.world[5] = s.world[10] = c.worldScale;
        const ClipVertex v = TransformOne(s, kTypeUvNormal, VertexUvNormal{0, 0, c.n[0], c.n[1], c.n[2], 0, 0, -5});
        EXPECT_NEAR(v.color[0], c.red * kLit, 0.01);
        EXPECT_NEAR(v.color[1], c.red * kLit, 0.01);
    }
}

// Light along +y, N = (0, 0.6, 0.8): N.L = 0.6, H = (0, 1, 1)/sqrt 2,
// N.H = 0.98995; light diffuse 64, specular 128, power 2. Squared by the
// power unit: N.H^2 = 2^-1 (1 + 0.959798), 0.6^2 = 2^-2 (1 + 0.4).
TEST(Lighting, SpecularAndPoweredDiffuse) {
    const struct {
        int kind;
        int lightMode;
        float red, specular;
    } cases[] = {
        {0, 0, 64 * 0.6f, 0},
        {0, 1, 64 * 0.6f, 0},
        {1, 0, 64 * 0.6f + 128 * 0.979899f, 0},
        {1, 1, 64 * 0.6f, 128 * 0.979899f},
        {2, 0, 64 * 0.35f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.lightMode);
        State s = BaseState();
        s.enables |= 1u << kLighting;
        SetLight(s, 1, 0, 0, 3, 0);
        s.lights[1].kind = c.kind;
        s.lights[1].diffuse = 0x404040;
        s.lights[1].specular = 0x808080;
        s.specularPower = 2;
        s.lightMode = c.lightMode;
        const ClipVertex v = TransformOne(s, kTypeUvNormal, VertexUvNormal{0, 0, 0, 0.6f, 0.8f, 0, 0, -5});
        EXPECT_NEAR(v.color[0], c.red * kLit, 0.01);
        EXPECT_NEAR(v.specular[0], c.specular * kLit, 0.01);
    }
}

// No light enabled: E + Ga * Ma, alpha Ga.a * Ma.a.
TEST(Lighting, GlobalAmbientEmissiveAndAlpha) {
    State s = BaseState();
    s.enables |= 1u << kLighting;
    s.globalAmbient = 0x80404040;
    s.materialAmbient = 0x80FF8000;  // R 0, G 128, B 255, A 128
    s.materialEmissive = 0x000010;
    const ClipVertex v = TransformOne(s, kTypeUvNormal, VertexUvNormal{0, 0, 0, 0, 1, 0, 0, -5});
    EXPECT_NEAR(v.color[0], 16.0f * kLit, 0.01);
    EXPECT_NEAR(v.color[1], 64.0f * 128 / 255 * kLit, 0.01);
    EXPECT_NEAR(v.color[2], 64.0f * kLit, 0.01);
    EXPECT_NEAR(v.color[3], 128.0f * 128 / 255 * kLit, 0.01);
}

// Where the colour comes from, lighting on and off.
TEST(Lighting, ColourSources) {
    const VertexUvNormal noColour{0, 0, 0, 0, 1, 0, 0, -5};
    const VertexUvColor uvColour{0, 0, 0x80C08040, 0, 0, -5};
    const VertexColor colour{0x80C08040, 0, 0, -5};
    const struct {
        const char* name;
        int type;
        bool lit;
        int colorMaterial;  // material ambient register 0x7F102030, vertex colour 0x80C08040
        bool diffuseLight;  // directional light along +z, diffuse white, global ambient 0
        float rgba[4];
    } cases[] = {
        {"unlit, vertex colour", kTypeColor, false, 7, false, {0x40, 0x80, 0xC0, 0x80}},
        {"unlit, no vertex colour", kTypeUvNormal, false, 7, false, {0x30, 0x20, 0x10, 0x7F}},
        {"lit, ambient from vertex", kTypeUvColor, true, 1, false, {0x40, 0x80, 0xC0, 0x80}},
        {"lit, ambient from register", kTypeUvColor, true, 6, false, {0x30, 0x20, 0x10, 0x7F}},
        {"lit, no vertex colour", kTypeUvNormal, true, 7, false, {0x30, 0x20, 0x10, 0x7F}},
        {"lit, diffuse from vertex", kTypeUvColor, true, 2, true, {0x40, 0x80, 0xC0, 0}},
        {"lit, diffuse from register", kTypeUvColor, true, 1, true, {0xFF, 0xFF, 0xFF, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = BaseState();
        s.materialAmbient = 0x7F102030;
        s.colorMaterial = c.colorMaterial;
        if (c.lit) s.enables |= 1u << kLighting;
        s.globalAmbient = c.diffuseLight ? 0 : 0xFFFFFFFF;
        if (c.diffuseLight) {
            SetLight(s, 0, 0, 0, 0, 1);
            s.lights[0].diffuse = 0xFFFFFF;
        }
        ClipVertex v;
        if (c.type == kTypeColor) v = TransformOne(s, c.type, colour);
        else if (c.type == kTypeUvColor) v = TransformOne(s, c.type, uvColour);
        else v = TransformOne(s, c.type, noColour);
        // Lit colours are 256 f, capped at 255.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v.color[i], c.lit ? std::min(c.rgba[i] * kLit, 255.0f) : c.rgba[i], 0.01) << i;
        EXPECT_EQ(v.specular[0] + v.specular[1] + v.specular[2], 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Texture coordinates

// The demo's reflection pass: lights 2 and 3 at (-1,0,0) and (0,-1,0) give U
// and V, lighting off, texture scale and offset set (not applied), world
// scaled by 2 (normals renormalised).
TEST(TextureCoords, EnvironmentMap) {
    const struct {
        float n[3];
        bool zeroVLight;
        float u, v;
    } cases[] = {
        {{0, 0, 1}, false, 0.5f, 0.5f},
        {{-1, 0, 0}, false, 1.0f, 0.5f},
        {{0, 1, 0}, false, 0.5f, 0.0f},
        {{0, 0, 0}, false, 0.5f, 0.5f},  // zero normal: (0, 0, 1)
        {{0, 0, 1}, true, 0.5f, 1.0f},   // zero light position: (0, 0, 1)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n[0] << " " << c.n[1] << " " << c.n[2] << " " << c.zeroVLight);
        State s = BaseState();
        s.enables = 0;
        s.textureMapMode = 2;
        s.textureMapLightU = 2;
        s.textureMapLightV = 3;
        s.lights[2].position[0] = -1.0f;
        s.lights[3].position[1] = c.zeroVLight ? 0.0f : -1.0f;
        s.textureScale[0] = s.textureScale[1] = 2.0f;
        s.textureOffset[0] = s.textureOffset[1] = 0.25f;
        s.world[0] = s.world[5] = s.world[10] = 2.0f;
        const ClipVertex v = TransformOne(s, kTypeUvNormal, VertexUvNormal{0.3f, 0.7f, c.n[0], c.n[1], c.n[2], 0, 0, -5});
        EXPECT_NEAR(v.uv[0], c.u, 1e-6);
        EXPECT_NEAR(v.uv[1], c.v, 1e-6);
    }
}

TEST(TextureCoords, ScaleAndOffset) {
    State s = BaseState();
    s.textureScale[0] = 2.0f;
    s.textureScale[1] = 4.0f;
    s.textureOffset[0] = 0.1f;
    s.textureOffset[1] = -0.2f;
    for (int mode : {0, 1}) {  // the texture-matrix mode is taken as plain coordinates
        s.textureMapMode = mode;
        const ClipVertex v = TransformOne(s, kTypeUvColor, VertexUvColor{0.5f, 0.25f, 0, 0, 0, -5});
        EXPECT_FLOAT_EQ(v.uv[0], 1.1f) << mode;
        EXPECT_FLOAT_EQ(v.uv[1], 0.8f) << mode;
    }
    // No coordinates in the format: (0, 0), no offset.
    s.textureMapMode = 0;
    const ClipVertex v = TransformOne(s, kTypeColor, VertexColor{0, 0, 0, -5});
    EXPECT_EQ(v.uv[0], 0.0f);
    EXPECT_EQ(v.uv[1], 0.0f);
}

// ---------------------------------------------------------------------------
// Clipping

ClipVertex WithAttributes(ClipVertex v, float r, float g, float b, float a, float u, float t) {
    v.color[0] = r;
    v.color[1] = g;
    v.color[2] = b;
    v.color[3] = a;
    v.specular[2] = b / 2;
    v.uv[0] = u;
    v.uv[1] = t;
    return v;
}

TEST(Clip, TriangleInFrontIsProjectedUnchanged) {
    const State s = BaseState();
    const ClipVertex v[3] = {WithAttributes(Clip(0, 0, 0, 2), 10, 20, 30, 40, 0.5f, 0.25f),
                             WithAttributes(Clip(1, 0, 0.5f, 2), 50, 60, 70, 80, 1.0f, 0.0f),
                             WithAttributes(Clip(0, -1, -1, 2), 90, 100, 110, 120, 0.0f, 1.0f)};
    ScreenVertex out[6];
    ASSERT_EQ(ClipTriangle(s, v[0], v[1], v[2], out), 1);
    const int32_t x[3] = {240 * 16, 360 * 16, 240 * 16};
    const int32_t y[3] = {136 * 16, 136 * 16, 204 * 16};
    const float z[3] = {32767, 32767 - 8192, 32767 + 16384};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, x[i]);
        EXPECT_EQ(out[i].y, y[i]);
        EXPECT_FLOAT_EQ(out[i].z, z[i]);
        EXPECT_FLOAT_EQ(out[i].invW, 0.5f);
        EXPECT_FLOAT_EQ(out[i].sOverW, v[i].uv[0] / 2);
        EXPECT_FLOAT_EQ(out[i].tOverW, v[i].uv[1] / 2);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[i].color[c], v[i].color[c]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i].specular[c], v[i].specular[c]);
    }
}

// A front (z + w = 1) and B behind (z + w = -2): the cut is a third of the way
// from A, at clip (0.1, 0, -5/3, 5/3): screen x 2048 + 240 * 0.06, depth 65535.
TEST(Clip, NearPlaneCutInterpolatesInClipSpace) {
    const State s = BaseState();
    const ClipVertex a = WithAttributes(Clip(0, 0, 0, 1), 0, 90, 180, 255, 0, 0);
    const ClipVertex b = WithAttributes(Clip(0.3f, 0, -5, 3), 210, 90, 0, 45, 0.9f, 0.3f);
    const ClipVertex c = WithAttributes(Clip(0, 0.3f, 0, 1), 30, 30, 30, 30, 0, 0.6f);
    ScreenVertex out[6];

    // One vertex behind: a quad A, AB, CB, C as two triangles, same winding.
    ASSERT_EQ(ClipTriangle(s, a, b, c, out), 2);
    const ScreenVertex& ab = out[1];
    EXPECT_EQ(ab.x, 4070);  // trunc(2062.4 * 16 + 0.375) - 1808 * 16
    EXPECT_EQ(ab.y, 136 * 16);
    EXPECT_NEAR(ab.z, 65535.0f, 0.01);
    EXPECT_NEAR(ab.invW, 0.6f, 1e-6);
    EXPECT_NEAR(ab.sOverW, 0.3f * 0.6f, 1e-6);
    EXPECT_NEAR(ab.tOverW, 0.1f * 0.6f, 1e-6);
    const float abColor[4] = {70, 90, 120, 185};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ab.color[i], abColor[i], 1e-3) << i;
    EXPECT_NEAR(ab.specular[2], 60.0f, 1e-3);
    // CB: a third of the way from C: clip (0.1, 0.2, -5/3, 5/3), screen y 2048 - 136 * 0.12.
    const ScreenVertex& cb = out[2];
    EXPECT_EQ(cb.x, 4070);
    EXPECT_EQ(cb.y, 1915);
    const float cbColor[4] = {90, 50, 20, 35};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(cb.color[i], cbColor[i], 1e-3) << i;
    EXPECT_NEAR(cb.sOverW, 0.3f * 0.6f, 1e-6);
    EXPECT_NEAR(cb.tOverW, 0.5f * 0.6f, 1e-6);
    // A, AB, CB then A, CB, C.
    const int32_t expectX[6] = {3840, 4070, 4070, 3840, 4070, 3840};
    const int32_t expectY[6] = {2176, 2176, 1915, 2176, 1915, 1523};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].x, expectX[i]) << i;
        EXPECT_EQ(out[i].y, expectY[i]) << i;
    }
    EXPECT_FLOAT_EQ(out[0].z, 32767.0f);
    EXPECT_EQ(out[5].color[0], 30.0f);

    // Two vertices behind: one triangle A, AB, AC.
    const ClipVertex cBehind = WithAttributes(Clip(0, 0.3f, -5, 3), 30, 30, 30, 30, 0, 0.6f);
    ASSERT_EQ(ClipTriangle(s, a, b, cBehind, out), 1);
    const int32_t expectX1[3] = {3840, 4070, 3840};
    const int32_t expectY1[3] = {2176, 2176, 2045};  // AC: y 2048 - 136 * 0.06
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, expectX1[i]) << i;
        EXPECT_EQ(out[i].y, expectY1[i]) << i;
    }
    EXPECT_NEAR(out[2].color[0], 10.0f, 1e-3);
    EXPECT_NEAR(out[2].z, 65535.0f, 0.01);
}

TEST(Clip, GuardBandAndDepthRules) {
    const ClipVertex a = Clip(0, 0, 0, 1);
    const ClipVertex c = Clip(0, 0.3f, 0, 1);
    const struct {
        const char* name;
        bool depthClamp;
        ClipVertex b;
        int triangles;
    } cases[] = {
        {"inside the guard band (x 3968)", true, Clip(8, 0, 0, 1), 1},
        {"right of the guard band (x 4208)", true, Clip(9, 0, 0, 1), 0},
        {"above the guard band (y -19)", true, Clip(0, 15.2f, 0, 1), 0},
        {"behind the near plane, far off screen, cut inside", true, Clip(5, 0, -2, 0.1f), 2},
        {"behind the near plane, cut outside the guard band", true, Clip(50, 0, -2, 0.1f), 0},
        {"behind the near plane, no depth clamp", false, Clip(0.3f, 0, -5, 3), 0},
        {"beyond the far plane, no depth clamp", false, Clip(0, 0, 1.5f, 1), 0},
        {"beyond the far plane, depth clamp", true, Clip(0, 0, 1.5f, 1), 1},
        {"just behind the near plane, no depth clamp", false, Clip(0, 0, -1.00001f, 1), 2},
        {"z / w rounding to the near limit, no depth clamp", false, Clip(0, 0, -1.00002f, 1), 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        State s = BaseState();
        if (!t.depthClamp) s.enables = 0;
        ScreenVertex out[6];
        EXPECT_EQ(ClipTriangle(s, a, t.b, c, out), t.triangles);
    }

    // Whole triangles on one side.
    State s = BaseState();
    ScreenVertex out[6];
    EXPECT_EQ(ClipTriangle(s, Clip(0, 0, -2, 1), Clip(0.1f, 0, -2, 1), Clip(0, 0.1f, -2, 1), out), 0)
        << "all behind the near plane";
    EXPECT_EQ(ClipTriangle(s, Clip(0, 0, 2, 1), Clip(0.1f, 0, 2, 1), Clip(0, 0.1f, 2, 1), out), 0)
        << "all beyond the far plane";
    EXPECT_EQ(ClipTriangle(s, Clip(0, 0, 1.0001f, 1), Clip(0.1f, 0, 1.0001f, 1), Clip(0, 0.1f, 1.0001f, 1), out), 0)
        << "all just beyond the far plane";
    EXPECT_EQ(ClipTriangle(s, Clip(0, 0, 1.00001f, 1), Clip(0.1f, 0, 1.00001f, 1), Clip(0, 0.1f, 1.00001f, 1), out),
              1)
        << "all past the far plane by less than 2^-15";
    EXPECT_EQ(out[0].z, 0.0f);
    // w < 0 everywhere, yet on the near plane and inside the guard band.
    EXPECT_EQ(ClipTriangle(s, Clip(0, 0, 0.5f, -0.5f), Clip(0.1f, 0, 0.5f, -0.5f), Clip(0, 0.1f, 0.5f, -0.5f), out),
              0)
        << "all w < 0";
}

// The demo's projection: two vertices at eye z -10, one at -2000 (past the far
// plane at 1000). Drawn with its depth clamped to 0 when the depth clamp is on.
TEST(Clip, FarPlaneStraddleKeptWithDepthClampedToZero) {
    State s = DemoState();
    const VertexColor in[3] = {{0, 0, 0, -10}, {0, 1, 0, -10}, {0, 0, 100, -2000}};
    ClipVertex v[3];
    TransformVertices(s, kTypeColor, in, 3, v);
    ScreenVertex out[6];
    ASSERT_EQ(ClipTriangle(s, v[0], v[1], v[2], out), 1);
    EXPECT_NEAR(out[0].z, 3244.5f, 0.01);
    EXPECT_EQ(out[2].z, 0.0f);
    s.enables = 0;
    EXPECT_EQ(ClipTriangle(s, v[0], v[1], v[2], out), 0);
}

}  // namespace
}  // namespace psp::ge

namespace psp::ge {
namespace {

// ---------------------------------------------------------------------------
// Batches

// DemoState lit by a light of every type and kind, with the given
// attenuation factors, in a translated world (so positions differ per
// vertex).
State EveryLightKind(float k0, float k1, float k2) {
    State s = DemoState();
    s.enables |= 1u << kLighting;
    SetLight(s, 0, 1, 0.5f, 1.0f, -2.0f);     // point, near: attenuation clamped
    SetLight(s, 1, 2, -40.0f, 5.0f, -300.0f); // spot, far: attenuation below 1
    SetLight(s, 2, 0, 0.0f, 1.0f, 1.0f);      // directional
    s.lights[2].kind = 1;                      // with specular
    SetLight(s, 3, 1, 3.0f, -2.0f, -5.0f);
    s.lights[3].kind = 2;                      // powered diffuse
    for (int i = 0; i < 4; ++i) {
        s.lights[i].attenuation[0] = k0;
        s.lights[i].attenuation[1] = k1;
        s.lights[i].attenuation[2] = k2;
        s.lights[i].diffuse = 0x80C0FF;
        s.lights[i].ambient = 0x101010;
        s.lights[i].specular = 0xFFFFFF;
    }
    s.specularPower = 12.0f;
    s.globalAmbient = 0xFF202020;
    s.world[12] = 0.3f;
    return s;
}

// Vertices go through in groups: a batch must give, vertex for vertex, the
// same bits as transforming each vertex alone (whatever group a vertex lands
// in, whichever lights the shortcuts skip).
TEST(Batch, WholeBatchEqualsVertexByVertex) {
    State s = EveryLightKind(0.0f, 0.00002f, 0.00005f);
    s.lightMode = 1;
    std::vector<VertexUvNormal> vertices;
    for (int i = 0; i < 7; ++i) {  // not a multiple of the group size
        const float f = static_cast<float>(i);
        vertices.push_back({0.1f * f, 0.2f * f, std::sin(f), std::cos(f), 0.5f, f - 3.0f, 0.5f * f, -1.0f - 10.0f * f});
    }
    std::vector<ClipVertex> batch(vertices.size());
    TransformVertices(s, kTypeUvNormal, vertices.data(), static_cast<int>(vertices.size()), batch.data());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const ClipVertex one = TransformOne(s, kTypeUvNormal, vertices[i]);
        EXPECT_EQ(std::memcmp(&one, &batch[i], sizeof one), 0) << "vertex " << i;
    }

    // A coloured format through the unlit path, likewise.
    s.enables &= ~(1u << kLighting);
    std::vector<VertexColor> colored;
    for (int i = 0; i < 5; ++i)
        colored.push_back({0xFF000000u | static_cast<uint32_t>(40 * i), static_cast<float>(i), 1.0f, -2.0f});
    std::vector<ClipVertex> coloredBatch(colored.size());
    TransformVertices(s, kTypeColor, colored.data(), static_cast<int>(colored.size()), coloredBatch.data());
    for (std::size_t i = 0; i < colored.size(); ++i) {
        const ClipVertex one = TransformOne(s, kTypeColor, colored[i]);
        EXPECT_EQ(std::memcmp(&one, &coloredBatch[i], sizeof one), 0) << "coloured vertex " << i;
    }
}

// Eight lanes against four: every vertex of a batch, and every screen
// position and flag, the same to the bit, over states that take every path
// of the vertex stage (vertex formats, lights of each type and kind, colour
// sources, separate specular, environment mapping, values that are not
// finite, vertices behind the camera and beyond the guard band).
TEST(Batch, EightLanesEqualFour) {
    if (!WideLanesAvailable()) GTEST_SKIP() << "the processor has no eight-lane path";
    struct Restore {
        ~Restore() { SetWideLanes(true); }
    } restore;

    // Attenuation near 1, so that the lanes of a group differ in whether
    // it clamps; the spot with a cone.
    State lit = EveryLightKind(0.5f, 0.02f, 0.005f);
    SetLight(lit, 1, 2, -4.0f, 5.0f, -30.0f);
    lit.lights[1].direction[2] = 1.0f;
    lit.lights[1].spotExponent = 3.0f;
    lit.lights[1].spotCutoff = 0.2f;
    State separate = lit;
    separate.lightMode = 1;
    separate.colorMaterial = 3;
    State simple = DemoState();  // point and directional lights of kind 0
    simple.enables |= 1u << kLighting;
    SetLight(simple, 0, 1, 0.0f, 0.0f, -1.0f);
    SetLight(simple, 1, 0, 1.0f, 1.0f, 0.0f);
    simple.lights[0].diffuse = simple.lights[1].diffuse = 0xFFFFFF;
    State env = DemoState();
    env.textureMapMode = 2;
    env.textureMapLightU = 2;
    env.textureMapLightV = 3;
    env.lights[2].position[0] = -1.0f;
    env.lights[3].position[1] = -1.0f;
    State unlit = DemoState();
    unlit.textureScale[0] = 2.0f;
    unlit.textureOffset[1] = 0.25f;
    State noClamp = unlit;
    noClamp.enables &= ~(1u << kDepthClamp);

    // 21 vertices: two whole groups of eight and a short one.
    std::vector<VertexUvNormal> normals;
    std::vector<VertexUvColor> uvColors;
    std::vector<VertexColor> colors;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 21; ++i) {
        const float f = static_cast<float>(i);
        float x = std::sin(3.0f * f) * 4.0f, y = std::cos(2.0f * f) * 3.0f, z = -0.2f - 2.5f * f;
        if (i == 5) z = 2.0f;          // behind the camera
        if (i == 9) x = 5000.0f;       // beyond the guard band
        if (i == 13) y = nan;
        if (i == 17) x = inf;
        const float nz = i == 11 ? 0.0f : 0.5f;  // a zero normal
        normals.push_back({0.1f * f, 0.2f * f, i == 11 ? 0.0f : std::sin(f), i == 11 ? 0.0f : std::cos(f), nz, x, y, z});
        uvColors.push_back({0.3f * f, -0.1f * f, 0x80000000u | static_cast<uint32_t>(i * 0x0A1B2C), x, y, z});
        colors.push_back({0xFF000000u | static_cast<uint32_t>(i * 0x030507), x, y, z});
    }

    const struct {
        const char* name;
        const State* state;
        int type;
        const void* vertices;
    } cases[] = {
        {"lit, every light type and kind", &lit, kTypeUvNormal, normals.data()},
        {"lit, separate specular, colour from the vertex", &separate, kTypeUvColor, uvColors.data()},
        {"lit, simple lights", &simple, kTypeUvNormal, normals.data()},
        {"environment map", &env, kTypeUvNormal, normals.data()},
        {"unlit, texture coordinates", &unlit, kTypeUvColor, uvColors.data()},
        {"unlit, colour and position", &unlit, kTypeColor, colors.data()},
        {"unlit, no depth clamp", &noClamp, kTypeColor, colors.data()},
    };
    constexpr int kCount = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipVertex wide[kCount], narrow[kCount];
        std::memset(wide, 0, sizeof wide);
        std::memset(narrow, 0, sizeof narrow);
        SetWideLanes(true);
        TransformVertices(*c.state, c.type, c.vertices, kCount, wide);
        SetWideLanes(false);
        TransformVertices(*c.state, c.type, c.vertices, kCount, narrow);
        for (int i = 0; i < kCount; ++i) EXPECT_EQ(std::memcmp(&wide[i], &narrow[i], sizeof(ClipVertex)), 0) << "vertex " << i;

        // Screen positions and flags, every vertex count from 1 to 21.
        VertexPlan plan;
        PrepareVertices(*c.state, c.type, plan);
        const Projection projection = PrepareProjection(*c.state);
        for (int n = 1; n <= kCount; ++n) {
            struct Arrays {
                int32_t x[24], y[24];
                float z[24], invW[24];
                uint8_t flags[28];
                ProjectedChunk chunk{x, y, z, invW, flags};
            } a{}, b{};
            SetWideLanes(true);
            ProjectPositions(plan, projection, c.vertices, n, a.chunk);
            SetWideLanes(false);
            ProjectPositions(plan, projection, c.vertices, n, b.chunk);
            for (int i = 0; i < n; ++i) {
                const bool inside = (b.flags[i] & kOutsideBand) == 0;
                EXPECT_EQ(a.flags[i], b.flags[i]) << n << " vertices, vertex " << i;
                EXPECT_EQ(std::memcmp(&a.z[i], &b.z[i], 4), 0) << n << " vertices, vertex " << i;
                EXPECT_EQ(std::memcmp(&a.invW[i], &b.invW[i], 4), 0) << n << " vertices, vertex " << i;
                if (inside) {
                    EXPECT_EQ(a.x[i], b.x[i]) << n << " vertices, vertex " << i;
                    EXPECT_EQ(a.y[i], b.y[i]) << n << " vertices, vertex " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace psp::ge
