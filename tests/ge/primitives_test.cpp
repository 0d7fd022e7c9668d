// What a draw may be besides transformed float triangles, through the
// library's calls, checked in the pixels and depths read back from graphics
// memory: sprites, through-mode (2D) drawing, points, vertex formats with 8-
// and 16-bit parts, and colour doubling. The sprite scene and a square of
// short vertices are written to ge_sprites.png and ge_short_formats.png in
// the test's build directory for a look.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::DepthAt;
using ge_test::DrawPixel;

alignas(16) unsigned int gList[64 * 1024];

constexpr uint32_t kTextureOffset = 0x154000;  // beside the buffers

// Through mode, the classic 2D layout: 16-bit texel coordinates, 8888
// colour, 16-bit pixel position and depth (14 bytes, padded to 16 by the
// colour's alignment).
struct Vertex2D {
    uint16_t u, v;
    uint32_t color;
    int16_t x, y;
    uint16_t z;
    uint16_t pad;
};
constexpr int kVertex2D = GU_TEXTURE_16BIT | GU_COLOR_8888 | GU_VERTEX_16BIT | GU_TRANSFORM_2D;
static_assert(sizeof(Vertex2D) == 16);

// The same with floats.
struct FloatVertex2D {
    float u, v;
    uint32_t color;
    float x, y, z;
};
constexpr int kFloatVertex2D = GU_TEXTURE_32BITF | GU_COLOR_8888 | GU_VERTEX_32BITF | GU_TRANSFORM_2D;

// A linear (unswizzled) texture of `width` texels per row in graphics memory.
const void* Texture(const std::vector<uint32_t>& texels, int width)
{
    auto* at = static_cast<uint8_t*>(sceGeEdramGetAddr()) + kTextureOffset;
    std::memcpy(at, texels.data(), texels.size() * sizeof(uint32_t));
    sceGuTexMode(GU_PSM_8888, 0, 0, 0);
    sceGuTexImage(0, width, static_cast<int>(texels.size()) / width, width, at);
    return at;
}

// 4 x 4 texels, each its own colour: red 30 + 60 u, green 30 + 60 v, blue
// 255 at (0, 0) only, which shows how a texture lies.
uint32_t Texel4(int u, int v)
{
    return 0xFF000000u | (u == 0 && v == 0 ? 0xFF0000u : 0u) | static_cast<uint32_t>(30 + 60 * v) << 8 |
           static_cast<uint32_t>(30 + 60 * u);
}
void Texture4x4()
{
    std::vector<uint32_t> texels;
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u)
            texels.push_back(Texel4(u, v));
    Texture(texels, 4);
}

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

class PrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override { ge_test::SetUpScreen(gList); }
    void TearDown() override { psp::host::SetGeThreads(2); }

    // A cleared frame (colour black, depth 0) with the screen's states
    // (culling of counter-clockwise triangles, depth test GEQUAL), identity
    // matrices, no lighting, texels replacing the colour, nearest, clamped.
    static void Begin()
    {
        ge_test::BeginFrame(gList);
        for (const int m : {GU_PROJECTION, GU_VIEW, GU_MODEL}) {
            sceGumMatrixMode(m);
            sceGumLoadIdentity();
        }
        sceGuDisable(GU_LIGHTING);
        sceGuTexFunc(GU_TFX_REPLACE, GU_TCC_RGBA);
        sceGuTexFilter(GU_NEAREST, GU_NEAREST);
        sceGuTexWrap(GU_CLAMP, GU_CLAMP);
        sceGuTexScale(1.0f, 1.0f);
        sceGuTexOffset(0.0f, 0.0f);
    }
    static void End()
    {
        sceGuFinish();
        sceGuSync(0, 0);
    }
    // Pixels not black among the first `width` x `height`.
    static int Coloured(int width, int height)
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += Rgb(DrawPixel(x, y)) != 0;
        return n;
    }
    // The vertices must stay until End: the list only points at them.
    template <class V>
    static void Draw(int primitive, int type, const std::vector<V>& v)
    {
        sceGumDrawArray(primitive, type, static_cast<int>(v.size()), nullptr, v.data());
    }
};

