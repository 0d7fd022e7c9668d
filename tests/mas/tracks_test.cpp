// Transform animation tracks: the time base, both position notations and
// their conversions, rotation samples with the axis threshold and the
// camera's quarter turn, tick 0 replacing the rest pose, camera target
// blocks adding nothing, float tracks skipped, and every error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Anx_Tracks.h"
#include "mas_test_support.h"

namespace {

using mas_test::SceneFixture;

// A geometry object with the given *NODE_TM lines and animation block.
std::string Animated(const std::string& nodeTM, const std::string& animation)
{
    // The *NODE_NAME "Box" line comes first inside *NODE_TM, followed by the given nodeTM lines.
    // The animation lines go inside *TM_ANIMATION. Nothing is inserted between the pieces, so
    // every string passed in must end in a newline.
    return "*GEOMOBJECT {\n*NODE_TM {\n*NODE_NAME \"Box\"\n" + nodeTM + "}\n*TM_ANIMATION {\n" + animation + "}\n}\n";
}

// Each line inside *SAMPLES is a tick followed by the values: three coordinates for a position, or
// an axis and an angle in radians for a rotation.
std::string PosSamples(const std::string& lines) { return "*CONTROL_POS_TRACK {\n*SAMPLES {\n" + lines + "}\n}\n"; }
std::string RotSamples(const std::string& lines) { return "*CONTROL_ROT_TRACK {\n*SAMPLES {\n" + lines + "}\n}\n"; }

// One expected position key: the coordinates as the importer stores them, after conversion, and
// the time in seconds.
struct Position {
    float x, y, z, time;
};

// The ASSERT_EQ on the size returns from this helper only. That is what keeps the indexing below
// within the keys that exist. The where text labels each failure with its case.
void ExpectPositions(const Anx_TransformTracks& tracks, const std::vector<Position>& want, const std::string& where)
{
    const auto& keys = tracks.GetPositionKeys();
    ASSERT_EQ(keys.size(), want.size()) << where;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(keys[i].position.x, want[i].x) << where << ", key " << i;
        EXPECT_FLOAT_EQ(keys[i].position.y, want[i].y) << where << ", key " << i;
        EXPECT_FLOAT_EQ(keys[i].position.z, want[i].z) << where << ", key " << i;
        EXPECT_FLOAT_EQ(keys[i].time, want[i].time) << where << ", key " << i;
    }
}

// All 16 entries are compared within 1e-5, in column-major order, so columnMajor needs at least 16
// values.
void ExpectMatrix(const Orv::Matrix44& got, const std::vector<float>& columnMajor, const std::string& where)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i], columnMajor[static_cast<std::size_t>(i)], 1e-5f) << where << ", m[" << i << "]";
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// In column-major order, x goes to -x and y to -y, while z is kept.
const std::vector<float> kHalfTurnAboutZ = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The file's quarter turn about y: its axis's y is negated, so x goes to +z.
const std::vector<float> kQuarterTurnAboutY = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};

