// Camera and light objects: the camera's active range in ticks, its target's
// placement kept apart from the camera's, the light type and colour, the
// block structure with its errors, and the handlers without their node.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_Scene.h"
#include "Kel_Light.h"
#include "Kel_Object.h"
#include "Orv_Color.h"
#include "Orv_Error.h"
#include "mas_test_support.h"

namespace {

using mas_test::FedImporter;
using mas_test::SceneFixture;

// The exact message the importer throws for a light type word other than omni; the type cases
// below compare against it verbatim.
const char* const kOmni = "Only omni lights supported at this moment in history.";

// Wraps a body in a camera object block: the opening line carries the brace and a lone closing
// brace ends it, so the body's own lines sit one level inside.
std::string Camera(const std::string& body) { return "*CAMERAOBJECT {\n" + body + "}\n"; }
std::string Light(const std::string& body) { return "*LIGHTOBJECT {\n" + body + "}\n"; }

// Expects exactly one camera node and returns the first, or null when there is none so callers can
// ASSERT_NE before using it; a count mismatch is recorded as a failure but does not stop the test.
Anx_CameraNode* OnlyCamera(SceneFixture& f)
{
    EXPECT_EQ(f.scene->GetCameraNodes().size(), 1u);
    return f.scene->GetCameraNodes().empty() ? nullptr : f.scene->GetCameraNodes().front();
}

Kel_Light* OnlyLight(SceneFixture& f)
{
    EXPECT_EQ(f.scene->GetLightNodes().size(), 1u);
    // Returns the light object behind the first light node rather than the node itself, since the
    // colour tests only read the light's colours.
    return f.scene->GetLightNodes().empty() ? nullptr : f.scene->GetLightNodes().front()->GetLight();
}

// Compares all four channels with float tolerance, tagging every failure with what so the failing
// case and colour channel can be told apart.
void ExpectColor(const Orv::Color& c, float r, float g, float b, float a, const std::string& what)
{
    EXPECT_FLOAT_EQ(c.GetRed(), r) << what;
    EXPECT_FLOAT_EQ(c.GetGreen(), g) << what;
    EXPECT_FLOAT_EQ(c.GetBlue(), b) << what;
    EXPECT_FLOAT_EQ(c.GetAlpha(), a) << what;
}

// --- Cameras -----------------------------------------------------------------

// Start and end "frames" are tick counts, converted with the time base of
// the moment; the other settings lines are ignored.
TEST(MASCamera, ActiveRangeInTicks)
{
    // Each case imports an optional scene block followed by a camera whose settings block holds
    // the listed lines, and expects start and end times in seconds.
    struct Case {
        const char* what;
        const char* scene;
        const char* settings;
        float start;
        float end;
    };
    // Worked numbers: with the default time base 9600 ticks give 2.0, so 4800 ticks make a second;
    // 25 frames of 100 ticks make 2500 ticks a second, so 1250 gives 0.5 and 5000 gives 2.0, and
    // the lower-case keyword still counts; 2400.9 is read as 2400 and "4800:" as 4800; missing
    // values leave the defaults 0 and 10000000.
    const Case cases[] = {
        {"default time base", "",
         "*TIMEVALUE 0\n*CAMERA_NEAR 1\n*CAMERA_FAR 1000\n*CAMERA_FOV 0.78\n*CAMERA_TDIST 100\n"
         "*CAMERA_START_FRAME 0\n*CAMERA_END_FRAME 9600\n",
         0.0f, 2.0f},
        {"25 frames of 100 ticks", "*SCENE {\n*SCENE_FRAMESPEED 25\n*SCENE_TICKSPERFRAME 100\n}\n",
         "*CAMERA_START_FRAME 1250\n*camera_end_frame 5000\n", 0.5f, 2.0f},
        {"integers, colon dropped", "", "*CAMERA_START_FRAME 2400.9\n*CAMERA_END_FRAME 4800:\n", 0.5f, 1.0f},
        {"values missing", "", "*CAMERA_START_FRAME\n*CAMERA_END_FRAME\n", 0.0f, 10000000.0f},
        {"a later line wins", "", "*CAMERA_END_FRAME 4800\n*CAMERA_END_FRAME 2400\n", 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case so no time base or camera carries over from an earlier case.
        SceneFixture f("mas-camera-range");
        f.Import(std::string(c.scene) + Camera("*CAMERA_SETTINGS {\n" + std::string(c.settings) + "}\n"));
        Anx_CameraNode* node = OnlyCamera(f);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_FLOAT_EQ(node->GetStartTime(), c.start) << c.what;
        EXPECT_FLOAT_EQ(node->GetEndTime(), c.end) << c.what;
    }

    // Without settings the camera is active all the time.
    SceneFixture f("mas-camera-range");
    // A camera block with no settings block at all, only a type line; the expected end matches the
    // "values missing" case.
    f.Import(Camera("*CAMERA_TYPE Target\n"));
    EXPECT_EQ(OnlyCamera(f)->GetStartTime(), 0.0f);
    EXPECT_EQ(OnlyCamera(f)->GetEndTime(), 10000000.0f);
}

// The second *NODE_TM names the target: its position goes to the target's
// keys, the camera stays where its own block put it, and the node keeps the
// target's name.
TEST(MASCamera, TargetPlacementIsKeptApart)
{
    SceneFixture f("mas-camera-target");
    // Both blocks carry names; the second is taken as the target's because of its ".Target" name,
    // and the node ends up named after the last *NODE_NAME read.
    f.Import(Camera("*NODE_NAME \"Camera01\"\n"
                    "*CAMERA_TYPE Target\n"
                    "*NODE_TM {\n*NODE_NAME \"Camera01\"\n*TM_POS 1 2 3\n}\n"
                    "*NODE_TM {\n*NODE_NAME \"Camera01.Target\"\n*TM_POS 4 5 6\n}\n"));
    Anx_CameraNode* node = OnlyCamera(f);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), "Camera01.Target");

