// The effects: the particle fire (construction, colours, the three quads of
// a particle, motion on the frame clock, rebirth, the texture it loads and
// its errors) and the light beam's nested cones, with the engine state both
// leave behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Kel_Camera.h"
#include "Kel_ObjFire.h"
#include "Kel_ObjLightBeam.h"
#include "Kel_RenderContext.h"
#include "Orv_Application.h"
#include "Orv_Error.h"
#include "kel_test_support.h"

#include "allocation_counter.h"
#include "transforms.h"

namespace {

using test_support::Translation;

// Vertex-type words the recorded draws are compared with: the fire's own draw carries kFireType,
// while the beam's draw and StateProbe's triangle carry kBeamType.
constexpr int kFireType = 0x19F;
constexpr int kBeamType = 0x19C;

// The tests set particles up directly.
Kel_FireParticle* Particles(Kel_ObjFire& fire) { return const_cast<Kel_FireParticle*>(fire.GetParticles()); }

// Overwrites the whole particle, so the particle size goes back to 1; a test that wants another
// size must set it after calling Place, as the crossed-quads test does.
void Place(Kel_FireParticle& p, float x, float y, float z, float vx, float vy, float vz, float age)
{
    p = Kel_FireParticle{{x, y, z}, {vx, vy, vz}, age, 1.0f};
}

// A child that records the matrix it is handed and draws one (empty)
// triangle, so that the registers at that moment are recorded too.
class StateProbe : public Kel_Object {
public:
    // Stores the matrix the effect hands to its children, so tests can read m[13] for the
    // translation passed down. It then issues one draw so the recorder captures the registers in
    // force during the child's turn (draws[1] in the state test).
    void Draw(Kel_Camera*, Orv::Matrix44 parentMatrix) override
    {
        seen = parentMatrix;
        Kel_DrawTriangles(kBeamType, 3, kTriangle, sizeof(Kel_BeamVertex));
    }
    // Zero-initialised vertices: only the draw call and the registers it records matter, not the
    // geometry.
    static constexpr Kel_BeamVertex kTriangle[3] = {};
    Orv::Matrix44 seen;
};

// The screen once; per test an application whose Data directory holds the
// fire texture, a render context and a camera with the identity view.
class EffectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }

    // Writes an 8x8 PNG whose pixels all hold one value into Data, so that constructing a
    // Kel_ObjFire can find its texture. If the write fails, the ASSERT stops the test before any
    // fire is built.
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path / "Data");
        ASSERT_TRUE(kel_test::WriteRgbaPng(TexturePath(), 8, 8, std::vector<uint32_t>(64, 0xFF40A0FFu)));
        camera.SetRenderContext(&context);
    }

    std::string TexturePath() const { return (dir.path / "Data" / "firetexture.png").string(); }

    // The constructor loads the texture and draws the particles' random values from rand();
    // Prepare then ties the fire to the fixture's render context.
    std::unique_ptr<Kel_ObjFire> MakeFire(float size, float lifetime, unsigned int count)
    {
        auto fire = std::make_unique<Kel_ObjFire>(size, lifetime, count);
        fire->Prepare(&context);
        return fire;
    }

    // Wraps exactly one Draw in a frame. The parent matrix defaults to identity, so the effect's
    // own transform decides where it lands.
    void DrawFrame(Kel_Object& object, const Orv::Matrix44& parent = Orv::Matrix44())
    {
        kel_test::BeginFrame();
        object.Draw(&camera, parent);
        kel_test::EndFrame();
    }

    // Declared before app because members are initialised in declaration order and app needs
    // dir.Path().
    kel_test::TempDir dir{"effects"};
    kel_test::TestApplication app{dir.Path()};
    Kel_RenderContext context;
    Kel_Camera camera;
};

