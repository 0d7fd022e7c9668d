// A whole frame through the render engine: three coloured lights over a
// tessellated, textured floor that receives the shadows of two boxes hanging
// above it (one with each fade length), the upper box with a reflection map,
// a glowing light-beam pane, a beam cone under a lamp and a fire on a post.
// The frame is written to kel_scene.png in the test's build directory for a
// look; the checks are the relations a broken pass would upset.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_ObjFire.h"
#include "Kel_ObjLightBeam.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "kel_test_support.h"
#include "transforms.h"

namespace {

using test_support::Translation;

using ge_test::DrawPixel;

// Adds the quad a b c d (clockwise seen from the side it faces) as two
// triangles with texture coordinates spanning 0..1.
void AddQuad(Kel_Mesh& mesh, const Orv::Vector3& a, const Orv::Vector3& b, const Orv::Vector3& c,
             const Orv::Vector3& d)
{
    const Orv::Vector3 corners[4] = {a, b, c, d};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint16_t index[4];
    for (int i = 0; i < 4; ++i) {
        index[i] = mesh.AddVertex(corners[i].x, corners[i].y, corners[i].z);
        mesh.GetTexCoord(index[i])[0] = uv[i][0];
        mesh.GetTexCoord(index[i])[1] = uv[i][1];
    }
    mesh.AddFace(index[0], index[1], index[2]);
    mesh.AddFace(index[0], index[2], index[3]);
}

// A box of half-size h around the origin, faces outwards.
void AddBox(Kel_Mesh& mesh, float h)
{
    using V = Orv::Vector3;
    AddQuad(mesh, V(-h, h, -h), V(h, h, -h), V(h, h, h), V(-h, h, h));      // top
    AddQuad(mesh, V(-h, -h, h), V(h, -h, h), V(h, -h, -h), V(-h, -h, -h));  // bottom
    AddQuad(mesh, V(-h, h, h), V(h, h, h), V(h, -h, h), V(-h, -h, h));      // front (+z)
    AddQuad(mesh, V(h, h, -h), V(-h, h, -h), V(-h, -h, -h), V(h, -h, -h));  // back
    AddQuad(mesh, V(h, h, h), V(h, h, -h), V(h, -h, -h), V(h, -h, h));      // right (+x)
    AddQuad(mesh, V(-h, h, -h), V(-h, h, h), V(-h, -h, h), V(-h, -h, -h));  // left
}

// The camera at eye looking at the origin, world up +y.
Orv::Matrix44 LookAtOrigin(const Orv::Vector3& eye)
{
    Orv::Vector3 z = eye;  // the camera looks down its -z
    z.Normalize();
    Orv::Vector3 x = Orv::Cross(Orv::Vector3(0, 1, 0), z);
    x.Normalize();
    const Orv::Vector3 y = Orv::Cross(z, x);
    Orv::Matrix44 m;
    const Orv::Vector3 axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m.m[4 * c] = axes[c].x;
        m.m[4 * c + 1] = axes[c].y;
        m.m[4 * c + 2] = axes[c].z;
    }
    m.m[12] = eye.x;
    m.m[13] = eye.y;
    m.m[14] = eye.z;
    return m;
}

// Screen position of a world point under the camera of the frame (the main
// pass's projection: 75 degrees, 480 : 272).
struct Pixel {
    int x, y;
};
Pixel Project(const Kel_Camera& camera, const Orv::Vector3& p)
{
    const Orv::Vector3 e = camera.GetView().TransformPoint(p);
    const float f = 1.0f / std::tan(75.0f * 3.14159265f / 360.0f);
    const float ndcX = f / 1.7777778f * e.x / -e.z;
    const float ndcY = f * e.y / -e.z;
    return {static_cast<int>(240.0f + 240.0f * ndcX), static_cast<int>(136.0f - 136.0f * ndcY)};
}

int Brightness(uint32_t c) { return static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)); }

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }
};