    // The plain render object's transform holds only the camera block's position: (1, 2, 3)
    // becomes (-1, 2, -3) in elements 12 to 14, x and z negated, with the target's (4, 5, 6)
    // nowhere in it.
    const Orv::Matrix44& transform = node->GetRenderObject()->mTransform;
    EXPECT_FLOAT_EQ(transform.m[12], -1.0f);
    EXPECT_FLOAT_EQ(transform.m[13], 2.0f);
    EXPECT_FLOAT_EQ(transform.m[14], -3.0f);

    // One position key each: the camera's own at -1 on x, and the target's (4, 5, 6) converted the
    // same way to (-4, 5, -6) at time 0.
    ASSERT_EQ(node->GetTracks().GetPositionKeys().size(), 1u);
    EXPECT_FLOAT_EQ(node->GetTracks().GetPositionKeys()[0].position.x, -1.0f);
    const std::vector<Anx_PositionKey>& target = node->GetTargetTracks().GetPositionKeys();
    ASSERT_EQ(target.size(), 1u);
    EXPECT_FLOAT_EQ(target[0].position.x, -4.0f);
    EXPECT_FLOAT_EQ(target[0].position.y, 5.0f);
    EXPECT_FLOAT_EQ(target[0].position.z, -6.0f);
    EXPECT_EQ(target[0].time, 0.0f);
}

// --- Lights ------------------------------------------------------------------

TEST(MASLight, OnlyOmniLights)
{
    struct Case {
        const char* line;
        const char* error;  // null: accepted
    };
    // Matching looks at the first word only, ignoring case and anything after it; a missing word
    // is no error, while a quoted word keeps its quotes and so is not "omni", and a longer word
    // such as Omni01 fails too.
    const Case cases[] = {
        {"*LIGHT_TYPE Omni", nullptr},
        {"*LIGHT_TYPE omni", nullptr},
        {"*LIGHT_TYPE OMNI extra words", nullptr},
        {"*LIGHT_TYPE", nullptr},  // no word: nothing
        {"*LIGHT_TYPE Target", kOmni},
        {"*LIGHT_TYPE Directional", kOmni},
        {"*LIGHT_TYPE \"Omni\"", kOmni},  // a word, quotes and all
        {"*LIGHT_TYPE Omni01", kOmni},
    };
    for (const Case& c : cases) {
        SceneFixture f("mas-light-type");
        // ImportError returns the thrown message or "(nothing thrown)", so a null error in the
        // table stands for a clean import.
        EXPECT_EQ(f.ImportError(Light(std::string(c.line) + "\n")), c.error ? c.error : "(nothing thrown)") << c.line;
        // The light node is already in the scene when the type line throws, so every case,
        // accepted or not, leaves exactly one.
        EXPECT_EQ(f.scene->GetLightNodes().size(), 1u) << c.line;
    }
}

