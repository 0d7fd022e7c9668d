// The camera's planes and view, the scene's passes (visibility, the lit main
// pass, the stencil shadow pass) seen through objects that write down their
// calls and draw a small triangle so that the engine's registers of that
// moment are recorded, the scene's ownership, and the render context's
// clears.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_Object.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Orv_Error.h"
#include "kel_test_support.h"
#include "transforms.h"

namespace {

using ge_test::ColorVertex;
using ge_test::kColorVertex;
using test_support::QuarterTurnY;
using test_support::Translation;

// A triangle drawn outside any object, to see the state a pass leaves.
void DrawLooseTriangle()
{
    // White corners at z = -2, the same shape as a Probe's grey ones. DrawsIn matches draws by
    // vertex address, so this draw never counts as any probe's. The tests that call it after a
    // pass read its state as recorder.draws.back().
    static const ColorVertex triangle[3] = {
        {0xFFFFFFFFu, -0.1f, -0.1f, -2.0f}, {0xFFFFFFFFu, 0.0f, 0.1f, -2.0f}, {0xFFFFFFFFu, 0.1f, -0.1f, -2.0f}};
    Kel_DrawTriangles(kColorVertex, 3, triangle, sizeof(ColorVertex));
}

// A colour from four bytes.
Orv::Color Bytes(int r, int g, int b, int a)
{
    // Each int is narrowed to uint8_t, so values outside 0..255 would wrap (256 gives 0); the
    // tests pass only 0 to 255.
    return Orv::Color(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                      static_cast<uint8_t>(a));
}

// Compares all 16 elements with a default-constructed Matrix44. The default tolerance of 0 demands
// exact equality, and one element off by more than tolerance is enough to fail.
bool IsIdentity(const Orv::Matrix44& m, float tolerance = 0.0f)
{
    const Orv::Matrix44 identity;
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m.m[i] - identity.m[i]) > tolerance)
            return false;
    return true;
}