// A sprite takes its corners in any order. The texture runs from the first
// corner's coordinates to the second's: u along x and v along y while the
// corners lie on the top-left to bottom-right diagonal, turned a quarter
// (u along y) when they lie on the other one. Four 64-pixel sprites of the
// 4 x 4 texture, each texel a 16-pixel block; the pixels beside each sprite
// stay black.
TEST_F(PrimitivesTest, SpriteCornersInEveryOrder)
{
    struct Case {
        int x0, y0, x1, y1;  // first and second corner, from the sprite's top left
        std::pair<int, int> (*texel)(int i, int j);  // texel of block column i, row j
    };
    const Case cases[] = {
        {0, 0, 64, 64, [](int i, int j) { return std::pair{i, j}; }},           // top left, bottom right
        {64, 64, 0, 0, [](int i, int j) { return std::pair{3 - i, 3 - j}; }},   // bottom right, top left
        {64, 0, 0, 64, [](int i, int j) { return std::pair{j, 3 - i}; }},       // top right, bottom left
        {0, 64, 64, 0, [](int i, int j) { return std::pair{3 - j, i}; }},       // bottom left, top right
    };
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        psp::host::SetGeThreads(threads);
        Begin();
        Texture4x4();
        std::vector<Vertex2D> sprites;
        for (int k = 0; k < 4; ++k) {
            const Case& c = cases[k];
            const int left = 40 + 110 * k, top = 100;
            sprites.push_back({0, 0, 0xFFFFFFFFu, static_cast<int16_t>(left + c.x0), static_cast<int16_t>(top + c.y0), 0, 0});
            sprites.push_back({4, 4, 0xFFFFFFFFu, static_cast<int16_t>(left + c.x1), static_cast<int16_t>(top + c.y1), 0, 0});
        }
        Draw(GU_SPRITES, kVertex2D, sprites);
        End();
        if (threads == 1)
            ge_test::SavePng("ge_sprites.png");
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const int left = 40 + 110 * k, top = 100;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const auto [u, v] = cases[k].texel(i, j);
                    EXPECT_EQ(Rgb(DrawPixel(left + 16 * i + 8, top + 16 * j + 8)), Rgb(Texel4(u, v))) << i << "," << j;
                }
            // Left and top edges in, right and bottom edges out.
            EXPECT_NE(Rgb(DrawPixel(left, top)), 0u);
            EXPECT_NE(Rgb(DrawPixel(left + 63, top + 63)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(left - 1, top)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(left + 64, top)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(left, top - 1)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(left, top + 64)), 0u);
        }
    }
}

// Colour and depth come from a sprite's second vertex whatever the shading,
// in through mode and transformed; a transformed sprite's corners are
// projected like any vertex, and one with a corner behind the near plane is
// not drawn.
TEST_F(PrimitivesTest, SpriteTakesTheSecondVertexColourAndDepth)
{
    Begin();
    sceGuDisable(GU_TEXTURE_2D);
    sceGuShadeModel(GU_SMOOTH);
    const std::vector<FloatVertex2D> flat = {{0, 0, 0xFF0000FFu, 10, 10, 100}, {0, 0, 0xFF00FF00u, 30, 20, 2000}};
    Draw(GU_SPRITES, kFloatVertex2D, flat);
    // Transformed: NDC (-0.5, 0.5) to (0, 0) is pixels (120, 68) to (240, 136);
    // z 0.5 is depth 16383.
    struct Corner {
        uint32_t color;
        float x, y, z;
    };
    constexpr int kCorner = GU_COLOR_8888 | GU_VERTEX_32BITF;
    const std::vector<Corner> projected = {{0xFF0000FFu, -0.5f, 0.5f, -0.5f}, {0xFFFF0000u, 0.0f, 0.0f, 0.5f}};
    Draw(GU_SPRITES, kCorner, projected);
    // A corner behind the near plane (z < -w): nothing.
    const std::vector<Corner> behind = {{0xFFFFFFFFu, 0.5f, 0.5f, -2.0f}, {0xFFFFFFFFu, 0.8f, 0.0f, 0.0f}};
    Draw(GU_SPRITES, kCorner, behind);
    End();

    EXPECT_EQ(Rgb(DrawPixel(10, 10)), 0x00FF00u);
    EXPECT_EQ(Rgb(DrawPixel(29, 19)), 0x00FF00u);
    EXPECT_EQ(DepthAt(10, 10), 2000);
    EXPECT_EQ(Rgb(DrawPixel(30, 10)), 0u);
    EXPECT_EQ(Rgb(DrawPixel(10, 20)), 0u);

    EXPECT_EQ(Rgb(DrawPixel(120, 68)), 0xFF0000u);
    EXPECT_EQ(Rgb(DrawPixel(239, 135)), 0xFF0000u);
    EXPECT_EQ(DepthAt(120, 68), 16383);
    EXPECT_EQ(Rgb(DrawPixel(240, 100)), 0u);
    EXPECT_EQ(Rgb(DrawPixel(119, 100)), 0u);

    EXPECT_EQ(Rgb(DrawPixel(400, 100)), 0u);
}