TEST(MASLight, ColourNeedsAllThreeComponents)
{
    struct Case {
        const char* lines;
        bool changed;
    };
    // Colour is taken only from a line with three numbers; it sets diffuse and specular to the
    // colour with alpha 1 and ambient to all zeros, and *LIGHT_INTENS 2 does not scale it. Fewer
    // numbers, or only intensity and shadow lines, leave all three colours as a new light has
    // them.
    const Case cases[] = {
        {"*LIGHT_COLOR 1 0.5 0\n*LIGHT_INTENS 2\n", true},
        {"*light_color 1 0.5 0\n", true},
        {"*LIGHT_COLOR 1 0.5\n", false},
        {"*LIGHT_COLOR\n*LIGHT_INTENS 0.5\n*LIGHT_SHADOWS Off\n", false},
    };
    // A default-constructed light gives the baseline colours for the unchanged cases, so the test
    // does not hard-code them.
    const Kel_Light fresh;
    for (const Case& c : cases) {
        SceneFixture f("mas-light-colour");
        // Each case starts with an omni type line so the import does not throw before the settings
        // block is read.
        f.Import(Light("*LIGHT_TYPE Omni\n*LIGHT_SETTINGS {\n*TIMEVALUE 0\n" + std::string(c.lines) + "}\n"));
        Kel_Light* light = OnlyLight(f);
        ASSERT_NE(light, nullptr);
        if (c.changed) {
            ExpectColor(light->GetAmbient(), 0, 0, 0, 0, std::string(c.lines) + ": ambient");
            ExpectColor(light->GetDiffuse(), 1, 0.5f, 0, 1, std::string(c.lines) + ": diffuse");
            ExpectColor(light->GetSpecular(), 1, 0.5f, 0, 1, std::string(c.lines) + ": specular");
        } else {
            const Orv::Color a = fresh.GetAmbient();
            const Orv::Color d = fresh.GetDiffuse();
            const Orv::Color s = fresh.GetSpecular();
            ExpectColor(light->GetAmbient(), a.GetRed(), a.GetGreen(), a.GetBlue(), a.GetAlpha(), c.lines);
            ExpectColor(light->GetDiffuse(), d.GetRed(), d.GetGreen(), d.GetBlue(), d.GetAlpha(), c.lines);
            ExpectColor(light->GetSpecular(), s.GetRed(), s.GetGreen(), s.GetBlue(), s.GetAlpha(), c.lines);
        }
    }
}

// The light is placed by its *NODE_TM like any object.
TEST(MASLight, PlacedByItsNodeTransform)
{
    SceneFixture f("mas-light-place");
    // *TM_POS (1, 2, 3) lands at -1 and -3 in elements 12 and 14 as for any object; the colour
    // line in the settings block plays no part in placement.
    f.Import(Light("*NODE_NAME \"Omni01\"\n*LIGHT_TYPE Omni\n*NODE_TM {\n*NODE_NAME \"Omni01\"\n*TM_POS 1 2 3\n}\n"
                   "*LIGHT_SETTINGS {\n*LIGHT_COLOR 0 0 1\n}\n"));
    Anx_LightNode* node = f.scene->GetLightNodes().at(0);
    EXPECT_EQ(node->GetName(), "Omni01");
    EXPECT_FLOAT_EQ(node->GetLight()->mTransform.m[12], -1.0f);
    EXPECT_FLOAT_EQ(node->GetLight()->mTransform.m[14], -3.0f);
    // The rest position also becomes a single position key, as for meshes.
    ASSERT_EQ(node->GetTracks().GetPositionKeys().size(), 1u);
}

// --- Block structure ---------------------------------------------------------