TEST_F(EffectsTest, FireLoadsItsTextureAndSpreadsItsParticles)
{
    // A fixed seed makes the 2000 particles reproducible, so the range checks below cannot pass or
    // fail by chance between runs.
    std::srand(1234);
    auto fire = MakeFire(1.0f, 2.0f, 2000);
    ASSERT_NE(fire->GetTexture(), nullptr);
    EXPECT_EQ(fire->GetTexture()->GetWidth(), 8);
    EXPECT_EQ(fire->GetTexture()->GetPixels()[0], 0xFF40A0FFu);
    ASSERT_EQ(fire->GetCount(), 2000u);

    // Each extreme starts at or inside its range, so the min/max updates can only move outward.
    // For example, lowZ starts at -5 and can fall below -24 only if some particle really reaches
    // there.
    float lowX = 0, highX = 0, lowZ = -5, highZ = -25, highAge = 0;
    for (unsigned int i = 0; i < fire->GetCount(); ++i) {
        const Kel_FireParticle& p = fire->GetParticles()[i];
        for (float c : p.position)
            ASSERT_EQ(c, 0.0f);
        for (int k = 0; k < 2; ++k) {
            ASSERT_GE(p.velocity[k], -5.0f) << i;
            ASSERT_LT(p.velocity[k], 5.0f) << i;
        }
        // The rising velocity is negative z, in (-25, -5].
        ASSERT_GT(p.velocity[2], -25.0f) << i;
        ASSERT_LE(p.velocity[2], -5.0f) << i;
        ASSERT_GE(p.age, 0.0f) << i;
        ASSERT_LT(p.age, 2.0f) << i;
        ASSERT_EQ(p.size, 1.0f);
        lowX = std::min(lowX, p.velocity[0]), highX = std::max(highX, p.velocity[0]);
        lowZ = std::min(lowZ, p.velocity[2]), highZ = std::max(highZ, p.velocity[2]);
        highAge = std::max(highAge, p.age);
    }
    // Spread over the whole ranges, not bunched up.
    EXPECT_LT(lowX, -4.5f);
    EXPECT_GT(highX, 4.5f);
    EXPECT_LT(lowZ, -24.0f);
    EXPECT_GT(highZ, -6.0f);
    EXPECT_GT(highAge, 1.9f);
}

TEST_F(EffectsTest, FireDrawsFourNumbersPerParticleInOrder)
{
    // Side velocities, rising velocity, then the age, particle by particle.
    std::srand(99);
    struct Expected {
        float vx, vy, vz, age;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < 3; ++i) {
        // Mirrors the generator's formula: four rand()%1000 draws per particle, in the order vx,
        // vy, vz, age. Worked ends: r1 = 0 gives vx -5 and r1 = 999 gives 4.99; r3 = 0 gives vz -5
        // and r3 = 999 gives -24.98; the age is the lifetime 4 times r4/1000.
        const int r1 = std::rand() % 1000, r2 = std::rand() % 1000, r3 = std::rand() % 1000, r4 = std::rand() % 1000;
        expected.push_back({(r1 - 500) / 100.0f, (r2 - 500) / 100.0f, r3 / -50.0f - 5.0f, 4.0f * r4 / 1000.0f});
    }
    // Reseeding replays the same sequence for the constructor. Any rand() call between this line
    // and MakeFire would shift every expected value.
    std::srand(99);
    auto fire = MakeFire(1.0f, 4.0f, 3);
    for (int i = 0; i < 3; ++i) {
        const Kel_FireParticle& p = fire->GetParticles()[i];
        EXPECT_NEAR(p.velocity[0], expected[i].vx, 1e-5) << i;
        EXPECT_NEAR(p.velocity[1], expected[i].vy, 1e-5) << i;
        EXPECT_NEAR(p.velocity[2], expected[i].vz, 1e-5) << i;
        EXPECT_NEAR(p.age, expected[i].age, 1e-5) << i;
    }
}