// Each case builds one Box object and checks its position keys in time order.
TEST(MasTracks, PositionSamples)
{
    struct Case {
        const char* name;
        std::string scene;
        std::string nodeTM;
        std::string animation;
        std::vector<Position> keys;
    };
    // Default base, first case: tick 4800 is 1 s and 2400 is 0.5 s. Keys come out sorted by time,
    // and x and z are negated: "1 2 3" becomes (-1, 2, -3). The scene case gives 25 frames times
    // 80 ticks, or 2000 ticks a second, so tick 4800 falls at 2.4 s. *TM_POS 5 5 5 gives the rest
    // pose key (-5, 5, -5) at 0 s. A *CONTROL_POS_SAMPLE line keeps its coordinates unconverted.
    const Case cases[] = {
        {"samples are converted and timed at 4800 ticks a second", "", "",
         PosSamples("4800 1 2 3\n2400 4 5 6\n"), {{-4, 5, -6, 0.5f}, {-1, 2, -3, 1}}},
        {"single samples are taken as written", "", "",
         "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 4800 1 2 3\n}\n", {{1, 2, 3, 1}}},
        {"the scene's time base", "*SCENE {\n*SCENE_FRAMESPEED 25\n*SCENE_TICKSPERFRAME 80\n}\n", "",
         PosSamples("4800 1 2 3\n"), {{-1, 2, -3, 2.4f}}},
        {"tick 0 replaces the rest pose", "", "*TM_POS 5 5 5\n", PosSamples("0 1 2 3\n4800 0 0 0\n"),
         {{-1, 2, -3, 0}, {0, 0, 0, 1}}},
        {"tick 0 after a later key still replaces the rest pose", "", "*TM_POS 5 5 5\n",
         PosSamples("4800 0 0 0\n0 1 2 3\n"), {{-1, 2, -3, 0}, {0, 0, 0, 1}}},
        {"tick 0 without rest pose is appended", "", "", PosSamples("0 1 2 3\n"), {{-1, 2, -3, 0}}},
        {"a single sample at tick 0 leaves the rest pose", "", "*TM_POS 5 5 5\n",
         "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 0 1 2 3\n}\n", {{-5, 5, -5, 0}}},
        {"short lines are dropped", "", "",
         PosSamples("4800 1 2\n") + "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 4800 1 2\n}\n", {}},
        {"a samples keyword without brace opens nothing", "", "",
         "*CONTROL_POS_TRACK {\n*SAMPLES\n4800 1 2 3\n}\n", {}},
    };
    // A fresh fixture per case keeps keys from mixing. The scene block goes ahead of the object so
    // its time base is already set.
    for (const Case& c : cases) {
        SceneFixture f("tracks-pos");
        f.Import(c.scene + Animated(c.nodeTM, c.animation));
        ExpectPositions(f.scene->GetMeshNodes()[0]->GetTracks(), c.keys, c.name);
    }
}

// Each case lists the expected key times and, for each key, a column-major matrix.
TEST(MasTracks, RotationSamples)
{
    struct Case {
        const char* name;
        std::string nodeTM;
        std::string animation;
        std::vector<float> times;
        std::vector<std::vector<float>> matrices;
    };
    // A rest pose built from *TM_ROTAXIS and *TM_ROTANGLE is dropped in favour of a sample at tick
    // 0. Unlike positions, a single *CONTROL_ROT_SAMPLE line adds no key. A line with only four
    // numbers lacks an angle and is dropped.
    const Case cases[] = {
        {"a half turn about z at 1 s", "", RotSamples("4800 0 0 1 3.1415927\n"), {1}, {kHalfTurnAboutZ}},
        {"the axis's y is negated", "", RotSamples("2400 0 1 0 1.5707963\n"), {0.5f}, {kQuarterTurnAboutY}},
        {"tick 0 replaces the rest pose", "*TM_ROTAXIS 0 0 1\n*TM_ROTANGLE 1\n",
         RotSamples("0 0 1 0 1.5707963\n4800 0 0 1 3.1415927\n"), {0, 1}, {kQuarterTurnAboutY, kHalfTurnAboutZ}},
        {"tick 0 without rest pose is appended", "", RotSamples("0 0 0 1 3.1415927\n"), {0}, {kHalfTurnAboutZ}},
        {"single sample lines are ignored", "", "*CONTROL_ROT_TRACK {\n*CONTROL_ROT_SAMPLE 4800 0 0 1 1\n}\n", {}, {}},
        {"short lines are dropped", "", RotSamples("4800 0 0 1\n"), {}, {}},
    };
    // Rotation keys are read from the first mesh node of each freshly imported scene.
    for (const Case& c : cases) {
        SceneFixture f("tracks-rot");
        f.Import(Animated(c.nodeTM, c.animation));
        const auto& keys = f.scene->GetMeshNodes()[0]->GetTracks().GetRotationKeys();
        ASSERT_EQ(keys.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_FLOAT_EQ(keys[i].time, c.times[i]) << c.name;
            ExpectMatrix(keys[i].matrix, c.matrices[i], c.name);
        }
    }
}

TEST(MasTracks, TinyRotationAxesCountAsNoAxis)
{
    // Every component at most 0.0001: the axis is dropped and the rotation
    // is none at all, exactly. One component above keeps the axis.
    struct Case {
        const char* axis;
        bool rotates;
    };
    // The limit applies to magnitude, so -0.0001 still counts as tiny. 0.00011 is just above it
    // and keeps the axis.
    const Case cases[] = {
        {"0.00005 0.00005 0.00005", false},
        {"-0.0001 0.0001 -0.00005", false},
        {"0.0002 0 0", true},
        {"0 -0.0002 0", true},
        {"0 0 0.00011", true},
    };
    for (const Case& c : cases) {
        SceneFixture f("tracks-axis");
        // One sample at tick 4800 with an angle of 1 radian. Only the axis changes from case to
        // case.
        f.Import(Animated("", RotSamples(std::string("4800 ") + c.axis + " 1\n")));
        const Orv::Matrix44& m = f.scene->GetMeshNodes()[0]->GetTracks().GetRotationKeys().at(0).matrix;
        // Exact equality, not EXPECT_NEAR: a dropped axis must give exactly the identity, not
        // merely something close to it.
        bool identity = true;
        for (int i = 0; i < 16; ++i)
            identity = identity && m.m[i] == kIdentity[static_cast<std::size_t>(i)];
        EXPECT_EQ(!identity, c.rotates) << c.axis;
    }
}

