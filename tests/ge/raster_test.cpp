// The engine's back end: coverage and the fill rule, culling, interpolation,
// depth and stencil, blending, texturing and clears, on small scenes whose
// results are worked out by hand.
//
// Set GE_TEST_PNG_DIR to a directory to have the scenes written there as PNG
// files for a look.

#include <gtest/gtest.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ge/clear.h"
#include "ge/culling.h"
#include "ge/pipeline.h"
#include "ge/raster.h"
#include "ge/state.h"
#include "ge/texture.h"
#include "psp/gu.h"
#include "psp/host/display.h"

namespace psp::ge {
namespace {

constexpr int kWidth = 480, kHeight = 272, kStride = 512;

uint32_t Rgba(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}
int Red(uint32_t c) { return static_cast<int>(c & 0xFF); }
int Green(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
int Alpha(uint32_t c) { return static_cast<int>(c >> 24); }

// A vertex at pixel position (px, py); colour 0xAABBGGRR; (s, t) and clip w
// for texturing.
ScreenVertex V(double px, double py, uint32_t rgba = 0xFFFFFFFFu, float z = 0, float s = 0, float t = 0, float w = 1)
{
    ScreenVertex v{};
    v.x = static_cast<int32_t>(std::lround(px * 16));
    v.y = static_cast<int32_t>(std::lround(py * 16));
    v.z = z;
    v.invW = 1.0f / w;
    v.sOverW = s / w;
    v.tOverW = t / w;
    for (int i = 0; i < 4; ++i)
        v.color[i] = static_cast<float>((rgba >> (8 * i)) & 0xFF);
    return v;
}

// A 480 x 272 colour buffer (stride 512) and its depth buffer, with the state
// pointing at them: full scissor, full depth range, smooth shading,
// everything else off.
struct Canvas {
    std::vector<uint32_t> color = std::vector<uint32_t>(kStride * kHeight, 0);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kStride * kHeight, 0);
    State state;

    Canvas()
    {
        state.drawBuffer = color.data();
        state.drawStride = kStride;
        state.depthBuffer = depth.data();
        state.depthStride = kStride;
        state.scissorX1 = kWidth - 1;
        state.scissorY1 = kHeight - 1;
        state.minZ = 0;
        state.maxZ = 65535;
        state.shadeModel = GU_SMOOTH;
    }
    uint32_t& At(int x, int y) { return color[static_cast<std::size_t>(y) * kStride + x]; }
    uint16_t& Z(int x, int y) { return depth[static_cast<std::size_t>(y) * kStride + x]; }
    void Enable(int bit) { state.enables |= 1u << bit; }
    void Fill(uint32_t c) { std::fill(color.begin(), color.end(), c); }

    uint64_t Draw(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) { return DrawTriangle(state, a, b, c); }
    // Rectangle [x0, x1) x [y0, y1) in pixels as two triangles, one colour and
    // depth, texture coordinates 0..1 across it.
    uint64_t Rect(double x0, double y0, double x1, double y1, uint32_t rgba, float z = 0)
    {
        const ScreenVertex tl = V(x0, y0, rgba, z, 0, 0), tr = V(x1, y0, rgba, z, 1, 0);
        const ScreenVertex bl = V(x0, y1, rgba, z, 0, 1), br = V(x1, y1, rgba, z, 1, 1);
        return Draw(tl, tr, br) + Draw(tl, br, bl);
    }

    // Writes the visible part as a PNG into $GE_TEST_PNG_DIR, if set.
    void Save(const std::string& name) const
    {
        const char* dir = std::getenv("GE_TEST_PNG_DIR");
        if (dir == nullptr)
            return;
        host::Frame frame;
        frame.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.pixels[static_cast<std::size_t>(y) * kWidth + x] = color[static_cast<std::size_t>(y) * kStride + x];
        std::string error;
        EXPECT_TRUE(host::WritePng(frame, std::string(dir) + "/" + name + ".png", error)) << error;
    }
};

// Additive blending of the fragment colour onto the buffer: a pixel written
// twice shows twice the colour.
void Additive(Canvas& c)
{
    c.Enable(GU_BLEND);
    c.state.blendOp = GU_ADD;
    c.state.blendSrc = GU_FIX;
    c.state.blendDst = GU_FIX;
    c.state.blendFixSrc = 0xFFFFFF;
    c.state.blendFixDst = 0xFFFFFF;
}

// ---------------------------------------------------------------------------
// Coverage, fill rule, culling

TEST(RasterCoverage, RightTriangleCoversCentresInsideAndTheTopLeftEdgesOnly)
{
    // Legs on the top and left edges; the hypotenuse x + y = 10 passes through
    // the centres with px + py = 9, which belong to the right-hand edge and
    // are left out. Covered: px + py <= 8, 45 pixels.
    Canvas c;
    EXPECT_EQ(c.Draw(V(0, 0), V(10, 0), V(0, 10)), 45u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(c.At(x, y) != 0, x + y <= 8) << x << "," << y;
}

TEST(RasterCoverage, TrianglesSharingEdgesCoverEachPixelExactlyOnce)
{
    // A fan of triangles around a sub-pixel centre, alternately wound, drawn
    // additively: no pixel may be drawn twice, and every pixel whose centre
    // is strictly inside the polygon (away from its outline) must be drawn.
    Canvas c;
    Additive(c);
    const double cx = 100.3125, cy = 80.6875;
    const int n = 11;
    std::vector<double> px(n), py(n);
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        px[i] = std::round((cx + 40.7 * std::cos(a)) * 16) / 16;
        py[i] = std::round((cy + 33.1 * std::sin(a)) * 16) / 16;
    }
    const uint32_t unit = Rgba(40, 40, 40, 255);
    uint64_t written = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        if (i % 2 == 0)
            written += c.Draw(V(cx, cy, unit), V(px[i], py[i], unit), V(px[j], py[j], unit));
        else
            written += c.Draw(V(px[j], py[j], unit), V(px[i], py[i], unit), V(cx, cy, unit));
    }
    // The quad split along a diagonal through pixel centres.
    written += c.Rect(200, 20.5, 230.25, 60, unit);
    // Rectangles meeting on a row and a column of pixel centres.
    written += c.Rect(300, 10.5, 320.5, 30.5, unit);
    written += c.Rect(300, 30.5, 320.5, 50.5, unit);
    written += c.Rect(320.5, 10.5, 340, 50.5, unit);