// Each component is checked on its own; the default 1e-4 lets the four-digit 0.7071 stand for the
// square root of one half (0.70711).
void ExpectNear(const Orv::Vector3& v, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// What an object was asked to do.
struct Call {
    std::string what;       // "a.Draw", "b.DrawShadow(a)", ...
    const void* with;       // the camera, or the render context for Prepare
    Orv::Matrix44 parent;   // Draw and DrawShadow
};

// Writes down every call and draws one small triangle in Draw and DrawShadow.
class Probe : public Kel_Object {
public:
    // log is held by reference, so the vector must outlive the probe, which the scene it is added
    // to deletes. deaths is optional and, when set, counts destructions.
    Probe(const std::string& name, std::vector<Call>& log, int* deaths = nullptr) : log(log), deaths(deaths)
    {
        SetName(name);
        const float corners[3][2] = {{-0.1f, -0.1f}, {0.0f, 0.1f}, {0.1f, -0.1f}};
        for (int i = 0; i < 3; ++i)
            vertices[i] = {0xFF808080u, corners[i][0], corners[i][1], -2.0f};
    }
    ~Probe() override
    {
        if (deaths)
            ++*deaths;
    }

    // The call is logged before drawing, and afterDraw runs only after the triangle. State set
    // there shows in later draws but never in this probe's own recorded draw.
    void Draw(Kel_Camera* camera, Orv::Matrix44 parent) override
    {
        log.push_back({GetName() + ".Draw", camera, parent});
        Triangle(camera, parent);
        if (afterDraw)
            afterDraw();
    }
    // receiver is dereferenced for its name, so it must not be null.
    void DrawShadow(Kel_Camera* camera, Orv::Matrix44 parent, Kel_Object* receiver) override
    {
        log.push_back({GetName() + ".DrawShadow(" + receiver->GetName() + ")", camera, parent});
        Triangle(camera, parent);
    }
    void UpdateVisibility(Kel_Camera* camera) override
    {
        log.push_back({GetName() + ".UpdateVisibility", camera, {}});
    }
    void Prepare(Kel_RenderContext* context) override { log.push_back({GetName() + ".Prepare", context, {}}); }

    // The draws of this object among the recorded ones.
    std::function<void()> afterDraw;  // state an object leaves behind

    // Returns pointers into recorder.draws, valid only while the recorder lives and its vector
    // does not grow. Each probe owns a separate vertices array, so address equality singles out
    // its draws.
    std::vector<const kel_test::RecordedDraw*> DrawsIn(const kel_test::DrawRecorder& recorder) const
    {
        std::vector<const kel_test::RecordedDraw*> mine;
        for (const kel_test::RecordedDraw& d : recorder.draws)
            if (d.vertices == vertices)
                mine.push_back(&d);
        return mine;
    }

private:
    // The camera's view, the parent and the probe's own mTransform are folded into the model
    // matrix. This fits the main-pass test's expectation that the engine's view register stays the
    // identity.
    void Triangle(Kel_Camera* camera, const Orv::Matrix44& parent)
    {
        Kel_LoadMatrix(GU_MODEL, camera->GetView() * parent * mTransform);
        Kel_DrawTriangles(kColorVertex, 3, vertices, sizeof(ColorVertex));
    }

    std::vector<Call>& log;
    int* deaths;
    ColorVertex vertices[3];
};

// Bumps the counter it refers to on destruction, so the counter must outlive the scene holding the
// light.
class CountedLight : public Kel_Light {
public:
    explicit CountedLight(int& deaths) : deaths(deaths) {}
    ~CountedLight() override { ++deaths; }
    int& deaths;
};

// Keeps only the call names, in log order, for comparison with a Sequence.
std::vector<std::string> Names(const std::vector<Call>& log)
{
    std::vector<std::string> names;
    for (const Call& c : log)
        names.push_back(c.what);
    return names;
}

using Sequence = std::vector<std::string>;

// ---------------------------------------------------------------- camera

TEST(CameraTest, StartsAtTheOriginWithZeroPlanes)
{
    Kel_Camera camera;
    EXPECT_TRUE(IsIdentity(camera.GetTransform()));
    EXPECT_TRUE(IsIdentity(camera.GetView()));
    EXPECT_EQ(camera.GetRenderContext(), nullptr);
    EXPECT_EQ(camera.GetNear(), 0.0f);
    EXPECT_EQ(camera.GetFar(), 0.0f);
    // The far distance is a separate setting from the far plane: it reads 200 before any setter,
    // while GetFar is still 0.
    EXPECT_EQ(camera.GetFarDistance(), 200.0f);
    // Planes 0 to 4 are left, right, top, bottom and far, as the next test labels them; all start
    // zero.
    for (int i = 0; i < 5; ++i) {
        ExpectNear(camera.GetPlane(i).normal, 0, 0, 0, 0);
        ExpectNear(camera.GetPlane(i).point, 0, 0, 0, 0);
    }
}

TEST(CameraTest, DemoFrustumGivesTheInnerNormals)
{
    Kel_Camera camera;
    // Near 0.5 and far 2500 come back unchanged, and the edges give the normals. Left -0.5 at
    // distance 0.5 is a 45-degree plane with normal (0.7071, 0, -0.7071). Top 0.2833 over 0.5 has
    // length 0.5747, so its normal is (0, -0.5/0.5747, -0.2833/0.5747) = (0, -0.870, -0.493).
    camera.SetFrustum(0.5f, 2500.0f, -0.5f, 0.5f, 0.28333333f, -0.28333333f);
    Kel_Scene empty;
    // UpdateView is what fills the planes, and it needs a scene, even an empty one.
    camera.UpdateView(&empty);
    EXPECT_EQ(camera.GetNear(), 0.5f);
    EXPECT_EQ(camera.GetFar(), 2500.0f);
    ExpectNear(camera.GetPlane(0).normal, 0.7071f, 0, -0.7071f);   // left
    ExpectNear(camera.GetPlane(1).normal, -0.7071f, 0, -0.7071f);  // right
    ExpectNear(camera.GetPlane(2).normal, 0, -0.8700f, -0.4930f);  // top
    ExpectNear(camera.GetPlane(3).normal, 0, 0.8700f, -0.4930f);   // bottom
    ExpectNear(camera.GetPlane(4).normal, 0, 0, 1);                // far
}

TEST(CameraTest, PlanesAndViewFollowThePlacement)
{
    // farPoint is the eye moved farDistance along the viewing direction, not the frustum's far
    // value. The eye at (0, 0, 10) looking down -z with 2500 gives (0, 0, -2490); the homogeneous
    // case with 200 gives 3 - 200 = -197.
    struct Case {
        const char* name;
        Orv::Matrix44 placement;
        float farDistance;
        Orv::Vector3 position, left, farNormal, farPoint;
    };
    // With w = 2, the translation (2, 4, 6) is expected to place the eye at (1, 2, 3), while view
    // times placement must still be the identity.
    Orv::Matrix44 homogeneous = Translation(2, 4, 6);
    homogeneous.m[15] = 2.0f;
    Orv::Matrix44 atInfinity = Translation(1, 0, 0);  // invertible, but w = 0
    // For this w = 0 placement, the case expects the eye at the origin, with the far point 200
    // down -z from it.
    atInfinity.m[15] = 0.0f;
    atInfinity.m[3] = 1.0f;
    const Case cases[] = {
        {"moved back along z", Translation(0, 0, 10), 2500, {0, 0, 10}, {0.7071f, 0, -0.7071f}, {0, 0, 1},
         {0, 0, -2490}},
        {"turned to look along -x", QuarterTurnY(0, 0, 10), 2500, {0, 0, 10}, {-0.7071f, 0, -0.7071f}, {1, 0, 0},
         {-2500, 0, 10}},
        {"homogeneous position", homogeneous, 200, {1, 2, 3}, {0.7071f, 0, -0.7071f}, {0, 0, 1}, {1, 2, -197}},
        {"position at infinity", atInfinity, 200, {0, 0, 0}, {0.7071f, 0, -0.7071f}, {0, 0, 1}, {0, 0, -200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kel_Camera camera;
        camera.SetFrustum(0.5f, 2500.0f, -0.5f, 0.5f, 0.28333333f, -0.28333333f);
        camera.SetFarDistance(c.farDistance);
        camera.SetTransform(c.placement);
        Kel_Scene empty;
        camera.UpdateView(&empty);
        // The view must be the placement's inverse to within 1e-5 in every element.
        EXPECT_TRUE(IsIdentity(camera.GetView() * c.placement, 1e-5f));
        // The four side planes all pass through the eye; the far point gets 1e-3 because its
        // coordinates reach 2500.
        for (int i = 0; i < 4; ++i)
            ExpectNear(camera.GetPlane(i).point, c.position.x, c.position.y, c.position.z);
        ExpectNear(camera.GetPlane(0).normal, c.left.x, c.left.y, c.left.z);
        ExpectNear(camera.GetPlane(4).normal, c.farNormal.x, c.farNormal.y, c.farNormal.z);
        ExpectNear(camera.GetPlane(4).point, c.farPoint.x, c.farPoint.y, c.farPoint.z, 1e-3f);
    }
}

TEST(CameraTest, PlaneIndexOutsideZeroToFourIsNamed)
{
    Kel_Camera camera;
    // Each bad index, below the range, just above it or far above it, must throw an Orv::Error
    // whose message contains the index.
    for (int i : {-1, 5, 1000}) {
        try {
            camera.GetPlane(i);
            ADD_FAILURE() << "plane " << i << " was answered";
        } catch (const Orv::Error& e) {
            EXPECT_NE(e.message.find(std::to_string(i)), std::string::npos) << e.message;
        }
    }
}

TEST(CameraTest, SingularPlacementThrowsAndKeepsTheLastView)
{
    std::vector<Call> log;
    Kel_Scene scene;
    scene.AddObject(new Probe("a", log));
    Kel_Camera camera;
    camera.SetTransform(Translation(1, 2, 3));
    camera.UpdateView(&scene);
    const Orv::Matrix44 view = camera.GetView();
    // Clearing drops the first UpdateView's visits, so the check below sees only calls made by the
    // failing one.
    log.clear();

    Orv::Matrix44 flat = Translation(1, 2, 3);
    flat.m[5] = 0.0f;  // squashes y
    camera.SetTransform(flat);
    // With the y scale at zero the placement has no inverse. UpdateView must throw before visiting
    // any object and leave the previous view in place.
    EXPECT_THROW(camera.UpdateView(&scene), Orv::Error);
    EXPECT_TRUE(log.empty());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camera.GetView().m[i], view.m[i]) << i;
}

TEST(CameraTest, PassesRefuseAMissingScene)
{
    Kel_Camera camera;
    // Each pass checks for a null scene and throws Orv::NullPointer.
    EXPECT_THROW(camera.UpdateView(nullptr), Orv::NullPointer);
    EXPECT_THROW(camera.RenderScene(nullptr), Orv::NullPointer);
    EXPECT_THROW(camera.RenderShadows(nullptr), Orv::NullPointer);
}

// ---------------------------------------------------------------- scene

class SceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }
    // Each test starts with the camera pointing at this fixture's context.
    void SetUp() override { camera.SetRenderContext(&context); }

    Probe* AddObject(const std::string& name)
    {
        auto* p = new Probe(name, log);
        scene.AddObject(p);
        return p;
    }
    Probe* AddUnlit(const std::string& name)
    {
        auto* p = new Probe(name, log);
        scene.AddUnlitObject(p);
        return p;
    }

    // Declared before scene, so it is destroyed after the scene deletes the probes that refer to
    // it.
    std::vector<Call> log;
    Kel_RenderContext context;
    Kel_Camera camera;
    Kel_Scene scene;
};