TEST(MasTracks, CameraSamplesTakeTheQuarterTurn)
{
    // The camera's rest pose (axis z, angle 1) is replaced by the tick-0 sample of angle 0, so the
    // first key carries only the camera's quarter turn.
    SceneFixture f("tracks-camera");
    f.Import("*CAMERAOBJECT {\n*NODE_TM {\n*NODE_NAME \"Cam\"\n*TM_ROTAXIS 0 0 1\n*TM_ROTANGLE 1\n}\n"
             "*TM_ANIMATION {\n" +
             RotSamples("0 0 0 1 0\n4800 0 0 1 3.1415927\n") + "}\n}\n");
    // The camera's keys are read through GetCameraNodes, not GetMeshNodes.
    const auto& keys = f.scene->GetCameraNodes().at(0)->GetTracks().GetRotationKeys();
    ASSERT_EQ(keys.size(), 2u);
    // The turn of Matrix44::Rotate by pi/2 about x (y to -z), after the
    // sample's own rotation: M x R.
    ExpectMatrix(keys[0].matrix, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "rest pose, no rotation");
    // Tick 0 must give exactly 0 s, hence EXPECT_EQ rather than EXPECT_FLOAT_EQ.
    EXPECT_EQ(keys[0].time, 0.0f);
    ExpectMatrix(keys[1].matrix, {-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1}, "half turn about z");
    EXPECT_FLOAT_EQ(keys[1].time, 1.0f);
}

TEST(MasTracks, TargetBlocksAddNoKeys)
{
    struct Case {
        const char* name;
        bool keys;
    };
    // The name must end in ".Target", in any case, with something before it. ".Target" alone and
    // "Box.Targets" do not count as targets.
    const Case cases[] = {
        {"Camera01.Target", false}, {"box.TARGET", false}, {".Target", true}, {"Box", true}, {"Box.Targets", true},
    };
    for (const Case& c : cases) {
        SceneFixture f("tracks-target");
        // The *NODE_NAME here is inside *TM_ANIMATION. As the check on GetName shows, it does not
        // rename the node.
        f.Import(Animated("*TM_POS 5 5 5\n", std::string("*NODE_NAME \"") + c.name + "\"\n" +
                                                 PosSamples("0 1 2 3\n4800 1 2 3\n") +
                                                 RotSamples("4800 0 0 1 1\n")));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        EXPECT_EQ(node->GetName(), "Box") << c.name;
        const Anx_TransformTracks& tracks = node->GetTracks();
        // Without the flag, the tick-0 sample replaces the rest pose and the tick-4800 sample
        // follows, giving two keys. A target keeps only the rest pose, and gets no rotation key
        // because *NODE_TM has none.
        EXPECT_EQ(tracks.GetPositionKeys().size(), c.keys ? 2u : 1u) << c.name;
        EXPECT_EQ(tracks.GetRotationKeys().size(), c.keys ? 1u : 0u) << c.name;
        // The rest pose stays for a target.
        EXPECT_FLOAT_EQ(tracks.GetPositionKeys().at(0).position.x, c.keys ? -1.0f : -5.0f) << c.name;
    }

    // The flag lasts until the next *NODE_NAME of an animation block, also
    // into the next object.
    SceneFixture f("tracks-target-kept");
    // The first object sets the flag with "Cam.Target". The second has no name of its own in its
    // animation block, so its sample adds nothing. The third names "Box", which clears the flag,
    // and its sample is kept.
    f.Import(Animated("", "*NODE_NAME \"Cam.Target\"\n") + Animated("", PosSamples("4800 1 2 3\n")) +
             Animated("", "*NODE_NAME \"Box\"\n" + PosSamples("4800 1 2 3\n")));
    EXPECT_EQ(f.scene->GetMeshNodes()[1]->GetTracks().GetPositionKeys().size(), 0u);
    EXPECT_EQ(f.scene->GetMeshNodes()[2]->GetTracks().GetPositionKeys().size(), 1u);
}

