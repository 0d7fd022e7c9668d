// Lights: the engine registers a bound light leaves behind (colours, type,
// attenuation, camera-space position), the refusals, and a lit surface at
// growing distances from a light.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Object.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Orv_Error.h"
#include "kel_test_support.h"
#include "transforms.h"

namespace {

using ge_test::ColorVertex;
using ge_test::kColorVertex;
using ge_test::kMeshVertex;
using ge_test::MeshVertex;
using test_support::QuarterTurnY;
using test_support::Translation;


// No SetUp: the context and camera start as constructed, and tests change the camera's transform
// themselves.
class LightTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }

    // Runs `calls` in a frame with the engine's lights and lighting off,
    // then draws one triangle and answers the registers it was drawn with.
    psp::ge::State StateAfter(const std::function<void()>& calls)
    {
        // A small white triangle at z = -2, drawn after the calls so its registers can be read.
        static const ColorVertex triangle[3] = {
            {0xFFFFFFFFu, -0.1f, -0.1f, -2.0f}, {0xFFFFFFFFu, 0.0f, 0.1f, -2.0f}, {0xFFFFFFFFu, 0.1f, -0.1f, -2.0f}};
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        // Starting from flat shading with lighting and all four lights off, any light enabled or
        // smooth shading in the result must come from calls.
        sceGuShadeModel(GU_FLAT);
        sceGuDisable(GU_LIGHTING);
        for (int i = 0; i < 4; ++i)
            sceGuDisable(GU_LIGHT0 + i);
        calls();
        Kel_DrawTriangles(kColorVertex, 3, triangle, sizeof(ColorVertex));
        kel_test::EndFrame();
        EXPECT_EQ(recorder.draws.size(), 1u);
        // Returns a default State if nothing was drawn, so the caller's checks fail instead of
        // reading an empty vector.
        return recorder.draws.empty() ? psp::ge::State() : recorder.draws.back().state;
    }

    Kel_RenderContext context;
    Kel_Camera camera;
};