TEST_F(SceneTest, VisibilityAndPrepareVisitTheObjectsInOrder)
{
    AddObject("a");
    AddObject("b");
    AddUnlit("u");
    camera.UpdateView(&scene);
    // u is missing because visibility visits only objects added with AddObject, in the order
    // added, passing the camera.
    EXPECT_EQ(Names(log), (Sequence{"a.UpdateVisibility", "b.UpdateVisibility"}));
    for (const Call& c : log)
        EXPECT_EQ(c.with, &camera);

    log.clear();
    scene.Prepare(&context);
    // Prepare also reaches unlit objects, after all the lit ones, and passes the context.
    EXPECT_EQ(Names(log), (Sequence{"a.Prepare", "b.Prepare", "u.Prepare"}));
    for (const Call& c : log)
        EXPECT_EQ(c.with, &context);
    EXPECT_THROW(scene.Prepare(nullptr), Orv::NullPointer);
}

TEST_F(SceneTest, MainPassBindsTheFirstFourLightsAndDrawsLitThenUnlit)
{
    // Light i sits at x = i + 1 with red ambient byte i + 1, so the bound lights and the winning
    // ambient can be told apart.
    for (int i = 0; i < 5; ++i) {
        auto* light = new Kel_Light();
        light->mTransform = Translation(static_cast<float>(i + 1), 0, 0);
        light->SetAmbient(Bytes(i + 1, 0, 0, 255));
        scene.AddLight(light);
    }
    Probe* a = AddObject("a");
    Probe* b = AddObject("b");
    Probe* u = AddUnlit("u");
    b->mTransform = Translation(0, 1, 0);  // the scene's parent matrix stays the identity
    u->afterDraw = [] { sceGuDepthMask(1); };  // as a glow's material does
    camera.SetTransform(Translation(0, 0, 5));

    kel_test::DrawRecorder recorder;
    kel_test::BeginFrame();
    // Depth writes and lighting are off before the pass, so what a and b record is what
    // RenderScene itself turns on.
    sceGuDepthMask(1);
    sceGuDisable(GU_LIGHTING);
    camera.UpdateView(&scene);
    // Drops the visibility calls so the log holds only the pass's draws.
    log.clear();
    camera.RenderScene(&scene);
    // Drawn after u's afterDraw turned depth writes off, so its state shows what the pass leaves
    // behind.
    DrawLooseTriangle();
    kel_test::EndFrame();

    EXPECT_EQ(Names(log), (Sequence{"a.Draw", "b.Draw", "u.Draw"}));
    for (const Call& c : log) {
        EXPECT_EQ(c.with, &camera) << c.what;
        EXPECT_TRUE(IsIdentity(c.parent)) << c.what;
    }

    for (const Probe* lit : {a, b}) {
        ASSERT_EQ(lit->DrawsIn(recorder).size(), 1u);
        const psp::ge::State& s = lit->DrawsIn(recorder)[0]->state;
        EXPECT_TRUE(s.Enabled(GU_LIGHTING));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(s.Enabled(GU_LIGHT0 + i));
            // The camera sits at z = 5, so light i at (i + 1, 0, 0) appears at (i + 1, 0, -5) in
            // camera space.
            EXPECT_NEAR(s.lights[i].position[0], static_cast<float>(i + 1), 1e-4f);  // light i, camera space
            EXPECT_NEAR(s.lights[i].position[2], -5.0f, 1e-4f);
        }
        // The engine word keeps red in the low byte, so 0xFF000004 is the ambient (4, 0, 0, 255).
        EXPECT_EQ(s.globalAmbient, 0xFF000004u);  // the fourth light's, not the fifth's
        EXPECT_FALSE(s.depthWriteDisabled);
        // The pass's own projection, in 24-bit registers (-1.001001 and
        // -1.0005 keep -1.0009766 and -1.0004883); the engine's view stays
        // the identity.
        EXPECT_NEAR(s.projection[0], 0.733064f, 1e-5f);
        EXPECT_NEAR(s.projection[5], 1.303225f, 1e-5f);
        EXPECT_NEAR(s.projection[10], -1.0009766f, 1e-5f);
        EXPECT_EQ(s.projection[11], -1.0f);
        EXPECT_NEAR(s.projection[14], -1.0004883f, 1e-5f);
        // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of the 4x4 register.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(s.view[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    ASSERT_EQ(u->DrawsIn(recorder).size(), 1u);
    const psp::ge::State& unlit = u->DrawsIn(recorder)[0]->state;
    // The unlit object is drawn with lighting and every light off, although the lit ones before it
    // had them on.
    EXPECT_FALSE(unlit.Enabled(GU_LIGHTING));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(unlit.Enabled(GU_LIGHT0 + i)) << i;
    EXPECT_FALSE(recorder.draws.back().state.depthWriteDisabled);  // the pass ends with depth writes on
}