TEST_F(EffectsTest, ParticleColourGoesFromWhiteThroughYellowToRedWhileFading)
{
    struct Case {
        float age;
        uint32_t color;  // 0xAABBGGRR
    };
    // These values fit alpha and green falling linearly to 0 at age 1.5, blue to 0 at age 0.75,
    // and red staying 255, regardless of the lifetime of 10. At 0.375, 255 x 0.75 = 191.25 gives
    // green 191 and 255 x 0.5 = 127.5 gives blue 127. Ages past 1.5 stay clamped.
    const Case cases[] = {
        {0.0f, 0xFFFFFFFFu},    // white, opaque
        {0.375f, 0xBF7FBFFFu},  // green 191, blue 127
        {0.75f, 0x7F007FFFu},   // red 255, green 127, blue 0, alpha 127
        {1.5f, 0x000000FFu},    // red, gone
        {3.0f, 0x000000FFu},
    };
    // The lifetime of 10 keeps every placed age below it, so none of the five particles is reborn
    // on this first frame.
    auto fire = MakeFire(1.0f, 10.0f, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        Place(Particles(*fire)[i], 0, 0, 0, 0, 0, 0, cases[i].age);
    DrawFrame(*fire);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each particle owns 18 consecutive vertices (three quads of two triangles), and all of
        // them share the particle's colour.
        for (int k = 0; k < 18; ++k)
            ASSERT_EQ(fire->GetVertexBuffer()[i * 18 + k].color, cases[i].color)
                << "age " << cases[i].age << " vertex " << k;
    }
}

TEST_F(EffectsTest, AParticleIsThreeCrossedQuadsAroundItsPosition)
{
    kel_test::DrawRecorder recorder;
    auto fire = MakeFire(0.25f, 10.0f, 1);
    Place(Particles(*fire)[0], 1, 2, 3, 0, 0, 0, 0);
    // Half-width is fire size times particle size: 0.25 x 2 = 0.5, so around x = 1 the quads span
    // 0.5 to 1.5.
    Particles(*fire)[0].size = 2.0f;  // half-width 0.5
    DrawFrame(*fire);

    ASSERT_EQ(recorder.draws.size(), 1u);
    EXPECT_EQ(recorder.draws[0].vertexType, kFireType);
    EXPECT_EQ(recorder.draws[0].count, 18);
    // The draw points straight into the fire's own vertex buffer rather than a copy.
    EXPECT_EQ(recorder.draws[0].vertices, fire->GetVertexBuffer());

    struct Vertex {
        float u, v, x, y, z;
    };
    // In each quad the two triangles are (0,0),(1,0),(1,1) and (0,0),(0,1),(1,1) in u,v, sharing
    // the diagonal corners. u runs along the plane's first axis and v along its second.
    const Vertex expected[18] = {
        // x-y plane at z = 3
        {0, 0, 0.5f, 1.5f, 3}, {1, 0, 1.5f, 1.5f, 3}, {1, 1, 1.5f, 2.5f, 3},
        {0, 0, 0.5f, 1.5f, 3}, {0, 1, 0.5f, 2.5f, 3}, {1, 1, 1.5f, 2.5f, 3},
        // x-z plane at y = 2
        {0, 0, 0.5f, 2, 2.5f}, {1, 0, 1.5f, 2, 2.5f}, {1, 1, 1.5f, 2, 3.5f},
        {0, 0, 0.5f, 2, 2.5f}, {0, 1, 0.5f, 2, 3.5f}, {1, 1, 1.5f, 2, 3.5f},
        // y-z plane at x = 1
        {0, 0, 1, 1.5f, 2.5f}, {1, 0, 1, 2.5f, 2.5f}, {1, 1, 1, 2.5f, 3.5f},
        {0, 0, 1, 1.5f, 2.5f}, {0, 1, 1, 1.5f, 3.5f}, {1, 1, 1, 2.5f, 3.5f},
    };
    const Kel_FireVertex* v = fire->GetVertexBuffer();
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_EQ(v[i].v, expected[i].v) << i;
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].z, expected[i].z) << i;
        // Age 0 gives opaque white.
        EXPECT_EQ(v[i].color, 0xFFFFFFFFu) << i;
    }
}

