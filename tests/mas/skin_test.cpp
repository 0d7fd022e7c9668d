// Mesh animation and skin blocks: the frames of a mesh animation as vertex
// and face keys, the skin and bone matrices converted from the file's rows,
// bones and their weights, the block structure with its errors, and two
// scenes imported, linked and advanced: a skin moved by two bones and a
// morphing mesh.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Scene.h"
#include "Kel_Mesh.h"
#include "Orv_Error.h"
#include "Orv_Matrix44.h"
#include "mas_test_support.h"

namespace {

using mas_test::FedImporter;
using mas_test::SceneFixture;

const char* const kSingular = "Determinant must be none zero in order to take the inverse of the matrix!";
const char* const kDuplicate = "Two keyframes cannot have the same time!";
const char* const kVertexCount =
    "Mesh vertex count does not equal keyframe data vertex count! - Error in loader, or mesh has been modified?!";

// The 16 floats of a matrix in storage order (column after column).
using Columns = std::array<float, 16>;

void ExpectMatrix(const Orv::Matrix44& m, const Columns& expected, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], expected[i], 1e-5f) << what << ", element " << i;
}

const Columns kFlipXZ = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// The rows of an identity transform as the file writes them.
const char* const kIdentityRows =
    "*TM_ROW0 1 0 0\n"
    "*TM_ROW1 0 1 0\n"
    "*TM_ROW2 0 0 1\n"
    "*TM_ROW3 0 0 0\n";

// A *MESH block (a frame when time is given) whose vertex i lies at
// (i + dx, dy, 0) in the file, with one face over the first three vertices.
std::string MeshBlock(int vertices, const std::string& time = "", float dx = 0.0f, float dy = 0.0f)
{
    std::string text = "*MESH {\n";
    if (!time.empty())
        text += "*TIMEVALUE " + time + "\n";
    text += "*MESH_NUMVERTEX " + std::to_string(vertices) + "\n*MESH_VERTEX_LIST {\n";
    for (int i = 0; i < vertices; ++i)
        text += std::to_string(static_cast<float>(i) + dx) + "\t" + std::to_string(dy) + "\t0\n";
    text += "}\n*MESH_FACE_LIST {\n0 1 2\n}\n}\n";
    return text;
}

// A geometry object named name holding body after its *NODE_TM block.
std::string GeomObject(const std::string& name, const std::string& body, const std::string& pos = "0 0 0")
{
    return "*GEOMOBJECT {\n*NODE_TM {\n*NODE_NAME \"" + name + "\"\n*TM_POS " + pos + "\n}\n" + body + "}\n";
}

std::string Skin(const std::string& body) { return "*MESH_SKIN_MODIFIER {\n" + body + "}\n"; }

Anx_MeshNode* OnlyMeshNode(SceneFixture& f)
{
    EXPECT_EQ(f.scene->GetMeshNodes().size(), 1u);
    return f.scene->GetMeshNodes().empty() ? nullptr : f.scene->GetMeshNodes().front();
}

// --- Matrices ----------------------------------------------------------------

// Row k of the file becomes column k, then x and z are negated (columns 0
// and 2); the translation (column 3) is not converted.
TEST(MASSkin, MatrixRowsBecomeConvertedColumns)
{
    struct Case {
        const char* what;
        const char* rows;
        Columns expected;
    };
    const Case cases[] = {
        {"axes and a translation",
         "*TM_ROW0 1 0 0\n*TM_ROW1 0 1 0\n*TM_ROW2 0 0 1\n*TM_ROW3 10 20 30\n",
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 10, 20, 30, 1}},
        {"identity", kIdentityRows, kFlipXZ},
        {"a quarter turn, rows in any order and case",
         "*tm_row3 1 2 3\n*TM_ROW1 -1 0 0\n*TM_ROW0 0 1 0\n*TM_ROW2 0 0 1\n",
         {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1}},
        // A row line short of a number is dropped: the row keeps identity.
        {"short rows dropped", "*TM_ROW0 5 5\n*TM_ROW3 7\n*TM_ROW2 0 0 2\n",
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1}},
        {"other lines ignored", "*TM_SCALE 2 2 2\n*TM_ROW2 0 0 3\n",
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -3, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SceneFixture f("mas-skin-rows");
        f.Import(GeomObject("Skin", MeshBlock(3) + Skin("*SKIN_INIT_TM {\n" + std::string(c.rows) +
                                                       "}\n*SKIN_BONE {\n*BONE_INIT_TM {\n" + c.rows + "}\n}\n")));
        Anx_MeshNode* node = OnlyMeshNode(f);
        ASSERT_NE(node, nullptr) << c.what;
        ExpectMatrix(node->GetSkinInitMatrix(), c.expected, std::string(c.what) + ": skin");
        ASSERT_EQ(node->GetBones().size(), 1u) << c.what;
        const Anx_Bone& bone = *node->GetBones()[0];
        ExpectMatrix(bone.mInitMatrix, c.expected, std::string(c.what) + ": bone");
        // The bone keeps the inverse as well.
        ExpectMatrix(bone.mInitMatrix * bone.mInverseInitMatrix, Columns{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                     std::string(c.what) + ": inverse");
    }
}