    uint64_t covered = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = c.At(x, y);
            ASSERT_TRUE(p == 0 || p == Rgba(40, 40, 40, 0)) << "pixel " << x << "," << y << " drawn twice";
            covered += p != 0;
        }
    }
    EXPECT_EQ(covered, written);
    // Inside test against the polygon's outline, with a margin.
    for (int y = 40; y < 120; ++y) {
        for (int x = 50; x < 150; ++x) {
            const double sx = x + 0.5, sy = y + 0.5;
            bool inside = true;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const double ex = px[j] - px[i], ey = py[j] - py[i];
                const double cross = ex * (sy - py[i]) - ey * (sx - px[i]);
                inside = inside && cross > 0.01 * std::hypot(ex, ey);
            }
            if (inside) {
                EXPECT_NE(c.At(x, y), 0u) << "crack at " << x << "," << y;
            }
        }
    }
    for (int y = 20; y < 60; ++y)
        for (int x = 200; x < 230; ++x)
            ASSERT_NE(c.At(x, y), 0u) << x << "," << y;
    for (int y = 10; y < 50; ++y)
        for (int x = 300; x < 340; ++x)
            ASSERT_NE(c.At(x, y), 0u) << x << "," << y;
    EXPECT_EQ(c.At(310, 9), 0u);
    EXPECT_EQ(c.At(310, 50), 0u);
    EXPECT_EQ(c.At(299, 20), 0u);
    EXPECT_EQ(c.At(340, 20), 0u);
    EXPECT_EQ(c.At(230, 30), 0u);
    EXPECT_EQ(c.At(210, 19), 0u);
    EXPECT_EQ(c.At(210, 60), 0u);
    c.Save("shared_edges");
}

TEST(RasterCoverage, ZeroAreaTrianglesDrawNothing)
{
    Canvas c;
    EXPECT_EQ(c.Draw(V(0, 0), V(10, 10), V(20, 20)), 0u);
    EXPECT_EQ(c.Draw(V(5, 5), V(5, 5), V(30, 7)), 0u);
    for (uint32_t p : c.color)
        ASSERT_EQ(p, 0u);
}

// The back-face rule for four triangles at a time (the triangle selection's
// lanes) agrees with the rule for one, whatever the rule's setting: on
// triangles turning either way, with no area, and with positions as far
// apart as the selection takes (products beyond 32 bits).
TEST(RasterCoverage, CullingInLanesAgreesWithOneTriangleAtATime)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> wide(-(1 << 17), 1 << 17), narrow(-4, 4);
    for (int round = 0; round < 2000; ++round) {
        auto& pick = round % 2 == 0 ? wide : narrow;  // narrow: many triangles with no area
        alignas(16) int32_t corner[6][4];             // ax, ay, bx, by, cx, cy; lane k: triangle k
        for (auto& lanes : corner)
            for (int32_t& v : lanes)
                v = pick(random);
        if (round % 5 == 0) {
            // Triangle 1 with no area: c on the line through a and b.
            corner[4][1] = corner[0][1] + 2 * (corner[2][1] - corner[0][1]);
            corner[5][1] = corner[1][1] + 2 * (corner[3][1] - corner[1][1]);
        }
        const auto load = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(corner[i])); };
        int positive, negative;
        AreaSigns(load(0), load(1), load(2), load(3), load(4), load(5), positive, negative);
        for (const CullRule rule : {CullRule{false, false}, CullRule{true, false}, CullRule{true, true}}) {
            const int kept = KeptLanes(rule, positive, negative);
            for (int k = 0; k < 4; ++k) {
                const int64_t area =
                    SignedArea(corner[0][k], corner[1][k], corner[2][k], corner[3][k], corner[4][k], corner[5][k]);
                ASSERT_EQ(((kept >> k) & 1) != 0, !Culled(rule, area))
                    << "round " << round << ", lane " << k << ", area " << area << ", rule " << rule.on << rule.clockwise;
            }
        }
    }
}

TEST(RasterCoverage, ScissorAndBufferBoundsClipTheTriangle)
{
    Canvas c;
    c.state.scissorX0 = 10;
    c.state.scissorY0 = 5;
    c.state.scissorX1 = 19;
    c.state.scissorY1 = 14;
    EXPECT_EQ(c.Rect(0, 0, 480, 272, 0xFFFFFFFFu), 100u);
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (c.At(x, y) != 0) {
                ++n;
                EXPECT_TRUE(x >= 10 && x <= 19 && y >= 5 && y <= 14) << x << "," << y;
            }
    EXPECT_EQ(n, 100);

    // Far larger than the buffer: clipped to the scissor, nothing outside.
    Canvas big;
    EXPECT_EQ(big.Draw(V(-3000, -2000), V(4000, -100), V(200, 3000)), static_cast<uint64_t>(kWidth) * kHeight);
    EXPECT_EQ(big.At(kWidth, 0), 0u);  // the stride's padding
}

// ---------------------------------------------------------------------------
// Interpolation

TEST(RasterInterpolation, ColourIsAffineWhenSmoothAndTheLastVertexWhenFlat)
{
    // Red 0 at x = 0 to 160 at x = 16: the centre of pixel px gets 10 px + 5;
    // blue 0 to 200: 12.5 px + 6.25, truncated.
    Canvas c;
    const uint32_t left = Rgba(0, 50, 0, 255), right = Rgba(160, 50, 200, 255);
    c.Draw(V(0, 0, left), V(16, 0, right), V(16, 4, right));
    c.Draw(V(0, 0, left), V(16, 4, right), V(0, 4, left));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(Red(c.At(x, y)), 10 * x + 5) << x;
            EXPECT_EQ(Green(c.At(x, y)), 50) << x;
            EXPECT_EQ(Blue(c.At(x, y)), static_cast<int>(12.5 * x + 6.25)) << x;
        }
    }

    Canvas f;
    f.state.shadeModel = GU_FLAT;
    f.Draw(V(0, 0, left), V(16, 0, right), V(0, 16, Rgba(7, 8, 9, 10)));
    EXPECT_EQ(f.At(1, 1), Rgba(7, 8, 9, 0));
    EXPECT_EQ(f.At(12, 1), Rgba(7, 8, 9, 0));
}

