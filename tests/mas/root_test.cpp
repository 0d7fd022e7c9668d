// The top level of a scene file: the version line, the object blocks, the
// scene's time base, and the material list with its maps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Anx_LightNode.h"
#include "Anx_Tracks.h"
#include "Kel_Material.h"
#include "mas_test_support.h"

namespace {

using mas_test::FedImporter;
using mas_test::SceneFixture;

// Returns the Kel_Material of the scene's material record at index record. Index 0 is the default
// record, so file material i of the first list is record i + 1. The at() call throws
// std::out_of_range on a bad index, so the test fails instead of reading past the end.
Kel_Material* MaterialOf(SceneFixture& f, std::size_t record) { return f.scene->GetMaterials().at(record)->material; }

// Flattens a colour into red, green, blue and alpha, so a whole colour can be compared with one
// EXPECT_EQ against a case's expected list.
std::vector<float> Rgba(const Orv::Color& c) { return {c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()}; }

// Each case imports one text and checks the thrown message, where "(nothing thrown)" marks
// success. A missing version line, a missing number, and a lower-case keyword with a trailing
// colon are all accepted. Only a number other than 330 fails, wherever that line sits at the top
// level.
TEST(MasRoot, OnlyVersion330IsAccepted)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n}\n", "MASLoader currently only supports MAS version 330"},
        {"*3DSMAX_ASCIIEXPORT 330\n*GEOMOBJECT {\n}\n", "(nothing thrown)"},
        {"*GEOMOBJECT {\n}\n", "(nothing thrown)"},
        {"*3DSMAX_ASCIIEXPORT\n*GEOMOBJECT {\n}\n", "(nothing thrown)"},
        {"*3dsmax_asciiexport 330:\n*GEOMOBJECT {\n}\n", "(nothing thrown)"},
        // Anywhere at the top level.
        {"*GEOMOBJECT {\n}\n*3DSMAX_ASCIIEXPORT 110\n", "MASLoader currently only supports MAS version 330"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SceneFixture f("mas_root_version");
        // ImportError returns the message of the error the import raised, or "(nothing thrown)".
        EXPECT_EQ(f.ImportError(c.text), c.error);
        // The object before the error stays registered; the one after it
        // is never read.
        const bool objectFirst = std::string(c.text).rfind("*GEOMOBJECT", 0) == 0;
        // One mesh node is expected on success, or when the object block came before the bad
        // version line. For example, the 200 case starts with the version line, so the throw comes
        // before any object and no node remains.
        EXPECT_EQ(f.scene->GetMeshNodes().size(), std::string(c.error) == "(nothing thrown)" || objectFirst ? 1u : 0u);
    }
}

// Each bad keyword line must throw before any node, render object or light is made. The cases show
// the brace must be the exact token: a parenthesis, a quoted or missing *GROUP name, an extra word
// before a *GEOMOBJECT brace, a doubled brace or a closing brace all fail.
TEST(MasRoot, RootBlockKeywordsRequireTheirBraceBeforeMakingAnything)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"*SCENE\n", "Incorrect *SCENE command in Varn_MASLoader::ParseRoot"},
        {"*SCENE (\n", "Incorrect *SCENE command in Varn_MASLoader::ParseRoot"},
        {"*MATERIAL_LIST\n", "Incorrect *MATERIAL_LIST command in Varn_MASLoader::ParseRoot"},
        {"*GROUP\n", "Incorrect *GROUP command in Varn_MASLoader::ParseRoot"},
        {"*GROUP \"name\"\n", "Incorrect *GROUP command in Varn_MASLoader::ParseRoot"},
        {"*GROUP name {{\n", "Incorrect *GROUP command in Varn_MASLoader::ParseRoot"},
        {"*GEOMOBJECT\n", "Incorrect *GEOMOBJECT command in Varn_MASLoader::ParseRoot"},
        {"*GEOMOBJECT x {\n", "Incorrect *GEOMOBJECT command in Varn_MASLoader::ParseRoot"},
        {"*CAMERAOBJECT\n", "Incorrect *CAMERAOBJECT command in Varn_MASLoader::ParseRoot"},
        {"*LIGHTOBJECT }\n", "Incorrect *LIGHTOBJECT command in Varn_MASLoader::ParseRoot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SceneFixture f("mas_root_braces");
        EXPECT_EQ(f.ImportError(c.line), c.error);
        EXPECT_TRUE(f.scene->GetNodes().empty());
        EXPECT_TRUE(f.render->GetObjects().empty());
        EXPECT_TRUE(f.render->GetLights().empty());
    }
}