TEST_F(RenderTest, LitTexturedShadowedFrameWithGlows)
{
    // The fire's texture comes from the application's Data directory.
    kel_test::TempDir dir("render");
    std::filesystem::create_directories(dir.path / "Data");
    std::vector<uint32_t> fire(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float r = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            const int a = std::max(0, static_cast<int>(255 * (1.0f - r)));
            fire[static_cast<std::size_t>(y * 32 + x)] = 0x00FFFFFFu | static_cast<uint32_t>(a) << 24;
        }
    ASSERT_TRUE(kel_test::WriteRgbaPng((dir.path / "Data" / "firetexture.png").string(), 32, 32, fire));
    kel_test::TestApplication application(dir.Path());

    std::unique_ptr<Kel_Texture> checker(kel_test::MakeTexture(64, 64, [](int x, int y) {
        return ((x / 8 + y / 8) & 1) ? 0xFFE0E0E0u : 0xFF707070u;
    }));
    checker->SetUScale(0.5f);
    checker->SetVScale(0.5f);
    std::unique_ptr<Kel_Texture> brick(kel_test::MakeTexture(32, 32, [](int x, int y) {
        return (y % 8 == 0 || (x + (y / 8) * 8) % 16 == 0) ? 0xFF404040u : 0xFF2050C0u;
    }));
    std::unique_ptr<Kel_Texture> sky(kel_test::MakeTexture(32, 32, [](int, int y) {
        const uint32_t b = static_cast<uint32_t>(128 + y * 4);
        return 0xFF000000u | b << 16 | (b / 2) << 8 | 40u;
    }));
    std::unique_ptr<Kel_Texture> white(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFFFFFFFFu; }));
    // A glow fading out towards the pane's bottom.
    std::unique_ptr<Kel_Texture> fade(kel_test::MakeTexture(16, 16, [](int, int y) {
        return 0x00FFE0A0u | static_cast<uint32_t>(255 - y * 16) << 24;
    }));

    Kel_Material floorMaterial, boxMaterial, glowMaterial, plainMaterial;
    floorMaterial.SetDiffuseMap(checker.get());
    boxMaterial.SetDiffuseMap(brick.get());
    boxMaterial.SetReflectionMap(sky.get());
    boxMaterial.SetReflectionAmount(0.5f);
    glowMaterial.SetDiffuseMap(fade.get());
    glowMaterial.SetLightBeam(true);
    plainMaterial.SetDiffuseMap(white.get());

    Kel_RenderContext context;
    auto scene = std::make_unique<Kel_Scene>();  // owns what is added to it

    auto* floor = new Kel_Mesh();
    const int n = 16;
    const float size = 24.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x0 = -size + 2 * size * i / n, x1 = -size + 2 * size * (i + 1) / n;
            const float z0 = -size + 2 * size * j / n, z1 = -size + 2 * size * (j + 1) / n;
            AddQuad(*floor, Orv::Vector3(x0, 0, z0), Orv::Vector3(x1, 0, z0), Orv::Vector3(x1, 0, z1),
                    Orv::Vector3(x0, 0, z1));
        }
    floor->SetMaterial(&floorMaterial);
    floor->SetReceivesShadow(true);
    floor->SetName("floor");
    scene->AddObject(floor);

    auto* box = new Kel_Mesh();
    AddBox(*box, 2.0f);
    box->SetMaterial(&boxMaterial);
    box->mTransform = Translation(-3, 8, 0);
    scene->AddObject(box);

    auto* low = new Kel_Mesh();
    AddBox(*low, 1.5f);
    low->SetMaterial(&plainMaterial);
    low->SetShadowMode(2);
    low->mTransform = Translation(5, 3, 2);
    scene->AddObject(low);

    auto* pane = new Kel_Mesh();
    AddQuad(*pane, Orv::Vector3(-14, 10, -6), Orv::Vector3(-8, 10, -6), Orv::Vector3(-8, 0, -6),
            Orv::Vector3(-14, 0, -6));
    pane->SetMaterial(&glowMaterial);
    pane->SetCastsShadow(false);
    scene->AddObject(pane);

    // A lamp with a beam pointing down (+z of the beam turned to -y).
    auto* lamp = new Kel_Mesh();
    AddBox(*lamp, 0.5f);
    lamp->SetMaterial(&plainMaterial);
    lamp->SetCastsShadow(false);
    lamp->mTransform = Translation(10, 12, -4);
    auto beam = std::make_unique<Kel_ObjLightBeam>(150.0f, 0.45f, 5.0f);
    beam->mTransform.m[5] = 0.0f;
    beam->mTransform.m[6] = 1.0f;
    beam->mTransform.m[9] = -1.0f;
    beam->mTransform.m[10] = 0.0f;
    lamp->AddChild(beam.get());
    scene->AddObject(lamp);

    // A post with a fire on top.
    auto* post = new Kel_Mesh();
    AddBox(*post, 0.6f);
    post->SetMaterial(&plainMaterial);
    post->SetCastsShadow(false);
    post->mTransform = Translation(-8, 0.6f, 6);
    auto fireObject = std::make_unique<Kel_ObjFire>(0.6f, 1.0f, 60);
    fireObject->mTransform = Translation(0, 0.6f, 0);
    fireObject->mTransform.m[5] = 0.0f;  // the particles rise along -z: turn it to +y
    fireObject->mTransform.m[6] = 1.0f;
    fireObject->mTransform.m[9] = -1.0f;
    fireObject->mTransform.m[10] = 0.0f;
    post->AddChild(fireObject.get());
    scene->AddObject(post);

    const struct {
        Orv::Vector3 at;
        Orv::Color diffuse;
    } lights[] = {{Orv::Vector3(-15, 12, 10), Orv::Color(0.7f, 0.25f, 0.15f, 1.0f)},
                  {Orv::Vector3(15, 10, 8), Orv::Color(0.15f, 0.3f, 0.7f, 1.0f)},
                  {Orv::Vector3(0, 20, -15), Orv::Color(0.2f, 0.45f, 0.2f, 1.0f)}};
    for (const auto& l : lights) {
        auto* light = new Kel_Light();
        light->mTransform = Translation(l.at.x, l.at.y, l.at.z);
        light->SetDiffuse(l.diffuse);
        light->SetAmbient(Orv::Color(0.1f, 0.1f, 0.1f, 1.0f));
        scene->AddLight(light);
    }

    Kel_Camera camera;
    camera.SetRenderContext(&context);
    camera.SetFrustum(0.5f, 2500.0f, -0.5f, 0.5f, 0.28333333f, -0.28333333f);
    camera.SetFarDistance(2500.0f);
    camera.mTransform = LookAtOrigin(Orv::Vector3(0, 16, 26));
    scene->Prepare(&context);
    fireObject->Prepare(&context);

    // Two frames, so that the fire has moved once.
    for (int frame = 0; frame < 2; ++frame) {
        kel_test::BeginFrame();
        camera.UpdateView(scene.get());
        camera.RenderScene(scene.get());
        camera.RenderShadows(scene.get());
        kel_test::EndFrame();
    }
    ASSERT_TRUE(ge_test::SavePng(TEST_OUTPUT_DIR "/kel_scene.png"));

    // The floor straight under each box is in its shadow, darker than the
    // floor beside it.
    const Pixel underBox = Project(camera, Orv::Vector3(-3, 0, 1.5f));
    const Pixel besideBox = Project(camera, Orv::Vector3(-9, 0, 1.5f));
    const Pixel underLow = Project(camera, Orv::Vector3(5, 0, 3.3f));
    const Pixel besideLow = Project(camera, Orv::Vector3(9, 0, 3.3f));
    EXPECT_LT(Brightness(DrawPixel(underBox.x, underBox.y)), Brightness(DrawPixel(besideBox.x, besideBox.y)) / 2);
    EXPECT_LT(Brightness(DrawPixel(underLow.x, underLow.y)), Brightness(DrawPixel(besideLow.x, besideLow.y)) / 2);
    // The floor is a receiver (stencil 255); the box's front face is not.
    EXPECT_EQ(DrawPixel(besideBox.x, besideBox.y) >> 24, 255u);
    const Pixel boxFront = Project(camera, Orv::Vector3(-3, 8, 2));
    EXPECT_EQ(DrawPixel(boxFront.x, boxFront.y) >> 24, 0u);
    // The light-beam pane adds light to the floor seen through it.
    const Pixel throughPane = Project(camera, Orv::Vector3(-11, 5, -6));
    const Pixel besidePane = Project(camera, Orv::Vector3(-17, 5, -6));
    EXPECT_GT(Brightness(DrawPixel(throughPane.x, throughPane.y)), Brightness(DrawPixel(besidePane.x, besidePane.y)));
    // The fire glows over its post.
    const Pixel fireCore = Project(camera, Orv::Vector3(-8, 1.3f, 6));
    EXPECT_GT(DrawPixel(fireCore.x, fireCore.y) & 0xFF, 200u);
}