TEST(RasterInterpolation, ValuesThatAreWholeNumbersDoNotTruncateBelow)
{
    // Ramps of 10/3 and 2/3 (colour) and 1000/3 (depth) per pixel from 0 at
    // x = 0: at the centre of pixel px the value is g (2 px + 1) / 2, a whole
    // number at every third pixel; the rest truncate.
    for (int width : {3, 30, 75}) {
        Canvas c;
        c.Enable(GU_DEPTH_TEST);
        c.state.depthFunc = GU_ALWAYS;
        const double w = width;
        const uint32_t left = Rgba(0, 0, 0, 255);
        const uint32_t right = Rgba(width * 10 / 3, width * 2 / 3, 0, 255);
        const float zr = static_cast<float>(width * 1000 / 3);
        c.Draw(V(0, 0, left, 0), V(w, 0, right, zr), V(w, 3, right, zr));
        c.Draw(V(0, 0, left, 0), V(w, 3, right, zr), V(0, 3, left, 0));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(Red(c.At(x, y)), 10 * (2 * x + 1) / 6) << width << ": " << x << "," << y;
                ASSERT_EQ(Green(c.At(x, y)), 2 * (2 * x + 1) / 6) << width << ": " << x << "," << y;
                ASSERT_EQ(c.Z(x, y), 1000 * (2 * x + 1) / 6) << width << ": " << x << "," << y;
            }
        }
    }
}

TEST(RasterInterpolation, DepthIsAffineTruncatedAndRangeChecked)
{
    // z = 0 at x = 0 to 1024 at x = 16: pixel px gets 64 px + 32.
    Canvas c;
    c.Enable(GU_DEPTH_TEST);
    c.state.depthFunc = GU_ALWAYS;
    c.Draw(V(0, 0, ~0u, 0), V(16, 0, ~0u, 1024), V(16, 2, ~0u, 1024));
    c.Draw(V(0, 0, ~0u, 0), V(16, 2, ~0u, 1024), V(0, 2, ~0u, 0));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(c.Z(x, 1), 64 * x + 32) << x;

    // Fragments outside [minZ, maxZ] are dropped: 100..600 keeps px 2..8.
    Canvas r;
    r.state.minZ = 100;
    r.state.maxZ = 600;
    EXPECT_EQ(r.Draw(V(0, 0, ~0u, 0), V(16, 0, ~0u, 1024), V(16, 1, ~0u, 1024)) +
                  r.Draw(V(0, 0, ~0u, 0), V(16, 1, ~0u, 1024), V(0, 1, ~0u, 0)),
              7u);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(r.At(x, 0) != 0, x >= 2 && x <= 8) << x;
}

// ---------------------------------------------------------------------------
// Depth and stencil

TEST(RasterDepthStencil, GequalKeepsTheNearestAndTheMaskStopsDepthWrites)
{
    Canvas c;
    c.Enable(GU_DEPTH_TEST);
    c.state.depthFunc = GU_GEQUAL;
    const uint32_t red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255), blue = Rgba(0, 0, 255, 255);
    EXPECT_EQ(c.Rect(0, 0, 8, 8, red, 1000), 64u);
    EXPECT_EQ(c.Rect(0, 0, 8, 8, green, 500), 0u);  // farther: rejected
    EXPECT_EQ(c.Rect(3, 0, 8, 8, blue, 1000), 40u);  // equal passes
    EXPECT_EQ(c.At(1, 1), Rgba(255, 0, 0, 0));
    EXPECT_EQ(c.At(2, 1), Rgba(255, 0, 0, 0));
    EXPECT_EQ(c.At(3, 1), Rgba(0, 0, 255, 0));
    EXPECT_EQ(c.At(7, 7), Rgba(0, 0, 255, 0));
    EXPECT_EQ(c.Z(1, 1), 1000);
    // Spans of odd lengths (whole groups of four and the rest) over a depth
    // buffer that is nearest on the left half.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            c.Z(x, y) = x < 4 ? 65535 : 0;
    EXPECT_EQ(c.Rect(1, 0, 8, 7, green, 40000), 4u * 7u);  // columns 4..7
    EXPECT_EQ(c.At(3, 3), Rgba(0, 0, 255, 0));
    EXPECT_EQ(c.At(4, 3), Rgba(0, 255, 0, 0));
    EXPECT_EQ(c.At(7, 6), Rgba(0, 255, 0, 0));
    EXPECT_EQ(c.At(7, 7), Rgba(0, 0, 255, 0));
    EXPECT_EQ(c.Z(3, 3), 65535);
    EXPECT_EQ(c.Z(4, 3), 40000);
    EXPECT_EQ(c.Z(7, 7), 0);
    EXPECT_EQ(c.Rect(0, 0, 7, 7, red, 65535), 7u * 7u);
    EXPECT_EQ(c.Z(6, 6), 65535);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            c.Z(x, y) = 1000;

    // Depth mask 1: colour written, depth kept.
    c.state.depthWriteDisabled = true;
    EXPECT_EQ(c.Rect(0, 0, 8, 8, green, 3000), 64u);
    EXPECT_EQ(c.At(1, 1), Rgba(0, 255, 0, 0));
    EXPECT_EQ(c.Z(1, 1), 1000);

    // Depth test off: never writes depth, whatever the mask.
    c.state.depthWriteDisabled = false;
    c.state.enables = 0;
    c.Rect(0, 0, 8, 8, red, 9000);
    EXPECT_EQ(c.Z(1, 1), 1000);
}

// Rectangles of one to eight columns (the small triangles' kernel, whose rows
// test depth four pixels at a time) over a depth buffer of random values, in
// random order, with depth writes and without: each pixel ends with the
// colour of the last rectangle at least as near as the stored depth (and,
// with writes, its depth), and only those count.
TEST(RasterDepthStencil, SmallTrianglesKeepTheNearestPixelByPixel)
{
    constexpr int kSide = 40;
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "depth writes" : "no depth writes");
        Canvas c;
        c.Enable(GU_DEPTH_TEST);
        c.state.depthFunc = GU_GEQUAL;
        c.state.depthWriteDisabled = !writes;
        std::mt19937 random(7);
        std::vector<uint32_t> color(kSide * kSide, 0);
        std::vector<uint16_t> depth(kSide * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                c.Z(x, y) = depth[y * kSide + x] = static_cast<uint16_t>(random() % 60000);
        uint64_t written = 0, expected = 0;
        for (int k = 0; k < 400; ++k) {
            const int w = 1 + static_cast<int>(random() % 8), h = 1 + static_cast<int>(random() % 5);
            const int x0 = static_cast<int>(random() % (kSide - w + 1)), y0 = static_cast<int>(random() % (kSide - h + 1));
            const auto z = static_cast<uint16_t>(1 + random() % 60000);
            const uint32_t rgba = static_cast<uint32_t>(random()) | 0xFF000000u;
            written += c.Rect(x0, y0, x0 + w, y0 + h, rgba, z);
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) {
                    if (z < depth[y * kSide + x])
                        continue;
                    if (writes)
                        depth[y * kSide + x] = z;
                    color[y * kSide + x] = rgba & 0x00FFFFFFu;  // the stored alpha byte (0) stays
                    ++expected;
                }
        }
        EXPECT_EQ(written, expected);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                ASSERT_EQ(c.Z(x, y), depth[y * kSide + x]) << "depth at " << x << "," << y;
                ASSERT_EQ(c.At(x, y), color[y * kSide + x]) << "colour at " << x << "," << y;
            }
    }
}