TEST(MasTracks, FloatTracksAreSkipped)
{
    SceneFixture f("tracks-float");
    // FedImporter takes the text piece by piece, so the section stack can be inspected between
    // pieces.
    mas_test::FedImporter fed(f);
    // A named float track followed by *SAMPLES { opens two float levels on the stack.
    fed.Feed("*GEOMOBJECT {\n*TM_ANIMATION {\n*CONTROL_FLOAT_SAMPLE \"Opacity\" {\n*SAMPLES {\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject, kMASTMAnimation,
                                                            kMASControlFloatTrack, kMASControlFloatSamples}));
    // Inside the float samples, the "0 1" line and the braced position track and samples lines
    // open nothing. The single "}" closes the float samples, leaving the float track open.
    fed.Feed("0 1\n*CONTROL_POS_TRACK {\n*SAMPLES {\n4800 1 2 3\n}\n");
    EXPECT_EQ(fed.importer.GetSections(),
              (std::vector<int>{kMASRoot, kMASGeomObject, kMASTMAnimation, kMASControlFloatTrack}));
    // The single position sample and the brace-less *SAMPLES are passed over within the float
    // track, and "}" closes it. Only the position track after it adds a key.
    fed.Feed("*CONTROL_POS_SAMPLE 4800 1 2 3\n*SAMPLES\n}\n" + PosSamples("4800 1 2 3\n"));
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject, kMASTMAnimation}));
    // The one key is the last track's sample, at 1 s with x and z negated.
    ExpectPositions(f.scene->GetMeshNodes()[0]->GetTracks(), {{-1, 2, -3, 1}}, "after the float track");
}

TEST(MasTracks, Errors)
{
    struct Case {
        std::string animation;
        const char* message;
    };
    // The second case repeats tick 160 with single samples, so duplicates are refused in that
    // notation too. Each track kind has its own wording for a missing brace and for a bad *SAMPLES
    // line.
    const Case cases[] = {
        {PosSamples("4800 1 2 3\n4800 4 5 6\n"), "Two keyframes cannot have the same time!"},
        {"*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 160 1 2 3\n*CONTROL_POS_SAMPLE 160 1 2 3\n}\n",
         "Two keyframes cannot have the same time!"},
        {RotSamples("4800 0 0 1 1\n4800 0 0 1 2\n"), "Two keyframes cannot have the same time!"},
        {"*CONTROL_POS_TRACK\n", "Incorrect *CONTROL_POS_TRACK command in Varn_MASLoader::ParseTMAnimation"},
        {"*CONTROL_POS_TRACK x\n", "Incorrect *CONTROL_POS_TRACK command in Varn_MASLoader::ParseTMAnimation"},
        {"*CONTROL_ROT_TRACK\n", "Incorrect *CONTROL_ROT_TRACK command in ParseTMAnimation"},
        {"*CONTROL_ROT_TRACK {x\n", "Incorrect *CONTROL_ROT_TRACK command in ParseTMAnimation"},
        {"*CONTROL_FLOAT_SAMPLE \"Opacity\" x\n", "Incorrect *CONTROL_FLOAT_SAMPLE command in ParseTMAnimation"},
        {"*CONTROL_POS_TRACK {\n*SAMPLES x\n", "Invalid *SAMPLES command in MAS file"},
        {"*CONTROL_ROT_TRACK {\n*SAMPLES x\n", "Illegal *SAMPLES command in MAS file"},
        {"*CONTROL_FLOAT_SAMPLE \"Opacity\" {\n*SAMPLES x\n", "Invalid *SAMPLES command in MAS file"},
        // Without brace or name the float track is ignored with its line.
        {"*CONTROL_FLOAT_SAMPLE \"Opacity\"\n*CONTROL_FLOAT_SAMPLE\n*CONTROL_ROT_TRACK {\n*SAMPLES\n}\n",
         "(nothing thrown)"},
    };
    for (const Case& c : cases) {
        SceneFixture f("tracks-errors");
        // ImportError gives the thrown message. The last case expects the text "(nothing thrown)".
        EXPECT_EQ(f.ImportError(Animated("", c.animation)), c.message) << c.animation;
    }
}

}  // namespace
