#pragma once
// A screen set up as the program's screen activation does it, for tests
// that go through the library's calls, and a PNG writer for looking at the
// result.

#include <cstdint>
#include <string>

#include "psp/display.h"
#include "psp/gu.h"
#include "psp/gum.h"
#include "psp/host/display.h"

namespace ge_test {

// The two vertex layouts the tests draw with: textured, lit meshes and
// coloured geometry.
struct MeshVertex {  // 0x1E3
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
constexpr int kMeshVertex = GU_TEXTURE_32BITF | GU_NORMAL_32BITF | GU_VERTEX_32BITF;
struct ColorVertex {  // 0x19C
    uint32_t color;
    float x, y, z;
};
constexpr int kColorVertex = GU_COLOR_8888 | GU_VERTEX_32BITF;

constexpr uint32_t kDrawOffset = 0;
constexpr uint32_t kDisplayOffset = 0x88000;
constexpr uint32_t kDepthOffset = 0x110000;

inline void* Vram(uint32_t offset)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}

// The program's screen set-up: buffers, viewport, depth range 65535..0 with
// GEQUAL, scissor, clockwise front faces with culling, smooth shading,
// texturing and depth clamp enabled.
inline void SetUpScreen(unsigned int* list)
{
    sceGuInit();
    sceGuStart(GU_DIRECT, list);
    sceGuDrawBuffer(GU_PSM_8888, Vram(kDrawOffset), 512);
    sceGuDispBuffer(480, 272, Vram(kDisplayOffset), 512);
    sceGuDepthBuffer(Vram(kDepthOffset), 512);
    sceGuOffset(2048 - 240, 2048 - 136);
    sceGuViewport(2048, 2048, 480, 272);
    sceGuDepthRange(65535, 0);
    sceGuScissor(0, 0, 480, 272);
    sceGuEnable(GU_SCISSOR_TEST);
    sceGuDepthFunc(GU_GEQUAL);
    sceGuEnable(GU_DEPTH_TEST);
    sceGuFrontFace(GU_CW);
    sceGuShadeModel(GU_SMOOTH);
    sceGuEnable(GU_CULL_FACE);
    sceGuEnable(GU_TEXTURE_2D);
    sceGuEnable(GU_CLIP_PLANES);
    sceGuFinish();
    sceGuSync(0, 0);
    sceGuDisplay(1);
}

// Begins a frame as the program does: clear colour black, depth 0, stencil 0.
inline void BeginFrame(unsigned int* list)
{
    sceGuStart(GU_DIRECT, list);
    sceGuClearDepth(0);
    sceGuClearStencil(0);
    sceGuClearColor(0xFF000000u);
    sceGuClear(GU_COLOR_BUFFER_BIT | GU_DEPTH_BUFFER_BIT | GU_STENCIL_BUFFER_BIT);
}

// The projection the render engine's passes load (75 degrees, 16:9, 0.5 to
// 1000) with the identity view; the model matrix is left selected, to load.
inline void RenderPassProjection()
{
    sceGumMatrixMode(GU_PROJECTION);
    sceGumLoadIdentity();
    sceGumPerspective(75.0f, 1.7777778f, 0.5f, 1000.0f);
    sceGumMatrixMode(GU_VIEW);
    sceGumLoadIdentity();
    sceGumMatrixMode(GU_MODEL);
}

// Identity matrices, so that clip space is the vertices' own coordinates;
// texturing and lighting off.
inline void FlatSpace()
{
    for (const int m : {GU_PROJECTION, GU_VIEW, GU_MODEL}) {
        sceGumMatrixMode(m);
        sceGumLoadIdentity();
    }
    sceGuDisable(GU_TEXTURE_2D);
    sceGuDisable(GU_LIGHTING);
}

// A 75-degree perspective for the display's aspect, looking down -z from the
// origin (identity view and model), with point light 0 at (1, 2, -3), warm,
// slightly attenuated, over a dark grey ambient. Lighting itself is left as
// it is.
inline void PerspectiveWithPointLight(float nearZ, float farZ)
{
    sceGumMatrixMode(GU_PROJECTION);
    sceGumLoadIdentity();
    sceGumPerspective(75.0f, 480.0f / 272.0f, nearZ, farZ);
    sceGumMatrixMode(GU_VIEW);
    sceGumLoadIdentity();
    sceGumMatrixMode(GU_MODEL);
    sceGumLoadIdentity();
    const ScePspFVector3 light = {1.0f, 2.0f, -3.0f};
    sceGuLight(0, GU_POINTLIGHT, GU_AMBIENT_AND_DIFFUSE, &light);
    sceGuLightColor(0, GU_DIFFUSE, 0xFFC0A080u);
    sceGuLightAtt(0, 0.2f, 0.05f, 0.0f);
    sceGuEnable(GU_LIGHT0);
    sceGuAmbient(0xFF303030u);
}

// Texels straight onto the display: identity transforms (clip space is the
// display), no lighting, depth test or culling, the texture function REPLACE
// with bilinear filtering at scale 1, offset 0. The texture is left to set.
inline void TexelsOntoTheDisplay()
{
    for (const int m : {GU_PROJECTION, GU_VIEW, GU_MODEL}) {
        sceGumMatrixMode(m);
        sceGumLoadIdentity();
    }
    sceGuDisable(GU_LIGHTING);
    sceGuDisable(GU_DEPTH_TEST);
    sceGuDisable(GU_CULL_FACE);
    sceGuTexMode(GU_PSM_8888, 0, 0, 0);
    sceGuTexFunc(GU_TFX_REPLACE, GU_TCC_RGBA);
    sceGuTexFilter(GU_LINEAR, GU_LINEAR);
    sceGuTexScale(1.0f, 1.0f);
    sceGuTexOffset(0.0f, 0.0f);
}

// The whole display as two triangles, texture coordinates 0..1 across it
// (for TexelsOntoTheDisplay).
inline const MeshVertex kWholeDisplay[6] = {{0, 0, 0, 0, 1, -1, 1, 0}, {1, 0, 0, 0, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, -1, 0},
                                            {0, 0, 0, 0, 1, -1, 1, 0}, {1, 1, 0, 0, 1, 1, -1, 0}, {0, 1, 0, 0, 1, -1, -1, 0}};

// The pixel at (x, y) of the buffer being drawn into (before the swap).
inline uint32_t DrawPixel(int x, int y, uint32_t offset = kDrawOffset)
{
    const auto* base = static_cast<const uint8_t*>(sceGeEdramGetAddr()) + offset;
    return reinterpret_cast<const uint32_t*>(base)[y * 512 + x];
}

inline uint16_t DepthAt(int x, int y)
{
    const auto* base = static_cast<const uint8_t*>(sceGeEdramGetAddr()) + kDepthOffset;
    return reinterpret_cast<const uint16_t*>(base)[y * 512 + x];
}

// Writes 480 x 272 of the buffer at `offset` as a PNG.
inline bool SavePng(const std::string& path, uint32_t offset = kDrawOffset)
{
    psp::host::Frame frame;
    frame.pixels.resize(480u * 272u);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            frame.pixels[static_cast<std::size_t>(y) * 480u + static_cast<std::size_t>(x)] = DrawPixel(x, y, offset);
    std::string error;
    return psp::host::WritePng(frame, path, error);
}

}  // namespace ge_test