// Small triangles whose pixels would all fail a GEQUAL or GREATER test are
// passed over without being drawn. Checked against the same draws through
// the stencil kernels (a test that always passes, every operation KEEP),
// which never pass a triangle over: random small triangles, some one column
// wide, with vertex depths a few units apart over stored depths from just
// below to just above their largest, some at the depth buffer's right edge
// (a stride of 480), with and without depth writes; LEQUAL must draw them
// all. Then the bound itself: a depth just below 16 reaches 16 with the
// pixel loops' bias; and a stencil stage that acts on a depth failure keeps
// the triangle.
TEST(RasterDepthStencil, HiddenSmallTrianglesAreSkippedOnlyWhenNoPixelCouldPass)
{
    for (const int function : {GU_GEQUAL, GU_GREATER, GU_LEQUAL})
        for (const bool writes : {false, true}) {
            SCOPED_TRACE(std::to_string(function) + (writes ? ", writes" : ""));
            Canvas skipping, reference;
            for (Canvas* c : {&skipping, &reference}) {
                c->state.drawStride = c->state.depthStride = kWidth;
                c->Enable(GU_DEPTH_TEST);
                c->state.depthFunc = function;
                c->state.depthWriteDisabled = !writes;
            }
            reference.Enable(GU_STENCIL_TEST);
            reference.state.stencilFunc = GU_EQUAL;  // mask 0: always passes
            std::mt19937 random(11);
            uint64_t written = 0, empty = 0;
            for (int k = 0; k < 3000; ++k) {
                const double x = k % 4 == 0 ? kWidth - 1 - random() % 8 : random() % (kWidth - 8);
                const double y = static_cast<double>(random() % (kHeight - 12));
                const double wide = k % 3 == 0 ? 1.2 : 8.0;
                const int base = 1000 + static_cast<int>(random() % 4000);
                ScreenVertex v[3];
                float zmax = 0;
                for (ScreenVertex& p : v) {
                    const float z = static_cast<float>(base + static_cast<int>(random() % 4)) +
                                    static_cast<float>(random() % 8) * 0.125f;
                    p = V(x + wide * (random() % 100) / 100.0, y + (random() % 120) / 10.0, 0xFF00FF00u, z);
                    zmax = std::max(zmax, z);
                }
                // Stored depths from just below to just above the largest.
                for (int row = static_cast<int>(y); row < static_cast<int>(y) + 13; ++row)
                    for (int col = static_cast<int>(x); col < std::min(static_cast<int>(x) + 9, kWidth); ++col) {
                        const auto z = static_cast<uint16_t>(static_cast<int>(zmax) - 1 + static_cast<int>(random() % 5));
                        const std::size_t at = static_cast<std::size_t>(row) * kWidth + col;
                        skipping.depth[at] = reference.depth[at] = z;
                    }
                const uint64_t drawn = skipping.Draw(v[0], v[1], v[2]);
                ASSERT_EQ(drawn, reference.Draw(v[0], v[1], v[2])) << "triangle " << k;
                written += drawn;
                empty += drawn == 0 ? 1 : 0;
            }
            EXPECT_GT(written, 500u);
            EXPECT_GT(empty, 100u);
            EXPECT_TRUE(skipping.depth == reference.depth);
            EXPECT_TRUE(skipping.color == reference.color);
        }

    // A flat rectangle at the float just below 16: its pixels get depth 16.
    // Inside the buffer and at its right edge.
    for (const int x0 : {10, kWidth - 4}) {
        SCOPED_TRACE("at column " + std::to_string(x0));
        Canvas c;
        c.state.drawStride = c.state.depthStride = kWidth;
        c.Enable(GU_DEPTH_TEST);
        c.state.depthFunc = GU_GEQUAL;
        const float justBelow = std::nextafter(16.0f, 0.0f);
        std::fill(c.depth.begin(), c.depth.end(), uint16_t{16});
        EXPECT_EQ(c.Rect(x0, 10, x0 + 4, 13, 0xFF0000FFu, justBelow), 12u);
        std::fill(c.depth.begin(), c.depth.end(), uint16_t{17});
        EXPECT_EQ(c.Rect(x0, 20, x0 + 4, 23, 0xFF0000FFu, justBelow), 0u);
        EXPECT_EQ(c.color[21 * kWidth + x0 + 1], 0u);

        // Counting depth failures in the stencil byte: every pixel fails,
        // and every one is counted.
        c.Enable(GU_STENCIL_TEST);
        c.state.stencilFunc = GU_ALWAYS;
        c.state.stencilMask = 255;
        c.state.stencilZFail = GU_INCR;
        EXPECT_EQ(c.Rect(x0, 30, x0 + 4, 33, 0xFF0000FFu, justBelow), 0u);
        EXPECT_EQ(Alpha(c.color[31 * kWidth + x0 + 1]), 1);
    }
}

