// Two drawing threads split the display's rows: whatever the split row, and
// however large the list the helper reads while it is recorded, every byte
// of graphics memory and every counter equals one thread drawing the same
// lists. The same scene also holds the engine's eight-lane paths to
// what its four-lane ones draw.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ge/pipeline.h"
#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::MeshVertex;
using ge_test::kMeshVertex;
using ge_test::ColorVertex;
using ge_test::kColorVertex;

alignas(16) unsigned int gList[64 * 1024];

// Pauses while the scene is recorded, longer than a drawing thread waits
// awake for the next command.
bool gPauses = false;

// A swizzled 32 x 32 texture in the program's memory (a texture in graphics
// memory keeps the list on one thread).
struct Texture {
    alignas(16) uint32_t texels[32 * 32];
    explicit Texture(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint32_t& t : texels)
            t = static_cast<uint32_t>(random()) | 0x20000000u;
    }
};

struct Frame {
    std::vector<uint8_t> memory;  // all of graphics memory
    psp::host::GeCounters counters;
};

// Random triangles in front of the eye (some across the near plane), drawn
// in batches with varied registers: blending (ADD, MIN), depth functions and
// mask, stencil tests and operations, textures (bilinear and nearest),
// lighting, flat shading, culling, scissor and clears.
void DrawScene(int bigDraw, int singleDraws)
{
    static const Texture textures[2] = {Texture(1), Texture(2)};
    std::mt19937 random(12345);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    ge_test::BeginFrame(gList);
    ge_test::PerspectiveWithPointLight(0.5f, 100.0f);
    sceGuTexMode(GU_PSM_8888, 0, 0, 1);
    sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
    sceGuTexWrap(GU_REPEAT, GU_REPEAT);

    static std::vector<std::vector<MeshVertex>> meshes;
    static std::vector<std::vector<ColorVertex>> coloured;
    meshes.clear();
    coloured.clear();
    auto point = [&](float spread) {
        const float z = uniform(-30.0f, -0.2f);
        return std::array<float, 3>{uniform(-spread, spread) * -z, uniform(-spread, spread) * -z, z};
    };
    for (int batch = 0; batch < 24; ++batch) {
        if (gPauses && batch % 6 == 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        sceGuShadeModel(pick(4) == 0 ? GU_FLAT : GU_SMOOTH);
        (pick(3) == 0 ? sceGuDisable : sceGuEnable)(GU_CULL_FACE);
        sceGuDepthFunc(pick(3) == 0 ? GU_EQUAL + pick(3) : GU_GEQUAL);
        sceGuDepthMask(pick(3) == 0 ? 1 : 0);
        if (pick(2) == 0) {
            sceGuEnable(GU_BLEND);
            if (pick(2) == 0)
                sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0, 0xFFFFFFFFu);
            else
                sceGuBlendFunc(GU_MIN, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);
        } else {
            sceGuDisable(GU_BLEND);
        }
        if (pick(3) == 0) {
            sceGuEnable(GU_STENCIL_TEST);
            sceGuStencilFunc(pick(2) == 0 ? GU_ALWAYS : GU_EQUAL, 255 * pick(2), 255);
            sceGuStencilOp(GU_KEEP, pick(2) == 0 ? GU_KEEP : GU_ZERO, pick(2) == 0 ? GU_REPLACE : GU_INCR);
        } else {
            sceGuDisable(GU_STENCIL_TEST);
        }
        if (pick(4) == 0) {
            const int top = pick(200);
            sceGuScissor(pick(100), top, 480 - pick(100), top + 10 + pick(60));
        } else {
            sceGuScissor(0, 0, 480, 272);
        }
        if (pick(8) == 0) {
            sceGuClearColor(0xFF102030u * static_cast<uint32_t>(batch));
            sceGuClear(GU_COLOR_BUFFER_BIT | (pick(2) == 0 ? GU_DEPTH_BUFFER_BIT : 0));
        }
        const int triangles = 20 + pick(400);
        const float spread = pick(3) == 0 ? 0.8f : 0.15f;  // some large triangles, mostly small
        if (pick(3) != 0) {
            sceGuEnable(GU_TEXTURE_2D);
            sceGuEnable(GU_LIGHTING);
            sceGuTexImage(0, 32, 32, 32, textures[pick(2)].texels);
            sceGuTexWrap(pick(3) == 0 ? GU_CLAMP : GU_REPEAT, pick(3) == 0 ? GU_CLAMP : GU_REPEAT);
            sceGuTexFilter(pick(2) == 0 ? GU_LINEAR : GU_NEAREST, pick(2) == 0 ? GU_LINEAR : GU_NEAREST);
            sceGuTexScale(uniform(0.5f, 3.0f), uniform(0.5f, 3.0f));
            sceGuTexOffset(uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f));
            sceGuColor(0x80FFFFFFu | (static_cast<uint32_t>(pick(256)) << 24));
            std::vector<MeshVertex>& v = meshes.emplace_back();
            std::array<float, 3> q{};
            for (int i = 0; i < triangles * 3; ++i) {
                // A triangle's later corners lie near its first.
                if (i % 3 == 0)
                    q = point(spread);
                else
                    q = {q[0] + uniform(-1, 1) * spread * -q[2], q[1] + uniform(-1, 1) * spread * -q[2],
                         q[2] + uniform(-2, 2)};
                v.push_back(MeshVertex{uniform(0, 1), uniform(0, 1), uniform(-1, 1), uniform(-1, 1), 1.0f, q[0], q[1],
                                       q[2]});
            }
            sceGumDrawArray(GU_TRIANGLES, kMeshVertex, static_cast<int>(v.size()), nullptr, v.data());
        } else {
            sceGuDisable(GU_TEXTURE_2D);
            sceGuDisable(GU_LIGHTING);
            std::vector<ColorVertex>& v = coloured.emplace_back();
            for (int i = 0; i < triangles * 3; ++i) {
                const auto p = point(spread);
                v.push_back(ColorVertex{static_cast<uint32_t>(random()), p[0], p[1], p[2]});
            }
            sceGumDrawArray(pick(4) == 0 ? GU_TRIANGLE_STRIP : GU_TRIANGLES, kColorVertex, static_cast<int>(v.size()),
                            nullptr, v.data());
        }
    }

    sceGuScissor(0, 0, 480, 272);
    sceGuDisable(GU_STENCIL_TEST);
    sceGuDisable(GU_TEXTURE_2D);
    sceGuDisable(GU_LIGHTING);
    sceGuEnable(GU_BLEND);
    sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0, 0xFFFFFFFFu);
    sceGuDepthFunc(GU_GEQUAL);
    // One draw of many tiny triangles, then many draws of one triangle each.
    std::vector<ColorVertex>& tiny = coloured.emplace_back();
    for (int i = 0; i < bigDraw; ++i) {
        const auto p = point(0.9f);
        const uint32_t c = static_cast<uint32_t>(random()) & 0x30FFFFFFu;
        tiny.push_back(ColorVertex{c, p[0], p[1], p[2]});
        tiny.push_back(ColorVertex{c, p[0] + 0.05f, p[1], p[2]});
        tiny.push_back(ColorVertex{c, p[0], p[1] - 0.05f, p[2]});
    }
    // Before it, a draw of a vertex type the engine refuses (one line on
    // stderr): skipped alike by both threads, and counted among the draws of
    // separate triangles as everywhere.
    sceGumDrawArray(GU_TRIANGLES, GU_COLOR_8888 | GU_VERTEX_16BIT, 3, nullptr, tiny.data());
    if (!tiny.empty())
        sceGumDrawArray(GU_TRIANGLES, kColorVertex, static_cast<int>(tiny.size()), nullptr, tiny.data());
    std::vector<ColorVertex>& singles = coloured.emplace_back();
    for (int i = 0; i < singleDraws * 3; ++i) {
        const auto p = point(0.5f);
        singles.push_back(ColorVertex{static_cast<uint32_t>(random()) & 0x40FFFFFFu, p[0], p[1], p[2]});
    }
    for (int i = 0; i < singleDraws; ++i)
        sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, singles.data() + 3 * i);
    sceGuFinish();
    sceGuSync(0, 0);
}