// One pane of 4 x 4 units facing the camera at 5 units, drawn through a real
// camera and the main pass; the centre pixel (and depth) of the frame.
struct PaneFrame {
    uint32_t centre;
    uint16_t depth;
};

struct PaneSetup {
    std::string name = "pane";
    Kel_Material* material = nullptr;
    std::vector<std::pair<Orv::Vector3, Orv::Color>> lights;  // position, diffuse
    Kel_Material* overlay = nullptr;  // a second pane at 4 units, drawn after
};

PaneFrame DrawPane(const PaneSetup& setup)
{
    Kel_RenderContext context;
    Kel_Scene scene;
    auto addPane = [&](Kel_Material* material, float z, const std::string& name) {
        auto* pane = new Kel_Mesh();
        AddQuad(*pane, Orv::Vector3(-2, 2, z), Orv::Vector3(2, 2, z), Orv::Vector3(2, -2, z), Orv::Vector3(-2, -2, z));
        pane->SetMaterial(material);
        pane->SetName(name);
        scene.AddObject(pane);
    };
    addPane(setup.material, -5.0f, setup.name);
    if (setup.overlay)
        addPane(setup.overlay, -4.0f, "overlay");
    for (const auto& [at, diffuse] : setup.lights) {
        auto* light = new Kel_Light();
        light->mTransform = Translation(at.x, at.y, at.z);
        light->SetDiffuse(diffuse);
        light->SetAmbient(Orv::Color(0.2f, 0.2f, 0.2f, 1.0f));
        scene.AddLight(light);
    }
    Kel_Camera camera;  // at the origin, looking down -z
    camera.SetRenderContext(&context);
    scene.Prepare(&context);
    kel_test::BeginFrame();
    camera.UpdateView(&scene);
    camera.RenderScene(&scene);
    camera.RenderShadows(&scene);
    kel_test::EndFrame();
    return {DrawPixel(240, 136), ge_test::DepthAt(240, 136)};
}

