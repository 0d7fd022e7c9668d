// A small scene with everything the render engine asks of the graphics
// engine: a lit, textured, tessellated floor that receives a shadow through
// the stencil, a lit textured cube with an environment-mapped reflection
// pass added on top, an additive glow, and a floor that crosses the near
// plane. The frame is written to ge_scene.png in the test's build directory
// for a look; the checks are the relations a wrong stage would break.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ge_test_scene.h"

namespace {

using ge_test::MeshVertex;
using ge_test::kMeshVertex;
using ge_test::ColorVertex;
using ge_test::kColorVertex;

alignas(16) unsigned int gList[256 * 1024];

// A swizzled 64 x 64 texture in graphics memory after the three buffers.
const void* Checker(uint32_t offset, uint32_t a, uint32_t b)
{
    auto* texels = static_cast<uint8_t*>(sceGeEdramGetAddr()) + offset;
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) {
            const uint32_t c = ((u / 8 + v / 8) & 1) ? a : b;
            const uint32_t at = (v / 8) * 64 * 32 + (u / 4) * 128 + (v % 8) * 16 + (u % 4) * 4;
            std::memcpy(texels + at, &c, 4);
        }
    return texels;
}

void Quad(std::vector<MeshVertex>& out, const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
          const MeshVertex& d)
{
    for (const MeshVertex* v : {&a, &b, &c, &a, &c, &d})
        out.push_back(*v);
}

// Floor y = -1 from z = +0.4 (behind the eye: it crosses the near plane) to
// z = -14, tessellated 16 x 16.
std::vector<MeshVertex> Floor()
{
    std::vector<MeshVertex> v;
    const int n = 16;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto at = [&](int a, int b) {
                const float x = -8.0f + 16.0f * static_cast<float>(a) / n;
                const float z = 0.4f - 14.4f * static_cast<float>(b) / n;
                return MeshVertex{x * 0.5f, z * 0.5f, 0, 1, 0, x, -1.0f, z};
            };
            // Clockwise as seen from above the floor.
            Quad(v, at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j));
        }
    return v;
}

// A cube of half size 0.8 around (0.6, -0.2, -5), turned 30 degrees about y.
std::vector<MeshVertex> Cube()
{
    std::vector<MeshVertex> v;
    const float s = 0.8f;
    const float c = std::cos(0.5236f), sn = std::sin(0.5236f);
    auto place = [&](float x, float y, float z, float nx, float ny, float nz, float u, float t) {
        return MeshVertex{u, t, c * nx + sn * nz, ny, -sn * nx + c * nz, 0.6f + c * x + sn * z, -0.2f + y,
                          -5.0f - sn * x + c * z};
    };
    // Each face: corners seen from outside, clockwise.
    const float faces[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& f : faces) {
        // Two axes spanning the face, right-handed with the normal.
        float ux = f[1] != 0 ? 1.0f : -f[2], uy = 0, uz = f[1] != 0 ? 0.0f : f[0];
        float vx = 0, vy = f[1] != 0 ? 0.0f : 1.0f, vz = f[1] != 0 ? -f[1] : 0.0f;
        auto corner = [&](float a, float b, float u, float t) {
            return place(s * (f[0] + a * ux + b * vx), s * (f[1] + a * uy + b * vy), s * (f[2] + a * uz + b * vz),
                         f[0], f[1], f[2], u, t);
        };
        Quad(v, corner(-1, 1, 0, 0), corner(1, 1, 1, 0), corner(1, -1, 1, 1), corner(-1, -1, 0, 1));
    }
    return v;
}

void Lights()
{
    sceGuEnable(GU_LIGHTING);
    const ScePspFVector3 positions[2] = {{-3.0f, 2.0f, -3.0f}, {4.0f, 1.0f, -6.0f}};
    const unsigned colors[2] = {0xFF60C0FFu, 0xFFFF9040u};
    for (int i = 0; i < 2; ++i) {
        sceGuLight(i, GU_SPOTLIGHT, GU_AMBIENT_AND_DIFFUSE, &positions[i]);
        sceGuLightColor(i, GU_DIFFUSE, colors[i]);
        sceGuLightColor(i, GU_AMBIENT, 0xFF080808u);
        sceGuLightAtt(i, 0.0f, 0.02f, 0.01f);
        sceGuEnable(GU_LIGHT0 + i);
    }
    sceGuAmbient(0xFF202020u);
}