// Graphics memory filled with the same garbage everywhere, the screen set up
// and a frame begun that draws texels onto the display; returns the memory.
uint8_t* BeginTexturedFrame()
{
    auto* vram = static_cast<uint8_t*>(sceGeEdramGetAddr());
    std::memset(vram, 0x5A, kSceGeEdramSize);
    ge_test::SetUpScreen(gList);
    ge_test::BeginFrame(gList);
    ge_test::TexelsOntoTheDisplay();
    return vram;
}

Frame Render(int threads, int splitRow, int bigDraw, int singleDraws)
{
    psp::host::SetGeThreads(threads);
    psp::host::SetGeSplitRow(splitRow);
    // The same garbage everywhere a scissor beyond the display may reach.
    auto* vram = static_cast<uint8_t*>(sceGeEdramGetAddr());
    std::memset(vram, 0x5A, kSceGeEdramSize);
    ge_test::SetUpScreen(gList);
    const psp::host::GeCounters before = psp::host::GeTotals();
    DrawScene(bigDraw, singleDraws);
    const psp::host::GeCounters after = psp::host::GeTotals();
    Frame f;
    f.memory.assign(vram, vram + kSceGeEdramSize);
    f.counters = {0, after.trianglesSubmitted - before.trianglesSubmitted,
                  after.trianglesDrawn - before.trianglesDrawn, after.pixelsWritten - before.pixelsWritten};
    return f;
}