TEST(MASCameraLight, SectionsOpenAndCloseLineByLine)
{
    SceneFixture f("mas-camera-light-sections");
    // Lines go in one at a time through the fed importer so the section list and node stack can be
    // checked after each.
    FedImporter fed(f);
    struct Step {
        const char* line;
        std::vector<int> sections;
        std::size_t nodes;  // on the node stack
    };
    // Each step lists the whole section stack after its line: a block keyword pushes one section
    // id only when its brace follows on the same line, a closing brace pops one, and the node
    // stack holds one node while an object is open and none after it closes. A nested object
    // keyword and a light type line inside light settings are not recognised there, and "} }" pops
    // only one section.
    const Step steps[] = {
        {"*CAMERAOBJECT {", {0, 16}, 1},
        {"*CAMERA_TYPE Target", {0, 16}, 1},
        {"*NODE_TM", {0, 16}, 1},  // no brace: ignored
        {"*NODE_TM {", {0, 16, 3}, 1},
        {"}", {0, 16}, 1},
        {"*CAMERA_SETTINGS", {0, 16}, 1},
        {"*CAMERA_SETTINGS {", {0, 16, 17}, 1},
        {"*CAMERA_FOV 0.5", {0, 16, 17}, 1},
        {"}", {0, 16}, 1},
        {"*TM_ANIMATION", {0, 16}, 1},
        {"*TM_ANIMATION {", {0, 16, 18}, 1},
        {"}", {0, 16}, 1},
        {"*CAMERAOBJECT {", {0, 16}, 1},  // not a camera line
        {"}", {0}, 0},
        {"*LIGHTOBJECT {", {0, 27}, 1},
        {"*LIGHT_SETTINGS", {0, 27}, 1},
        {"*LIGHT_SETTINGS {", {0, 27, 28}, 1},
        {"*LIGHT_TYPE Target", {0, 27, 28}, 1},  // not a settings line
        {"} }", {0, 27}, 1},
        {"*NODE_TM {", {0, 27, 3}, 1},
        {"}", {0, 27}, 1},
        {"*TM_ANIMATION {", {0, 27, 18}, 1},
        {"}", {0, 27}, 1},
        {"}", {0}, 0},
    };
    for (const Step& s : steps) {
        fed.Feed(std::string(s.line) + "\n");
        EXPECT_EQ(fed.importer.GetSections(), s.sections) << s.line;
        EXPECT_EQ(fed.importer.GetNodeStack().size(), s.nodes) << s.line;
    }
    // The hand-fed lines still create one camera node and one light node in the fixture's scene.
    EXPECT_EQ(f.scene->GetCameraNodes().size(), 1u);
    EXPECT_EQ(f.scene->GetLightNodes().size(), 1u);
}

TEST(MASCameraLight, WrongTokenAfterABlockKeywordIsAnError)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // A block keyword followed by anything other than "{" (a letter, a brace with text after it, a
    // closing brace, a number, a parenthesis) throws; the settings keywords of both objects are
    // expected to give the *NODE_TM message, and each message is compared exactly.
    const Case cases[] = {
        {"*CAMERAOBJECT {\n*NODE_TM x\n}\n", "Illegal *NODE_TM command in file"},
        {"*CAMERAOBJECT {\n*CAMERA_SETTINGS {x\n}\n", "Illegal *NODE_TM command in file"},
        {"*CAMERAOBJECT {\n*TM_ANIMATION (\n}\n", "Illegal *TM_ANIMATION command in file"},
        {"*LIGHTOBJECT {\n*NODE_TM }\n}\n", "Illegal *NODE_TM command in file"},
        {"*LIGHTOBJECT {\n*LIGHT_SETTINGS 1\n}\n", "Illegal *NODE_TM command in file"},
        {"*LIGHTOBJECT {\n*TM_ANIMATION x\n}\n", "Illegal *TM_ANIMATION command in file"},
    };
    for (const Case& c : cases) {
        SceneFixture f("mas-camera-light-illegal");
        EXPECT_EQ(f.ImportError(c.text), c.message) << c.text;
    }
}

// The handlers called directly, without a node or with a node of another
// kind.
TEST(MASCameraLight, HandlersWithoutTheirNode)
{
    // One fixture serves all three blocks; each block builds its own importer so the active node
    // starts from a clean state.
    SceneFixture f("mas-camera-light-direct");
    {
        FedImporter fed(f);
        // A fresh importer has no active node, so the camera settings and both light handlers
        // throw at once.
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseCameraSettings, "*CAMERA_START_FRAME 0"),
                  "Inside ParseCameraSettings, but there is no active node!");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseLightObject, "*LIGHT_TYPE Omni"),
                  "Inside ParseLightObject, but there is no active node!");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseLightSettings, "*LIGHT_COLOR 1 1 1"),
                  "Inside ParseLightSettings, but there is no active node!");
        // The camera object itself needs no node; a line without a block
        // keyword does nothing.
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseCameraObject, "*CAMERA_TYPE Target"), "(nothing thrown)");
    }
    {
        FedImporter fed(f);
        // Opening a light object makes a light node active, which the camera settings handler
        // rejects by its kind.
        fed.Feed("*LIGHTOBJECT {\n");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseCameraSettings, "*CAMERA_START_FRAME 0"),
                  "Inside ParseCameraSettings, but the active node is not a camera node!");
    }
    {
        FedImporter fed(f);
        // Likewise an open camera object leaves a camera node active, which the light settings
        // handler rejects.
        fed.Feed("*CAMERAOBJECT {\n");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseLightSettings, "*LIGHT_COLOR 1 1 1"),
                  "Inside ParseLightSettings, but the active node is not a light node!");
    }
}

}  // namespace