// A sprite samples its texels 1/64 texel before where its coordinates put
// them, and rounds the bilinear weights to the nearest sixteenth; triangles
// over the same rectangle with the same coordinates do neither. Nearest,
// two texels a pixel: the pixel centres fall on texel edges, where the
// sprite takes the left texel and triangles the right one. Bilinear between
// a black and a white texel, 32 pixels a texel: at pixel 33 the triangles'
// weight of the white texel is 8/16, the sprite's 9/16.
TEST_F(PrimitivesTest, SpriteTexelsLieAFractionEarlier)
{
    struct Case {
        int filter;
        std::vector<uint32_t> texels;  // one row
        float width;                   // of the rectangle in pixels; u runs over every texel
        int pixel;
        uint32_t sprite, triangles;    // red at that pixel
    };
    const Case cases[] = {
        {GU_NEAREST, {10, 20, 30, 40, 50, 60, 70, 80}, 4, 0, 10, 20},
        {GU_NEAREST, {10, 20, 30, 40, 50, 60, 70, 80}, 4, 3, 70, 80},
        {GU_LINEAR, {0, 255}, 64, 33, 255 * 9 / 16, 255 * 8 / 16},
        {GU_LINEAR, {0, 255}, 64, 32, 255 * 8 / 16, 255 * 8 / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", pixel " << c.pixel);
        Begin();
        sceGuDisable(GU_CULL_FACE);
        std::vector<uint32_t> texels;
        for (const uint32_t t : c.texels)
            texels.push_back(0xFF000000u | t);
        Texture(texels, static_cast<int>(texels.size()));
        sceGuTexFilter(c.filter, c.filter);
        const auto u1 = static_cast<float>(texels.size());
        const FloatVertex2D a{0, 0, 0xFFFFFFFFu, 0, 10, 0}, b{u1, 1, 0xFFFFFFFFu, c.width, 11, 0};
        const std::vector<FloatVertex2D> sprite = {a, b};
        Draw(GU_SPRITES, kFloatVertex2D, sprite);
        const FloatVertex2D tr{u1, 0, 0xFFFFFFFFu, c.width, 20, 0}, bl{0, 1, 0xFFFFFFFFu, 0, 21, 0};
        FloatVertex2D ta = a, tb = b;
        ta.y = 20;
        tb.y = 21;
        const std::vector<FloatVertex2D> triangles = {ta, tr, tb, ta, tb, bl};
        Draw(GU_TRIANGLES, kFloatVertex2D, triangles);
        End();
        EXPECT_EQ(DrawPixel(c.pixel, 10) & 0xFF, c.sprite);
        EXPECT_EQ(DrawPixel(c.pixel, 20) & 0xFF, c.triangles);
    }
}