TEST_F(EffectsTest, FireWithoutParticlesDrawsNoVertices)
{
    kel_test::DrawRecorder recorder;
    // With zero particles Draw still issues one draw call, with a count of 0.
    auto fire = MakeFire(1.0f, 1.0f, 0);
    DrawFrame(*fire);
    ASSERT_EQ(recorder.draws.size(), 1u);
    EXPECT_EQ(recorder.draws[0].count, 0);
}

TEST_F(EffectsTest, FirstFrameMovesNothingButRebirthsParticlesPastTheirLifetime)
{
    auto fire = MakeFire(1.0f, 2.0f, 64);
    Kel_FireParticle* p = Particles(*fire);
    // With a lifetime of 2, an age of 2.5 is past it, so this particle must be reborn even though
    // no time elapses on the first frame.
    Place(p[5], 1, 2, 3, 1, 1, -10, 2.5f);  // already too old
    // Snapshot taken before the draw. On the first frame no time has passed, so every other
    // particle must stay byte-for-byte identical.
    const std::vector<Kel_FireParticle> before(p, p + 64);
    DrawFrame(*fire);
    for (int i = 0; i < 64; ++i) {
        if (i != 5) {
            EXPECT_EQ(std::memcmp(&p[i], &before[i], sizeof(Kel_FireParticle)), 0) << i;
        }
    }
    EXPECT_EQ(p[5].age, 0.0f);
    EXPECT_EQ(p[5].position[0], 0.0f);
    EXPECT_EQ(p[5].position[2], 0.0f);
    EXPECT_LE(p[5].velocity[2], -5.0f);
}

// The virtual clock for one test, advancing `step` seconds per vertical blank.
class VirtualClock {
public:
    // Switches to the virtual clock for the object's lifetime. The destructor restores the real
    // clock even when an ASSERT ends the test early.
    explicit VirtualClock(double step) { psp::host::SetClock(psp::host::ClockKind::kVirtual, step); }
    ~VirtualClock() { psp::host::SetClock(psp::host::ClockKind::kReal); }
};

TEST_F(EffectsTest, ParticlesMoveByTheTimeBetweenDrawsAndArePulledBackToTheAxis)
{
    // With a step of 1, one vertical blank is one second between draws.
    VirtualClock clock(1.0);
    auto fire = MakeFire(0.5f, 5.0f, 3);
    Kel_FireParticle* p = Particles(*fire);
    // The three particles test the pull alone (p[0]), plain motion (p[1]) and rebirth (p[2]).
    Place(p[0], 2, 0, 0, 0, 0, 0, 0);
    Place(p[1], 0, 0, 0, 1, -2, -10, 0);
    // Its age of 4.5 plus the one-second step gives 5.5, past the lifetime of 5.
    Place(p[2], 0, 0, 0, 1, 1, -10, 4.5f);

    // The first draw only sets the time reference, so p[1] stays at z = 0.
    DrawFrame(*fire);  // starts the clock: nothing moves
    EXPECT_EQ(p[1].position[2], 0.0f);
    sceDisplayWaitVblankStart();
    DrawFrame(*fire);  // one second later

    // Position moves by the old velocity first, and then each side velocity loses a tenth of the
    // new side position. For p[0]: 0 - 0.1 x 2 = -0.2. For p[1]: 1 - 0.1 x 1 = 0.9 and -2 + 0.2 =
    // -1.8. The z velocity is untouched.
    EXPECT_NEAR(p[0].position[0], 2.0f, 1e-5);
    EXPECT_NEAR(p[0].velocity[0], -0.2f, 1e-5);
    EXPECT_EQ(p[0].velocity[1], 0.0f);

    EXPECT_NEAR(p[1].position[0], 1.0f, 1e-5);
    EXPECT_NEAR(p[1].position[1], -2.0f, 1e-5);
    EXPECT_NEAR(p[1].position[2], -10.0f, 1e-5);
    EXPECT_NEAR(p[1].velocity[0], 0.9f, 1e-5);
    EXPECT_NEAR(p[1].velocity[1], -1.8f, 1e-5);
    EXPECT_EQ(p[1].velocity[2], -10.0f);
    EXPECT_NEAR(p[1].age, 1.0f, 1e-5);
    // The frame's vertices show the particle where it was before it moved.
    EXPECT_EQ(fire->GetVertexBuffer()[18].x, -0.5f);
    EXPECT_EQ(fire->GetVertexBuffer()[18].z, 0.0f);

    // Past its lifetime of 5 s: reborn at the origin with fresh velocities.
    EXPECT_EQ(p[2].age, 0.0f);
    EXPECT_EQ(p[2].position[2], 0.0f);
    EXPECT_LE(p[2].velocity[2], -5.0f);
    EXPECT_GT(p[2].velocity[2], -25.0f);

    // Two blanks until the next draw: a step of two seconds.
    sceDisplayWaitVblankStart();
    sceDisplayWaitVblankStart();
    DrawFrame(*fire);
    EXPECT_NEAR(p[1].age, 3.0f, 1e-5);
    EXPECT_NEAR(p[1].position[2], -30.0f, 1e-4);
}