TEST_F(LightTest, ColoursGoOutAsOpaqueWords)
{
    struct Case {
        const char* name;
        Orv::Color ambient, diffuse;
        uint32_t lightAmbient, lightDiffuse, globalAmbient;  // light colours hold RGB only
    };
    // Red is the low byte, and channels are truncated: 0.5 x 255 = 127.5 gives 7F, 0.25 gives 3F,
    // and diffuse 0.1, 0.2, 0.3 give 19, 33, 4C. The global ambient always gets alpha FF, even for
    // ambient alpha 0 or 0.5.
    const Case cases[] = {
        {"defaults", Kel_Light().GetAmbient(), Kel_Light().GetDiffuse(), 0x333333u, 0xCCCCCCu, 0xFF333333u},
        {"orange diffuse", {0.2f, 0.2f, 0.2f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}, 0x333333u, 0x007FFFu, 0xFF333333u},
        // The importer's lights have a clear ambient colour; lit surfaces
        // must not turn transparent for it.
        {"clear ambient", {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0x000000u, 0xFFFFFFu, 0xFF000000u},
        {"half alpha", {0.5f, 0.25f, 1.0f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.0f}, 0xFF3F7Fu, 0x4C3319u, 0xFFFF3F7Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kel_Light light;
        light.SetAmbient(c.ambient);
        light.SetDiffuse(c.diffuse);
        const psp::ge::State state = StateAfter([&] { light.Bind(&context, &camera, 2); });
        EXPECT_EQ(state.lights[2].ambient, c.lightAmbient);
        EXPECT_EQ(state.lights[2].diffuse, c.lightDiffuse);
        EXPECT_EQ(state.globalAmbient, c.globalAmbient);
    }
}

TEST_F(LightTest, BindMakesAnAttenuatedSpotLightWithoutCone)
{
    // For each index 0 to 3, only that light ends up enabled.
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        Kel_Light light;
        light.SetSpecular(Orv::Color(1.0f, 1.0f, 1.0f, 1.0f));  // kept, never sent
        const psp::ge::State state = StateAfter([&] { light.Bind(&context, &camera, index); });
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(state.Enabled(GU_LIGHT0 + other), other == index) << other;
        EXPECT_FALSE(state.Enabled(GU_LIGHTING));  // the scene's pass decides that
        const psp::ge::LightState& l = state.lights[index];
        EXPECT_EQ(l.type, GU_SPOTLIGHT);
        EXPECT_EQ(l.kind, 0);  // ambient and diffuse, no specular
        EXPECT_EQ(l.specular, 0u);
        // The same constant, linear and quadratic factors the lit-surface test computes with.
        EXPECT_FLOAT_EQ(l.attenuation[0], 0.0f);
        EXPECT_NEAR(l.attenuation[1], 0.00002f, 1e-9f);
        EXPECT_NEAR(l.attenuation[2], 0.00005f, 1e-9f);
        // A zero direction with exponent and cutoff 0 makes a spotlight without a cone.
        for (float d : l.direction)
            EXPECT_EQ(d, 0.0f);
        EXPECT_EQ(l.spotExponent, 0.0f);
        EXPECT_EQ(l.spotCutoff, 0.0f);
        // Bind also sets global registers: specular power 12, separate specular colour and smooth
        // shading, replacing the GU_FLAT set by StateAfter.
        EXPECT_FLOAT_EQ(state.specularPower, 12.0f);
        EXPECT_EQ(state.lightMode, GU_SEPARATE_SPECULAR_COLOR);
        EXPECT_EQ(state.shadeModel, GU_SMOOTH);
    }
}

TEST_F(LightTest, LastBoundLightDecidesTheGlobalAmbient)
{
    Kel_Light first, second;
    first.SetAmbient(Orv::Color(1.0f, 0.0f, 0.0f, 1.0f));
    second.SetAmbient(Orv::Color(0.0f, 0.0f, 1.0f, 1.0f));
    const psp::ge::State state = StateAfter([&] {
        first.Bind(&context, &camera, 0);
        second.Bind(&context, &camera, 1);
    });
    // Each Bind overwrites the global ambient, so the second light's blue wins, while each light's
    // own ambient register keeps its colour.
    EXPECT_EQ(state.globalAmbient, 0xFFFF0000u);
    EXPECT_EQ(state.lights[0].ambient, 0x0000FFu);  // each light keeps its own
    EXPECT_EQ(state.lights[1].ambient, 0xFF0000u);
    EXPECT_TRUE(state.Enabled(GU_LIGHT0));
    EXPECT_TRUE(state.Enabled(GU_LIGHT1));
}

TEST_F(LightTest, PositionIsSentInCameraSpace)
{
    struct Case {
        const char* name;
        Orv::Matrix44 camera, light;
        float x, y, z;
    };
    Orv::Matrix44 turnedLight = QuarterTurnY(0.0f, 10.0f, 0.0f);
    // The light's translation is carried through the camera's view. A camera at x = 5 sees a light
    // at x = 0 as -5, and the light's own rotation does not move its position.
    const Case cases[] = {
        {"camera at the origin", Orv::Matrix44(), Translation(0, 10, 0), 0, 10, 0},
        {"camera moved along x", Translation(5, 0, 0), Translation(0, 10, 0), -5, 10, 0},
        {"camera turned and moved", QuarterTurnY(0, 0, 10), Translation(10, 0, 10), 0, 0, 10},
        {"light's own turn ignored", Orv::Matrix44(), turnedLight, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kel_Scene empty;
        camera.SetTransform(c.camera);
        // Recomputes the view from the camera transform, which Bind then reads.
        camera.UpdateView(&empty);
        Kel_Light light;
        light.mTransform = c.light;
        const psp::ge::State state = StateAfter([&] { light.Bind(&context, &camera, 1); });
        EXPECT_NEAR(state.lights[1].position[0], c.x, 1e-3f);
        EXPECT_NEAR(state.lights[1].position[1], c.y, 1e-3f);
        EXPECT_NEAR(state.lights[1].position[2], c.z, 1e-3f);
    }
}

TEST_F(LightTest, RefusesIndicesOutsideTheEngineLightsAndAMissingCamera)
{
    Kel_Light light;
    // Indices outside 0 to 3 throw Orv::Error with the index in the message. A null camera throws
    // NullPointer instead.
    for (int index : {-1, 4, 100}) {
        try {
            light.Bind(&context, &camera, index);
            ADD_FAILURE() << "index " << index << " was accepted";
        } catch (const Orv::Error& e) {
            EXPECT_NE(e.message.find(std::to_string(index)), std::string::npos) << e.message;
        }
    }
    EXPECT_THROW(light.Bind(&context, nullptr, 0), Orv::NullPointer);
}

TEST_F(LightTest, DirectionalLightOnlySaysSo)
{
    Kel_DirectionalLight light;
    testing::internal::CaptureStdout();
    // BindForContext only prints: light 0 stays off and the shading stays flat.
    const psp::ge::State state = StateAfter([&] { light.BindForContext(&context); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Binding directional light for context..\n");
    EXPECT_FALSE(state.Enabled(GU_LIGHT0));
    EXPECT_EQ(state.shadeModel, GU_FLAT);
}

// A triangle facing the camera d units in front of it, lit (material white,
// no texture), around the centre of the screen.
class FacingTriangle : public Kel_Object {
public:
    explicit FacingTriangle(float d)
    {
        // Scaling the corners by 0.05 d keeps the triangle the same size on screen at every
        // distance.
        const float s = 0.05f * d;
        const float corners[3][2] = {{-s, -s}, {0.0f, s}, {s, -s}};  // clockwise on the display
        for (int i = 0; i < 3; ++i)
            vertices[i] = {0, 0, 0, 0, 1, corners[i][0], corners[i][1], -d};
    }
    void Draw(Kel_Camera* camera, Orv::Matrix44 parent) override
    {
        sceGuDisable(GU_TEXTURE_2D);
        sceGuColor(0xFFFFFFFFu);
        // Loads GU_MODEL as view x parent x own transform and switches texturing off only for this
        // draw.
        Kel_LoadMatrix(GU_MODEL, camera->GetView() * parent * mTransform);
        Kel_DrawTriangles(kMeshVertex, 3, vertices, sizeof(MeshVertex));
        sceGuEnable(GU_TEXTURE_2D);
    }
    MeshVertex vertices[3];
};

TEST_F(LightTest, LightsASurfaceFullyUpTo141UnitsThenFallsOff)
{
    // 1 / (0.00002 d + 0.00005 d^2), at most 1, times the slight slant of
    // the triangle's corners.
    const struct {
        float distance;
        int level;
    } cases[] = {{5, 255}, {100, 254}, {200, 126}, {500, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // A fresh scene, light and triangle for each distance, so only one light and one surface
        // are lit.
        Kel_Scene scene;
        auto* light = new Kel_Light();
        scene.AddLight(light);
        light->SetAmbient(Orv::Color(0.0f, 0.0f, 0.0f, 1.0f));
        light->SetDiffuse(Orv::Color(1.0f, 1.0f, 1.0f, 1.0f));
        scene.AddObject(new FacingTriangle(c.distance));
        camera.SetRenderContext(&context);
        camera.SetTransform(Orv::Matrix44());

        kel_test::BeginFrame();
        camera.UpdateView(&scene);
        camera.RenderScene(&scene);
        kel_test::EndFrame();
        // Reads the pixel at the triangle's centre and compares its three low bytes (the colour
        // channels) with a tolerance of 3.
        const uint32_t pixel = ge_test::DrawPixel(240, 136);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(static_cast<int>((pixel >> (8 * channel)) & 0xFF), c.level, 3) << channel;
    }
}

}  // namespace
