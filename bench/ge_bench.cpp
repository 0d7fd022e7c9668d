// The graphics engine's throughput on the workloads that matter:
//   FullScreenTexturedLit   three full-screen quads, textured (bilinear,
//                           swizzled), lit by four point lights (Gouraud)
//                           and depth-tested, drawn back to front
//   FullScreenAdditive      the same with additive blending
//   SmallLitTriangles       20,000 small lit textured triangles
// Counters: pixels (pixels written per second) and triangles (triangles
// drawn per second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ge_test_scene.h"
#include "psp/display.h"
#include "psp/gu.h"
#include "psp/gum.h"
#include "psp/host/ge.h"

namespace {

struct MeshVertex {  // 0x1E3
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
constexpr int kMeshVertex = GU_TEXTURE_32BITF | GU_NORMAL_32BITF | GU_VERTEX_32BITF;

alignas(16) unsigned int gList[256 * 1024];

// A 256 x 256 swizzled texture in graphics memory, after the buffers.
const void* Texture()
{
    static const void* texture = [] {
        auto* texels = static_cast<uint8_t*>(sceGeEdramGetAddr()) + 0x154000;
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) {
                const uint32_t offset = (v / 8) * 256 * 32 + (u / 4) * 128 + (v % 8) * 16 + (u % 4) * 4;
                const uint8_t c = ((u / 16 + v / 16) & 1) ? 230 : 60;
                texels[offset + 0] = c;
                texels[offset + 1] = static_cast<uint8_t>(u);
                texels[offset + 2] = static_cast<uint8_t>(v);
                texels[offset + 3] = 255;
            }
        return texels;
    }();
    return texture;
}

void SetUp()
{
    ge_test::SetUpScreen(gList);
}

// Perspective camera, four coloured point lights, the mesh texture state.
void Clear()
{
    sceGuStart(GU_DIRECT, gList);
    sceGuClearDepth(0);
    sceGuClearColor(0xFF000000u);
    sceGuClear(GU_COLOR_BUFFER_BIT | GU_DEPTH_BUFFER_BIT | GU_STENCIL_BUFFER_BIT);
    sceGuFinish();
}

void BeginScene(bool additive)
{
    sceGuStart(GU_DIRECT, gList);
    ge_test::RenderPassProjection();
    sceGumLoadIdentity();
    sceGuEnable(GU_LIGHTING);
    const unsigned colors[4] = {0xFF4080FFu, 0xFFFF8040u, 0xFF40FF40u, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) {
        const ScePspFVector3 position = {-6.0f + 4.0f * static_cast<float>(i), 2.0f, -6.0f};
        sceGuLight(i, GU_SPOTLIGHT, GU_AMBIENT_AND_DIFFUSE, &position);
        sceGuLightColor(i, GU_DIFFUSE, colors[i]);
        sceGuLightColor(i, GU_AMBIENT, 0xFF101010u);
        sceGuLightAtt(i, 0.0f, 0.00002f, 0.00005f);
        sceGuEnable(GU_LIGHT0 + i);
    }
    sceGuAmbient(0xFF202020u);
    sceGuColor(0xFFFFFFFFu);
    sceGuEnable(GU_TEXTURE_2D);
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    sceGuTexImage(0, 256, 256, 256, Texture());
    sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
    sceGuTexFilter(GU_LINEAR, GU_LINEAR);
    sceGuTexWrap(GU_REPEAT, GU_REPEAT);
    sceGuTexScale(1.0f, 1.0f);
    sceGuTexOffset(0.0f, 0.0f);
    sceGuTexMapMode(GU_TEXTURE_COORDS, 0, 0);
    if (additive) {
        sceGuEnable(GU_BLEND);
        sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);
    } else {
        sceGuDisable(GU_BLEND);
    }
}

// Three quads covering the screen at eye depths -3, -2.5, -2 (back to front).
const std::vector<MeshVertex>& Layers()
{
    static const std::vector<MeshVertex> vertices = [] {
        std::vector<MeshVertex> v;
        for (float z : {-3.0f, -2.5f, -2.0f}) {
            // Half extents that cover the 75-degree view at this depth, and a bit.
            const float h = -z * 0.8f;
            const float w = h * 1.7777778f;
            const MeshVertex c[4] = {{0, 0, 0, 0, 1, -w, h, z}, {4, 0, 0, 0, 1, w, h, z},
                                     {4, 3, 0, 0, 1, w, -h, z}, {0, 3, 0, 0, 1, -w, -h, z}};
            for (int i : {0, 1, 2, 0, 2, 3})
                v.push_back(c[i]);
        }
        return v;
    }();
    return vertices;
}

// 20,000 small triangles in a grid, each about 12 pixels.
const std::vector<MeshVertex>& SmallTriangles()
{
    static const std::vector<MeshVertex> vertices = [] {
        std::vector<MeshVertex> v;
        const int columns = 200;
        const int rows = 100;  // 200 x 100 cells, one triangle each
        const float z = -2.0f;
        const float h = 1.4f;
        const float w = h * 1.7777778f;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const float x0 = -w + 2 * w * static_cast<float>(c) / columns;
                const float y0 = h - 2 * h * static_cast<float>(r) / rows;
                const float dx = 2 * w / columns;
                const float dy = 2 * h / rows;
                const float u = static_cast<float>(c) / columns;
                const float t = static_cast<float>(r) / rows;
                v.push_back({u, t, 0, 0, 1, x0, y0, z});
                v.push_back({u + 0.005f, t, 0, 0, 1, x0 + dx, y0, z});
                v.push_back({u, t + 0.01f, 0, 0, 1, x0, y0 - dy, z});
            }
        return v;
    }();
    return vertices;
}

// The argument is the number of drawing threads (1: the figure for one
// core). Times are wall-clock times, which is what a second thread shortens.
void RunFrames(benchmark::State& state, bool additive, const std::vector<MeshVertex>& vertices)
{
    psp::host::SetGeThreads(static_cast<int>(state.range(0)));
    SetUp();
    uint64_t pixels = 0;
    uint64_t triangles = 0;
    for (auto _ : state) {
        Clear();  // not counted: only the scene's pixels are
        const psp::host::GeCounters before = psp::host::GeTotals();
        BeginScene(additive);
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(vertices.size()), nullptr, vertices.data());
        sceGuFinish();
        sceGuSync(0, 0);
        sceGuSwapBuffers();
        const psp::host::GeCounters after = psp::host::GeTotals();
        pixels += after.pixelsWritten - before.pixelsWritten;
        triangles += after.trianglesDrawn - before.trianglesDrawn;
    }
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

void FullScreenTexturedLit(benchmark::State& state) { RunFrames(state, false, Layers()); }
void FullScreenAdditive(benchmark::State& state) { RunFrames(state, true, Layers()); }
void SmallLitTriangles(benchmark::State& state) { RunFrames(state, false, SmallTriangles()); }

BENCHMARK(FullScreenTexturedLit)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FullScreenAdditive)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SmallLitTriangles)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
