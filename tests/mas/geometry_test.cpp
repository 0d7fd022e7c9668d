// Geometry objects and node transforms: the object-level keywords of a
// *GEOMOBJECT block (material reference, shadows, parent, fire and light
// beam effects), the *NODE_TM block with its conversions, rest-pose keys,
// scale and bind inverse, the camera's quarter turn and its target lines,
// and every block keyword's error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Anx_Tracks.h"
#include "Kel_ObjFire.h"
#include "Kel_ObjLightBeam.h"
#include "mas_test_support.h"

namespace {

using mas_test::SceneFixture;

// Wraps a body in a geometry object block, one level inside its opening and closing lines.
std::string Geom(const std::string& body) { return "*GEOMOBJECT {\n" + body + "}\n"; }

// A material list that only declares a count; the material cases expect each counted entry to add
// one record after the default one.
std::string MaterialList(int count)
{
    return "*MATERIAL_LIST {\n*MATERIAL_COUNT " + std::to_string(count) + "\n}\n";
}

// Columns given as written on paper, compared element by element.
void ExpectMatrix(const Orv::Matrix44& got, const std::vector<float>& columnMajor, const std::string& where,
                  float tolerance = 1e-5f)
{
    // m is indexed column by column, so elements 12 to 14 hold the translation; the default
    // tolerance absorbs the rounding of angles such as 1.5707963.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i], columnMajor[static_cast<std::size_t>(i)], tolerance) << where << ", m[" << i << "]";
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Checks a key's position and its time together, tagging failures with where.
void ExpectPosition(const Anx_PositionKey& key, float x, float y, float z, float time, const std::string& where)
{
    EXPECT_FLOAT_EQ(key.position.x, x) << where;
    EXPECT_FLOAT_EQ(key.position.y, y) << where;
    EXPECT_FLOAT_EQ(key.position.z, z) << where;
    EXPECT_FLOAT_EQ(key.time, time) << where;
}

TEST(MasGeometry, MaterialRefCountsFromTheFilesFirstRecord)
{
    struct Case {
        const char* name;
        std::string lists;
        const char* ref;
        int record;  // index into the scene's records (0: the default one)
        const char* output;
    };
    // Record 0 exists before any import; the reference counts from the first record the file adds,
    // so "1" selects record 2. An index past the end or below zero falls back on record 1; with no
    // records a warning is printed and the default stays; two lists of two act as one run of four,
    // so "3" is record 4; a line without a number leaves the default.
    const Case cases[] = {
        {"an index naming a record", MaterialList(3), "1", 2, ""},
        {"an index beyond the records falls back on the first", MaterialList(3), "7", 1, ""},
        {"a negative index falls back on the first", MaterialList(3), "-1", 1, ""},
        {"no records: warning, default material kept", "", "0", 0, "Warning: Object has no material!\n"},
        {"the index ignores the list it is in", MaterialList(2) + MaterialList(2), "3", 4, ""},
        {"a line without index changes nothing", MaterialList(3), "", 0, ""},
    };
    for (const Case& c : cases) {
        SceneFixture f("geom-material");
        // Stdout is captured around the import because the missing-material warning is printed
        // rather than thrown.
        testing::internal::CaptureStdout();
        f.Import(c.lists + Geom(std::string("*MATERIAL_REF ") + c.ref + "\n"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
        const auto& records = f.scene->GetMaterials();
        // ASSERT_GT guards the indexing on the following lines, so a short record list stops the
        // case instead of reading past the end.
        ASSERT_GT(records.size(), static_cast<std::size_t>(c.record)) << c.name;
        ASSERT_EQ(f.scene->GetMeshNodes().size(), 1u) << c.name;
        const Kel_Material* want = records[static_cast<std::size_t>(c.record)]->material;
        EXPECT_EQ(f.scene->GetMeshNodes()[0]->GetMesh()->GetMaterial(), want) << c.name;
    }
}

TEST(MasGeometry, ShadowPropertiesAndParentName)
{
    struct Case {
        const char* lines;
        int mode;
        bool casts;
        bool receives;
    };
    // A fresh mesh reports mode 0 yet still casts; an explicit *PROP_CASTSHADOW 0 turns casting
    // off, a later *PROP_RECVSHADOW overrides an earlier one, and keywords without a value change
    // nothing.
    const Case cases[] = {
        {"", 0, true, false},  // a fresh mesh casts a short shadow
        {"*PROP_CASTSHADOW 2\n", 2, true, false},
        {"*PROP_CASTSHADOW 0\n", 0, false, false},
        {"*PROP_CASTSHADOW 1\n*PROP_RECVSHADOW 1\n", 1, true, true},
        {"*PROP_RECVSHADOW 3\n*PROP_RECVSHADOW 0\n", 0, true, false},
        {"*PROP_CASTSHADOW\n*PROP_RECVSHADOW\n", 0, true, false},
    };
    for (const Case& c : cases) {
        SceneFixture f("geom-shadow");
        f.Import(Geom(c.lines));
        Kel_Mesh* mesh = f.scene->GetMeshNodes()[0]->GetMesh();
        EXPECT_EQ(mesh->GetShadowMode(), c.mode) << c.lines;
        EXPECT_EQ(mesh->CastsShadow(), c.casts) << c.lines;
        EXPECT_EQ(mesh->ReceivesShadow(), c.receives) << c.lines;
    }

    SceneFixture f("geom-parent");
    // The name inside *NODE_TM names both the node and its mesh, and *NODE_PARENT is kept on the
    // node as a name.
    f.Import(Geom("*NODE_TM {\n*NODE_NAME \"Box 01\"\n}\n*NODE_PARENT \"Group 7\"\n"));
    Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
    EXPECT_EQ(node->GetName(), "Box 01");
    EXPECT_EQ(node->GetMesh()->GetName(), "Box 01");
    EXPECT_EQ(node->GetParentName(), "Group 7");
}

// The fire reads its texture from the application's "Data" directory.
class MasEffectsTest : public testing::Test {
protected:
    // Creates the Data directory and writes the fire texture before any case imports, so every
    // fire the cases make can load it.
    MasEffectsTest()
    {
        std::filesystem::create_directories(f.dir.path / "Data");
        f.WriteTexture("Data/firetexture.png", 8, 8, 0xFF00FFFFu);
    }

    // f is declared before app because app is built from f's directory path, and members are
    // constructed in declaration order.
    SceneFixture f{"geom-effects"};
    kel_test::TestApplication app{f.dir.Path()};
};

TEST_F(MasEffectsTest, FireAndLightBeamHangUnderTheMesh)
{
    struct Case {
        const char* lines;
        int fires;
        int beams;
        unsigned int particles;
    };
    // A fire appears only when all three numbers are read and the first is positive (0.5 counts, 0
    // and -2 do not), with the third as its particle count; any non-zero light beam value, even
    // -1, adds a beam.
    const Case cases[] = {
        {"*NODE_FIRE 0 1 50\n", 0, 0, 0},
        {"*NODE_FIRE -2 1 50\n", 0, 0, 0},
        {"*NODE_FIRE 2 1 50\n", 1, 0, 50},
        {"*NODE_FIRE 2 1\n", 0, 0, 0},
        {"*NODE_LIGHTBEAM 1\n", 0, 1, 0},
        {"*NODE_LIGHTBEAM 0\n", 0, 0, 0},
        {"*NODE_LIGHTBEAM -1\n*NODE_FIRE 0.5 2 3\n", 1, 1, 3},
    };
    for (const Case& c : cases) {
        // Each case imports into its own fixture g, while f and app from the test class stay alive
        // to provide the texture directory.
        SceneFixture g("geom-effect");
        g.Import(Geom(c.lines));
        int fires = 0;
        int beams = 0;
        // Fires and beams are found only as children of the mesh, told apart by dynamic type.
        for (Kel_Object* child : g.scene->GetMeshNodes()[0]->GetMesh()->GetChildren()) {
            if (auto* fire = dynamic_cast<Kel_ObjFire*>(child)) {
                ++fires;
                EXPECT_EQ(fire->GetCount(), c.particles) << c.lines;
            } else if (dynamic_cast<Kel_ObjLightBeam*>(child)) {
                ++beams;
            }
        }
        EXPECT_EQ(fires, c.fires) << c.lines;
        EXPECT_EQ(beams, c.beams) << c.lines;
        // Effects are registered nowhere else.
        EXPECT_EQ(g.render->GetObjects().size(), 1u) << c.lines;
    }
}

TEST_F(MasEffectsTest, NegativeFireCountEndsTheImport)
{
    // The negative count throws, and the light beam line after it is never reached.
    const std::string message = f.ImportError(Geom("*NODE_FIRE 2 1 -5\n*NODE_LIGHTBEAM 1\n"));
    EXPECT_NE(message.find("particles"), std::string::npos) << message;
    // Nothing from the failing line is attached either: the mesh has no children afterwards.
    EXPECT_TRUE(f.scene->GetMeshNodes()[0]->GetMesh()->GetChildren().empty());
}

TEST(MasGeometry, NodeTransformRestPoseScaleAndBindInverse)
{
    // *TM_POS alone: a translation, its rest-pose key and its inverse.
    {
        SceneFixture f("geom-pos");
        // *TM_ROW3, *TM_SCALEAXIS and *TM_SCALEAXISANG leave the result untouched: (1, 2, 3)
        // becomes the translation (-1, 2, -3) with x and z negated, and the bind inverse simply
        // undoes it.
        f.Import(Geom("*NODE_TM {\n*TM_POS 1 2 3\n*TM_ROW3 9 9 9\n*TM_SCALEAXIS 1 0 0\n*TM_SCALEAXISANG 1\n}\n"));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        const Kel_Mesh* mesh = node->GetMesh();
        ExpectMatrix(mesh->mTransform, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, -3, 1}, "translation");
        ExpectMatrix(mesh->mBindInverse, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -2, 3, 1}, "its inverse");
        ASSERT_EQ(node->GetTracks().GetPositionKeys().size(), 1u);
        ExpectPosition(node->GetTracks().GetPositionKeys()[0], -1, 2, -3, 0, "rest position");
        EXPECT_TRUE(node->GetTracks().GetRotationKeys().empty());
        ExpectMatrix(node->GetScaleMatrix(), kIdentity, "no scale");
    }
    // A rotation after the position replaces the whole transform.
    struct Case {
        const char* name;
        const char* axis;
        std::vector<float> matrix;
    };
    // In both cases the translation is gone from the expected matrix. About the file's z the x
    // axis turns to +y, the first column being (0, 1, 0).
    const Case cases[] = {
        {"90 degrees about z", "0 0 1", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // The axis's y is negated: x turns towards +z.
        {"90 degrees about y", "0 1 0", {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SceneFixture f("geom-rot");
        f.Import(Geom(std::string("*NODE_TM {\n*TM_POS 1 2 3\n*TM_ROTAXIS ") + c.axis +
                      "\n*TM_ROTANGLE 1.5707963\n}\n"));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        const Kel_Mesh* mesh = node->GetMesh();
        ExpectMatrix(mesh->mTransform, c.matrix, c.name);
        // Whatever the rotation, the bind inverse multiplied by the transform must give the
        // identity.
        ExpectMatrix(mesh->mBindInverse * mesh->mTransform, kIdentity, std::string(c.name) + ", bind inverse");
        ASSERT_EQ(node->GetTracks().GetRotationKeys().size(), 1u) << c.name;
        const Anx_RotationKey& key = node->GetTracks().GetRotationKeys()[0];
        EXPECT_EQ(key.time, 0.0f) << c.name;
        ExpectMatrix(key.matrix, c.matrix, std::string(c.name) + ", rest rotation");
        // The rest position key still holds the converted translation even though the transform
        // lost it.
        ExpectPosition(node->GetTracks().GetPositionKeys().at(0), -1, 2, -3, 0, c.name);
    }
    // The scale goes to the node alone; vertices and transform stay.
    {
        SceneFixture f("geom-scale");
        // The vertex (1, 2, 3) is stored converted as (-1, 2, -3) but not multiplied by the scale
        // (2, 3, 4), which appears only in the node's scale matrix.
        f.Import(Geom("*NODE_TM {\n*TM_SCALE 2 3 4\n}\n*MESH {\n*MESH_VERTEX_LIST {\n1 2 3\n}\n}\n"));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        ExpectMatrix(node->GetScaleMatrix(), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, "scale");
        ExpectMatrix(node->GetMesh()->mTransform, kIdentity, "scale leaves the transform");
        const float* p = node->GetMesh()->GetPosition(0);
        EXPECT_EQ(p[0], -1.0f);
        EXPECT_EQ(p[1], 2.0f);
        EXPECT_EQ(p[2], -3.0f);
    }
    // The rotation axis carries over to the next object.
    {
        SceneFixture f("geom-axis");
        // The second object gives only an angle; it reuses the axis (0, 0, 1) set by the first, so
        // its transform equals the 90-degree z case.
        f.Import(Geom("*NODE_TM {\n*TM_ROTAXIS 0 0 1\n}\n") + Geom("*NODE_TM {\n*TM_ROTANGLE 1.5707963\n}\n"));
        ExpectMatrix(f.scene->GetMeshNodes()[1]->GetMesh()->mTransform, cases[0].matrix, "axis kept");
    }
}

TEST(MasGeometry, NodeTransformErrors)
{
    struct Case {
        const char* lines;
        const char* message;
    };
    // Two *TM_POS lines in one block each make a key at time 0, which the tracks reject; a block
    // keyword followed by anything but "{" throws the message naming that keyword.
    const Case cases[] = {
        // A quaternion (0.7071, 0, 0, 0): the y and z axes collapse.
        {"*NODE_TM {\n*TM_ROTAXIS 0.70710678 0 0\n*TM_ROTANGLE 3.14159265\n}\n",
         "Determinant must be none zero in order to take the inverse of the matrix!"},
        {"*NODE_TM {\n*TM_POS 1 2 3\n*TM_POS 4 5 6\n}\n", "Two keyframes cannot have the same time!"},
        {"*NODE_TM x\n", "Illegal *NODE_TM command in file"},
        {"*MESH {x\n", "Illegal *MESH command in file"},
        {"*TM_ANIMATION }\n", "Illegal *TM_ANIMATION command in file"},
        {"*MESH_ANIMATION {{\n", "Illegal *MESH_ANIMATION command in file"},
        {"*MESH_SKIN_MODIFIER x {\n", "Illegal *MESH_SKIN_MODIFIER command in file"},
        // A block keyword at the end of its line is ignored with the line.
        {"*NODE_TM\n*MESH\n*TM_ANIMATION\n*MESH_ANIMATION\n*MESH_SKIN_MODIFIER\n", "(nothing thrown)"},
    };
    // Each lines string sits inside a geometry object block built by Geom, in a fresh fixture.
    for (const Case& c : cases) {
        SceneFixture f("geom-errors");
        EXPECT_EQ(f.ImportError(Geom(c.lines)), c.message) << c.lines;
    }
}

TEST(MasGeometry, BlockKeywordWithoutBraceOpensNothing)
{
    SceneFixture f("geom-nobrace");
    mas_test::FedImporter fed(f);
    // Keywords fed without a brace leave the section stack at root and geometry object.
    fed.Feed("*GEOMOBJECT {\n*MESH_ANIMATION\n*NODE_TM\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject}));
    fed.Feed("*NODE_TM {\n*TM_POS 1 2 3\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject, kMASNodeTM}));
    // The two closing lines pop the transform section and then the object, leaving only the root
    // and an empty node stack.
    fed.Feed("}\n}\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot}));
    EXPECT_TRUE(fed.importer.GetNodeStack().empty());
}

// A camera object with one *NODE_TM block named name, placed at (1, 2, 3)
// in the file and turned by angle about the file's z.
std::string Camera(const std::string& name, const char* angle = "0")
{
    return "*CAMERAOBJECT {\n*NODE_TM {\n*NODE_NAME \"" + name + "\"\n*TM_POS 1 2 3\n*TM_ROTAXIS 0 0 1\n" +
           "*TM_ROTANGLE " + angle + "\n}\n}\n";
}

TEST(MasGeometry, CameraRotationTakesAQuarterTurnAboutX)
{
    SceneFixture f("geom-camera");
    // With angle 0 the camera still gets a turn: its transform and its rest rotation key are the
    // quarter turn about x, not the identity.
    f.Import(Camera("Camera01"));
    ASSERT_EQ(f.scene->GetCameraNodes().size(), 1u);
    Anx_CameraNode* node = f.scene->GetCameraNodes()[0];
    // The turn of Matrix44::Rotate by pi/2 about x: y goes to -z, z to +y.
    const std::vector<float> turn = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    ExpectMatrix(node->GetCamera()->GetTransform(), turn, "camera placement");
    ASSERT_EQ(node->GetTracks().GetRotationKeys().size(), 1u);
    ExpectMatrix(node->GetTracks().GetRotationKeys()[0].matrix, turn, "camera rest rotation");
    // The plain object keeps the translation; the rotation is the camera's.
    ExpectMatrix(node->GetRenderObject()->mTransform, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 2, -3, 1},
                 "camera object");
    // The rest position is converted like any object's: (1, 2, 3) becomes (-1, 2, -3).
    ExpectPosition(node->GetTracks().GetPositionKeys().at(0), -1, 2, -3, 0, "camera rest position");

    // The turn follows the file's rotation: M x R.
    SceneFixture g("geom-camera-turned");
    g.Import(Camera("Camera01", "1.5707963"));
    // Worked through: the file's 90-degree z turn M has columns (0, 1, 0), (-1, 0, 0), (0, 0, 1);
    // M times the quarter turn R sends R's columns (1, 0, 0), (0, 0, -1), (0, 1, 0) to (0, 1, 0),
    // (0, 0, -1), (-1, 0, 0), the columns expected here.
    ExpectMatrix(g.scene->GetCameraNodes()[0]->GetCamera()->GetTransform(),
                 {0, 1, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 1}, "turned camera");
}

TEST(MasGeometry, CameraTargetLinesFillTheTargetKeys)
{
    struct Case {
        const char* name;
        bool target;
    };
    // A target name is any name with at least one character before a ".target" suffix, compared
    // without case; the bare suffix, a name without it and a longer suffix are ordinary names.
    const Case cases[] = {
        {"Camera01.Target", true},
        {"camera01.TARGET", true},
        {"x.target", true},
        {".Target", false},  // the suffix alone is no target name
        {"Camera01", false},
        {"Camera01.Targets", false},
    };
    for (const Case& c : cases) {
        SceneFixture f("geom-target");
        // Every case turns the block by 90 degrees about z, so a target's rotation key can be told
        // apart from a camera's turned one.
        f.Import(Camera(c.name, "1.5707963"));
        Anx_CameraNode* node = f.scene->GetCameraNodes()[0];
        EXPECT_EQ(node->GetName(), c.name);
        const Anx_TransformTracks& own = node->GetTracks();
        const Anx_TransformTracks& target = node->GetTargetTracks();
        // A target block fills only the target tracks and an ordinary block only the camera's own,
        // one position and one rotation key either way.
        EXPECT_EQ(target.GetPositionKeys().size(), c.target ? 1u : 0u) << c.name;
        EXPECT_EQ(target.GetRotationKeys().size(), c.target ? 1u : 0u) << c.name;
        EXPECT_EQ(own.GetPositionKeys().size(), c.target ? 0u : 1u) << c.name;
        EXPECT_EQ(own.GetRotationKeys().size(), c.target ? 0u : 1u) << c.name;
        if (c.target) {
            // The target's keys are converted but not turned, and nothing
            // of the camera moves.
            ExpectPosition(target.GetPositionKeys()[0], -1, 2, -3, 0, c.name);
            // The target's rotation is the file's z turn alone, without the camera's quarter turn
            // about x.
            ExpectMatrix(target.GetRotationKeys()[0].matrix, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, c.name);
            ExpectMatrix(node->GetRenderObject()->mTransform, kIdentity, c.name);
            ExpectMatrix(node->GetCamera()->GetTransform(), kIdentity, c.name);
        }
    }

    // The usual layout: the camera's block, then the target's block.
    SceneFixture f("geom-camera-and-target");
    // Camera block first, then target; the node ends up with the last name read.
    f.Import("*CAMERAOBJECT {\n*NODE_TM {\n*NODE_NAME \"Cam\"\n*TM_POS 1 2 3\n}\n"
             "*NODE_TM {\n*NODE_NAME \"Cam.Target\"\n*TM_POS 4 5 6\n}\n}\n");
    Anx_CameraNode* node = f.scene->GetCameraNodes()[0];
    EXPECT_EQ(node->GetName(), "Cam.Target");
    ExpectPosition(node->GetTracks().GetPositionKeys().at(0), -1, 2, -3, 0, "camera");
    ExpectPosition(node->GetTargetTracks().GetPositionKeys().at(0), -4, 5, -6, 0, "target");
    // The render object keeps the camera block's x of -1, not the target's -4.
    EXPECT_FLOAT_EQ(node->GetRenderObject()->mTransform.m[12], -1.0f);

    // Outside a camera object a target name is just a name.
    SceneFixture g("geom-box-target");
    // In a geometry object the ".Target" name gets no special handling: the mesh is placed and
    // keyed as usual.
    g.Import(Geom("*NODE_TM {\n*NODE_NAME \"Box.Target\"\n*TM_POS 1 2 3\n}\n"));
    EXPECT_FLOAT_EQ(g.scene->GetMeshNodes()[0]->GetMesh()->mTransform.m[12], -1.0f);
    EXPECT_EQ(g.scene->GetMeshNodes()[0]->GetTracks().GetPositionKeys().size(), 1u);
}

}  // namespace