// Through mode: positions are pixels of the draw buffer (the offset does
// not apply) and z is the depth itself; nothing is transformed, lit or
// culled, and texture coordinates count texels (scale and offset do not
// apply). A 20 x 20 square at (10, 20) as a list, a strip and a fan, its
// triangles of both windings, in 16-bit and float vertices, with the 4 x 4
// texture 5 pixels a texel.
TEST_F(PrimitivesTest, ThroughModeDrawsOnThePixelsAsGiven)
{
    struct Corner {
        int x, y, u, v;
    };
    const Corner tl{10, 20, 0, 0}, tr{30, 20, 4, 0}, br{30, 40, 4, 4}, bl{10, 40, 0, 4};
    // The list's second triangle turns the other way.
    const std::pair<int, std::vector<Corner>> shapes[] = {
        {GU_TRIANGLES, {tl, tr, br, tl, bl, br}}, {GU_TRIANGLE_STRIP, {tl, tr, bl, br}}, {GU_TRIANGLE_FAN, {tl, tr, br, bl}}};
    for (const auto& [primitive, corners] : shapes) {
        for (const bool floats : {false, true}) {
            SCOPED_TRACE(testing::Message() << "primitive " << primitive << ", floats " << floats);
            Begin();
            Texture4x4();
            sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);  // by white vertices
            sceGuEnable(GU_LIGHTING);  // no light: lit vertices would be black
            sceGuTexScale(2.0f, 2.0f);
            sceGuTexOffset(0.5f, 0.5f);
            std::vector<Vertex2D> shorts;
            std::vector<FloatVertex2D> wide;
            for (const Corner& c : corners) {
                shorts.push_back({static_cast<uint16_t>(c.u), static_cast<uint16_t>(c.v), 0xFFFFFFFFu,
                                  static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 40000, 0});
                wide.push_back({static_cast<float>(c.u), static_cast<float>(c.v), 0xFFFFFFFFu, static_cast<float>(c.x),
                                static_cast<float>(c.y), 40000.0f});
            }
            if (floats)
                Draw(primitive, kFloatVertex2D, wide);
            else
                Draw(primitive, kVertex2D, shorts);
            End();
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(Rgb(DrawPixel(10 + 5 * i + 2, 20 + 5 * j + 2)), Rgb(Texel4(i, j))) << i << "," << j;
            EXPECT_EQ(Coloured(60, 60), 400);
            EXPECT_EQ(Rgb(DrawPixel(9, 20)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(30, 20)), 0u);
            EXPECT_EQ(Rgb(DrawPixel(10, 40)), 0u);
            EXPECT_EQ(DepthAt(29, 39), 40000);
        }
    }
}

// A point is the pixel holding its position, with its colour, depth and
// texel, through the depth test; transformed points are projected, and
// dropped where a triangle would be.
TEST_F(PrimitivesTest, PointsColourOnePixelEach)
{
    Begin();
    Texture4x4();
    const std::vector<FloatVertex2D> points = {
        {0, 0, 0xFF0000FFu, 5, 5, 1000},          // texel (0, 0)
        {2.5f, 1.5f, 0xFF0000FFu, 7.9f, 5, 1000},  // texel (2, 1), pixel (7, 5)
        {0, 0, 0xFF0000FFu, 9, 5, 400},           // behind what the next point stores
        {0, 0, 0xFF0000FFu, 9, 5, 500},
        {3, 3, 0xFF0000FFu, 9, 5, 300},           // fails the depth test
    };
    Draw(GU_POINTS, kFloatVertex2D, points);
    sceGuDisable(GU_TEXTURE_2D);
    struct Point {
        uint32_t color;
        float x, y, z;
    };
    // NDC (0, 0) is pixel (240, 136), depth 32767; z 2 lies beyond the far
    // plane, so with the depth clamp on the point goes.
    const std::vector<Point> projected = {{0xFF00FF00u, 0, 0, 0}, {0xFF00FF00u, 0.5f, 0, 2.0f}};
    Draw(GU_POINTS, GU_COLOR_8888 | GU_VERTEX_32BITF, projected);
    End();

    EXPECT_EQ(Rgb(DrawPixel(5, 5)), Rgb(Texel4(0, 0)));
    EXPECT_EQ(DepthAt(5, 5), 1000);
    EXPECT_EQ(Rgb(DrawPixel(7, 5)), Rgb(Texel4(2, 1)));
    EXPECT_EQ(Rgb(DrawPixel(9, 5)), Rgb(Texel4(0, 0)));
    EXPECT_EQ(DepthAt(9, 5), 500);
    EXPECT_EQ(Coloured(480, 272), 4);
    EXPECT_EQ(Rgb(DrawPixel(240, 136)), 0x00FF00u);
    EXPECT_EQ(DepthAt(240, 136), 32767);
}

