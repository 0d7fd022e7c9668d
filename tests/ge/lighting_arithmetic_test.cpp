// The lighting's arithmetic as the hardware's readings show it, drawn
// through the library's calls and read back from graphics memory: the
// conversion of lit colours to 8 bits, the power unit's approximation, the
// 24-bit float registers, the edge rules of spots and powers, and the
// specular term.
//
// The scenes share a pixel grid in model space (viewport 512 x 512 around the
// display's centre, projection 1/256: model (x, y) is pixel (240 + x,
// 136 - y)), world and view identity unless a case says otherwise, light 0
// alone (diffuse white, no ambient), white material and no global ambient.
// The lit point is the model origin: a flat-shaded triangle takes its colour
// from its last vertex, which sits there, and pixel (240, 150) inside it is
// read. Its normal is (0, 0, 1) unless a case gives another; "60 degrees"
// is a light direction (sqrt 3, 0, 1) from there, as 24-bit floats give it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>

#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::ColorVertex;
using ge_test::DrawPixel;
using ge_test::kColorVertex;
using ge_test::kMeshVertex;
using ge_test::MeshVertex;

alignas(16) unsigned int gList[64 * 1024];

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// sqrt 3 just under and just over, as 24-bit floats (15 mantissa bits).
constexpr float kRoot3Under = 1.0f + 23987.0f / 32768.0f;  // 1.7320251
constexpr float kRoot3Over = 1.0f + 23988.0f / 32768.0f;   // 1.7320557
constexpr float kRoot3 = 1.7320508f;

// Light 0 of a case, beyond the shared set-up.
struct Light {
    int type = GU_DIRECTIONAL;
    int components = GU_DIFFUSE;
    ScePspFVector3 position = {0, 0, 1};
    ScePspFVector3 attenuation = {1, 0, 0};
    bool spot = false;  // sceGuLightSpot is called, with:
    ScePspFVector3 direction = {};
    float exponent = 0, cutoff = 0;
    float power = 1.0f;  // sceGuSpecular
    unsigned diffuse = 0xFFFFFFFFu;
    unsigned specular = 0;
};

struct Case {
    const char* scene;
    Light light;
    ScePspFVector3 normal = {0, 0, 1};
    unsigned red = 0;             // what the hardware reads
    uint32_t vertexColor = 0;     // not 0: the material's ambient and diffuse, from the vertices
    float viewTurn = 0;           // the view turned by this many degrees about y
};