TEST(MASSkin, IdentityBoneRowsGiveTheFlipAsMatrixAndInverse)
{
    SceneFixture f("mas-skin-identity");
    f.Import(GeomObject("Skin", MeshBlock(3) + Skin("*SKIN_BONE {\n*BONE_INIT_TM {\n" + std::string(kIdentityRows) +
                                                   "}\n}\n")));
    const Anx_Bone& bone = *OnlyMeshNode(f)->GetBones().at(0);
    ExpectMatrix(bone.mInitMatrix, kFlipXZ, "init");
    ExpectMatrix(bone.mInverseInitMatrix, kFlipXZ, "inverse");
    // Without a *SKIN_INIT_TM block the skin matrix stays the identity.
    ExpectMatrix(OnlyMeshNode(f)->GetSkinInitMatrix(), Columns{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "skin");
}

TEST(MASSkin, SingularMatricesEndTheImport)
{
    const std::string zeroRows = "*TM_ROW0 0 0 0\n*TM_ROW1 0 0 0\n*TM_ROW2 0 0 0\n*TM_ROW3 0 0 0\n";
    const std::string blocks[] = {
        Skin("*SKIN_INIT_TM {\n" + zeroRows + "}\n"),
        Skin("*SKIN_BONE {\n*BONE_INIT_TM {\n" + zeroRows + "}\n}\n"),
        // Two equal axes are as singular as zeros.
        Skin("*SKIN_BONE {\n*BONE_INIT_TM {\n*TM_ROW0 1 0 0\n*TM_ROW1 1 0 0\n}\n}\n"),
    };
    for (const std::string& block : blocks) {
        SceneFixture f("mas-skin-singular");
        EXPECT_EQ(f.ImportError(GeomObject("Skin", MeshBlock(3) + block)), kSingular) << block;
    }
}

// --- Bones and weights -------------------------------------------------------

TEST(MASSkin, BonesInFileOrderWithNamesAndWeightsAsRead)
{
    SceneFixture f("mas-skin-bones");
    f.Import(GeomObject("Skin", MeshBlock(8) + Skin("*SKIN_BONE {\n"
                                                    "*BONE_NAME \"Upper  Arm\"\n"
                                                    "*BONE_VERTICES {\n"
                                                    "7\n"
                                                    "7: 0.5\n"
                                                    "3 0.75\n"
                                                    "}\n"
                                                    "}\n"
                                                    "*SKIN_BONE {\n"
                                                    "*BONE_NAME\n"
                                                    "*BONE_NAME Bone02\n"
                                                    "*BONE_VERTICES {\n"
                                                    "3 0.25\n"
                                                    "0 1\n"
                                                    "0 -0.5\n"
                                                    "}\n"
                                                    "}\n")));
    Anx_MeshNode* node = OnlyMeshNode(f);
    ASSERT_EQ(node->GetBones().size(), 2u);
    Anx_Bone* first = node->GetBones()[0].get();
    Anx_Bone* second = node->GetBones()[1].get();
    EXPECT_EQ(first->mName, "Upper  Arm");
    EXPECT_EQ(second->mName, "Bone02");
    EXPECT_EQ(first->mNode, nullptr);

    // Per vertex: (weight, bone) in the order read; neither merged nor
    // normalised.
    const std::vector<std::vector<std::pair<float, Anx_Bone*>>> expected = {
        {{1.0f, second}, {-0.5f, second}}, {}, {}, {{0.75f, first}, {0.25f, second}}, {}, {}, {}, {{0.5f, first}},
    };
    const std::vector<Anx_VertexTrack>& tracks = node->GetVertexTracks().mTracks;
    ASSERT_EQ(tracks.size(), expected.size());
    for (std::size_t v = 0; v < tracks.size(); ++v) {
        ASSERT_EQ(tracks[v].mWeights.size(), expected[v].size()) << "vertex " << v;
        for (std::size_t w = 0; w < expected[v].size(); ++w) {
            EXPECT_EQ(tracks[v].mWeights[w].weight, expected[v][w].first) << "vertex " << v << ", weight " << w;
            EXPECT_EQ(tracks[v].mWeights[w].bone, expected[v][w].second) << "vertex " << v << ", weight " << w;
        }
    }
}

TEST(MASSkin, WeightForAVertexTheObjectDoesNotHaveIsAnError)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"8 0.5", "Illegal vertex index 8 in *BONE_VERTICES: the object has 8 vertices"},
        {"-1 0.5", "Illegal vertex index -1 in *BONE_VERTICES: the object has 8 vertices"},
        {"100000: 1", "Illegal vertex index 100000 in *BONE_VERTICES: the object has 8 vertices"},
    };
    for (const Case& c : cases) {
        SceneFixture f("mas-skin-index");
        EXPECT_EQ(f.ImportError(GeomObject("Skin", MeshBlock(8) + Skin("*SKIN_BONE {\n*BONE_VERTICES {\n" +
                                                                       std::string(c.line) + "\n}\n}\n"))),
                  c.message);
    }
    // Without a weight the line is dropped before the index matters.
    SceneFixture f("mas-skin-index");
    EXPECT_EQ(f.ImportError(GeomObject("Skin", MeshBlock(8) + Skin("*SKIN_BONE {\n*BONE_VERTICES {\n8\n}\n}\n"))),
              "(nothing thrown)");
    // A skin before the object's mesh has no vertices to weight.
    SceneFixture g("mas-skin-index");
    EXPECT_EQ(g.ImportError(GeomObject("Skin", Skin("*SKIN_BONE {\n*BONE_VERTICES {\n0 1\n}\n}\n"))),
              "Illegal vertex index 0 in *BONE_VERTICES: the object has 0 vertices");
}