TEST_F(SceneTest, MainPassSwitchesOnOnlyTheBoundLights)
{
    // 0, 1 and 2 lights switch on only that many slots; 5 lights fill all four.
    for (int lights : {0, 1, 2, 5}) {
        SCOPED_TRACE(lights);
        Kel_Scene lightScene;
        // calls is declared before lightScene, so it outlives the probe that the scene deletes at
        // the end of each round.
        std::vector<Call> calls;
        auto* probe = new Probe("a", calls);
        lightScene.AddObject(probe);
        for (int i = 0; i < lights; ++i)
            lightScene.AddLight(new Kel_Light());

        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        for (int i = 0; i < 4; ++i)
            sceGuEnable(GU_LIGHT0 + i);  // left over from an earlier frame
        camera.UpdateView(&lightScene);
        camera.RenderScene(&lightScene);
        kel_test::EndFrame();

        ASSERT_EQ(probe->DrawsIn(recorder).size(), 1u);
        const psp::ge::State& s = probe->DrawsIn(recorder)[0]->state;
        EXPECT_TRUE(s.Enabled(GU_LIGHTING));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.Enabled(GU_LIGHT0 + i), i < lights) << i;
    }
}

TEST_F(SceneTest, ShadowPassDrawsEveryObjectOntoEachReceiverThroughTheStencil)
{
    Probe* a = AddObject("a");
    Probe* b = AddObject("b");
    Probe* c = AddObject("c");
    Probe* u = AddUnlit("u");
    a->SetReceivesShadow(true);
    c->SetReceivesShadow(true);
    u->SetReceivesShadow(true);  // unlit objects take no part
    b->mTransform = Translation(0, 1, 0);

    kel_test::DrawRecorder recorder;
    kel_test::BeginFrame();
    camera.UpdateView(&scene);
    // Whatever the main pass left on.
    for (int state : {GU_LIGHTING, GU_DEPTH_TEST, GU_TEXTURE_2D, GU_LIGHT0, GU_LIGHT1, GU_LIGHT2, GU_LIGHT3})
        sceGuEnable(state);
    // Blending and stencil start off, so the recorded shadow draws show the pass turning them on.
    sceGuDisable(GU_BLEND);
    sceGuDisable(GU_STENCIL_TEST);
    log.clear();
    camera.RenderShadows(&scene);
    DrawLooseTriangle();
    kel_test::EndFrame();

    // For each receiver in the order added, every lit object is drawn, the receiver included; u is
    // skipped even though it receives shadows.
    EXPECT_EQ(Names(log), (Sequence{"a.DrawShadow(a)", "b.DrawShadow(a)", "c.DrawShadow(a)", "a.DrawShadow(c)",
                                  "b.DrawShadow(c)", "c.DrawShadow(c)"}));
    for (const Call& call : log) {
        EXPECT_EQ(call.with, &camera) << call.what;
        EXPECT_TRUE(IsIdentity(call.parent)) << call.what;
    }

    // Six shadow draws plus the loose triangle.
    ASSERT_EQ(recorder.draws.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(log[i].what);
        const psp::ge::State& s = recorder.draws[i].state;
        EXPECT_TRUE(s.Enabled(GU_STENCIL_TEST));
        // The stencil lets through only pixels whose value is 255 and never changes it.
        EXPECT_EQ(s.stencilFunc, GU_EQUAL);
        EXPECT_EQ(s.stencilRef, 255);
        EXPECT_EQ(s.stencilMask, 255);
        EXPECT_EQ(s.stencilFail, GU_KEEP);
        EXPECT_EQ(s.stencilZFail, GU_KEEP);
        EXPECT_EQ(s.stencilZPass, GU_KEEP);
        EXPECT_TRUE(s.Enabled(GU_BLEND));
        // Minimum blending can only darken what is already there.
        EXPECT_EQ(s.blendOp, GU_MIN);
        EXPECT_EQ(s.blendSrc, GU_SRC_ALPHA);
        EXPECT_EQ(s.blendDst, GU_FIX);
        EXPECT_FALSE(s.Enabled(GU_TEXTURE_2D));
        EXPECT_FALSE(s.Enabled(GU_DEPTH_TEST));
        EXPECT_FALSE(s.Enabled(GU_LIGHTING));
        for (int l = 0; l < 4; ++l)
            EXPECT_FALSE(s.Enabled(GU_LIGHT0 + l)) << l;
    }
    // The loose triangle sees stencil and blending off again, and lighting, depth test and
    // texturing on, as they were set before the pass.
    const psp::ge::State& s = recorder.draws.back().state;
    EXPECT_FALSE(s.Enabled(GU_STENCIL_TEST));
    EXPECT_FALSE(s.Enabled(GU_BLEND));
    EXPECT_TRUE(s.Enabled(GU_LIGHTING));
    EXPECT_TRUE(s.Enabled(GU_DEPTH_TEST));
    EXPECT_TRUE(s.Enabled(GU_TEXTURE_2D));
}