// Vertex formats with 8- and 16-bit parts, each part aligned to its own
// size and the vertex to its largest: a lit, textured square drawn from
// each gives what the float format with the same values gives, as a list
// and as a strip. Transformed 8-bit values count 1/128, 16-bit ones
// 1/32768 (positions and normals signed, texture coordinates not).
TEST_F(PrimitivesTest, ShortVertexFormatsReadAsTheirFloats)
{
    struct Format {
        int type, size;
        int uv, color, normal, position;  // offsets, -1: absent
    };
    const Format formats[] = {
        {GU_TEXTURE_8BIT | GU_COLOR_5650 | GU_NORMAL_8BIT | GU_VERTEX_8BIT, 10, 0, 2, 4, 7},
        {GU_TEXTURE_16BIT | GU_COLOR_8888 | GU_NORMAL_16BIT | GU_VERTEX_16BIT, 20, 0, 4, 8, 14},
        {GU_TEXTURE_8BIT | GU_NORMAL_32BITF | GU_VERTEX_16BIT, 24, 0, -1, 4, 16},
        {GU_COLOR_4444 | GU_NORMAL_16BIT | GU_VERTEX_8BIT, 12, -1, 0, 2, 8},
        {GU_TEXTURE_16BIT | GU_VERTEX_8BIT, 8, 0, -1, -1, 4},
    };
    // Square corners: position, texture coordinates, normal (in 1/128s), colour as
    // the 16-bit and 8888 forms give it (5650 and 4444 white and black).
    struct Corner {
        int x, y, z, u, v;
        int nx, ny, nz;
        bool white;
    };
    const Corner corners[4] = {{-64, 64, 32, 0, 0, 0, 0, 127, true},
                               {64, 64, 32, 128, 0, 64, 0, 64, false},
                               {64, -64, 32, 128, 128, -64, 0, 64, true},
                               {-64, -64, 32, 0, 128, 0, 64, 96, false}};
    const int listOrder[6] = {0, 1, 2, 0, 2, 3}, stripOrder[4] = {0, 1, 3, 2};

    // The vertex of `format` at a corner: 8-bit parts as given, 16-bit ones
    // times 256, floats divided by 128.
    const auto encode = [](const Format& f, const Corner& c, uint8_t* out) {
        const auto part = [&](int kind, int at, std::initializer_list<int> values) {
            int k = 0;
            for (const int value : values) {
                if (kind == 1) {
                    out[at + k] = static_cast<uint8_t>(value);
                } else if (kind == 2) {
                    const auto v = static_cast<uint16_t>(value * 256);
                    std::memcpy(out + at + 2 * k, &v, 2);
                } else {
                    const float v = static_cast<float>(value) / 128.0f;
                    std::memcpy(out + at + 4 * k, &v, 4);
                }
                ++k;
            }
        };
        if (f.uv >= 0)
            part(f.type & 3, f.uv, {c.u, c.v});
        if (f.color >= 0) {
            const int kind = (f.type >> 2) & 7;
            const uint32_t word = c.white ? 0xFFFFFFFFu : kind == 7 ? 0xFF000000u : 0u;
            std::memcpy(out + f.color, &word, kind == 7 ? 4 : 2);
        }
        if (f.normal >= 0)
            part((f.type >> 5) & 3, f.normal, {c.nx, c.ny, c.nz});
        part((f.type >> 7) & 3, f.position, {c.x, c.y, c.z});
    };
    // The float format with every part; absent parts as the engine takes
    // them: texture coordinates 0, the material colour (white), normal
    // (0, 0, 1).
    struct Full {
        float u, v;
        uint32_t color;
        float nx, ny, nz, x, y, z;
    };
    constexpr int kFull = GU_TEXTURE_32BITF | GU_COLOR_8888 | GU_NORMAL_32BITF | GU_VERTEX_32BITF;
    const auto full = [](const Format& f, const Corner& c) {
        const auto r = [](int v) { return static_cast<float>(v) / 128.0f; };
        const int colorKind = (f.type >> 2) & 7;
        const uint32_t black = colorKind == 5 || colorKind == 6 ? 0u : 0xFF000000u;  // 5551 and 4444 alpha 0
        return Full{f.uv >= 0 ? r(c.u) : 0.0f, f.uv >= 0 ? r(c.v) : 0.0f,
                    f.color < 0 || c.white ? 0xFFFFFFFFu : black,
                    f.normal >= 0 ? r(c.nx) : 0.0f, f.normal >= 0 ? r(c.ny) : 0.0f, f.normal >= 0 ? r(c.nz) : 1.0f,
                    r(c.x), r(c.y), r(c.z)};
    };
    const auto scene = [](auto drawSquare) {
        Begin();
        Texture4x4();
        sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
        sceGuEnable(GU_LIGHTING);
        const ScePspFVector3 towardsViewer = {0.0f, 0.0f, 1.0f};
        sceGuLight(0, GU_DIRECTIONAL, GU_DIFFUSE, &towardsViewer);
        sceGuLightColor(0, GU_DIFFUSE, 0xFFFFFFFFu);
        sceGuEnable(GU_LIGHT0);
        sceGuAmbient(0xFF202020u);
        sceGuColor(0xFFFFFFFFu);
        drawSquare();
        End();
        std::vector<uint32_t> pixels(512 * 272);
        std::memcpy(pixels.data(), sceGeEdramGetAddr(), pixels.size() * 4);
        return pixels;
    };
    for (const Format& f : formats) {
        for (const bool strip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << f.type << ", strip " << strip);
            const int* order = strip ? stripOrder : listOrder;
            const int n = strip ? 4 : 6;
            const int primitive = strip ? GU_TRIANGLE_STRIP : GU_TRIANGLES;
            std::vector<uint8_t> bytes(static_cast<std::size_t>(n * f.size));
            std::vector<Full> reference;
            for (int i = 0; i < n; ++i) {
                encode(f, corners[order[i]], bytes.data() + i * f.size);
                reference.push_back(full(f, corners[order[i]]));
            }
            const auto expected = scene([&] { Draw(primitive, kFull, reference); });
            const auto drawn = scene([&] { sceGumDrawArray(primitive, f.type, n, nullptr, bytes.data()); });
            // NDC +-0.5: pixels 120 to 359 and 68 to 203.
            EXPECT_NE(Rgb(drawn[68 * 512 + 120]), 0u);
            EXPECT_NE(Rgb(drawn[203 * 512 + 359]), 0u);
            EXPECT_EQ(Rgb(drawn[68 * 512 + 119]), 0u);
            EXPECT_EQ(Rgb(drawn[204 * 512 + 200]), 0u);
            int differ = 0;
            for (std::size_t i = 0; i < drawn.size(); ++i)
                differ += drawn[i] != expected[i];
            EXPECT_EQ(differ, 0);
        }
    }
    ge_test::SavePng("ge_short_formats.png");  // the last format's square
}