// --- Block structure ---------------------------------------------------------

TEST(MASSkin, SectionsOpenAndCloseLineByLine)
{
    SceneFixture f("mas-skin-sections");
    FedImporter fed(f);
    fed.Feed("*GEOMOBJECT {\n" + MeshBlock(3));
    const std::vector<int> object = {kMASRoot, kMASGeomObject};
    ASSERT_EQ(fed.importer.GetSections(), object);
    Anx_MeshNode* node = OnlyMeshNode(f);
    ASSERT_NE(node, nullptr);

    struct Step {
        const char* line;
        std::vector<int> sections;
        std::size_t bones;
    };
    const Step steps[] = {
        {"*MESH_SKIN_MODIFIER {", {0, 2, 29}, 0},
        {"*SKIN_INIT_TM", {0, 2, 29}, 0},  // no brace: nothing opens
        {"*SKIN_INIT_TM {", {0, 2, 29, 30}, 0},
        {"} trailing words", {0, 2, 29}, 0},
        {"*SKIN_BONE", {0, 2, 29}, 0},  // no brace: no bone
        {"*skin_bone {", {0, 2, 29, 31}, 1},
        {"*BONE_INIT_TM", {0, 2, 29, 31}, 1},
        {"*BONE_INIT_TM {", {0, 2, 29, 31, 32}, 1},
        {"}", {0, 2, 29, 31}, 1},
        {"*BONE_VERTICES", {0, 2, 29, 31}, 1},
        {"*BONE_VERTICES {", {0, 2, 29, 31, 33}, 1},
        {"}}", {0, 2, 29, 31, 33}, 1},  // one two-character token: ignored
        {"}", {0, 2, 29, 31}, 1},
        {"}", {0, 2, 29}, 1},
        {"*SKIN_BONE {", {0, 2, 29, 31}, 2},
        {"}", {0, 2, 29}, 2},
        {"*UNKNOWN_LINE 1 2 3", {0, 2, 29}, 2},
        {"}", {0, 2}, 2},
        {"*MESH_ANIMATION {", {0, 2, 5}, 2},
        {"*MESH", {0, 2, 5}, 2},  // no brace: ignored
        {"*MESH {", {0, 2, 5, 4}, 2},
        {"}", {0, 2, 5}, 2},
        {"}", {0, 2}, 2},
    };
    for (const Step& s : steps) {
        fed.Feed(std::string(s.line) + "\n");
        EXPECT_EQ(fed.importer.GetSections(), s.sections) << s.line;
        EXPECT_EQ(node->GetBones().size(), s.bones) << s.line;
    }

    // The animation is closed: a further *MESH block is the object's own
    // again and adds its vertices to the mesh.
    fed.Feed(MeshBlock(1));
    EXPECT_EQ(node->GetMesh()->GetVertexCount(), 4u);
    fed.Feed("}\n");
    EXPECT_EQ(fed.importer.GetSections(), std::vector<int>{kMASRoot});
    EXPECT_TRUE(fed.importer.GetNodeStack().empty());
}