int Channel(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); }

TEST_F(RenderTest, PassesSeenInPixels)
{
    std::unique_ptr<Kel_Texture> grey(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF404040u; }));
    std::unique_ptr<Kel_Texture> texel(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF3060C0u; }));
    std::unique_ptr<Kel_Texture> mirror(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF808080u; }));
    Kel_Material plain, reflective, unreflective, glow;
    plain.SetDiffuseMap(texel.get());
    for (Kel_Material* m : {&reflective, &unreflective}) {
        m->SetDiffuseMap(grey.get());
        m->SetReflectionMap(mirror.get());
    }
    reflective.SetReflectionAmount(0.5f);
    unreflective.SetReflectionAmount(0.0f);
    glow.SetDiffuseMap(grey.get());
    glow.SetLightBeam(true);
    const Orv::Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Orv::Vector3 near(0, 0, 0), far(0, 0, 2000);

    // A lit texture: the light moved far away leaves only the ambient.
    const PaneFrame lit = DrawPane({"pane", &plain, {{near, white}}, nullptr});
    const PaneFrame dim = DrawPane({"pane", &plain, {{far, white}}, nullptr});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Channel(lit.centre, i), Channel(0xFF3060C0u, i), 1) << i;
    EXPECT_LT(Brightness(dim.centre), Brightness(lit.centre) / 3);

    // "skybox" is drawn unlit: the texture as it is, also with the light far.
    const PaneFrame sky = DrawPane({"skybox", &plain, {{far, white}}, nullptr});
    const PaneFrame notSky = DrawPane({"Skybox", &plain, {{far, white}}, nullptr});
    EXPECT_EQ(sky.centre & 0xFFFFFF, 0x3060C0u);
    EXPECT_EQ(notSky.centre & 0xFFFFFF, dim.centre & 0xFFFFFF);

    // The reflection adds its texture scaled by the amount: 128 x 127 / 255.
    const PaneFrame with = DrawPane({"pane", &reflective, {{near, white}}, nullptr});
    const PaneFrame without = DrawPane({"pane", &unreflective, {{near, white}}, nullptr});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Channel(with.centre, i) - Channel(without.centre, i), 64, 1) << i;

    // A light-beam pane in front adds to what is behind and writes no depth.
    const PaneFrame behind = DrawPane({"pane", &plain, {{near, white}}, nullptr});
    const PaneFrame glowing = DrawPane({"pane", &plain, {{near, white}}, &glow});
    EXPECT_GT(Brightness(glowing.centre), Brightness(behind.centre));
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(Channel(glowing.centre, i), Channel(behind.centre, i));
    EXPECT_EQ(glowing.depth, behind.depth);

    // Only the first four lights light: a fifth, red and close, changes
    // nothing next to four far away.
    std::vector<std::pair<Orv::Vector3, Orv::Color>> four(4, {far, white});
    std::vector<std::pair<Orv::Vector3, Orv::Color>> five = four;
    five.push_back({Orv::Vector3(0, 0, 0), Orv::Color(1.0f, 0.0f, 0.0f, 1.0f)});
    const PaneFrame fourLit = DrawPane({"pane", &plain, four, nullptr});
    const PaneFrame fiveLit = DrawPane({"pane", &plain, five, nullptr});
    EXPECT_EQ(fiveLit.centre, fourLit.centre);
    EXPECT_LT(Brightness(fourLit.centre), Brightness(lit.centre));
}

}  // namespace