TEST_F(SceneTest, RefusesNullEntriesAndAMissingCamera)
{
    EXPECT_THROW(scene.AddObject(nullptr), Orv::NullPointer);
    EXPECT_THROW(scene.AddUnlitObject(nullptr), Orv::NullPointer);
    EXPECT_THROW(scene.AddLight(nullptr), Orv::NullPointer);
    // A rejected null leaves every list empty.
    EXPECT_TRUE(scene.GetObjects().empty());
    EXPECT_TRUE(scene.GetUnlitObjects().empty());
    EXPECT_TRUE(scene.GetLights().empty());
    EXPECT_THROW(scene.UpdateVisibility(nullptr), Orv::NullPointer);
    EXPECT_THROW(scene.Draw(nullptr), Orv::NullPointer);
    EXPECT_THROW(scene.DrawShadows(nullptr), Orv::NullPointer);
}

TEST(SceneOwnershipTest, DestructorDeletesObjectsUnlitObjectsAndLights)
{
    std::vector<Call> log;
    int objects = 0, lights = 0;
    Probe* child = nullptr;
    {
        Kel_Scene scene;
        auto* parent = new Probe("parent", log, &objects);
        child = new Probe("child", log, &objects);
        parent->AddChild(child);  // children belong to whoever made them
        scene.AddObject(parent);
        scene.AddObject(new Probe("b", log, &objects));
        scene.AddUnlitObject(new Probe("u", log, &objects));
        scene.AddLight(new CountedLight(lights));
        scene.AddLight(new CountedLight(lights));
    }
    // Parent, b and u are deleted by the scene; the child is not, and only the explicit delete
    // brings the count to 4.
    EXPECT_EQ(objects, 3);
    EXPECT_EQ(lights, 2);
    delete child;
    EXPECT_EQ(objects, 4);
}