// The text is fed in pieces so the section stack and node stack can be checked while blocks are
// open. Each object block pushes its section above the root, and its closing brace pops it again.
TEST(MasRoot, ObjectBlocksMakeTheirNodesInFileOrder)
{
    SceneFixture f("mas_root_objects");
    FedImporter fed(f);
    fed.Feed("*GEOMOBJECT {\n");
    // While a geometry block is open, its node is the only one on the node stack.
    ASSERT_EQ(fed.importer.GetNodeStack().size(), 1u);
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject}));
    fed.Feed("}\n*CAMERAOBJECT {\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASCameraObject}));
    fed.Feed("}\n*LIGHTOBJECT {\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASLightObject}));
    // The group block is left open, so its node is still on the node stack when the checks run.
    fed.Feed("}\n*GEOMOBJECT {\n}\n*GROUP g {\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGroup}));

    const auto& nodes = f.scene->GetNodes();
    // Five nodes are expected: two meshes, a camera, a light and the group's node, in file order.
    ASSERT_EQ(nodes.size(), 5u);
    const auto& meshNodes = f.scene->GetMeshNodes();
    ASSERT_EQ(meshNodes.size(), 2u);
    EXPECT_EQ(nodes[0], meshNodes[0]);
    EXPECT_EQ(nodes[3], meshNodes[1]);
    ASSERT_EQ(f.scene->GetCameraNodes().size(), 1u);
    EXPECT_EQ(nodes[1], f.scene->GetCameraNodes()[0]);
    ASSERT_EQ(f.scene->GetLightNodes().size(), 1u);
    EXPECT_EQ(nodes[2], f.scene->GetLightNodes()[0]);
    EXPECT_EQ(nodes[4]->GetRenderObject(), nullptr);  // the group's plain node
    EXPECT_EQ(fed.importer.GetNodeStack(), (std::vector<Anx_Node*>{nodes[4]}));
    // No node has been given a parent, so the root list equals the full node list.
    EXPECT_EQ(f.scene->GetRootNodes(), nodes);  // every node starts as a root

    // Meshes: in the render scene and the importer's list, in order, with
    // the default material; the camera's object is not drawn by the scene.
    ASSERT_EQ(f.render->GetObjects().size(), 2u);
    // Only the two meshes are render objects, so the camera's render object is not among the
    // scene's drawn objects.
    EXPECT_EQ(f.render->GetObjects()[0], meshNodes[0]->GetMesh());
    EXPECT_EQ(f.render->GetObjects()[1], meshNodes[1]->GetMesh());
    EXPECT_EQ(fed.importer.GetMeshes(), (std::vector<Kel_Mesh*>{meshNodes[0]->GetMesh(), meshNodes[1]->GetMesh()}));
    // The second mesh names no material and so uses the importer's default material.
    EXPECT_EQ(meshNodes[1]->GetMesh()->GetMaterial(), fed.importer.GetDefaultMaterial());
    Anx_CameraNode* camera = f.scene->GetCameraNodes()[0];
    ASSERT_NE(camera->GetCamera(), nullptr);
    ASSERT_NE(camera->GetRenderObject(), nullptr);
    // The light block registers exactly one light with the render scene.
    EXPECT_EQ(f.render->GetLights().size(), 1u);
}

// The scene block's values take effect at its closing brace, with length = last frame / frame
// speed. Here 100 / 25 gives 4 seconds. A later block giving only last frame 50 yields 50 / 25 = 2
// seconds, so the earlier frame speed is kept.
TEST(MasRoot, SceneBlockSetsTheTimeBaseAndTheLength)
{
    {
        SceneFixture f("mas_root_scene");
        FedImporter fed(f);
        // The lower-case keyword is accepted like the upper-case one.
        fed.Feed("*scene {\n*SCENE_FRAMESPEED 25\n*SCENE_TICKSPERFRAME 160\n*SCENE_LASTFRAME 100\n");
        EXPECT_EQ(f.scene->GetLength(), 0.0f);  // set when the block closes
        fed.Feed("}\n");
        EXPECT_FLOAT_EQ(f.scene->GetLength(), 4.0f);
        EXPECT_EQ(fed.importer.GetFrameSpeed(), 25.0f);
        EXPECT_EQ(fed.importer.GetTicksPerFrame(), 160.0f);
        // A tick is 1 / (25 x 160) seconds for the samples that follow.
        fed.Feed("*GEOMOBJECT {\n*TM_ANIMATION {\n*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 4000 1 2 3\n}\n}\n}\n");
        const auto& keys = f.scene->GetMeshNodes().at(0)->GetTracks().GetPositionKeys();
        ASSERT_FALSE(keys.empty());
        EXPECT_FLOAT_EQ(keys.back().time, 1.0f);
        // A second block overwrites the values and the length.
        fed.Feed("*SCENE {\n*SCENE_LASTFRAME 50\n}\n");
        EXPECT_FLOAT_EQ(f.scene->GetLength(), 2.0f);
    }
    {
        // Without a scene block the length stays 0, and the time base is 30 frames per second and
        // 160 ticks per frame.
        SceneFixture f("mas_root_no_scene");
        FedImporter fed(f);
        fed.Feed("*GEOMOBJECT {\n}\n");
        EXPECT_EQ(f.scene->GetLength(), 0.0f);
        EXPECT_EQ(fed.importer.GetFrameSpeed(), 30.0f);
        EXPECT_EQ(fed.importer.GetTicksPerFrame(), 160.0f);
    }
}

// Each case opens a scene block and feeds its line. A zero, a negative zero, non-numeric text
// (read as 0) and a value that overflows float all throw. A negative rate and lines without values
// throw nothing.
TEST(MasRoot, ATimeBaseOfZeroOrNotFiniteIsAnError)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const char* const speed = "The scene's *SCENE_FRAMESPEED must be a finite number other than 0";
    const char* const ticks = "The scene's *SCENE_TICKSPERFRAME must be a finite number other than 0";
    const Case cases[] = {
        {"*SCENE_FRAMESPEED 0\n", speed},
        {"*SCENE_FRAMESPEED -0.0\n", speed},
        {"*SCENE_FRAMESPEED fast\n", speed},  // no number: 0
        {"*SCENE_FRAMESPEED 1e39\n", speed},  // beyond float
        {"*SCENE_TICKSPERFRAME 0\n", ticks},
        {"*SCENE_TICKSPERFRAME -1e400\n", ticks},
        {"*SCENE_FRAMESPEED\n*SCENE_TICKSPERFRAME\n}\n", "(nothing thrown)"},  // lines without values
        {"*SCENE_FRAMESPEED -10\n}\n", "(nothing thrown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SceneFixture f("mas_root_time_base");
        // The case line is appended after the opening of a scene block; only some cases close that
        // block themselves.
        EXPECT_EQ(f.ImportError(std::string("*SCENE {\n") + c.line), c.error);
    }
}

// Each *MATERIAL_COUNT line appends that many fresh records, each with its own material and an
// empty name. They go both to the importer's list and to the scene, after the default record.
TEST(MasRoot, MaterialCountMakesRegisteredRecords)
{
    SceneFixture f("mas_root_count");
    FedImporter fed(f);
    // A count of 0 adds no record.
    fed.Feed("*MATERIAL_LIST {\n*MATERIAL_COUNT 0\n");
    EXPECT_TRUE(fed.importer.GetMaterialRecords().empty());
    fed.Feed("*MATERIAL_COUNT 2\n");
    const auto& records = fed.importer.GetMaterialRecords();
    ASSERT_EQ(records.size(), 2u);
    // The scene holds the default record first, then the file's.
    ASSERT_EQ(f.scene->GetMaterials().size(), 3u);
    EXPECT_EQ(f.scene->GetMaterials()[0]->name, "dummy.png");
    EXPECT_EQ(f.scene->GetMaterials()[1], records[0]);
    EXPECT_EQ(f.scene->GetMaterials()[2], records[1]);
    EXPECT_EQ(records[0]->name, "");
    EXPECT_NE(records[0]->material, records[1]->material);

    // A count beyond what the scene can hold throws, and the message repeats the count.
    SceneFixture g("mas_root_count_huge");
    EXPECT_EQ(g.ImportError("*MATERIAL_LIST {\n*MATERIAL_COUNT 2000000000\n"),
              "*MATERIAL_COUNT 2000000000 is more materials than a scene can hold");
    // The limit holds for the whole import, not line by line.
    SceneFixture h("mas_root_count_total");
    // The first line's 65536 records fit, but the second line's single record pushes the total
    // over. So the error names 1, and the scene keeps 1 + 65536 = 65537 records.
    EXPECT_EQ(h.ImportError("*MATERIAL_LIST {\n*MATERIAL_COUNT 65536\n*MATERIAL_COUNT 1\n"),
              "*MATERIAL_COUNT 1 is more materials than a scene can hold");
    EXPECT_EQ(h.scene->GetMaterials().size(), 65537u);  // the default record and the first list's
}

// Each case puts one line inside material 1 of a two-record list and checks every property against
// the defaults a0, d0, s0 and e0. The cases show that diffuse values are clamped to 0..1 and a
// colour line with two numbers is dropped. They also show that emission's alpha becomes 0, the
// transparency flag is set only for positive values, and keywords match regardless of case.
TEST(MasRoot, MaterialLinesSetColoursAndFlags)
{
    struct Case {
        const char* line;
        std::vector<float> ambient, diffuse, specular, emission;
        float transparency;
        int hasTransparency;
        bool lightBeam;
        float shine;
    };
    const std::vector<float> a0 = {0.2f, 0.2f, 0.2f, 1}, d0 = {0.8f, 0.8f, 0.8f, 1}, s0 = {0, 0, 0, 1},
                             e0 = {0, 0, 0, 1};
    const Case cases[] = {
        {"*MATERIAL_AMBIENT 0.2 0.4 0.6", {0.2f, 0.4f, 0.6f, 1}, d0, s0, e0, 0, 0, false, 0},
        {"*MATERIAL_DIFFUSE 1.5 -0.5 0.5", a0, {1, 0, 0.5f, 1}, s0, e0, 0, 0, false, 0},
        {"*MATERIAL_SPECULAR 0.5 0.5", a0, d0, s0, e0, 0, 0, false, 0},  // two numbers set nothing
        {"*MATERIAL_SPECULAR 0.1 0.2 0.3", a0, d0, {0.1f, 0.2f, 0.3f, 1}, e0, 0, 0, false, 0},
        {"*MATERIAL_EMISSION 1 0 0", a0, d0, s0, {1, 0, 0, 0}, 0, 0, false, 0},
        {"*material_transparency 0.5", a0, d0, s0, e0, 0.5f, 1, false, 0},
        {"*MATERIAL_TRANSPARENCY 0", a0, d0, s0, e0, 0, 0, false, 0},
        {"*MATERIAL_TRANSPARENCY -0.25", a0, d0, s0, e0, -0.25f, 0, false, 0},
        {"*MATERIAL_LIGHTBEAM 1", a0, d0, s0, e0, 0, 0, true, 0},
        {"*MATERIAL_LIGHTBEAM 0", a0, d0, s0, e0, 0, 0, false, 0},
        {"*MATERIAL_SHINE 0.75", a0, d0, s0, e0, 0, 0, false, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SceneFixture f("mas_root_material");
        f.Import(std::string("*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n*MATERIAL 1 {\n") + c.line + "\n}\n}\n");
        // Record 2 is file material 1, since record 0 is the default.
        Kel_Material* m = MaterialOf(f, 2);
        EXPECT_EQ(Rgba(m->GetAmbient()), c.ambient);
        EXPECT_EQ(Rgba(m->GetDiffuse()), c.diffuse);
        EXPECT_EQ(Rgba(m->GetSpecular()), c.specular);
        EXPECT_EQ(Rgba(m->GetEmission()), c.emission);
        EXPECT_EQ(m->GetTransparency(), c.transparency);
        EXPECT_EQ(m->GetHasTransparency(), c.hasTransparency);
        EXPECT_EQ(m->IsLightBeam(), c.lightBeam);
        EXPECT_EQ(m->GetShininess(), c.shine);
        // The other record is untouched.
        EXPECT_EQ(Rgba(MaterialOf(f, 1)->GetAmbient()), a0);
        // Record 1, file material 0, keeps its default transparency as well as its ambient colour.
        EXPECT_EQ(MaterialOf(f, 1)->GetTransparency(), 0.0f);
    }
}

TEST(MasRoot, MaterialBlocksAndListsCloseInTurn)
{
    SceneFixture f("mas_root_lists");
    FedImporter fed(f);
    testing::internal::CaptureStdout();
    // A parenthesis instead of a brace only prints a warning, and material 1 still receives the
    // lines that follow.
    fed.Feed("*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n*MATERIAL 1 (\n");
    // The warning has no line break; the index stays current.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Incorrect *MATERIAL cmmand");
    fed.Feed("*MATERIAL_SHINE 1\n}\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASMaterialList}));  // the material ended
    // *MATERIAL 0 without a brace still makes record 0 current, so its shine becomes 2. The
    // sections then end at the root.
    fed.Feed("*MATERIAL 0\n*MATERIAL_SHINE 2\n}\n}\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot}));  // then the list
    // A second list counts its indices from its own first record.
    fed.Feed("*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MATERIAL_SHINE 3\n}\n");
    // An index naming no record has no current record: its lines change
    // nothing.
    fed.Feed("*MATERIAL 1 {\n*MATERIAL_SHINE 9\n*MAP_DIFFUSE {\n*BITMAP \"missing.png\"\n*UVW_U_TILING 4\n}\n}\n");
    // A negative index names no record either; this block and the list are still open when the
    // checks run.
    fed.Feed("*MATERIAL -3 {\n*MATERIAL_SHINE 9\n");
    const auto& records = fed.importer.GetMaterialRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->material->GetShininess(), 2.0f);
    EXPECT_EQ(records[1]->material->GetShininess(), 1.0f);
    EXPECT_EQ(records[2]->material->GetShininess(), 3.0f);
    EXPECT_EQ(records[2]->name, "");
    // The map under the missing index loads no texture, and its tiling reaches neither a texture
    // nor the dummy texture.
    EXPECT_TRUE(f.scene->GetTextures().empty());
    EXPECT_EQ(gDummyTexture->GetUScale(), 1.0f);
}

// The bitmap paths are cut after their last backslash, so both wood paths name wood.png. Each
// record's name is the last bitmap its material read.
TEST(MasRoot, BitmapsLoadTheFileAfterTheLastBackslashOnceAndShareIt)
{
    SceneFixture f("mas_root_maps");
    // Writes two image files under the fixture, 8x8 and 16x8, for the bitmap lines to find.
    f.WriteTexture("wood.png", 8, 8, 0xFF0000FFu);
    f.WriteTexture("sky.png", 16, 8, 0xFFFF0000u);
    f.Import(
        "*MATERIAL_LIST {\n*MATERIAL_COUNT 3\n"
        "*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"C:\\maps\\old\\wood.png\"\n*UVW_U_TILING 2\n}\n}\n"
        "*MATERIAL 1 {\n*MAP_DIFFUSE\n*UVW_V_TILING 7\n*BITMAP \"..\\..\\wood.png\"\n*UVW_U_OFFSET 0.25\n"
        "*UVW_V_OFFSET 0.5\n*UVW_U_TILING 3\n}\n"
        "*MAP_REFLECT {\n*MAP_AMOUNT \" 0.3x\"\n*BITMAP \"d:\\sky.png\"\n}\n}\n"
        "*MATERIAL 2 {\n*MAP_REFLECT {\n*MAP_AMOUNT 0.75\n}\n}\n}\n");
    const auto& records = f.scene->GetMaterials();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1]->name, "wood.png");
    EXPECT_EQ(records[2]->name, "sky.png");  // the bitmap read last
    EXPECT_EQ(records[3]->name, "");
    // File material 0 is record 1.
    Kel_Texture* wood = MaterialOf(f, 1)->GetDiffuseMap();
    ASSERT_NE(wood, nullptr);
    // Material 1's bitmap resolves to the same file name and so to the same texture object, and
    // the scene's list holds each texture once.
    EXPECT_EQ(MaterialOf(f, 2)->GetDiffuseMap(), wood);  // loaded once, shared
    ASSERT_EQ(f.scene->GetTextures().size(), 2u);
    EXPECT_EQ(f.scene->GetTextures()[0], wood);
    Kel_Texture* sky = MaterialOf(f, 2)->GetReflectionMap();
    EXPECT_EQ(f.scene->GetTextures()[1], sky);
    EXPECT_EQ(sky->GetWidth(), 16);
    // The quoted text " 0.3x" is read as its leading number, 0.3.
    EXPECT_FLOAT_EQ(MaterialOf(f, 2)->GetReflectionAmount(), 0.3f);  // the quoted text's number
    EXPECT_FLOAT_EQ(MaterialOf(f, 3)->GetReflectionAmount(), 0.75f);
    // Placement lives in the shared texture: the last value written wins.
    EXPECT_EQ(wood->GetUScale(), 3.0f);
    EXPECT_EQ(wood->GetUOffset(), 0.25f);
    EXPECT_EQ(wood->GetVOffset(), 0.5f);
    // The V tiling came before material 1 had a map: written nowhere.
    EXPECT_EQ(wood->GetVScale(), 1.0f);
    EXPECT_EQ(gDummyTexture->GetVScale(), 1.0f);
    // Record 0, the default material, keeps the dummy texture as its diffuse map.
    EXPECT_EQ(MaterialOf(f, 0)->GetDiffuseMap(), gDummyTexture);
}

// A tiling line before the second bitmap line writes to the texture the material already had,
// a.png. So the U scale of 5 lands on the first texture and b.png keeps 1. The map then points at
// b.png, and the record takes that name.
TEST(MasRoot, PlacementBeforeANewBitmapGoesToTheTextureTheMaterialHad)
{
    SceneFixture f("mas_root_placement");
    f.WriteTexture("a.png", 8, 8, 0xFF00FF00u);
    f.WriteTexture("b.png", 8, 8, 0xFF0000FFu);
    f.Import(
        "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n"
        "*MAP_DIFFUSE {\n*BITMAP a.png\n}\n"
        "*MAP_DIFFUSE {\n*UVW_U_TILING 5\n*BITMAP b.png\n}\n}\n}\n");
    ASSERT_EQ(f.scene->GetTextures().size(), 2u);
    EXPECT_EQ(f.scene->GetTextures()[0]->GetUScale(), 5.0f);
    EXPECT_EQ(f.scene->GetTextures()[1]->GetUScale(), 1.0f);
    EXPECT_EQ(MaterialOf(f, 1)->GetDiffuseMap(), f.scene->GetTextures()[1]);
    EXPECT_EQ(f.scene->GetMaterials()[1]->name, "b.png");
}

// A *PARAMETER_ANIMATION block prints one line for each named *PARAMETER and skips its sample
// lines.
TEST(MasRoot, ParameterAnimationIsReportedAndSkipped)
{
    SceneFixture f("mas_root_parameter");
    FedImporter fed(f);
    // Without a token after the keyword no section is pushed, so the top section stays the
    // material list's.
    fed.Feed("*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*PARAMETER_ANIMATION\n");
    EXPECT_EQ(fed.importer.GetSections().back(), kMASMaterialList);  // nothing without a token
    testing::internal::CaptureStdout();
    // A *PARAMETER line with no name prints nothing, which is why only two messages are expected.
    fed.Feed("*PARAMETER_ANIMATION {\n*PARAMETER \"Opacity level\"\n*PARAMETER\n*PARAMETER Shine\n");
    // Sample lines lacking a brace neither throw nor open a section.
    fed.Feed("*CONTROL_FLOAT_SAMPLE\n*CONTROL_FLOAT_SAMPLE name\n");
    EXPECT_EQ(fed.importer.GetSections().back(), kMASParameterAnimation);
    fed.Feed("*CONTROL_FLOAT_SAMPLE name {\n*CONTROL_FLOAT_SAMPLE 0 0.5\n*MATERIAL_SHINE 9\n}\n}\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Animation not yet implemented for parameter 'Opacity level'\n"
                                                      "Animation not yet implemented for parameter 'Shine'\n");
    // Back in the material after both closing braces, a shine line again reaches the first record.
    fed.Feed("*MATERIAL_SHINE 2\n");
    EXPECT_EQ(fed.importer.GetMaterialRecords()[0]->material->GetShininess(), 2.0f);

    testing::internal::CaptureStdout();
    // A wrong token after the keyword still pushes the section, and this warning ends with a line
    // break, unlike the *MATERIAL one.
    fed.Feed("*PARAMETER_ANIMATION x\n");  // pushed anyway, with a warning
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Incorrect *PARAMETER_ANIMATION command!\n");
    EXPECT_EQ(fed.importer.GetSections().back(), kMASParameterAnimation);
    try {
        // Inside this section, a sample line whose token after the name is not a brace throws, and
        // the message names ParseTMAnimation.
        fed.Feed("*CONTROL_FLOAT_SAMPLE name x\n");
        FAIL() << "nothing thrown";
    } catch (const Orv::Error& e) {
        EXPECT_EQ(e.message, "Incorrect *CONTROL_FLOAT_SAMPLE command in ParseTMAnimation");
    }
}

}  // namespace