TEST_F(EffectsTest, LargeFireIsDrawnInPiecesCoveringAllVertices)
{
    kel_test::DrawRecorder recorder;
    // 4000 particles x 18 = 72000 vertices, more than 65535 per draw. The fire therefore splits
    // into a full 65535-vertex draw and a second draw of 6465 that starts right after it in the
    // same buffer.
    auto fire = MakeFire(1.0f, 2.0f, 4000);
    DrawFrame(*fire);
    ASSERT_EQ(recorder.draws.size(), 2u);
    EXPECT_EQ(recorder.draws[0].count, 65535);
    EXPECT_EQ(recorder.draws[1].count, 72000 - 65535);
    EXPECT_EQ(recorder.draws[0].vertices, fire->GetVertexBuffer());
    EXPECT_EQ(recorder.draws[1].vertices, fire->GetVertexBuffer() + 65535);
}

TEST_F(EffectsTest, TooManyParticlesAreRefusedBeforeAnythingIsLoaded)
{
    // Without an application the texture could not even be looked for: the
    // count is refused first.
    Orv::Application::Register(nullptr);
    // Both just past the limit and UINT_MAX (from -1) must throw Orv::Error naming the count. No
    // application is registered, so the check must come before the texture lookup.
    for (const unsigned int count : {Kel_ObjFire::kMaxParticles + 1, static_cast<unsigned int>(-1)}) {
        try {
            Kel_ObjFire fire(1.0f, 1.0f, count);
            ADD_FAILURE() << count << " particles accepted";
        } catch (const Orv::Error& e) {
            EXPECT_EQ(e.GetName(), "Orv::Error");
            EXPECT_NE(e.message.find(std::to_string(count)), std::string::npos) << e.message;
        }
    }
    // Re-registering the application lets the exact maximum load its texture and be accepted.
    Orv::Application::Register(&app);
    Kel_ObjFire largest(1.0f, 1.0f, Kel_ObjFire::kMaxParticles);
    EXPECT_EQ(largest.GetCount(), Kel_ObjFire::kMaxParticles);
}

TEST_F(EffectsTest, WithImagesSkippedTheFireReadsNoFile)
{
    Orv::Application::Register(nullptr);  // not even an application to ask
    // With images skipped, the constructor must neither ask an application nor read a file, and it
    // still supplies an 8x8 texture whose pixel differs from the file's pixel.
    Kel_SetImagesSkipped(true);
    std::unique_ptr<Kel_ObjFire> fire;
    EXPECT_NO_THROW(fire = std::make_unique<Kel_ObjFire>(1.0f, 1.0f, 10));
    // Global state is restored before any ASSERT, so a failure cannot leave later tests without an
    // application or with images skipped.
    Kel_SetImagesSkipped(false);
    Orv::Application::Register(&app);
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(fire->GetTexture(), nullptr);
    EXPECT_EQ(fire->GetTexture()->GetWidth(), 8);
    EXPECT_EQ(fire->GetTexture()->GetHeight(), 8);
    EXPECT_EQ(fire->GetTexture()->GetPixels()[0], 0xFFFFFFFFu);
}