// Where two images of graphics memory differ, for a failure that tells where
// to look: how many bytes, the first of them, and its buffer and row.
std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i] && count++ == 0)
            first = i;
    }
    if (count == 0)
        return a.size() == b.size() ? "" : "sizes differ";
    using ge_test::kDepthOffset;
    std::string where = "graphics memory";
    if (first < ge_test::kDisplayOffset)
        where = "draw buffer row " + std::to_string(first / 2048);
    else if (first < kDepthOffset)
        where = "display buffer row " + std::to_string((first - ge_test::kDisplayOffset) / 2048);
    else if (first < kDepthOffset + 1024 * 272)
        where = "depth buffer row " + std::to_string((first - kDepthOffset) / 1024);
    return std::to_string(count) + " bytes differ, the first at offset " + std::to_string(first) + " (" + where +
           "): " + std::to_string(a[first]) + " against " + std::to_string(b[first]);
}
std::string FirstDifference(const Frame& a, const Frame& b) { return Difference(a.memory, b.memory); }

class SplitTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        gPauses = false;
        psp::ge::SetWideLanes(true);
        psp::host::SetGeThreads(2);
        psp::host::SetGeSplitRow(0);
    }
};

TEST_F(SplitTest, EverySplitDrawsWhatOneThreadDraws)
{
    const Frame one = Render(1, 0, 2000, 50);
    // The scene is not trivial: many pixels, depths and stencil marks.
    EXPECT_GT(one.counters.pixelsWritten, 200000u);
    for (const int row : {1, 2, 60, 136, 137, 271, 272, 1023, 0}) {
        SCOPED_TRACE("split row " + std::to_string(row));
        const Frame two = Render(2, row, 2000, 50);
        EXPECT_EQ(FirstDifference(one, two), "");
        EXPECT_EQ(two.counters.trianglesSubmitted, one.counters.trianglesSubmitted);
        EXPECT_EQ(two.counters.trianglesDrawn, one.counters.trianglesDrawn);
        EXPECT_EQ(two.counters.pixelsWritten, one.counters.pixelsWritten);
    }
    // The load-driven split over a few frames in a row.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(FirstDifference(one, Render(2, 0, 2000, 50)), "");
}

// Eight lanes at a time (vertices, and the pixels of textured spans) give
// every byte and counter that four lanes give.
TEST_F(SplitTest, EightLanesDrawWhatFourDraw)
{
    if (!psp::ge::WideLanesAvailable())
        GTEST_SKIP() << "the processor has no eight-lane paths";
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        psp::ge::SetWideLanes(false);
        const Frame four = Render(threads, 136, 2000, 50);
        psp::ge::SetWideLanes(true);
        const Frame eight = Render(threads, 136, 2000, 50);
        EXPECT_EQ(FirstDifference(four, eight), "");
        EXPECT_EQ(eight.counters.trianglesDrawn, four.counters.trianglesDrawn);
        EXPECT_EQ(eight.counters.pixelsWritten, four.counters.pixelsWritten);
    }
}

// The same where the depth buffer lies over the draw buffer's rows, so that
// a group's depth writes land on colour words of the group before it (row
// 80: the depths of pixels 38 and 39 are the word of pixel 35).
TEST_F(SplitTest, EightLanesDrawWhatFourDrawWithDepthOverColour)
{
    if (!psp::ge::WideLanesAvailable())
        GTEST_SKIP() << "the processor has no eight-lane paths";
    static const Texture source(5);
    auto render = [](bool wide) {
        psp::ge::SetWideLanes(wide);
        psp::host::SetGeThreads(1);
        uint8_t* const vram = BeginTexturedFrame();
        sceGuDepthBuffer(ge_test::Vram(ge_test::kDrawOffset + 40 * 2048 + 64), 512);
        sceGuEnable(GU_DEPTH_TEST);
        sceGuDepthFunc(GU_GEQUAL);
        sceGuDepthMask(0);
        sceGuTexImage(0, 32, 32, 32, source.texels);
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, 6, nullptr, ge_test::kWholeDisplay);
        sceGuFinish();
        sceGuSync(0, 0);
        return std::vector<uint8_t>(vram, vram + kSceGeEdramSize);
    };
    const std::vector<uint8_t> four = render(false);
    EXPECT_EQ(Difference(four, render(true)), "");
}