TEST(RasterDepthStencil, StencilMarksTheAlphaByteAndMasksLaterDraws)
{
    Canvas c;
    c.Fill(Rgba(1, 2, 3, 0x11));
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            c.Z(x, y) = 60000;  // right half nearer than what is drawn
    c.Enable(GU_DEPTH_TEST);
    c.state.depthFunc = GU_GEQUAL;

    // Stencil off: fragment alpha 127 is not stored.
    const uint32_t half = Rgba(200, 100, 50, 127);
    EXPECT_EQ(c.Rect(0, 0, 16, 8, half, 1000), 64u);
    EXPECT_EQ(c.At(2, 2), Rgba(200, 100, 50, 0x11));
    EXPECT_EQ(c.At(10, 2), Rgba(1, 2, 3, 0x11));

    // (ALWAYS, 255, 255) + (KEEP, KEEP, REPLACE): 255 where depth passes,
    // kept where it fails.
    c.Enable(GU_STENCIL_TEST);
    c.state.stencilFunc = GU_ALWAYS;
    c.state.stencilRef = 255;
    c.state.stencilMask = 255;
    c.state.stencilFail = GU_KEEP;
    c.state.stencilZFail = GU_KEEP;
    c.state.stencilZPass = GU_REPLACE;
    EXPECT_EQ(c.Rect(0, 0, 16, 8, half, 2000), 64u);
    EXPECT_EQ(c.At(2, 2), Rgba(200, 100, 50, 255));
    EXPECT_EQ(c.At(10, 2), Rgba(1, 2, 3, 0x11));

    // (EQUAL, 255, 255), ops KEEP, depth test off: only marked pixels drawn.
    c.state.enables &= ~(1u << GU_DEPTH_TEST);
    c.state.stencilFunc = GU_EQUAL;
    c.state.stencilZPass = GU_KEEP;
    EXPECT_EQ(c.Rect(0, 0, 16, 8, Rgba(9, 9, 9, 0), 0), 64u);
    EXPECT_EQ(c.At(2, 2), Rgba(9, 9, 9, 255));
    EXPECT_EQ(c.At(10, 2), Rgba(1, 2, 3, 0x11));
}

TEST(RasterDepthStencil, StencilFunctionsAndOperations)
{
    // One pixel with stored stencil 100 and depth 500; a fragment at depth
    // 1000 (GEQUAL passes) or 10 (fails). Ref on the left of the comparison.
    struct Case {
        int func, ref, mask;
        int fail, zfail, zpass;
        bool depthPasses;
        int stencil;     // stored afterwards
        bool colour;     // colour written
    };
    const Case cases[] = {
        {GU_LESS, 50, 255, GU_ZERO, GU_KEEP, GU_INCR, true, 101, true},       // 50 < 100
        {GU_LESS, 150, 255, GU_ZERO, GU_KEEP, GU_INCR, true, 0, false},       // fails: fail op
        {GU_GREATER, 150, 255, GU_INVERT, GU_KEEP, GU_DECR, true, 99, true},  // 150 > 100
        {GU_EQUAL, 0x64 | 0x80, 0x7F, GU_KEEP, GU_KEEP, GU_REPLACE, true, 0xE4, true},  // masked equal, full ref
        {GU_ALWAYS, 7, 255, GU_KEEP, GU_INVERT, GU_ZERO, false, 155, false},  // zfail op
        {GU_ALWAYS, 7, 255, GU_KEEP, GU_REPLACE, GU_ZERO, true, 0, true},     // zpass op
        {GU_ALWAYS, 7, 255, GU_KEEP, GU_KEEP, GU_ZERO, true, 0, true},        // a fixed byte on success
        {GU_ALWAYS, 7, 255, GU_KEEP, GU_KEEP, GU_REPLACE, false, 100, false},  // ... kept on a depth failure
        {GU_NEVER, 7, 255, GU_INCR, GU_KEEP, GU_KEEP, true, 101, false},
        {GU_NOTEQUAL, 100, 255, GU_DECR, GU_KEEP, GU_KEEP, true, 99, false},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.At(0, 0) = Rgba(1, 1, 1, 100);
        c.Z(0, 0) = 500;
        c.Enable(GU_STENCIL_TEST);
        c.Enable(GU_DEPTH_TEST);
        c.state.depthFunc = GU_GEQUAL;
        c.state.stencilFunc = k.func;
        c.state.stencilRef = k.ref;
        c.state.stencilMask = k.mask;
        c.state.stencilFail = k.fail;
        c.state.stencilZFail = k.zfail;
        c.state.stencilZPass = k.zpass;
        const uint64_t n = c.Rect(0, 0, 1, 1, Rgba(7, 7, 7, 255), k.depthPasses ? 1000 : 10);
        EXPECT_EQ(Alpha(c.At(0, 0)), k.stencil) << k.func << " " << k.ref;
        EXPECT_EQ(n, k.colour ? 1u : 0u) << k.func << " " << k.ref;
        EXPECT_EQ(Red(c.At(0, 0)), k.colour ? 7 : 1) << k.func << " " << k.ref;
    }

    // Saturation of INCR and DECR.
    for (int start : {0, 255}) {
        Canvas c;
        c.At(0, 0) = Rgba(0, 0, 0, start);
        c.Enable(GU_STENCIL_TEST);
        c.state.stencilFunc = GU_ALWAYS;
        c.state.stencilZPass = start == 0 ? GU_DECR : GU_INCR;
        c.Rect(0, 0, 1, 1, 0xFFFFFFFFu);
        EXPECT_EQ(Alpha(c.At(0, 0)), start);
    }
}

// ---------------------------------------------------------------------------
// Blending