TEST_F(EffectsTest, MissingOrBrokenTextureFailsTheConstruction)
{
    struct Case {
        const char* what;
        bool present;
    };
    // The cases are a missing file and a file that exists but cannot be decoded; both must throw
    // Orv::FileError naming firetexture.png. Each case first removes the file so it starts from
    // nothing.
    for (const Case c : {Case{"missing", false}, Case{"not an image", true}}) {
        std::filesystem::remove(TexturePath());
        if (c.present)
            std::ofstream(TexturePath()) << "no picture here";
        try {
            Kel_ObjFire fire(1.0f, 1.0f, 100);
            ADD_FAILURE() << c.what << ": constructed";
        } catch (const Orv::FileError& e) {
            EXPECT_NE(e.GetFileName().find("firetexture.png"), std::string::npos) << c.what << ": " << e.GetFileName();
        }
    }
}

// The registers at an effect's draw, at its child's draw and after it.
TEST_F(EffectsTest, EffectsDrawAdditivelyUnlitWithoutDepthWritesAndLeaveBlendingOn)
{
    auto fire = MakeFire(1.0f, 2.0f, 10);
    Kel_ObjLightBeam beam(150.0f, 0.45f, 5.0f);
    struct Case {
        Kel_Object* object;
        bool beam;
    };
    for (const Case c : {Case{fire.get(), false}, Case{&beam, true}}) {
        StateProbe child;
        c.object->AddChild(&child);
        c.object->mTransform = Translation(0, 5, 0);
        Orv::Matrix44 parent = Translation(10, 0, 0);
        parent.m[0] = parent.m[5] = parent.m[10] = 2.0f;

        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        // Registers are set to known values before the effect draws, so the recorded states show
        // what the effect changes and what it restores.
        sceGuEnable(GU_LIGHTING);
        sceGuDisable(GU_BLEND);
        sceGuEnable(GU_TEXTURE_2D);
        sceGuEnable(GU_CULL_FACE);
        sceGuDepthMask(0);
        c.object->Draw(&camera, parent);
        // A draw after the effect returns records the registers it left behind (draws[2]).
        Kel_DrawTriangles(kBeamType, 3, StateProbe::kTriangle, sizeof(Kel_BeamVertex));
        kel_test::EndFrame();

        ASSERT_EQ(recorder.draws.size(), 3u) << c.beam;
        const psp::ge::State& at = recorder.draws[0].state;
        EXPECT_EQ(recorder.draws[0].vertexType, c.beam ? kBeamType : kFireType);
        // The fire's count is 10 particles x 18 vertices = 180.
        EXPECT_EQ(recorder.draws[0].count, c.beam ? Kel_ObjLightBeam::kVertexCount : 180);
        EXPECT_TRUE(at.depthWriteDisabled);
        EXPECT_TRUE(at.Enabled(GU_BLEND));
        EXPECT_FALSE(at.Enabled(GU_LIGHTING));
        EXPECT_EQ(at.blendOp, GU_ADD);
        EXPECT_EQ(at.blendSrc, GU_SRC_ALPHA);
        // Blending is source alpha added to the destination through a fixed factor.
        EXPECT_EQ(at.blendDst, GU_FIX);
        EXPECT_EQ(at.blendFixSrc, 0xFFFFFFu);
        EXPECT_EQ(at.blendFixDst, 0xFFFFFFu);
        // The beam turns culling and texturing off for its own draw; the fire keeps both on.
        EXPECT_EQ(at.Enabled(GU_CULL_FACE), !c.beam);
        EXPECT_EQ(at.Enabled(GU_TEXTURE_2D), !c.beam);
        if (!c.beam) {
            EXPECT_EQ(at.texture, reinterpret_cast<const uint8_t*>(fire->GetTexture()->GetPixels()));
            EXPECT_EQ(at.textureWidth, 8);
        }
        // GU_MODEL is view (identity) x parent x own transform.
        EXPECT_EQ(at.world[0], 2.0f);
        EXPECT_EQ(at.world[12], 10.0f);
        EXPECT_EQ(at.world[13], 10.0f);
        EXPECT_EQ(child.seen.m[13], 10.0f);

        const psp::ge::State& inChild = recorder.draws[1].state;
        // By the child's turn, depth writes and culling are back, but lighting is still off.
        EXPECT_FALSE(inChild.depthWriteDisabled);
        EXPECT_FALSE(inChild.Enabled(GU_LIGHTING));
        EXPECT_TRUE(inChild.Enabled(GU_CULL_FACE));

        const psp::ge::State& after = recorder.draws[2].state;
        EXPECT_FALSE(after.depthWriteDisabled);
        // Afterwards lighting is on again and blending stays on. Texturing stays as the effect
        // left it, which is off for the beam.
        EXPECT_TRUE(after.Enabled(GU_LIGHTING));
        EXPECT_TRUE(after.Enabled(GU_BLEND));
        EXPECT_TRUE(after.Enabled(GU_CULL_FACE));
        EXPECT_EQ(after.Enabled(GU_TEXTURE_2D), !c.beam);
    }
}

