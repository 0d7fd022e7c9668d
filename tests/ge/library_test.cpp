// The graphics library end to end: calls recorded into the display list,
// executed by the engine into graphics memory, shown by the swap.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::ColorVertex;
using ge_test::kColorVertex;

using ge_test::DrawPixel;

alignas(16) unsigned int gList[64 * 1024];

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Garbage where the buffers go, so that the clear must do its work.
        auto* vram = static_cast<uint8_t*>(sceGeEdramGetAddr());
        std::memset(vram, 0x5A, 0x110000 + 512 * 272 * 2);
        ge_test::SetUpScreen(gList);
    }

    static void FlatSpace() { ge_test::FlatSpace(); }
};

TEST_F(LibraryTest, FrameClearLeavesBlackWithStencilAndDepthZero)
{
    ge_test::BeginFrame(gList);
    sceGuFinish();
    sceGuSync(0, 0);
    for (const auto& [x, y] : {std::pair{0, 0}, {479, 271}, {240, 136}}) {
        EXPECT_EQ(DrawPixel(x, y), 0x00000000u) << x << "," << y;
        EXPECT_EQ(ge_test::DepthAt(x, y), 0);
    }
    // Outside the display's 480 columns the clear does not reach.
    EXPECT_EQ(DrawPixel(480, 0), 0x5A5A5A5Au);
}

// The back-face rule, through separate triangles and through a fan (the two
// ways a draw reaches it): a triangle turning the front face's way on the
// display is drawn and counted, one turning the other way is counted as
// submitted only; with culling off, both are drawn.
TEST_F(LibraryTest, CullingKeepsTheFrontWindingOnly)
{
    // NDC (-0.5, 0.5), (0.5, 0.5), (0, -0.5): pixels (120, 68), (360, 68), (240, 204),
    // clockwise on the display; the same corners in the other order turn
    // counter-clockwise.
    static const ColorVertex clockwise[] = {
        {0xFF0000FFu, -0.5f, 0.5f, 0.0f}, {0xFF0000FFu, 0.5f, 0.5f, 0.0f}, {0xFF0000FFu, 0.0f, -0.5f, 0.0f}};
    static const ColorVertex counterClockwise[] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        bool cull;
        int frontFace;
        bool clockwise;
        bool drawn;
    };
    const Case cases[] = {
        {true, GU_CW, true, true},  {true, GU_CW, false, false},  {true, GU_CCW, true, false},
        {true, GU_CCW, false, true}, {false, GU_CW, false, true}, {false, GU_CCW, true, true},
    };
    for (const Case& k : cases) {
        for (const int primitive : {GU_TRIANGLES, GU_TRIANGLE_FAN}) {
            SCOPED_TRACE(testing::Message() << "cull " << k.cull << ", front face " << k.frontFace << ", clockwise "
                                            << k.clockwise << ", primitive " << primitive);
            ge_test::BeginFrame(gList);
            FlatSpace();
            if (k.cull)
                sceGuEnable(GU_CULL_FACE);
            else
                sceGuDisable(GU_CULL_FACE);
            sceGuFrontFace(k.frontFace);
            sceGumDrawArray(primitive, kColorVertex, 3, nullptr, k.clockwise ? clockwise : counterClockwise);
            sceGuFinish();
            sceGuSync(0, 0);
            EXPECT_EQ(DrawPixel(240, 120) & 0xFFFFFF, k.drawn ? 0x0000FFu : 0u);  // red
            EXPECT_EQ(DrawPixel(240, 120) >> 24, 0u);  // stencil test off: alpha byte kept (cleared 0)
            // Depth 32767 for z = 0 (centre of the range).
            EXPECT_EQ(ge_test::DepthAt(240, 120), k.drawn ? 32767 : 0);
            EXPECT_EQ(DrawPixel(100, 120) & 0xFFFFFF, 0u);
            EXPECT_EQ(DrawPixel(240, 230) & 0xFFFFFF, 0u);
            uint64_t red = 0;
            for (int y = 0; y < 272; ++y)
                for (int x = 0; x < 480; ++x)
                    red += (DrawPixel(x, y) & 0xFFFFFF) == 0x0000FFu ? 1 : 0;
            EXPECT_EQ(red > 0, k.drawn);

            sceGuSwapBuffers();
            const psp::host::GeCounters frame = psp::host::GeLastFrame();
            EXPECT_EQ(frame.trianglesSubmitted, 1u);
            EXPECT_EQ(frame.trianglesDrawn, k.drawn ? 1u : 0u);
            EXPECT_EQ(frame.pixelsWritten, 480u * 272u + red);  // the clear and the triangle
        }
    }
}