TEST(RasterBlend, OperationsAndFactors)
{
    struct Case {
        int op, src, dst;
        uint32_t fixSrc, fixDst;
        uint32_t fragment, stored;
        uint32_t expected;  // RGB; the alpha byte stays the stored one
    };
    const uint32_t grey = 0x808080, white = 0xFFFFFF;
    const Case cases[] = {
        // Cd + Cs 128/255: 200 -> 100 (100.4), 20 -> 10, 0 -> 0.
        {GU_ADD, GU_FIX, GU_FIX, grey, white, Rgba(200, 20, 0, 255), Rgba(10, 250, 7, 5), Rgba(110, 255, 7, 5)},
        // Fire: Cd + Cs As with As = 127: (255, 127, 0) adds (127, 63, 0).
        {GU_ADD, GU_SRC_ALPHA, GU_FIX, 0, white, Rgba(255, 127, 0, 127), Rgba(10, 10, 10, 0), Rgba(137, 73, 10, 0)},
        // Classic transparency: Cs A + Cd (1 - A), A = 255 -> Cs.
        {GU_ADD, GU_SRC_ALPHA, GU_ONE_MINUS_SRC_ALPHA, 0, 0, Rgba(90, 80, 70, 255), Rgba(1, 2, 3, 9), Rgba(90, 80, 70, 9)},
        // Destination alpha is the stored alpha byte: 0 -> only Cd remains.
        {GU_ADD, GU_DST_ALPHA, GU_ONE_MINUS_DST_ALPHA, 0, 0, Rgba(90, 80, 70, 255), Rgba(1, 2, 3, 0), Rgba(1, 2, 3, 0)},
        {GU_SUBTRACT, GU_FIX, GU_FIX, white, white, Rgba(100, 50, 0, 0), Rgba(30, 60, 0, 0), Rgba(70, 0, 0, 0)},
        {GU_REVERSE_SUBTRACT, GU_FIX, GU_FIX, white, white, Rgba(100, 50, 0, 0), Rgba(30, 60, 0, 0), Rgba(0, 10, 0, 0)},
        {GU_MIN, GU_SRC_ALPHA, GU_FIX, 0, 0, Rgba(10, 200, 30, 0), Rgba(50, 50, 50, 0), Rgba(10, 50, 30, 0)},
        {GU_MAX, GU_FIX, GU_FIX, 0, 0, Rgba(10, 200, 30, 0), Rgba(50, 50, 50, 0), Rgba(50, 200, 50, 0)},
        {GU_ABS, GU_FIX, GU_FIX, 0, 0, Rgba(10, 200, 30, 0), Rgba(50, 50, 50, 0), Rgba(40, 150, 20, 0)},
        // Other colour as factor: Cs Cd + Cd Cs.
        {GU_ADD, GU_DST_COLOR, GU_SRC_COLOR, 0, 0, Rgba(255, 128, 0, 0), Rgba(100, 100, 100, 0), Rgba(200, 100, 0, 0)},
        // Doubled source alpha: 2 x 64/255 of 200 = 100.
        {GU_ADD, GU_DOUBLE_SRC_ALPHA, GU_FIX, 0, 0, Rgba(200, 0, 0, 64), Rgba(0, 0, 0, 0), Rgba(100, 0, 0, 0)},
    };
    for (const Case& k : cases) {
        Canvas c;
        c.At(0, 0) = k.stored;
        c.Enable(GU_BLEND);
        c.state.blendOp = k.op;
        c.state.blendSrc = k.src;
        c.state.blendDst = k.dst;
        c.state.blendFixSrc = k.fixSrc;
        c.state.blendFixDst = k.fixDst;
        EXPECT_EQ(c.Rect(0, 0, 1, 1, k.fragment), 1u);
        EXPECT_EQ(c.At(0, 0), k.expected) << "op " << k.op << " src " << k.src << " dst " << k.dst << std::hex
                                          << " got 0x" << c.At(0, 0) << " want 0x" << k.expected;
    }
}

// ---------------------------------------------------------------------------
// Texturing

// A 64 x 64 swizzled texture (buffer width 64): texel (u, v) = (4u, 4v, 128,
// 255 - v).
struct Texture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 64 * 4);
    Texture()
    {
        for (int v = 0; v < 64; ++v) {
            for (int u = 0; u < 64; ++u) {
                uint8_t* p = &bytes[SwizzledTexelOffset(u, v, 64)];
                p[0] = static_cast<uint8_t>(4 * u);
                p[1] = static_cast<uint8_t>(4 * v);
                p[2] = 128;
                p[3] = static_cast<uint8_t>(255 - v);
            }
        }
    }
    void Bind(State& s) const
    {
        s.enables |= 1u << GU_TEXTURE_2D;
        s.texture = bytes.data();
        s.textureWidth = s.textureHeight = 64;
        s.textureBufferWidth = 64;
        s.textureFormat = GU_PSM_8888;
        s.textureSwizzled = true;
        s.textureFunction = GU_TFX_MODULATE;
        s.textureComponent = GU_TCC_RGBA;
        s.minFilter = s.magFilter = GU_LINEAR;
    }
};

// Additive blending by a source alpha of 0 leaves the colour as it is; the
// pixels still pass their tests, count, and get the stencil's alpha byte.
TEST(RasterBlend, TransparentAdditiveKeepsTheColourButNotTheStencil)
{
    // A small triangle pair and a large one, with and without depth writes.
    for (const auto& [size, depthWrites] : {std::pair{8.0, false}, {200.0, false}, {8.0, true}, {200.0, true}}) {
        SCOPED_TRACE(testing::Message() << size << (depthWrites ? " with depth writes" : ""));
        Canvas c;
        const uint32_t background = Rgba(10, 20, 30, 0x77);
        c.Fill(background);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 4; x < kWidth; x += 8)
                c.Z(x, y) = 60000;  // every eighth column nearer than what is drawn
        c.Enable(GU_DEPTH_TEST);
        c.state.depthFunc = GU_GEQUAL;
        c.state.depthWriteDisabled = !depthWrites;
        c.Enable(GU_BLEND);
        c.state.blendOp = GU_ADD;
        c.state.blendSrc = GU_SRC_ALPHA;
        c.state.blendDst = GU_FIX;
        c.state.blendFixDst = 0xFFFFFF;
        const int side = static_cast<int>(size), covered = side * side, nearer = side * (side / 8);

        EXPECT_EQ(c.Rect(0, 0, size, size, Rgba(255, 255, 255, 0), 1000), static_cast<uint64_t>(covered - nearer));
        EXPECT_EQ(c.At(1, 1), background);
        EXPECT_EQ(c.At(4, 1), background);
        EXPECT_EQ(c.Z(side - 1, 1), depthWrites ? 1000 : 0);
        EXPECT_EQ(c.Z(4, 1), 60000);

        // (ALWAYS) + (KEEP, KEEP, ZERO): the alpha byte cleared where the depth passes.
        c.Enable(GU_STENCIL_TEST);
        c.state.stencilFunc = GU_ALWAYS;
        c.state.stencilMask = 255;
        c.state.stencilFail = GU_KEEP;
        c.state.stencilZFail = GU_KEEP;
        c.state.stencilZPass = GU_ZERO;
        EXPECT_EQ(c.Rect(0, 0, size, size, Rgba(255, 255, 255, 0), 1000), static_cast<uint64_t>(covered - nearer));
        EXPECT_EQ(c.At(1, 1), Rgba(10, 20, 30, 0));
        EXPECT_EQ(c.At(side - 1, side - 1), Rgba(10, 20, 30, 0));
        EXPECT_EQ(c.At(4, 1), background);
        EXPECT_EQ(c.At(side, 1), background);

        // A source alpha of 1 adds (2 C + 1) 3 >> 10 = 1 to each channel.
        EXPECT_EQ(c.Rect(0, 0, size, size, Rgba(255, 255, 255, 1), 1000), static_cast<uint64_t>(covered - nearer));
        EXPECT_EQ(c.At(1, 1), Rgba(11, 21, 31, 0));
        EXPECT_EQ(c.At(4, 1), background);
    }
}