ScePspFMatrix4 Identity()
{
    ScePspFMatrix4 m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// A fresh screen with the shared set-up; `world` and `view` as given.
void BeginScene(const ScePspFMatrix4& world, const ScePspFMatrix4& view)
{
    ge_test::SetUpScreen(gList);
    ge_test::BeginFrame(gList);
    sceGuViewport(2048, 2048, 512, 512);
    sceGuDisable(GU_DEPTH_TEST);
    sceGuDisable(GU_CULL_FACE);
    sceGuDisable(GU_TEXTURE_2D);
    ScePspFMatrix4 pixels = Identity();
    pixels.m[0] = pixels.m[5] = 1.0f / 256.0f;
    pixels.m[10] = 0.0f;
    sceGuSetMatrix(GU_PROJECTION, &pixels);
    sceGuSetMatrix(GU_VIEW, &view);
    sceGuSetMatrix(GU_MODEL, &world);
    sceGuEnable(GU_LIGHTING);
    sceGuAmbient(0);
    sceGuColor(0xFFFFFFFFu);
    sceGuLightColor(0, GU_AMBIENT, 0);
    sceGuEnable(GU_LIGHT0);
}

void SetLight(const Light& l)
{
    sceGuLight(0, l.type, l.components, &l.position);
    sceGuLightColor(0, GU_DIFFUSE, l.diffuse);
    sceGuLightColor(0, GU_SPECULAR, l.specular);
    sceGuLightAtt(0, l.attenuation.x, l.attenuation.y, l.attenuation.z);
    if (l.spot)
        sceGuLightSpot(0, &l.direction, l.exponent, l.cutoff);
    sceGuSpecular(l.power);
}

// Draws the list and reads the red of pixel (x, y).
unsigned RedAt(int x, int y)
{
    sceGuFinish();
    sceGuSync(0, 0);
    return DrawPixel(x, y) & 0xFFu;
}

// The red the case's lit point gets.
unsigned LitRed(const Case& c)
{
    ScePspFMatrix4 view = Identity();
    const float turn = c.viewTurn * std::numbers::pi_v<float> / 180.0f;
    view.m[0] = view.m[10] = std::cos(turn);
    view.m[8] = std::sin(turn);
    view.m[2] = -std::sin(turn);
    BeginScene(Identity(), view);
    SetLight(c.light);
    sceGuShadeModel(GU_FLAT);
    static MeshVertex mesh[3];
    static ColorVertex colored[3];
    if (c.vertexColor != 0) {
        sceGuColorMaterial(GU_AMBIENT | GU_DIFFUSE);  // a format without normals: (0, 0, 1)
        colored[0] = {c.vertexColor, -40, -40, 0};
        colored[1] = {c.vertexColor, 40, -40, 0};
        colored[2] = {c.vertexColor, 0, 0, 0};
        sceGuDrawArray(GU_TRIANGLES, kColorVertex, 3, nullptr, colored);
    } else {
        const ScePspFVector3& n = c.normal;
        mesh[0] = {0, 0, n.x, n.y, n.z, -40, -40, 0};
        mesh[1] = {0, 0, n.x, n.y, n.z, 40, -40, 0};
        mesh[2] = {0, 0, n.x, n.y, n.z, 0, 0, 0};
        sceGuDrawArray(GU_TRIANGLES, kMeshVertex, 3, nullptr, mesh);
    }
    return RedAt(240, 150);
}

void ExpectReadings(const std::initializer_list<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(LitRed(c), c.red) << c.scene;
}

Light PointAt(float x, float y, float z, float k0 = 1.0f)
{
    Light l;
    l.type = GU_POINTLIGHT;
    l.position = {x, y, z};
    l.attenuation.x = k0;
    return l;
}

// A spot 10 above the lit point; direction (7, 0, 5) puts the lit point
// at cos 0.58124 from its axis.
Light Spot(ScePspFVector3 direction, float exponent, float cutoff)
{
    Light l = PointAt(0, 0, 10);
    l.type = GU_SPOTLIGHT;
    l.spot = true;
    l.direction = direction;
    l.exponent = exponent;
    l.cutoff = cutoff;
    return l;
}
constexpr ScePspFVector3 kSpotAt058 = {7, 0, 5};

Light Directional(float x, float y, float z, int components = GU_DIFFUSE, float power = 1.0f)
{
    Light l;
    l.position = {x, y, z};
    l.components = components;
    l.power = power;
    return l;
}

// Specular only (light diffuse black), the light at 60 degrees: N.H is
// cos 30 degrees with the viewer along +z.
Light SpecularAt60(float power)
{
    Light l = Directional(kRoot3, 0, 1, GU_DIFFUSE_AND_SPECULAR, power);
    l.diffuse = 0;
    l.specular = 0xFFFFFFFFu;
    return l;
}

// A lit component f becomes floor(256 f), capped at 255 (floor(255 f)
// before: the values in brackets).
TEST(LightingArithmetic, LitColoursConvertAs256F)
{
    // One of the demo's lamps: a spot never set, attenuation (0, 0.00002,
    // 0.00005); 141.4 above, it gives 0.9975.
    Light lamp = PointAt(0, 0, 141.4f);
    lamp.type = GU_SPOTLIGHT;
    lamp.attenuation = {0, 0.00002f, 0.00005f};
    ExpectReadings({
        {"the demo's lamp 141.4 away, facing it: 0.9975 (0xfe)", lamp, {}, 0xFF},
        {"attenuation 1/2 (0x7f)", PointAt(0, 0, 10, 2.0f), {0, 0, 1}, 0x80},
        {"N.L 1/2: normal (sqrt 3, 0, 1), light along +z (0x7f)", Directional(0, 0, 1), {kRoot3, 0, 1}, 0x80},
        {"attenuation 1/2, white vertex colour as material (0x7f)", PointAt(0, 0, 10, 2.0f), {}, 0x80, 0xFFFFFFFFu},
    });
}

// The power unit: log2 and exp2 linear between powers of two. In brackets
// what exact powers give (with the old conversion, as the readings were
// compared).
TEST(LightingArithmetic, PowersAreThePowerUnitsApproximation)
{
    Light pointPowered = PointAt(kRoot3Over, 0, 1);
    pointPowered.components = GU_POWERED_DIFFUSE;
    pointPowered.power = 0.5f;
    ExpectReadings({
        {"spot factor 0.58124^2 (0x56)", Spot(kSpotAt058, 2, 0), {}, 0x54},
        {"spot factor 0.58124^0.5 (0xc2)", Spot(kSpotAt058, 0.5f, 0), {}, 0xCA},
        {"powered diffuse, directional at 60 degrees: N.L 0.5000062, ^0.5 (0xb4)",
         Directional(kRoot3Under, 0, 1, GU_POWERED_DIFFUSE, 0.5f), {}, 0xC0},
        {"powered diffuse, point light at 60 degrees: N.L 0.4999990, ^0.5 (0xb4)", pointPowered, {}, 0xBF},
        {"specular, light at 60 degrees: N.H = cos 30 degrees, ^2 (0xbf)", SpecularAt60(2), {}, 0xBB},
    });
}

// Edge rules of powers and spots, and NaN parameters: a NaN acts as a very
// large number of its sign.
TEST(LightingArithmetic, EdgeRulesOfPowersAndSpots)
{
    Light negativePower = Spot(kSpotAt058, 1, 0);
    negativePower.components = GU_POWERED_DIFFUSE;
    negativePower.power = -1;
    Light neverSet = Spot({}, 0, 0);
    neverSet.spot = false;
    ExpectReadings({
        {"powered diffuse at power 0, light behind: 0^0 = 1", Directional(0, 0, -1, GU_POWERED_DIFFUSE, 0), {}, 0xFF},
        {"powered diffuse at power -1, N.L 1/2: 2 capped at 1, times the spot's 0.58124", negativePower,
         {kRoot3, 0, 1}, 0x94},
        {"spot exponent -1: 0.58124^-1 capped at 1", Spot(kSpotAt058, -1, 0), {}, 0xFF},
        {"spot never set: a point light", neverSet, {}, 0xFF},
        {"spot set with a zero direction, exponent 1: no light", Spot({}, 1, 0), {}, 0x00},
        {"spot set with a zero direction, exponent 0: no light", Spot({}, 0, 0), {}, 0x00},
        {"spot exponent -NaN: minus infinity, 0.58124^-inf capped at 1", Spot(kSpotAt058, -kNaN, 0.5f), {}, 0xFF},
        {"spot cutoff -NaN: minus infinity, all inside", Spot(kSpotAt058, 1, -kNaN), {}, 0x94},
        {"spot cutoff +NaN: plus infinity, nothing inside", Spot(kSpotAt058, 1, kNaN), {}, 0x00},
        {"spot direction -NaN: (-1, -1, -1) turned away", Spot({-kNaN, -kNaN, -kNaN}, 1, 0.5f), {}, 0x00},
        {"spot direction +NaN: (1, 1, 1), cos 0.57735 inside 0.5", Spot({kNaN, kNaN, kNaN}, 1, 0.5f), {}, 0x93},
    });
}

// The power unit takes the specular power with 4 mantissa bits; the viewer
// is the view matrix's third column.
TEST(LightingArithmetic, SpecularPowerBitsAndViewer)
{
    ExpectReadings({
        {"power 5", SpecularAt60(5), {}, 0x6A},
        {"power 5.1 acts as 5", SpecularAt60(5.1f), {}, 0x6A},
        {"power 5.125 (a fifth mantissa bit) acts as 5", SpecularAt60(5.125f), {}, 0x6A},
        {"power 5.25 (the fourth bit) is kept", SpecularAt60(5.25f), {}, 0x65},
        {"power 5.3 acts as 5.25", SpecularAt60(5.3f), {}, 0x65},
        {"view turned -30 degrees: viewer (-1/2, 0, 0.866), N.H 0.966", SpecularAt60(2), {}, 0xEE, 0, -30},
        {"view turned -60 degrees: the viewer mirrors the light, N.H 1", SpecularAt60(2), {}, 0xFF, 0, -60},
    });
}

// A spot's cutoff of exactly 1 against a cosine of 0.99999: the light's
// position is a 24-bit register, and shortened it lies straight above the
// lit vertex. The scene sits at x = 100000 in GE world space (the world
// matrix moves it there, the view back), the spot at (100001.99, 0, 445.5)
// pointing down (its vector +z), exponent 1: 1.99 away along x, 445.5 up,
// the cosine is 0.99999, but 100001.99 keeps only 100000. The vertex is lit
// fully; across a smooth triangle whose other corners (38 down, 38 aside)
// the cone misses, 3/4 of the way to it reads 0xbf.
TEST(LightingArithmetic, CutoffOfOneAgainstShortenedLightPosition)
{
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "flat");
        ScePspFMatrix4 world = Identity(), view = Identity();
        world.m[12] = 100000.0f;
        view.m[12] = -100000.0f;
        BeginScene(world, view);
        Light spot;
        spot.type = GU_SPOTLIGHT;
        spot.position = {100001.99f, 0, 445.5f};
        spot.spot = true;
        spot.direction = {0, 0, 1};
        spot.exponent = 1;
        spot.cutoff = 1;
        SetLight(spot);
        sceGuShadeModel(smooth ? GU_SMOOTH : GU_FLAT);
        static const MeshVertex triangle[3] = {
            {0, 0, 0, 0, 1, -38, -38, 0}, {0, 0, 0, 0, 1, 38, -38, 0}, {0, 0, 0, 0, 1, 0, 0, 0}};
        sceGuDrawArray(GU_TRIANGLES, kMeshVertex, 3, nullptr, triangle);
        // Pixel (240, 145): model (0.5, -9.5), weight 28.5 / 38 on the lit vertex.
        EXPECT_EQ(RedAt(240, 145), smooth ? 0xBFu : 0xFFu);
    }
    ASSERT_TRUE(ge_test::SavePng(TEST_OUTPUT_DIR "/ge_lighting_cutoff.png"));
}