TEST_F(SplitTest, VeryLargeListsMatch)
{
    // A draw of 70000 triangles takes many chunks of the shared front end,
    // and 5000 more draws a slot each, while the list grows many times
    // under the helper reading it.
    const Frame one = Render(1, 0, 70000, 5000);
    const Frame two = Render(2, 100, 70000, 5000);
    EXPECT_EQ(FirstDifference(one, two), "");
    EXPECT_EQ(two.counters.pixelsWritten, one.counters.pixelsWritten);
    EXPECT_EQ(two.counters.trianglesDrawn, one.counters.trianglesDrawn);
}

// Textures in graphics memory: one beside the buffers, and one that is the
// top of the draw buffer itself, drawn into earlier in the same list (which
// must then be drawn as one thread draws it).
TEST_F(SplitTest, TexturesInGraphicsMemoryMatch)
{
    auto render = [](int threads) {
        psp::host::SetGeThreads(threads);
        psp::host::SetGeSplitRow(100);
        uint8_t* const vram = BeginTexturedFrame();
        const Texture source(3);
        std::memcpy(vram + 0x154000, source.texels, sizeof source.texels);
        // The whole display from the texture beside the buffers...
        sceGuTexImage(0, 32, 32, 32, vram + 0x154000);
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, 6, nullptr, ge_test::kWholeDisplay);
        // ...then the display's top 64 x 64 pixels, as a texture, onto its
        // lower half.
        static const MeshVertex lower[6] = {{0, 0, 0, 0, 1, -1, 0, 0}, {1, 0, 0, 0, 1, 1, 0, 0}, {1, 1, 0, 0, 1, 1, -1, 0},
                                            {0, 0, 0, 0, 1, -1, 0, 0}, {1, 1, 0, 0, 1, 1, -1, 0}, {0, 1, 0, 0, 1, -1, -1, 0}};
        sceGuTexImage(0, 64, 64, 512, vram + ge_test::kDrawOffset);
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, 6, nullptr, lower);
        sceGuFinish();
        sceGuSync(0, 0);
        return std::vector<uint8_t>(vram, vram + kSceGeEdramSize);
    };
    const std::vector<uint8_t> one = render(1);
    EXPECT_EQ(Difference(one, render(2)), "");
}

// The helper draws while the list is still being recorded: pauses in the
// recording (the helper falls asleep and is woken) change nothing.
TEST_F(SplitTest, ListsRecordedWithPausesMatch)
{
    gPauses = true;
    const Frame one = Render(1, 0, 2000, 50);
    for (const int row : {100, 0}) {
        const Frame two = Render(2, row, 2000, 50);
        EXPECT_EQ(FirstDifference(one, two), "") << "split row " << row;
        EXPECT_EQ(two.counters.pixelsWritten, one.counters.pixelsWritten);
    }
}

// A list started again before it was finished is drawn as it stands (the
// helper may already have drawn its part), on one thread as on two.
TEST_F(SplitTest, AListLeftOpenIsDrawnWhenTheNextStarts)
{
    static const Texture source(4);
    auto render = [](int threads) {
        psp::host::SetGeThreads(threads);
        psp::host::SetGeSplitRow(100);
        uint8_t* const vram = BeginTexturedFrame();
        sceGuTexImage(0, 32, 32, 32, source.texels);
        sceGumDrawArray(GU_TRIANGLES, kMeshVertex, 6, nullptr, ge_test::kWholeDisplay);
        sceGuStart(GU_DIRECT, gList);  // the open list is drawn first
        sceGuFinish();
        sceGuSync(0, 0);
        return std::vector<uint8_t>(vram, vram + kSceGeEdramSize);
    };
    const std::vector<uint8_t> one = render(1);
    // Texels on the display (not the clear's black), above and below the
    // split row.
    for (const int row : {10, 200}) {
        uint32_t pixel;
        std::memcpy(&pixel, one.data() + ge_test::kDrawOffset + (row * 512 + 240) * 4, 4);
        EXPECT_NE(pixel, 0xFF000000u) << "row " << row;
    }
    EXPECT_EQ(Difference(one, render(2)), "");
}

}  // namespace