// GU_FRAGMENT_2X doubles the texture function's colour, clamped to 255,
// but not its alpha; without texturing there is nothing to double.
TEST_F(PrimitivesTest, FragmentDoublingDoublesTheTexturedColour)
{
    struct Case {
        bool textured;
        uint32_t vertex, texel;
        bool blendByAlpha;  // ADD(SRC_ALPHA, FIX black): colour x alpha / 255
        uint32_t plain, doubled;  // red
    };
    const Case cases[] = {
        {true, 0xFF646464u, 0xFFC8C8C8u, false, 78, 156},  // 100 modulated by 200
        {true, 0xFFC8C8C8u, 0xFFFFFFFFu, false, 200, 255},
        {false, 0xFF646464u, 0xFFC8C8C8u, false, 100, 100},
        {true, 0x80646464u, 0xFFC8C8C8u, true, 39, 78},    // 78 or 156, by alpha 128 (not 255)
    };
    for (const Case& c : cases) {
        for (const bool doubled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "textured " << c.textured << ", vertex " << std::hex << c.vertex
                                            << ", doubled " << doubled);
            Begin();
            Texture({c.texel}, 1);
            sceGuTexFunc(GU_TFX_MODULATE, GU_TCC_RGBA);
            // Enables stay as the last case left them: each is set.
            const auto set = [](int state, bool on) { on ? sceGuEnable(state) : sceGuDisable(state); };
            set(GU_TEXTURE_2D, c.textured);
            set(GU_FRAGMENT_2X, doubled);
            set(GU_BLEND, c.blendByAlpha);
            sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0, 0);
            const std::vector<FloatVertex2D> sprite = {{0, 0, c.vertex, 0, 0, 0}, {1, 1, c.vertex, 8, 8, 0}};
            Draw(GU_SPRITES, kFloatVertex2D, sprite);
            End();
            EXPECT_EQ(DrawPixel(4, 4) & 0xFF, doubled ? c.doubled : c.plain);
        }
    }
}

}  // namespace