TEST(RasterTexture, SwizzledOffsets)
{
    EXPECT_EQ(SwizzledTexelOffset(4, 0, 64), 128u);
    EXPECT_EQ(SwizzledTexelOffset(0, 1, 64), 16u);
    EXPECT_EQ(SwizzledTexelOffset(5, 9, 64), 2196u);
    EXPECT_EQ(SwizzledTexelOffset(63, 7, 64), 2044u);
}

TEST(RasterTexture, BilinearWeightsAndWrapping)
{
    Texture tex;
    State s;
    tex.Bind(s);
    // Centre of texel 0: that texel alone.
    EXPECT_EQ(SampleTexture(s, 0.5f / 64, 0.5f / 64, true), Rgba(0, 0, 128, 255));
    // s = 10.75/64: i0 = 10, weight 4/16: red (40 * 12 + 44 * 4) / 16 = 41;
    // t = 20.5/64: row 20 alone.
    EXPECT_EQ(SampleTexture(s, 10.75f / 64, 20.5f / 64, true), Rgba(41, 80, 128, 235));
    // Across the right edge: texel 63 and (repeat) 0, or (clamp) 63 twice.
    EXPECT_EQ(Red(SampleTexture(s, 63.75f / 64, 0.5f / 64, true)), (252 * 12 + 0 * 4) / 16);
    // Above the top edge, t = -0.25/64: rows 63 (weight 12/16) and 0 (4/16).
    EXPECT_EQ(Green(SampleTexture(s, 0.5f / 64, -0.25f / 64, true)), (252 * 12 + 0 * 4) / 16);
    s.wrapU = s.wrapV = GU_CLAMP;
    EXPECT_EQ(Red(SampleTexture(s, 63.75f / 64, 0.5f / 64, true)), 252);
    EXPECT_EQ(Green(SampleTexture(s, 0.5f / 64, -0.25f / 64, true)), 0);
    EXPECT_EQ(Red(SampleTexture(s, 5.0f, 0.5f / 64, true)), 252);
    // Nearest: texel floor(s W).
    EXPECT_EQ(SampleTexture(s, 10.99f / 64, 3.01f / 64, false), Rgba(40, 12, 128, 252));
    // The same texels through the linear layout.
    std::vector<uint8_t> linear(64 * 64 * 4);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u)
            for (int b = 0; b < 4; ++b)
                linear[(v * 64 + u) * 4 + b] = tex.bytes[SwizzledTexelOffset(u, v, 64) + b];
    s.texture = linear.data();
    s.textureSwizzled = false;
    s.wrapU = s.wrapV = GU_REPEAT;
    EXPECT_EQ(SampleTexture(s, 10.75f / 64, 20.5f / 64, true), Rgba(41, 80, 128, 235));
}

TEST(RasterTexture, TexturedQuadModulatesAndSamplesPerPixel)
{
    // A 64 x 64 pixel quad mapping s, t = 0..1: every pixel centre lands on a
    // texel centre, so pixel (x, y) shows texel (x, y) times the colour.
    Texture tex;
    Canvas c;
    tex.Bind(c.state);
    c.Rect(0, 0, 64, 64, Rgba(255, 255, 255, 255));
    EXPECT_EQ(c.At(0, 0), Rgba(0, 0, 128, 0));
    EXPECT_EQ(c.At(10, 20), Rgba(40, 80, 128, 0));
    EXPECT_EQ(c.At(63, 63), Rgba(252, 252, 128, 0));

    // Modulate: ((Cf + 1) Ct) >> 8: 128 x 128 -> 64, 255 x 255 -> 255 (white
    // texel), 0 -> 0.
    std::vector<uint8_t> white(64 * 64 * 4, 255);
    c.state.texture = white.data();
    c.Rect(100, 0, 164, 64, Rgba(128, 255, 0, 255));
    EXPECT_EQ(c.At(120, 30), Rgba(128, 255, 0, 0));
    c.state.texture = tex.bytes.data();
    c.Rect(100, 0, 164, 64, Rgba(128, 255, 0, 255));
    EXPECT_EQ(c.At(132, 32), Rgba(64, 128, 0, 0));  // texel (32, 32) = (128, 128, 128)
    c.Save("textured");
}

TEST(RasterTexture, MagnifiedTrianglesUseTheMagFilterAndMinifiedOnesTheMinFilter)
{
    // Nearest for minification, bilinear for magnification. Twice the
    // texture's size: pixel 3 samples texel position 1.75 -> bilinear (4 * 12
    // + 8 * 4) / 16 = 5 in red (nearest would give 4). Half its size: pixel 3
    // samples 7.0 -> nearest texel 7, red 28 (bilinear would give 26).
    Texture tex;
    Canvas c;
    tex.Bind(c.state);
    c.state.minFilter = GU_NEAREST;
    c.state.magFilter = GU_LINEAR;
    c.Rect(0, 0, 128, 128, 0xFFFFFFFFu);
    EXPECT_EQ(Red(c.At(3, 0)), 5);
    c.Rect(200, 0, 232, 32, 0xFFFFFFFFu);
    EXPECT_EQ(Red(c.At(203, 0)), 28);
}

TEST(RasterTexture, CoordinatesArePerspectiveCorrect)
{
    // s from 0 (w = 1) on the left to 1 (w = 2) on the right, 64 pixels wide.
    // The centre of pixel 31 is f = 31.5/64 of the way: s/w = f/2 and
    // 1/w = 1 - f/2 give s = 0.32642..., X = trunc(5348.15) - 128 = 5220,
    // i0 = 20, weight 6: red (80 * 10 + 84 * 6) / 16 = 81. Affine
    // interpolation would give about 124. t = 20.53125/64 falls on row 20.
    Texture tex;
    Canvas c;
    tex.Bind(c.state);
    const uint32_t w = 0xFFFFFFFFu;
    const float t = 20.53125f / 64;
    c.Draw(V(0, 0, w, 0, 0, t, 1), V(64, 0, w, 0, 1, t, 2), V(64, 4, w, 0, 1, t, 2));
    c.Draw(V(0, 0, w, 0, 0, t, 1), V(64, 4, w, 0, 1, t, 2), V(0, 4, w, 0, 0, t, 1));
    EXPECT_EQ(Red(c.At(31, 0)), 81);
    EXPECT_EQ(Red(c.At(31, 3)), 81);
    EXPECT_EQ(Green(c.At(31, 0)), 80);
}

