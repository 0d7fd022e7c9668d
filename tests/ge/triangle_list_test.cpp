// A draw of separate triangles decides each triangle's fate from its
// vertices' screen positions before lighting them, a chunk of vertices at a
// time. Whatever the chunking, it must draw and count exactly what the same
// triangles give one by one through the general path (each as a fan of
// three vertices).

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::MeshVertex;
using ge_test::kMeshVertex;

alignas(16) unsigned int gList[256 * 1024];
alignas(16) uint32_t gTexels[16 * 16];

struct Result {
    std::vector<uint8_t> memory;
    psp::host::GeCounters counters;
};

// Lit, textured triangles of all sizes, some behind the eye, some across the
// near plane, some beyond the far one, half of them facing away, with the
// scissor covering part of the display. `count` vertices: the last one or
// two belong to no triangle.
Result Render(const std::vector<MeshVertex>& v, bool asFans, int threads, int frontFace)
{
    psp::host::SetGeThreads(threads);
    auto* vram = static_cast<uint8_t*>(sceGeEdramGetAddr());
    std::memset(vram, 0x5A, kSceGeEdramSize);
    ge_test::SetUpScreen(gList);
    const psp::host::GeCounters before = psp::host::GeTotals();
    ge_test::BeginFrame(gList);
    ge_test::PerspectiveWithPointLight(0.5f, 50.0f);
    sceGuEnable(GU_LIGHTING);
    sceGuEnable(GU_TEXTURE_2D);
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
    sceGuTexImage(0, 16, 16, 16, gTexels);
    sceGuTexFilter(GU_LINEAR, GU_LINEAR);
    sceGuEnable(GU_CULL_FACE);
    sceGuFrontFace(frontFace);
    sceGuEnable(GU_BLEND);
    sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0, 0xFFFFFFFFu);
    sceGuScissor(30, 20, 400, 250);
    if (asFans) {
        for (std::size_t i = 0; i + 2 < v.size(); i += 3)
            sceGumDrawArray(GU_TRIANGLE_FAN, kMeshVertex, 3, nullptr, v.data() + i);
    } else {
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(v.size()), nullptr, v.data());
    }
    sceGuFinish();
    sceGuSync(0, 0);
    const psp::host::GeCounters after = psp::host::GeTotals();
    Result r;
    r.memory.assign(vram, vram + kSceGeEdramSize);
    r.counters = {0, after.trianglesSubmitted - before.trianglesSubmitted, after.trianglesDrawn - before.trianglesDrawn,
                  after.pixelsWritten - before.pixelsWritten};
    return r;
}

TEST(TriangleListTest, DrawsAndCountsWhatTheTrianglesGiveOneByOne)
{
    std::mt19937 random(777);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (uint32_t& t : gTexels)
        t = static_cast<uint32_t>(random()) | 0x40000000u;
    std::vector<MeshVertex> v;
    for (int t = 0; t < 3000; ++t) {
        const float z = uniform(-60.0f, 2.0f), size = t % 7 == 0 ? 8.0f : 0.3f;
        const std::array<float, 3> c = {uniform(-1.2f, 1.2f) * -z, uniform(-1.2f, 1.2f) * -z, z};
        for (int k = 0; k < 3; ++k)
            v.push_back(MeshVertex{uniform(0, 2), uniform(0, 2), uniform(-1, 1), uniform(-1, 1), 1.0f,
                                   c[0] + uniform(-size, size), c[1] + uniform(-size, size), c[2] + uniform(-3, 3)});
    }
    v.push_back(v[5]);  // two vertices of no triangle
    v.push_back(v[7]);

    for (const int frontFace : {GU_CW, GU_CCW}) {
        SCOPED_TRACE(frontFace);
        const Result fans = Render(v, true, 1, frontFace);
        EXPECT_EQ(fans.counters.trianglesSubmitted, 3000u);
        // Not trivial: culled, clipped and drawn triangles, many pixels.
        EXPECT_GT(fans.counters.trianglesDrawn, 800u);
        EXPECT_LT(fans.counters.trianglesDrawn, 2200u);
        EXPECT_GT(fans.counters.pixelsWritten, 100000u);
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            const Result list = Render(v, false, threads, frontFace);
            EXPECT_EQ(list.counters.trianglesSubmitted, fans.counters.trianglesSubmitted);
            EXPECT_EQ(list.counters.trianglesDrawn, fans.counters.trianglesDrawn);
            EXPECT_EQ(list.counters.pixelsWritten, fans.counters.pixelsWritten);
            EXPECT_TRUE(list.memory == fans.memory);
        }
    }
    psp::host::SetGeThreads(2);
}

}  // namespace