// ---------------------------------------------------------------- render context

class RenderContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }
    Kel_RenderContext context;
};

TEST_F(RenderContextTest, ClearFlagsSelectDepthColourAndStencil)
{
    // Flags are a bit set: 1 depth, 2 colour, 4 stencil; every combination from 1 to 7 is tried.
    for (int flags = 1; flags <= 7; ++flags) {
        SCOPED_TRACE(flags);
        kel_test::BeginFrame();
        context.SetClearColor(Bytes(0x11, 0x22, 0x33, 0xFF));
        context.SetClearStencil(7);
        // Depth comes from sceGuClearDepth, not from the context.
        sceGuClearDepth(100);
        // A full clear with colour 0x332211, stencil 7 and depth 100 sets the values that
        // unselected parts must keep.
        context.Clear(7);
        context.SetClearColor(Orv::Color(1.0f, 0.0f, 0.0f, 1.0f));
        context.SetClearStencil(200);
        sceGuClearDepth(9000);
        // For flags 5, depth becomes 9000 and stencil 200, while the colour stays 0x332211.
        context.Clear(flags);
        kel_test::EndFrame();

        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{479, 271}, std::pair{240, 136}}) {
            const uint32_t pixel = ge_test::DrawPixel(x, y);
            EXPECT_EQ(ge_test::DepthAt(x, y), (flags & 1) ? 9000 : 100);
            EXPECT_EQ(pixel & 0x00FFFFFFu, (flags & 2) ? 0x0000FFu : 0x332211u);
            // The stencil value lands in the pixel's top byte.
            EXPECT_EQ(pixel >> 24, (flags & 4) ? 200u : 7u);
        }
    }
}