TEST(SceneTest, LitTexturedReflectiveShadowedSceneRendersAsExpected)
{
    ge_test::SetUpScreen(gList);
    const void* floorTexture = Checker(0x154000, 0xFFD0D0D0u, 0xFF707070u);
    const void* cubeTexture = Checker(0x158000, 0xFF2040E0u, 0xFFE0E0E0u);
    const void* reflectionTexture = Checker(0x15C000, 0xFFFFFFFFu, 0xFF000000u);
    static const std::vector<MeshVertex> floor = Floor();
    static const std::vector<MeshVertex> cube = Cube();

    ge_test::BeginFrame(gList);
    ge_test::RenderPassProjection();
    sceGumLoadIdentity();
    Lights();
    sceGuColor(0xFFFFFFFFu);
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
    sceGuTexFilter(GU_LINEAR, GU_LINEAR);
    sceGuTexWrap(GU_REPEAT, GU_REPEAT);
    sceGuTexScale(1.0f, 1.0f);
    sceGuTexOffset(0.0f, 0.0f);
    sceGuTexMapMode(GU_TEXTURE_COORDS, 0, 0);

    // Floor: marks the stencil where it is drawn (a shadow receiver).
    sceGuEnable(GU_STENCIL_TEST);
    sceGuStencilFunc(GU_ALWAYS, 255, 255);
    sceGuStencilOp(GU_KEEP, GU_KEEP, GU_REPLACE);
    sceGuTexImage(0, 64, 64, 64, floorTexture);
    sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(floor.size()), nullptr, floor.data());

    // Cube: clears the mark where it covers the floor.
    sceGuStencilOp(GU_KEEP, GU_KEEP, GU_ZERO);
    sceGuTexImage(0, 64, 64, 64, cubeTexture);
    sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(cube.size()), nullptr, cube.data());
    sceGuDisable(GU_STENCIL_TEST);

    // Reflection pass on the cube: environment-mapped, added on top.
    sceGuDisable(GU_LIGHTING);
    const ScePspFVector3 u = {-1, 0, 0}, v = {0, -1, 0};
    sceGuLight(2, GU_DIRECTIONAL, GU_DIFFUSE, &u);
    sceGuLight(3, GU_DIRECTIONAL, GU_DIFFUSE, &v);
    sceGuTexMapMode(GU_ENVIRONMENT_MAP, 2, 3);
    sceGuTexProjMapMode(GU_NORMAL);
    sceGuTexImage(0, 64, 64, 64, reflectionTexture);
    sceGuEnable(GU_BLEND);
    sceGuBlendFunc(GU_ADD, GU_FIX, GU_FIX, 0xFF404040u, 0xFFFFFFFFu);
    sceGuDepthFunc(GU_EQUAL);
    sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(cube.size()), nullptr, cube.data());
    sceGuDepthFunc(GU_GEQUAL);
    sceGuTexMapMode(GU_TEXTURE_COORDS, 0, 0);

    // Shadow: a dark quad under the cube, only where the floor marked the
    // stencil, darkening by MIN.
    sceGuDisable(GU_TEXTURE_2D);
    sceGuDisable(GU_DEPTH_TEST);
    sceGuEnable(GU_STENCIL_TEST);
    sceGuStencilFunc(GU_EQUAL, 255, 255);
    sceGuStencilOp(GU_KEEP, GU_KEEP, GU_KEEP);
    sceGuBlendFunc(GU_MIN, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Clockwise on the display: far left, far right, near right, near left.
    static const ColorVertex shadow[] = {
        {0xFF404040u, -1.2f, -0.99f, -6.4f}, {0xFF404040u, 1.8f, -0.99f, -6.4f}, {0xFF404040u, 1.8f, -0.99f, -4.2f},
        {0xFF404040u, -1.2f, -0.99f, -6.4f}, {0xFF404040u, 1.8f, -0.99f, -4.2f}, {0xFF404040u, -1.2f, -0.99f, -4.2f}};
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 6, nullptr, shadow);
    sceGuDisable(GU_STENCIL_TEST);

    // A glow: additive, with vertex alpha.
    static const ColorVertex glow[] = {{0x80FF8000u, -3.0f, 1.5f, -6.0f},
                                       {0x80FF8000u, -1.5f, 1.5f, -6.0f},
                                       {0x800080FFu, -2.25f, 0.2f, -6.0f}};
    sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, glow);
    sceGuDisable(GU_BLEND);
    sceGuEnable(GU_DEPTH_TEST);
    sceGuEnable(GU_TEXTURE_2D);
    sceGuFinish();
    sceGuSync(0, 0);
    ASSERT_TRUE(ge_test::SavePng(TEST_OUTPUT_DIR "/ge_scene.png"));

    auto luminance = [](uint32_t p) { return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF); };
    // The floor reaches the bottom edge (the near plane cut it, not dropped it).
    EXPECT_GT(luminance(ge_test::DrawPixel(240, 271)), 0u);
    // The floor is lit; the sky above the horizon is the clear colour.
    EXPECT_EQ(ge_test::DrawPixel(240, 20) & 0xFFFFFF, 0u);
    // Stencil: the floor's pixels carry the mark, the cube's do not.
    EXPECT_EQ(ge_test::DrawPixel(240, 250) >> 24, 255u);
    EXPECT_EQ(ge_test::DrawPixel(280, 130) >> 24, 0u);
    // The shadow darkens the marked floor in front of the cube (MIN with
    // grey 0x40), and not the floor beside it.
    const uint32_t shaded = ge_test::DrawPixel(250, 172);
    EXPECT_LE(shaded & 0xFF, 0x40u);
    EXPECT_LE((shaded >> 8) & 0xFF, 0x40u);
    EXPECT_GT(luminance(ge_test::DrawPixel(100, 172)), 3u * 0x40u);
}

}  // namespace