TEST(MASSkin, WrongTokenAfterABlockKeywordIsAnError)
{
    struct Case {
        const char* body;
        const char* message;
        std::size_t bones;
    };
    const Case cases[] = {
        {"*MESH_ANIMATION {\n*MESH (\n}\n", "Illegal *MESH command in file", 0},
        {"*MESH_SKIN_MODIFIER {\n*SKIN_INIT_TM x\n}\n", "Illegal *SKIN_INIT_TM command in file", 0},
        {"*MESH_SKIN_MODIFIER {\n*SKIN_BONE {{\n}\n", "Illegal *SKIN_BONE command in file", 0},
        {"*MESH_SKIN_MODIFIER {\n*SKIN_BONE {\n*BONE_INIT_TM [\n}\n}\n", "Illegal *BONE_INIT_TM command in file", 1},
        {"*MESH_SKIN_MODIFIER {\n*SKIN_BONE {\n*BONE_VERTICES 3 0.5\n}\n}\n", "Illegal *BONE_VERTICES command in file",
         1},
    };
    for (const Case& c : cases) {
        SceneFixture f("mas-skin-illegal");
        EXPECT_EQ(f.ImportError(GeomObject("Skin", MeshBlock(3) + c.body)), c.message) << c.body;
        // Bones made before the error stay with their node.
        EXPECT_EQ(OnlyMeshNode(f)->GetBones().size(), c.bones) << c.body;
    }
}

// The handlers called directly: each needs a node, a mesh node for the skin,
// and the bone sections a bone.
TEST(MASSkin, HandlersWithoutTheirNodeOrBone)
{
    using Handler = void (Anx_MAS_Importer::*)();
    struct Case {
        Handler handler;
        const char* message;
    };
    const Case noNode[] = {
        {&Anx_MAS_Importer::ParseMeshAnimation, "Inside ParseMeshAnimation, but there is no active node!"},
        {&Anx_MAS_Importer::ParseMeshSkinModifier, "Inside ParseMeshSkinModifier, but there is no active node!"},
        {&Anx_MAS_Importer::ParseSkinInitTM, "Inside ParseMeshSkinModifier, but there is no active node!"},
        {&Anx_MAS_Importer::ParseSkinBone, "Inside ParseMeshSkinModifier, but there is no active node!"},
        {&Anx_MAS_Importer::ParseBoneInitTM, "Inside ParseBoneInitTM, but there is no active node!"},
        {&Anx_MAS_Importer::ParseBoneVertices, "Inside ParseBoneVertices, but there is no active node!"},
    };
    SceneFixture f("mas-skin-direct");
    for (const Case& c : noNode) {
        FedImporter fed(f);
        EXPECT_EQ(fed.Call(c.handler, "}"), c.message);
        EXPECT_EQ(fed.importer.GetSections(), std::vector<int>{kMASRoot}) << c.message;
    }

    // A mesh node without bones.
    {
        FedImporter fed(f);
        fed.Feed("*GEOMOBJECT {\n" + MeshBlock(3));
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseBoneVertices, "0 1"),
                  "Inside ParseBoneVertices, but there is no active bone!");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseBoneInitTM, "*TM_ROW0 1 2 3"),
                  "Inside ParseBoneInitTM, but there is no active bone!");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseSkinBone, "*BONE_NAME x"),
                  "Inside ParseSkinBone, but there is no active bone!");
    }
    // A light node is no skin's node.
    {
        FedImporter fed(f);
        fed.Feed("*LIGHTOBJECT {\n");
        EXPECT_EQ(fed.Call(&Anx_MAS_Importer::ParseMeshSkinModifier, "*SKIN_BONE {"),
                  "Inside ParseMeshSkinModifier, but the active node is not a mesh node!");
    }
}

