// How precisely a vertex's depth is kept between the transform and the
// viewport, and where the guard band ends, drawn through the library's calls
// and read back from graphics memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ge_test_scene.h"

namespace {

using ge_test::ColorVertex;
using ge_test::DepthAt;
using ge_test::DrawPixel;
using ge_test::kColorVertex;

alignas(16) unsigned int gList[64 * 1024];

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The colour drawn at (x, y); the alpha byte is left as the clear set it.
uint32_t Rgb(int x, int y) { return DrawPixel(x, y) & 0xFFFFFFu; }

class ProjectionPrecisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(sceGeEdramGetAddr(), 0x5A, 0x110000 + 512 * 272 * 2);
        ge_test::SetUpScreen(gList);
        ge_test::BeginFrame(gList);
        ge_test::FlatSpace();
        sceGuDisable(GU_CULL_FACE);
    }

    // Draws one triangle and waits for it.
    static void Draw(const ColorVertex (&triangle)[3])
    {
        sceGumDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, triangle);
        sceGuFinish();
        sceGuSync(0, 0);
    }

    // A triangle over the display's centre, all of it at clip-space depth z.
    static void DrawFlatAt(float z)
    {
        const ColorVertex triangle[3] = {{kWhite, -0.5f, 0.5f, z}, {kWhite, 0.5f, 0.5f, z}, {kWhite, 0.0f, -0.5f, z}};
        Draw(triangle);
    }
};

// z / w is kept with 15 mantissa bits, rounded to nearest (ties to even),
// before the depth range 65535..0 maps it: depth = 32767 - 32768 * z. The
// full float would give one less in each case but the last.
TEST_F(ProjectionPrecisionTest, DepthIsMappedFromTheShortenedZ)
{
    const struct {
        float z;
        int depth;
    } cases[] = {
        {0.5f + std::ldexp(1.0f, -18), 16383},      // a quarter step above 0.5: down to 0.5 (float: 16382.875)
        {0.75f + std::ldexp(1.0f, -17), 8191},      // half a step above 0.75: the tie goes to the even 0.75 (8190.75)
        {0.75f + 3 * std::ldexp(1.0f, -18), 8190},  // three quarters: up one step, 8190.5 (8190.625)
        {-0.25f + std::ldexp(1.0f, -19), 40959},    // a quarter step towards 0 from -0.25: back to -0.25 (40958.9375)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "z = " << c.z);
        SetUp();
        DrawFlatAt(c.z);
        EXPECT_EQ(Rgb(240, 120), 0xFFFFFFu);
        EXPECT_EQ(DepthAt(240, 120), c.depth);
    }
}

// With the depth clamp on, a triangle is dropped when all its vertices are
// beyond the far plane (z / w >= 1 + 2^-15). At w = 3, z / w = 1 + 1.5 * 2^-16
// is below that as a float but rounds up to it; 1 + 0.75 * 2^-16 rounds down
// to 1 and the triangle is drawn (its depth clamped to 0).
TEST_F(ProjectionPrecisionTest, ShortenedDepthDecidesTheFarPlane)
{
    const struct {
        float zOverW;
        bool drawn;
    } cases[] = {
        {1.0f + 1.5f * std::ldexp(1.0f, -16), false},
        {1.0f + 0.75f * std::ldexp(1.0f, -16), true},
        {-(1.0f + 1.5f * std::ldexp(1.0f, -16)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "z / w = " << c.zOverW);
        SetUp();
        // w = 3 for every vertex: the projection's last diagonal element.
        ScePspFMatrix4 projection = {};
        projection.m[0] = projection.m[5] = projection.m[10] = 1.0f;
        projection.m[15] = 3.0f;
        sceGumMatrixMode(GU_PROJECTION);
        sceGumLoadMatrix(&projection);
        const float z = 3.0f * c.zOverW;  // exact: a few bits below 3's last mantissa bit
        ASSERT_EQ(z / 3.0f, c.zOverW);
        const ColorVertex triangle[3] = {{kWhite, -1.5f, 1.5f, z}, {kWhite, 1.5f, 1.5f, z}, {kWhite, 0.0f, -1.5f, z}};
        Draw(triangle);
        EXPECT_EQ(Rgb(240, 120), c.drawn ? 0xFFFFFFu : 0u);
    }
}

// The guard band is [0, 4096] in screen x and y, both edges included: a
// viewport 4096 wide puts x = 1 exactly on 4096 and x = -1 on 0.
TEST_F(ProjectionPrecisionTest, GuardBandIncludesItsEdges)
{
    const struct {
        float x;
        int probeX;  // a pixel inside the triangle's visible part
        bool drawn;
    } cases[] = {
        {1.0f, 300, true},
        {1.0001f, 300, false},
        {-1.0f, 200, true},
        {-1.0001f, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        SetUp();
        sceGuViewport(2048, 2048, 4096, 272);
        const ColorVertex triangle[3] = {{kWhite, 0.0f, 0.5f, 0.0f}, {kWhite, c.x, 0.0f, 0.0f}, {kWhite, 0.0f, -0.5f, 0.0f}};
        Draw(triangle);
        EXPECT_EQ(Rgb(c.probeX, 136), c.drawn ? 0xFFFFFFu : 0u);
    }
}

}  // namespace