TEST_F(EffectsTest, HiddenEffectsDrawNothing)
{
    auto fire = MakeFire(1.0f, 2.0f, 10);
    Kel_ObjLightBeam beam(150.0f, 0.45f, 5.0f);
    // Hiding the fire and culling the beam each suppress every draw, the effect's own included.
    fire->Hide();
    beam.SetCulled(true);
    kel_test::DrawRecorder recorder;
    kel_test::BeginFrame();
    fire->Draw(&camera, Orv::Matrix44());
    beam.Draw(&camera, Orv::Matrix44());
    kel_test::EndFrame();
    EXPECT_TRUE(recorder.draws.empty());
}

TEST_F(EffectsTest, BeamConesWidenAlongZAndFadeOutEarly)
{
    kel_test::DrawRecorder recorder;
    Kel_ObjLightBeam beam(150.0f, 0.45f, 5.0f);
    DrawFrame(beam);
    ASSERT_EQ(recorder.draws.size(), 1u);
    EXPECT_EQ(recorder.draws[0].vertexType, kBeamType);
    // 3840 = 4 cones x 960. Each cone has 8 segments of 45 degrees, and each segment has 20 steps
    // of 6 vertices.
    EXPECT_EQ(recorder.draws[0].count, 3840);
    EXPECT_EQ(recorder.draws[0].vertices, beam.GetVertexBuffer());

    const Kel_BeamVertex* v = beam.GetVertexBuffer();
    const float scales[4] = {1.0f, 0.8f, 0.55f, 0.35f};
    for (int layer = 0; layer < 4; ++layer) {
        const float c = scales[layer];
        float lowZ = 1e9f, highZ = -1e9f;
        for (int i = layer * 960; i < (layer + 1) * 960; ++i) {
            // Each cone starts at z = 2 and is c x 150 long. t is the fraction along it, and the
            // radius is c times the blend of 0.45 and 5 by t.
            const float t = (v[i].z - 2.0f) / (c * 150.0f);
            const float radius = std::hypot(v[i].x, v[i].y);
            ASSERT_NEAR(radius, c * (t * 5.0f + (1.0f - t) * 0.45f), 1e-4) << layer << " " << i;
            const uint32_t alpha = v[i].color >> 24;
            ASSERT_EQ(v[i].color & 0xFFFFFFu, 0xFFFFFFu);
            ASSERT_LE(alpha, 20u);
            // t comes in steps of 0.05, so 0.27 separates 0.25 from 0.3 with room for float error.
            if (t > 0.27f) {  // t >= 0.3
                ASSERT_EQ(alpha, 0u) << "t " << t;
            }
            if (t < 0.01f) {
                ASSERT_EQ(alpha, 20u);
            }
            lowZ = std::min(lowZ, v[i].z);
            highZ = std::max(highZ, v[i].z);
        }
        EXPECT_EQ(lowZ, 2.0f) << layer;
        EXPECT_NEAR(highZ, 2.0f + c * 150.0f, 1e-4) << layer;
    }
    // The outer cone runs from radius 0.45 at z = 2 to 5 at z = 152; the
    // innermost reaches z = 54.5.
    EXPECT_NEAR(v[0].x, 0.45f, 1e-6);
    // Index 19 x 6 + 1 is the outer vertex of the first segment's last step, at t = 1: radius 5, z
    // = 2 + 150. The innermost cone ends at 2 + 0.35 x 150 = 54.5.
    EXPECT_NEAR(v[19 * 6 + 1].x, 5.0f, 1e-5);
    EXPECT_NEAR(v[19 * 6 + 1].z, 152.0f, 1e-4);
    EXPECT_NEAR(v[3 * 960 + 19 * 6 + 1].z, 54.5f, 1e-4);

    // One step of a segment: outer layer, second segment (45 to 90 degrees),
    // first step (t from 0 to 0.05), each vertex coloured by its own t.
    const float d = std::sqrt(0.5f), r1 = 0.05f * 5.0f + 0.95f * 0.45f;
    struct Expected {
        float x, y, z;
        uint32_t alpha;
    };
    // The triangles are (start 45 degrees, end 45 degrees, end 90 degrees) and (start 45 degrees,
    // start 90 degrees, end 90 degrees); vertices at the start of the step have alpha 20 and those
    // at its end 19.
    const Expected quad[6] = {
        {0.45f * d, 0.45f * d, 2, 20}, {r1 * d, r1 * d, 9.5f, 19}, {0, r1, 9.5f, 19},
        {0.45f * d, 0.45f * d, 2, 20}, {0, 0.45f, 2, 20},          {0, r1, 9.5f, 19},
    };
    for (int i = 0; i < 6; ++i) {
        const Kel_BeamVertex& b = v[120 + i];
        EXPECT_NEAR(b.x, quad[i].x, 1e-5) << i;
        EXPECT_NEAR(b.y, quad[i].y, 1e-5) << i;
        EXPECT_NEAR(b.z, quad[i].z, 1e-5) << i;
        EXPECT_EQ(b.color >> 24, quad[i].alpha) << i;
    }
}

TEST_F(EffectsTest, DrawingAllocatesNothing)
{
    auto fire = MakeFire(1.0f, 0.5f, 200);
    Kel_ObjLightBeam beam(150.0f, 0.45f, 5.0f);
    const Kel_FireVertex* fireVertices = fire->GetVertexBuffer();
    const Kel_BeamVertex* beamVertices = beam.GetVertexBuffer();
    long counted = 0;
    // The first frame is not counted: the platform's display list grows to
    // the frame's size then.
    for (int frame = 0; frame < 4; ++frame) {
        kel_test::BeginFrame();
        const long start = gAllocations;
        // Counting is on only around the two Draw calls, so frame begin and end are never counted.
        gCounting = frame > 0;
        fire->Draw(&camera, Orv::Matrix44());
        beam.Draw(&camera, Orv::Matrix44());
        gCounting = false;
        counted += gAllocations - start;
        kel_test::EndFrame();
    }
    EXPECT_EQ(counted, 0);
    // Unchanged pointers show both effects reuse their buffers across frames.
    EXPECT_EQ(fire->GetVertexBuffer(), fireVertices);
    EXPECT_EQ(beam.GetVertexBuffer(), beamVertices);
}

}  // namespace