// --- Mesh animation ----------------------------------------------------------

TEST(MASSkin, FramesBecomeKeysExceptAtTimeZero)
{
    SceneFixture f("mas-skin-frames");
    f.Import(GeomObject("Blob", MeshBlock(3, "0") + "*MESH_ANIMATION {\n" + MeshBlock(3, "0", 50.0f) +
                                    MeshBlock(3, "160", 1.0f) + MeshBlock(3, "320", 2.0f, 4.0f) + "}\n"));
    Anx_MeshNode* node = OnlyMeshNode(f);
    ASSERT_NE(node, nullptr);
    // Frames add nothing to the mesh itself.
    EXPECT_EQ(node->GetMesh()->GetVertexCount(), 3u);
    EXPECT_EQ(node->GetMesh()->GetIndexCount(), 3u);

    const Anx_VertexTrackSet& set = node->GetVertexTracks();
    EXPECT_EQ(set.mAnimated, 1);
    ASSERT_EQ(set.mTracks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<Anx_PositionKey>& keys = set.mTracks[i].mKeys;
        ASSERT_EQ(keys.size(), 2u) << i;
        // The frame at 160 replaced the placeholder; the frame at 0 (50
        // units away) left no trace.
        EXPECT_EQ(keys[0].time, 1.0f / 30.0f);
        EXPECT_EQ(keys[1].time, 2.0f / 30.0f);
        EXPECT_EQ(keys[0].position.x, -(static_cast<float>(i) + 1.0f)) << i;
        EXPECT_EQ(keys[1].position.x, -(static_cast<float>(i) + 2.0f)) << i;
        EXPECT_EQ(keys[1].position.y, 4.0f) << i;
    }
    const Anx_FaceTracks& faces = node->GetFaceTracks();
    ASSERT_EQ(faces.mKeys.size(), 1u);
    ASSERT_EQ(faces.mKeys[0].size(), 2u);
    EXPECT_EQ(faces.mKeys[0][0].time, 1.0f / 30.0f);
    EXPECT_EQ(faces.mKeys[0][1].time, 2.0f / 30.0f);
}

TEST(MASSkin, FrameErrors)
{
    SceneFixture f("mas-skin-frame-errors");
    EXPECT_EQ(f.ImportError(GeomObject("Blob", MeshBlock(3) + "*MESH_ANIMATION {\n" + MeshBlock(3, "160") +
                                                   MeshBlock(3, "160", 1.0f) + "}\n")),
              kDuplicate);

    // A frame with a vertex the mesh lacks imports, but the scene cannot be
    // linked.
    SceneFixture g("mas-skin-frame-errors");
    g.Import(GeomObject("Blob", MeshBlock(3) + "*MESH_ANIMATION {\n" + MeshBlock(4, "160") + "}\n"));
    EXPECT_EQ(OnlyMeshNode(g)->GetVertexTracks().mTracks.size(), 4u);
    try {
        g.scene->LinkNodes();
        ADD_FAILURE() << "LinkNodes accepted 4 tracks for 3 vertices";
    } catch (const Orv::Error& e) {
        EXPECT_EQ(e.message, kVertexCount);
    }
}

// --- Imported, linked and advanced -------------------------------------------

Orv::Vector3 PositionOf(Kel_Mesh* mesh, uint32_t i)
{
    const float* p = mesh->GetPosition(i);
    return Orv::Vector3(p[0], p[1], p[2]);
}