TEST_F(LibraryTest, PerspectiveDepthFollowsTheEyeDistance)
{
    // A quad filling the view at eye z = -10 must get the depth 3245 there
    // (3244 with the whole floats; the projection's registers keep 24 bits).
    const float h = 10.0f;
    static ColorVertex quad[6];
    const ColorVertex corners[4] = {{0xFFFFFFFFu, -2 * h, h, -10}, {0xFFFFFFFFu, 2 * h, h, -10},
                                    {0xFFFFFFFFu, 2 * h, -h, -10}, {0xFFFFFFFFu, -2 * h, -h, -10}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        quad[i] = corners[order[i]];
    ge_test::BeginFrame(gList);
    FlatSpace();
    sceGumMatrixMode(GU_PROJECTION);
    sceGumLoadIdentity();
    sceGumPerspective(75.0f, 1.7777778f, 0.5f, 1000.0f);
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 6, nullptr, quad);
    sceGuFinish();
    EXPECT_EQ(ge_test::DepthAt(240, 136), 3245);
    EXPECT_EQ(DrawPixel(240, 136) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(LibraryTest, SwapShowsTheDrawnBufferAndDrawsIntoTheOther)
{
    static const ColorVertex tri[] = {
        {0xFFFF0000u, -1.0f, 1.0f, 0.0f}, {0xFFFF0000u, 1.0f, 1.0f, 0.0f}, {0xFFFF0000u, -1.0f, -1.0f, 0.0f}};
    ge_test::BeginFrame(gList);
    FlatSpace();
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, tri);
    sceGuFinish();
    sceGuSync(0, 0);
    EXPECT_EQ(sceGuSwapBuffers(), ge_test::Vram(ge_test::kDisplayOffset));
    sceDisplayWaitVblankStart();
    psp::host::Frame shown;
    ASSERT_TRUE(psp::host::CaptureDisplay(shown));
    EXPECT_EQ(shown.pixels[10 * 480 + 10] & 0xFFFFFF, 0xFF0000u);  // blue, top left

    // The next frame clears and draws into the other buffer.
    ge_test::BeginFrame(gList);
    sceGuFinish();
    EXPECT_EQ(DrawPixel(10, 10, ge_test::kDisplayOffset), 0u);
    EXPECT_EQ(DrawPixel(10, 10, ge_test::kDrawOffset) & 0xFFFFFF, 0xFF0000u);
    sceGuSwapBuffers();
}

TEST_F(LibraryTest, UnsupportedDrawsAreRefusedWithOneLine)
{
    static const ColorVertex tri[] = {
        {0xFFFFFFFFu, -1.0f, 1.0f, 0.0f}, {0xFFFFFFFFu, 1.0f, 1.0f, 0.0f}, {0xFFFFFFFFu, -1.0f, -1.0f, 0.0f}};
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 2; ++frame) {
        ge_test::BeginFrame(gList);
        FlatSpace();
        sceGumDrawArray(GU_LINES, kColorVertex, 2, nullptr, tri);
        static const uint16_t indices[] = {0, 1, 2};  // indexed drawing is not supported
        sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, indices, tri);
        // A count of 4 x 65536 + 3 spills into the primitive kind (3 | 4 = 7).
        sceGumDrawArray(GU_TRIANGLES, kColorVertex, 4 * 65536 + 3, nullptr, tri);
        sceGuFinish();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DrawPixel(10, 10) & 0xFFFFFF, 0u);
    // One line per kind of problem, not one per draw or frame.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("primitive kind"), std::string::npos) << err;
    EXPECT_NE(err.find("vertex type"), std::string::npos) << err;
}

TEST_F(LibraryTest, DrawObserverSeesEveryDrawWithItsRegisters)
{
    static const ColorVertex tri[] = {
        {0xFFFFFFFFu, -1.0f, 1.0f, 0.0f}, {0xFFFFFFFFu, 1.0f, 1.0f, 0.0f}, {0xFFFFFFFFu, -1.0f, -1.0f, 0.0f}};
    struct Seen {
        int primitive, vertexType, count;
        const void* vertices;
        bool lighting;
        uint32_t ambient;
    };
    std::vector<Seen> seen;
    psp::host::SetGeDrawObserver([&](const psp::host::GeDraw& d) {
        seen.push_back({d.primitive, d.vertexType, d.count, d.vertices, d.state.Enabled(GU_LIGHTING),
                        d.state.materialAmbient});
    });
    ge_test::BeginFrame(gList);
    FlatSpace();
    sceGuAmbientColor(0xFF112233u);
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, tri);
    sceGuEnable(GU_LIGHTING);
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 0, nullptr, tri);
    sceGumDrawArray(GU_LINES, kColorVertex, 2, nullptr, tri);  // refused, still seen
    sceGuFinish();
    sceGuSync(0, 0);
    psp::host::SetGeDrawObserver({});
    ge_test::BeginFrame(gList);
    sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, tri);  // no observer any more
    testing::internal::CaptureStderr();
    sceGuFinish();
    sceGuSync(0, 0);
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].primitive, GU_TRIANGLES);
    EXPECT_EQ(seen[0].vertexType, kColorVertex);
    EXPECT_EQ(seen[0].count, 3);
    EXPECT_FALSE(seen[0].lighting);
    EXPECT_EQ(seen[0].ambient, 0xFF112233u);
    EXPECT_EQ(seen[1].count, 0);
    EXPECT_TRUE(seen[1].lighting);
    EXPECT_EQ(seen[2].primitive, GU_LINES);
    EXPECT_EQ(psp::host::GeCurrentState().materialAmbient, 0xFF112233u);
}

}  // namespace