// Float registers keep 24 bits: 1 + 255 * 2^-23 is stored as 1, and a
// negative value loses the same bits (towards zero).
TEST(LightingArithmetic, FloatRegistersKeep24Bits)
{
    const float longer = std::bit_cast<float>(0x3F8000FFu);
    using psp::ge::State;
    const struct {
        const char* call;
        std::function<void(float)> send;
        std::function<float(const State&)> read;
    } registers[] = {
        {"light position", [](float f) { const ScePspFVector3 p = {0, f, 0}; sceGuLight(1, GU_POINTLIGHT, GU_DIFFUSE, &p); },
         [](const State& s) { return s.lights[1].position[1]; }},
        {"attenuation", [](float f) { sceGuLightAtt(2, 0, 0, f); }, [](const State& s) { return s.lights[2].attenuation[2]; }},
        {"spot direction", [](float f) { const ScePspFVector3 d = {f, 0, 0}; sceGuLightSpot(3, &d, 0, 0); },
         [](const State& s) { return s.lights[3].direction[0]; }},
        {"spot exponent", [](float f) { sceGuLightSpot(0, nullptr, f, 0); }, [](const State& s) { return s.lights[0].spotExponent; }},
        {"spot cutoff", [](float f) { sceGuLightSpot(0, nullptr, 0, f); }, [](const State& s) { return s.lights[0].spotCutoff; }},
        {"specular power", [](float f) { sceGuSpecular(f); }, [](const State& s) { return s.specularPower; }},
        {"world matrix", [](float f) { ScePspFMatrix4 m = Identity(); m.m[13] = f; sceGuSetMatrix(GU_MODEL, &m); },
         [](const State& s) { return s.world[13]; }},
        {"view matrix", [](float f) { ScePspFMatrix4 m = Identity(); m.m[4] = f; sceGuSetMatrix(GU_VIEW, &m); },
         [](const State& s) { return s.view[4]; }},
        {"projection matrix", [](float f) { ScePspFMatrix4 m = Identity(); m.m[11] = f; sceGuSetMatrix(GU_PROJECTION, &m); },
         [](const State& s) { return s.projection[11]; }},
        {"texture scale", [](float f) { sceGuTexScale(1, f); }, [](const State& s) { return s.textureScale[1]; }},
        {"texture offset", [](float f) { sceGuTexOffset(f, 0); }, [](const State& s) { return s.textureOffset[0]; }},
    };
    for (const auto& r : registers) {
        for (const float sign : {1.0f, -1.0f}) {
            ge_test::SetUpScreen(gList);
            sceGuStart(GU_DIRECT, gList);
            r.send(sign * longer);
            sceGuFinish();
            sceGuSync(0, 0);
            EXPECT_EQ(r.read(psp::host::GeCurrentState()), sign) << r.call;
        }
    }
}

}  // namespace