void ExpectPosition(const Orv::Vector3& p, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

// A bone object at rest at file position rest, at file position moved one
// second (4800 ticks) later.
std::string BoneObject(const std::string& name, const std::string& rest, const std::string& moved)
{
    return GeomObject(name,
                      "*TM_ANIMATION {\n*NODE_NAME \"" + name +
                          "\"\n*CONTROL_POS_TRACK {\n*SAMPLES {\n0 " + rest + "\n4800 " + moved + "\n}\n}\n}\n",
                      rest);
}

// Each bone's initial matrix is the identity at its rest position, so at
// rest every bone matrix is the identity and the skin keeps its shape; one
// second later bone 1 has moved by (10, 0, 0) and bone 2 by (0, 6, 0) in
// the engine's coordinates, carrying the vertices by their weights.
TEST(MASSkin, SkinFollowsItsBones)
{
    SceneFixture f("mas-skin-e2e");
    const std::string skin =
        "*MESH {\n*MESH_VERTEX_LIST {\n-1 2 -3\n-2 0 0\n0 0 -4\n}\n*MESH_FACE_LIST {\n0 1 2\n}\n}\n" +
        Skin("*SKIN_INIT_TM {\n" + std::string(kIdentityRows) +
             "}\n"
             "*SKIN_BONE {\n*BONE_NAME Bone01\n*BONE_INIT_TM {\n"
             "*TM_ROW0 1 0 0\n*TM_ROW1 0 1 0\n*TM_ROW2 0 0 1\n*TM_ROW3 -4 0 0\n}\n"
             "*BONE_VERTICES {\n0 0.5\n1 1.0\n}\n}\n"
             "*SKIN_BONE {\n*BONE_NAME \"Bone02\"\n*BONE_INIT_TM {\n"
             "*TM_ROW0 1 0 0\n*TM_ROW1 0 1 0\n*TM_ROW2 0 0 1\n*TM_ROW3 0 0 -5\n}\n"
             "*BONE_VERTICES {\n0: 0.5\n}\n}\n");
    f.Import("*SCENE {\n*SCENE_LASTFRAME 60\n}\n" + BoneObject("Bone01", "-4 0 0", "-14 0 0") +
             BoneObject("Bone02", "0 0 -5", "0 6 -5") + GeomObject("Skin", skin));

    ASSERT_EQ(f.scene->GetMeshNodes().size(), 3u);
    Anx_MeshNode* node = f.scene->GetMeshNodes()[2];
    Kel_Mesh* mesh = node->GetMesh();
    f.scene->LinkNodes();
    ASSERT_EQ(node->GetBones().size(), 2u);
    EXPECT_EQ(node->GetBones()[0]->mNode, f.scene->GetMeshNodes()[0]);
    EXPECT_EQ(node->GetBones()[1]->mNode, f.scene->GetMeshNodes()[1]);

    f.scene->Advance(0.0f);
    ExpectPosition(PositionOf(mesh, 0), 1, 2, 3, "rest, vertex 0");
    ExpectPosition(PositionOf(mesh, 1), 2, 0, 0, "rest, vertex 1");
    ExpectPosition(PositionOf(mesh, 2), 0, 0, 4, "rest, vertex 2");

    f.scene->Advance(1.0f);
    ExpectPosition(PositionOf(mesh, 0), 1 + 5, 2 + 3, 3, "moved, vertex 0 (half of each bone)");
    ExpectPosition(PositionOf(mesh, 1), 2 + 10, 0, 0, "moved, vertex 1 (bone 1 only)");
    ExpectPosition(PositionOf(mesh, 2), 0, 0, 4, "moved, vertex 2 (no weights)");
}

// Frames at 1/30 s and 2/30 s; the vertices follow the Catmull-Rom curve
// through them: at a frame's time its shape, half way 0.5625 of the first
// and 0.4375 of the second (the curve's ends are clamped to the last key).
TEST(MASSkin, MorphingMeshFollowsItsFrames)
{
    SceneFixture f("mas-skin-morph");
    f.Import("*SCENE {\n*SCENE_LASTFRAME 10\n}\n" +
             GeomObject("Blob", MeshBlock(3) + "*MESH_ANIMATION {\n" + MeshBlock(3, "160") +
                                    MeshBlock(3, "320", -16.0f, 8.0f) + "}\n"));
    Anx_MeshNode* node = OnlyMeshNode(f);
    ASSERT_NE(node, nullptr);
    Kel_Mesh* mesh = node->GetMesh();
    f.scene->LinkNodes();

    const float first = 1.0f / 30.0f;
    const float second = 2.0f / 30.0f;
    f.scene->Advance(first);
    ExpectPosition(PositionOf(mesh, 1), -1, 0, 0, "first frame");
    f.scene->Advance(second);
    ExpectPosition(PositionOf(mesh, 1), -1 + 16, 8, 0, "second frame");
    f.scene->Advance(0.5f * (first + second));
    ExpectPosition(PositionOf(mesh, 1), -1 + 0.4375f * 16, 0.4375f * 8, 0, "half way");
    // Before the first frame the first frame's shape holds.
    f.scene->Advance(0.0f);
    ExpectPosition(PositionOf(mesh, 2), -2, 0, 0, "time 0");
}

}  // namespace