TEST_F(RenderContextTest, ClearColourIsTheEngineWord)
{
    const struct {
        Orv::Color color;
        uint32_t word;
    } cases[] = {{{0.0f, 0.0f, 0.0f, 1.0f}, 0xFF000000u}, {{1.0f, 0.5f, 0.25f, 0.5f}, 0x7F3F7FFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        kel_test::BeginFrame();
        context.SetClearColor(c.color);
        context.Clear(2);
        kel_test::EndFrame();
        EXPECT_EQ(psp::host::GeCurrentState().clearColor, c.word);
        // Only the low 24 bits are compared, since the top byte of a pixel holds the stencil.
        EXPECT_EQ(ge_test::DrawPixel(100, 100) & 0x00FFFFFFu, c.word & 0x00FFFFFFu);
    }
}

// ---------------------------------------------------------------- a whole frame

// The pixel where the demo's projection puts world point p seen by camera.
std::pair<int, int> ScreenPixel(const Kel_Camera& camera, const Orv::Vector3& p)
{
    // Divides by -eye.z using the scale factors of the main pass's projection, then maps -1..1
    // onto 480 by 272 with y pointing down. A point at eye (0, 0, -2) lands on (240, 136); values
    // are truncated, not rounded.
    const Orv::Vector3 eye = camera.GetView().TransformPoint(p);
    const float x = 0.733064f * eye.x / -eye.z;
    const float y = 1.303225f * eye.y / -eye.z;
    return {static_cast<int>(240.0f + 240.0f * x), static_cast<int>(136.0f - 136.0f * y)};
}

// A square of side 2 * half in the plane y = 0 of the mesh, facing up.
Kel_Mesh* Square(float half, Kel_Material* material)
{
    // The mesh refers to material, which must outlive it.
    auto* mesh = new Kel_Mesh();
    mesh->AddVertex(-half, 0.0f, -half);
    mesh->AddVertex(half, 0.0f, -half);
    mesh->AddVertex(half, 0.0f, half);
    mesh->AddVertex(-half, 0.0f, half);
    mesh->AddFace(0, 1, 2);
    mesh->AddFace(0, 2, 3);
    mesh->SetMaterial(material);
    return mesh;
}

// Keeps only the low byte, the red channel of the engine word.
uint32_t Grey(uint32_t pixel) { return pixel & 0xFF; }

TEST_F(SceneTest, ShadowDarkensTheVisibleReceiverButNotTheOccluderInFrontOfIt)
{
    const std::unique_ptr<Kel_Texture> white(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFFFFFFFFu; }));
    // white and material are declared outside the scene block, so the meshes that refer to them
    // are deleted first.
    Kel_Material material;
    material.SetDiffuseMap(white.get());
    {
        Kel_Scene frame;
        // The caster comes first: the floor behind it fails the depth test
        // and leaves the caster's stencil mark alone.
        Kel_Mesh* caster = Square(3.0f, &material);
        caster->mTransform = Translation(0, 2, 0);
        Kel_Mesh* floor = Square(20.0f, &material);
        floor->SetReceivesShadow(true);
        frame.AddObject(caster);
        frame.AddObject(floor);
        auto* light = new Kel_Light();
        // The light is straight above the caster, 13 above its plane at y = 2.
        light->mTransform = Translation(0, 15, 0);
        frame.AddLight(light);
        frame.Prepare(&context);

        // Above and behind the floor, looking down at 45 degrees.
        Orv::Matrix44 placement = Translation(0, 20, 20);
        placement.m[5] = 0.7071068f;
        placement.m[6] = -0.7071068f;
        placement.m[9] = 0.7071068f;
        placement.m[10] = 0.7071068f;
        camera.SetTransform(placement);
        camera.SetFrustum(0.5f, 2500.0f, -0.5f, 0.5f, 0.28333333f, -0.28333333f);
        // Matches the frustum's far value of 2500.
        camera.SetFarDistance(2500.0f);

        kel_test::BeginFrame();
        camera.UpdateView(&frame);
        camera.RenderScene(&frame);
        kel_test::EndFrame();
        // The eye ray to (0, 0, 2.5) crosses y = 2 at z = 4.25, beyond the caster's edge at 3, so
        // the floor there is visible. From the light at height 15, the caster's edge z = 3
        // projects to 3 * 15 / 13 = 3.46 on the floor, so the point lies in the shadow.
        const auto [sx, sy] = ScreenPixel(camera, {0, 0, 2.5f});  // floor in the shadow
        // x = 6 is past the shadow's edge at 3.46.
        const auto [lx, ly] = ScreenPixel(camera, {6, 0, 2.5f});  // floor beside it
        const auto [ox, oy] = ScreenPixel(camera, {0, 2, 0});     // caster, over the shadow's place
        const uint32_t litBefore = ge_test::DrawPixel(lx, ly);
        const uint32_t casterBefore = ge_test::DrawPixel(ox, oy);
        // The main pass leaves stencil 255 on the receiving floor and 0 on the caster, which does
        // not receive.
        EXPECT_EQ(ge_test::DrawPixel(sx, sy) >> 24, 255u);
        EXPECT_EQ(litBefore >> 24, 255u);
        EXPECT_EQ(casterBefore >> 24, 0u);

        // Restarts the list without clearing, so the shadow pass draws over the finished main
        // pass.
        sceGuStart(GU_DIRECT, kel_test::List());  // the same frame goes on
        camera.RenderShadows(&frame);
        kel_test::EndFrame();

        const uint32_t shadow = ge_test::DrawPixel(sx, sy);
        // Height 2 above the floor: grey 255 * (2 / 150 + 0.1).
        EXPECT_NEAR(static_cast<int>(Grey(shadow)), 28, 1);
        // The shadowed floor must be more than 150 levels darker than the lit floor.
        EXPECT_GT(Grey(litBefore), Grey(shadow) + 150);
        EXPECT_EQ(ge_test::DrawPixel(lx, ly), litBefore);
        // The caster's stencil is 0, so the equal-to-255 test keeps the shadow off it.
        EXPECT_EQ(ge_test::DrawPixel(ox, oy), casterBefore);
    }
}

}  // namespace