TEST(RasterTexture, TextureFunctionsAndSecondaryColour)
{
    // A texel (200, 100, 50, 64) under fragment colour (100, 200, 255, 128).
    // Alpha shows through blending (ADD, SRC_ALPHA, FIX black) onto black:
    // stored = C A.
    struct Case {
        int function, component;
        uint32_t env;
        uint32_t expected;
    };
    const Case cases[] = {
        // C = ((Cf + 1) Ct) >> 8 = (78, 78, 50); A = (129 * 64) >> 8 = 32.
        {GU_TFX_MODULATE, GU_TCC_RGB, 0, Rgba(39, 39, 25, 0)},  // A = Af = 128
        {GU_TFX_MODULATE, GU_TCC_RGBA, 0, Rgba(9, 9, 6, 0)},    // A = 32
        {GU_TFX_REPLACE, GU_TCC_RGBA, 0, Rgba(50, 25, 12, 0)},  // C = Ct, A = At = 64
        {GU_TFX_REPLACE, GU_TCC_RGB, 0, Rgba(100, 50, 25, 0)},  // A = Af
        // DECAL RGBA: Cf (1 - 64/255) + Ct 64/255 = (125, 175, 204), A = Af.
        {GU_TFX_DECAL, GU_TCC_RGBA, 0, Rgba(62, 88, 102, 0)},
        // ADD: (255, 255, 255) clamped; A = 32.
        {GU_TFX_ADD, GU_TCC_RGBA, 0, Rgba(32, 32, 32, 0)},
        // BLEND: Cf (1 - Ct) + Cenv Ct, env (0, 255, 0): (22, 222, 205), A = Af.
        {GU_TFX_BLEND, GU_TCC_RGB, Rgba(0, 255, 0, 0), Rgba(11, 111, 103, 0)},
    };
    const uint8_t texel[4] = {200, 100, 50, 64};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64; ++i)
        bytes.insert(bytes.end(), texel, texel + 4);
    for (const Case& k : cases) {
        Canvas c;
        c.Enable(GU_TEXTURE_2D);
        c.state.texture = bytes.data();
        c.state.textureWidth = c.state.textureHeight = 8;
        c.state.textureBufferWidth = 8;
        c.state.textureFunction = k.function;
        c.state.textureComponent = k.component;
        c.state.textureEnvColor = k.env;
        c.Enable(GU_BLEND);
        c.state.blendOp = GU_ADD;
        c.state.blendSrc = GU_SRC_ALPHA;
        c.state.blendDst = GU_FIX;
        c.Rect(0, 0, 2, 2, Rgba(100, 200, 255, 128));
        EXPECT_EQ(c.At(1, 1), k.expected) << "function " << k.function << " component " << k.component << std::hex
                                          << " got 0x" << c.At(1, 1);
    }

    // The secondary colour is added after the texture function, clamped.
    Canvas c;
    c.Enable(GU_TEXTURE_2D);
    c.state.texture = bytes.data();
    c.state.textureWidth = c.state.textureHeight = 8;
    c.state.textureBufferWidth = 8;
    ScreenVertex v[4] = {V(0, 0), V(2, 0), V(2, 2), V(0, 2)};
    for (ScreenVertex& p : v) {
        p.specular[0] = 10;
        p.specular[1] = 200;
        p.specular[2] = 0;
    }
    c.Draw(v[0], v[1], v[2]);
    c.Draw(v[0], v[2], v[3]);
    EXPECT_EQ(c.At(1, 1), Rgba(210, 255, 50, 0));
}

// ---------------------------------------------------------------------------
// Clears

TEST(RasterClear, FlagsSelectColourStencilAndDepth)
{
    Canvas c;
    c.Fill(Rgba(1, 2, 3, 0x44));
    std::fill(c.depth.begin(), c.depth.end(), uint16_t{7});
    c.state.clearColor = 0x80FFFFFFu;
    c.state.clearStencil = 0x21;
    c.state.clearDepth = 1234;

    // Colour and depth keep every alpha byte.
    EXPECT_EQ(ClearRect(c.state, GU_COLOR_BUFFER_BIT | GU_DEPTH_BUFFER_BIT, kWidth, kHeight),
              static_cast<uint64_t>(kWidth) * kHeight);
    EXPECT_EQ(c.At(0, 0), Rgba(255, 255, 255, 0x44));
    EXPECT_EQ(c.At(479, 271), Rgba(255, 255, 255, 0x44));
    EXPECT_EQ(c.Z(479, 271), 1234);
    EXPECT_EQ(c.At(480, 0), Rgba(1, 2, 3, 0x44));  // beyond the width
    EXPECT_EQ(c.Z(480, 0), 7);

    // The stencil bit writes the clear stencil, not the clear colour's alpha.
    c.state.clearColor = 0xFF000000u;
    EXPECT_EQ(ClearRect(c.state, GU_STENCIL_BUFFER_BIT, kWidth, kHeight), 0u);
    EXPECT_EQ(c.At(5, 5), Rgba(255, 255, 255, 0x21));
    EXPECT_EQ(ClearRect(c.state, GU_COLOR_BUFFER_BIT | GU_STENCIL_BUFFER_BIT, kWidth, kHeight),
              static_cast<uint64_t>(kWidth) * kHeight);
    EXPECT_EQ(c.At(5, 5), Rgba(0, 0, 0, 0x21));
    EXPECT_EQ(c.Z(5, 5), 1234);

    // Scissored; other state ignored.
    c.state.scissorX0 = 2;
    c.state.scissorY0 = 3;
    c.state.scissorX1 = 4;
    c.state.scissorY1 = 5;
    c.state.enables = ~0u;
    c.state.clearColor = 0x00FF00u;
    c.state.clearDepth = 9;
    EXPECT_EQ(ClearRect(c.state, GU_COLOR_BUFFER_BIT | GU_DEPTH_BUFFER_BIT, kWidth, kHeight), 9u);
    EXPECT_EQ(c.At(2, 3), Rgba(0, 255, 0, 0x21));
    EXPECT_EQ(c.At(4, 5), Rgba(0, 255, 0, 0x21));
    EXPECT_EQ(c.At(5, 5), Rgba(0, 0, 0, 0x21));
    EXPECT_EQ(c.At(1, 3), Rgba(0, 0, 0, 0x21));
    EXPECT_EQ(c.Z(4, 5), 9);
    EXPECT_EQ(c.Z(4, 6), 1234);
}

}  // namespace
}  // namespace psp::ge
