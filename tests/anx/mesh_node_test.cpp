// Mesh nodes: vertex keys and their placeholders, binding the tracks to the
// mesh, morphing through Update, bones bound by name, skinning (the matrix
// chain of every weight, the weight warning, errors), what the renderer gets
// to see, and a skinned, morphing scene advancing without allocating.

#include <gtest/gtest.h>

#include <array>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_Scene.h"
#include "Orv_Error.h"
#include "kel_test_support.h"
#include "transforms.h"

#include "allocation_counter.h"

namespace {

using Orv::Vector3;
using test_support::QuarterTurnZ;
using test_support::Translation;

const char* const kCountMessage =
    "Mesh vertex count does not equal keyframe data vertex count! - Error in loader, or mesh has been modified?!";
const char* const kNoKeyMessage = "No key frame for vertex found, can't Animate!";
const char* const kDuplicateMessage = "Two keyframes cannot have the same time!";

Vector3 PositionOf(Kel_Mesh* mesh, uint32_t i)
{
    const float* p = mesh->GetPosition(i);
    return Vector3(p[0], p[1], p[2]);
}

void ExpectVector(const Vector3& actual, const Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Runs f and expects it to throw Orv::Error with exactly message.
void ExpectError(const std::function<void()>& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const Orv::Error& e) {
        EXPECT_EQ(e.message, message);
    }
}

// A scene of 10 s, current while the test runs. The render scene owns the
// meshes and the bones' render objects, the animated scene the nodes.
class MeshNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene.SetLength(10.0f);
        gCurrentScene = &scene;
    }
    void TearDown() override { gCurrentScene = nullptr; }

    // A mesh node over a mesh with one vertex per point (placed at the
    // origin), each vertex with one key at 0 s at its point.
    Anx_MeshNode* MakeMeshNode(const std::vector<Vector3>& points, const std::string& name = "Mesh")
    {
        auto* mesh = new Kel_Mesh();
        for (std::size_t i = 0; i < points.size(); ++i)
            mesh->AddVertex(0.0f, 0.0f, 0.0f);
        Anx_MeshNode* node = scene.CreateMeshNode(mesh, nullptr);
        node->SetName(name);
        for (std::size_t i = 0; i < points.size(); ++i)
            node->GetVertexTracks().AddVertexKey(Anx_PositionKey(points[i], 0.0f), static_cast<unsigned>(i));
        return node;
    }

    // A root node named name that moves a render object of its own.
    Anx_Node* MakeBoneNode(const std::string& name)
    {
        auto* object = new Kel_Object();
        renderScene.AddObject(object);
        Anx_Node* node = scene.AddNode(new Anx_Node(), nullptr);
        node->SetName(name);
        node->SetRenderObject(object);
        return node;
    }

    Kel_Scene renderScene;
    Anx_Scene scene{nullptr, &renderScene};
};

// --- Vertex keys ---------------------------------------------------------------

TEST_F(MeshNodeTest, PlaceholderKeyPlacesTheVertexAndASecondKeyReplacesItAndAnimates)
{
    auto* mesh = new Kel_Mesh();
    mesh->AddVertex(0.0f, 0.0f, 0.0f);
    Anx_MeshNode* node = scene.CreateMeshNode(mesh, nullptr);
    Anx_VertexTrackSet& set = node->GetVertexTracks();
    Anx_PositionKey placeholder;
    placeholder.position = Vector3(1.0f, 2.0f, 3.0f);
    set.AddVertexKey(placeholder, 0);
    EXPECT_EQ(set.mAnimated, 0);

    node->Prepare();
    ExpectVector(PositionOf(mesh, 0), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(set.mTracks[0].mTarget, mesh->GetPosition(0));

    set.AddVertexKey(Anx_PositionKey(Vector3(4.0f, 5.0f, 6.0f), 0.0f), 0);
    EXPECT_EQ(set.mAnimated, 1);
    ASSERT_EQ(set.mTracks[0].mKeys.size(), 1u);
    EXPECT_EQ(set.mTracks[0].mKeys[0].time, 0.0f);
    EXPECT_EQ(set.mTracks[0].mKeys[0].position.x, 4.0f);

    set.AddVertexKey(Anx_PositionKey(Vector3(7.0f, 8.0f, 9.0f), 1.0f), 0);
    ExpectError([&] { set.AddVertexKey(Anx_PositionKey(Vector3(), 1.0f), 0); }, kDuplicateMessage);
    EXPECT_EQ(set.mTracks[0].mKeys.size(), 2u);

    // Animated now: every Update evaluates the vertex.
    node->Update(1.0f);
    ExpectVector(PositionOf(mesh, 0), Vector3(7.0f, 8.0f, 9.0f));
}

TEST_F(MeshNodeTest, KeyReplacingAPlaceholderThatCameLateKeepsTheKeysInOrder)
{
    // A mesh read after its animation: the placeholder goes in front of a
    // key that is already there.
    Anx_VertexTrackSet set;
    set.AddVertexKey(Anx_PositionKey(Vector3(1.0f, 0.0f, 0.0f), 2.0f), 0);
    set.AddVertexKey(Anx_PositionKey(), 0);
    set.AddVertexKey(Anx_PositionKey(Vector3(3.0f, 0.0f, 0.0f), 3.0f), 0);
    auto times = [&] {
        std::vector<float> t;
        for (const Anx_PositionKey& k : set.mTracks[0].mKeys)
            t.push_back(k.time);
        return t;
    };
    EXPECT_EQ(times(), (std::vector<float>{2.0f, 3.0f}));

    set.AddVertexKey(Anx_PositionKey(), 0);
    ExpectError([&] { set.AddVertexKey(Anx_PositionKey(Vector3(), 3.0f), 0); }, kDuplicateMessage);
    EXPECT_EQ(times(), (std::vector<float>{-1.0f, 2.0f, 3.0f}));
    set.AddVertexKey(Anx_PositionKey(Vector3(), 1.0f), 0);  // before the next: replaces
    EXPECT_EQ(times(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST_F(MeshNodeTest, KeyForAHighIndexGrowsTheSetWithEmptyTracksThatCannotBeEvaluated)
{
    Anx_VertexTrackSet set;
    set.AddVertexKey(Anx_PositionKey(Vector3(1.0f, 1.0f, 1.0f), 0.0f), 5);
    ASSERT_EQ(set.mTracks.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(set.mTracks[i].mKeys.empty()) << i;
    EXPECT_EQ(set.mTracks[5].mKeys.size(), 1u);

    // Not animated: the set evaluates nothing, so the empty tracks go unseen.
    EXPECT_NO_THROW(set.Evaluate(0, 0.5f));
    ExpectError([&] { set.mTracks[0].Evaluate(0, 0.5f); }, kNoKeyMessage);
    ExpectError([&] { set.mTracks[4].Evaluate(0, 20.0f); }, kNoKeyMessage);  // past the scene's end too
    set.AddVertexKey(Anx_PositionKey(Vector3(2.0f, 2.0f, 2.0f), 1.0f), 5);
    ExpectError([&] { set.Evaluate(0, 0.5f); }, kNoKeyMessage);

    // No mesh can hold a vertex with a 17-bit index.
    EXPECT_THROW(set.AddVertexKey(Anx_PositionKey(Vector3(), 0.0f), 65536), Orv::Error);
    EXPECT_EQ(set.mTracks.size(), 6u);
}

TEST_F(MeshNodeTest, FaceKeysFollowTheVertexKeyRules)
{
    Anx_FaceTracks faces;
    Anx_FaceKey placeholder;
    placeholder.normals[0] = Vector3(0.0f, 0.0f, 1.0f);
    faces.AddFaceKey(placeholder, 2);
    ASSERT_EQ(faces.mKeys.size(), 3u);
    EXPECT_TRUE(faces.mKeys[0].empty());

    Anx_FaceKey key;
    key.time = 2.0f;
    key.texCoords[1] = Orv::Vector2(0.5f, 0.25f);
    faces.AddFaceKey(key, 2);  // replaces the placeholder
    ASSERT_EQ(faces.mKeys[2].size(), 1u);
    EXPECT_EQ(faces.mKeys[2][0].texCoords[1].x, 0.5f);
    EXPECT_EQ(faces.mKeys[2][0].normals[0].z, 0.0f);

    for (float t : {3.0f, 1.0f}) {
        key.time = t;
        faces.AddFaceKey(key, 2);
    }
    ExpectError([&] { faces.AddFaceKey(key, 2); }, kDuplicateMessage);
    key.time = std::numeric_limits<float>::quiet_NaN();  // no place in the order
    EXPECT_THROW(faces.AddFaceKey(key, 2), Orv::Error);
    ASSERT_EQ(faces.mKeys[2].size(), 3u);
    EXPECT_EQ(faces.mKeys[2][0].time, 1.0f);
    EXPECT_EQ(faces.mKeys[2][1].time, 2.0f);
    EXPECT_EQ(faces.mKeys[2][2].time, 3.0f);

    // Each face entry also holds its vertex indices; unset ones are -1.
    faces.SetFaceVertices(4, 7, 9, 8);
    ASSERT_EQ(faces.mVertices.size(), 5u);
    ASSERT_EQ(faces.mKeys.size(), 5u);
    EXPECT_EQ(faces.mVertices[4], (std::array<int, 3>{7, 9, 8}));
    EXPECT_EQ(faces.mVertices[2], (std::array<int, 3>{-1, -1, -1}));
}

// --- Prepare and morphing --------------------------------------------------------

TEST_F(MeshNodeTest, PrepareRejectsAMeshWhoseVertexCountDiffersFromTheTracks)
{
    Anx_MeshNode* node = MakeMeshNode(std::vector<Vector3>(7, Vector3(1.0f, 0.0f, 0.0f)));
    node->GetMesh()->AddVertex(0.0f, 0.0f, 0.0f);  // 8 vertices, 7 tracks
    ExpectError([&] { node->Prepare(); }, kCountMessage);

    // Without a mesh there are no vertices for tracks either.
    Anx_MeshNode empty;
    EXPECT_NO_THROW(empty.Prepare());
    empty.GetVertexTracks().AddVertexKey(Anx_PositionKey(Vector3(), 0.0f), 0);
    ExpectError([&] { empty.Prepare(); }, kCountMessage);
}

TEST_F(MeshNodeTest, UpdateMorphsTheVerticesThenMovesTheMesh)
{
    Anx_MeshNode* node = MakeMeshNode({Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)});
    Anx_VertexTrackSet& set = node->GetVertexTracks();
    set.AddVertexKey(Anx_PositionKey(Vector3(10.0f, 0.0f, 0.0f), 1.0f), 0);
    set.AddVertexKey(Anx_PositionKey(Vector3(0.0f, 1.0f, -4.0f), 1.0f), 1);
    node->GetTracks().AddPositionKey(Anx_PositionKey(Vector3(1.0f, 2.0f, 3.0f), 0.0f));
    node->Prepare();
    Kel_Mesh* mesh = node->GetMesh();
    ExpectVector(PositionOf(mesh, 0), Vector3(0.0f, 0.0f, 0.0f));

    // Two keys: the curve's outer points are the last key both times, so
    // x = 10·(w0 + w2 + w3) = 10·(-0.0625 + 0.5625 - 0.0625) at u = 0.5.
    node->Update(0.5f);
    ExpectVector(PositionOf(mesh, 0), Vector3(4.375f, 0.0f, 0.0f));
    ExpectVector(PositionOf(mesh, 1), Vector3(0.0f, 1.0f, -1.75f));
    EXPECT_EQ(mesh->mTransform.m[12], 1.0f);
    EXPECT_EQ(mesh->mTransform.m[14], 3.0f);

    node->Update(1.0f);
    ExpectVector(PositionOf(mesh, 0), Vector3(10.0f, 0.0f, 0.0f));
    ExpectVector(node->GetVertexTracks().mTracks[1].mCurrent, Vector3(0.0f, 1.0f, -4.0f));
}

// --- Bones -------------------------------------------------------------------------

TEST_F(MeshNodeTest, BonesBindToTheNodesNamedInTheCurrentScene)
{
    Anx_MeshNode* node = MakeMeshNode({Vector3()});
    Anx_Node* upper = MakeBoneNode("Bone01");
    Anx_Node* lower = MakeBoneNode("Bone02");
    Anx_Bone* b2 = node->AddBone("Bone02");
    Anx_Bone* b1 = node->AddBone("Bone01");
    ASSERT_EQ(node->GetBones().size(), 2u);
    EXPECT_EQ(node->GetBones()[0].get(), b2);
    EXPECT_EQ(b1->mNode, nullptr);

    node->BindBones();
    EXPECT_EQ(b1->mNode, upper);
    EXPECT_EQ(b2->mNode, lower);

    node->AddBone("Bone03");
    testing::internal::CaptureStdout();
    ExpectError([&] { node->BindBones(); }, "No matching node for bone found!\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--> 'Bone03' not found, returning NULL\n");
}

// A vertex at (2, -3, 5) weighted onto bones that do not move it gives its
// position times the sum of the signed weights, unnormalised; weights whose
// absolute values do not add up to 1 within 0.01 are reported by that sum.
TEST_F(MeshNodeTest, WeightsAreUsedAsGivenAndAWrongSumIsReported)
{
    struct Case {
        std::vector<float> weights;
        const char* output;
        Vector3 expected;
    };
    const Case cases[] = {
        {{1.0f}, "", Vector3(2.0f, -3.0f, 5.0f)},
        {{0.5f, 0.45f}, "Warning: diff = 0.950000\n", Vector3(1.9f, -2.85f, 4.75f)},
        {{0.5f, 0.505f}, "", Vector3(2.01f, -3.015f, 5.025f)},
        {{1.0f, -0.5f}, "Warning: diff = 1.500000\n", Vector3(1.0f, -1.5f, 2.5f)},
    };

    Anx_MeshNode* node = MakeMeshNode({Vector3(2.0f, -3.0f, 5.0f)});
    MakeBoneNode("Bone01");
    MakeBoneNode("Bone02");
    Anx_Bone* bones[] = {node->AddBone("Bone01"), node->AddBone("Bone02")};
    node->Prepare();
    node->BindBones();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<Anx_BoneWeight>& weights = node->GetVertexTracks().mTracks[0].mWeights;
        weights.clear();
        for (std::size_t i = 0; i < c.weights.size(); ++i)
            weights.push_back({c.weights[i], bones[i]});
        testing::internal::CaptureStdout();
        node->ApplyDeformation();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        ExpectVector(PositionOf(node->GetMesh(), 0), c.expected);
    }
}

// Each weight carries C·P through the bone's inverse init matrix and its
// node's world matrix. Bone A moves by (0, 2, 0); bone B turns a quarter
// about Z around its init position (1, 0, 0). With C a shift by (1, 0, 0):
// C·P = (2, 0, 0); A gives (2, 2, 0); B gives (1, 0, 0) -> (0, 1, 0) ->
// (1, 1, 0); 0.25 and 0.75 of them make (1.25, 1.25, 0).
TEST_F(MeshNodeTest, TwoBonesBlendTheirMotionsByWeight)
{
    Anx_MeshNode* node = MakeMeshNode({Vector3(1.0f, 0.0f, 0.0f), Vector3(7.0f, 7.0f, 7.0f)});
    node->SetSkinInitMatrix(Translation(1.0f, 0.0f, 0.0f));
    Anx_Node* nodeA = MakeBoneNode("BoneA");
    Anx_Node* nodeB = MakeBoneNode("BoneB");
    Anx_Bone* a = node->AddBone("BoneA");
    Anx_Bone* b = node->AddBone("BoneB");
    b->mInitMatrix = Translation(1.0f, 0.0f, 0.0f);
    b->mInverseInitMatrix = Translation(-1.0f, 0.0f, 0.0f);
    node->GetVertexTracks().mTracks[0].mWeights = {{0.25f, a}, {0.75f, b}};
    node->Prepare();
    node->BindBones();
    nodeA->GetRenderObject()->mTransform = Translation(0.0f, 2.0f, 0.0f);
    nodeB->GetRenderObject()->mTransform = QuarterTurnZ(1.0f, 0.0f, 0.0f);

    node->ApplyDeformation();
    ExpectVector(PositionOf(node->GetMesh(), 0), Vector3(1.25f, 1.25f, 0.0f));
    // A vertex without weights keeps what its track wrote.
    ExpectVector(PositionOf(node->GetMesh(), 1), Vector3(7.0f, 7.0f, 7.0f));
}

// The mesh's own placement enters every weight's matrix as F·Sinv·Binv on
// the left. Bone B of the test above brings P = (1, 0, 0) to (1, 1, 0);
// Binv (a shift by (0, 0, -1)) makes (1, 1, -1); Sinv (S = scale 2) makes
// (0.5, 0.5, -0.5). The mesh sits at (10, 20, 30), so Sinv·A is shifted by
// t = (5, 10, 15) and F by (-t.z, -t.x, t.y) = (-15, -5, 10): the vertex
// ends at (-14.5, -4.5, 9.5).
TEST_F(MeshNodeTest, MeshPlacementEntersThroughThePermutedTranslation)
{
    Anx_MeshNode* node = MakeMeshNode({Vector3(1.0f, 0.0f, 0.0f)});
    Orv::Matrix44 scale;
    scale.m[0] = scale.m[5] = scale.m[10] = 2.0f;
    node->SetScaleMatrix(scale);
    node->SetSkinInitMatrix(Translation(1.0f, 0.0f, 0.0f));
    Kel_Mesh* mesh = node->GetMesh();
    mesh->mBindInverse = Translation(0.0f, 0.0f, -1.0f);
    Anx_Node* bone = MakeBoneNode("Bone01");
    Anx_Bone* b = node->AddBone("Bone01");
    b->mInverseInitMatrix = Translation(-1.0f, 0.0f, 0.0f);
    node->GetVertexTracks().mTracks[0].mWeights = {{1.0f, b}};
    node->Prepare();
    node->BindBones();
    mesh->mTransform = Translation(10.0f, 20.0f, 30.0f);
    bone->GetRenderObject()->mTransform = QuarterTurnZ(1.0f, 0.0f, 0.0f);

    node->ApplyDeformation();
    ExpectVector(PositionOf(mesh, 0), Vector3(-14.5f, -4.5f, 9.5f));
}

TEST_F(MeshNodeTest, SkinningThatCannotBeDoneIsAnError)
{
    struct Case {
        const char* what;
        std::function<void(Anx_MeshNode*, Anx_Bone*)> breakIt;
        std::string message;
    };
    const Case cases[] = {
        {"unbound bone", [](Anx_MeshNode*, Anx_Bone* b) { b->mNode = nullptr; },
         "Bone 'Bone01' is not bound to a node"},
        {"bone node without render object",
         [](Anx_MeshNode*, Anx_Bone* b) { b->mNode->SetRenderObject(nullptr); },
         "Bone 'Bone01' is bound to node 'Bone01', which moves no render object"},
        {"weight without bone",
         [](Anx_MeshNode* n, Anx_Bone*) { n->GetVertexTracks().mTracks[0].mWeights[0].bone = nullptr; },
         "Mesh node 'Mesh': vertex 0 has a bone weight without a bone"},
        {"vertex not bound to the mesh",
         [](Anx_MeshNode* n, Anx_Bone*) { n->GetVertexTracks().mTracks[0].mTarget = nullptr; },
         "Mesh node 'Mesh': vertex 0 has bone weights but is not bound to a mesh vertex (Prepare has not run)"},
        {"singular scale matrix",
         [](Anx_MeshNode* n, Anx_Bone*) {
             Orv::Matrix44 flat;
             flat.m[5] = 0.0f;
             n->SetScaleMatrix(flat);
         },
         "Determinant must be none zero in order to take the inverse of the matrix!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Anx_MeshNode* node = MakeMeshNode({Vector3(1.0f, 2.0f, 3.0f)});
        Anx_Node* boneNode = MakeBoneNode("Bone01");
        Anx_Bone* bone = node->AddBone("Bone01");
        node->GetVertexTracks().mTracks[0].mWeights = {{1.0f, bone}};
        node->Prepare();
        node->BindBones();
        c.breakIt(node, bone);
        ExpectError([&] { node->ApplyDeformation(); }, c.message);
        boneNode->SetName("retired");  // the next case's bone finds its own node
    }
}

// --- What the renderer sees --------------------------------------------------------

// The positions of the first three vertices of mesh's interleaved buffer
// after drawing it (a material without textures draws nothing but builds
// the buffer when the positions changed).
std::vector<Vector3> DrawnPositions(Kel_Mesh* mesh)
{
    static const bool screen = (kel_test::SetUpScreen(), true);
    (void)screen;
    Kel_Camera camera;
    kel_test::BeginFrame();
    mesh->Draw(&camera, Orv::Matrix44());
    kel_test::EndFrame();
    std::vector<Vector3> positions;
    for (int i = 0; i < 3; ++i) {
        const Kel_MeshVertex& v = mesh->GetVertexBuffer()[i];
        positions.emplace_back(v.x, v.y, v.z);
    }
    return positions;
}

TEST_F(MeshNodeTest, EveryFrameRewritesSkinnedAndMorphedVerticesAndTellsTheMesh)
{
    // Vertex 0 is skinned onto a bone and never morphs; vertices 1 and 2
    // morph from x = 0 at 0 s to x = 10 at 1 s.
    Anx_MeshNode* node =
        MakeMeshNode({Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)});
    Kel_Mesh* mesh = node->GetMesh();
    mesh->AddFace(0, 1, 2);
    Kel_Material material;
    mesh->SetMaterial(&material);
    Anx_Node* bone = MakeBoneNode("Bone01");
    node->GetVertexTracks().mTracks[0].mWeights = {{1.0f, node->AddBone("Bone01")}};
    node->Prepare();
    node->BindBones();

    // Not animated per vertex yet: the skinned vertex still follows the bone
    // every frame, from its track's position rather than last frame's.
    for (float y : {1.0f, 3.0f}) {
        bone->GetRenderObject()->mTransform = Translation(0.0f, y, 0.0f);
        node->Update(0.0f);
        node->ApplyDeformation();
        const std::vector<Vector3> drawn = DrawnPositions(mesh);
        ExpectVector(drawn[0], Vector3(1.0f, y, 0.0f));
        ExpectVector(drawn[1], Vector3(0.0f, 1.0f, 0.0f));
    }

    Anx_VertexTrackSet& set = node->GetVertexTracks();
    set.AddVertexKey(Anx_PositionKey(Vector3(1.0f, 0.0f, 0.0f), 1.0f), 0);
    set.AddVertexKey(Anx_PositionKey(Vector3(10.0f, 1.0f, 0.0f), 1.0f), 1);
    set.AddVertexKey(Anx_PositionKey(Vector3(10.0f, 0.0f, 1.0f), 1.0f), 2);
    ASSERT_EQ(set.mAnimated, 1);
    node->Update(1.0f);
    const std::vector<Vector3> drawn = DrawnPositions(mesh);
    ExpectVector(drawn[1], Vector3(10.0f, 1.0f, 0.0f));
    ExpectVector(drawn[2], Vector3(10.0f, 0.0f, 1.0f));
}

// --- A whole scene -----------------------------------------------------------------

// A two-bone arm (the lower bone a child of the upper, both turning and
// moving) skins a morphing mesh of 64 vertices; once the first frame is
// done, 300 frames allocate nothing.
TEST_F(MeshNodeTest, AdvancingASkinnedMorphingSceneAllocatesNothingAfterTheFirstFrame)
{
    const int kVertices = 64;
    auto* mesh = new Kel_Mesh();
    for (int i = 0; i < kVertices; ++i)
        mesh->AddVertex(0.0f, 0.0f, 0.0f);
    Anx_MeshNode* node = scene.CreateMeshNode(mesh, nullptr);
    node->SetName("Arm");
    Anx_Node* upper = MakeBoneNode("BoneUpper");
    Anx_Node* lower = MakeBoneNode("BoneLower");
    lower->SetParentName("BoneUpper");
    for (Anx_Node* bone : {upper, lower}) {
        Anx_TransformTracks& tracks = bone->GetTracks();
        for (int k = 0; k < 4; ++k) {
            const float t = 3.0f * static_cast<float>(k);
            tracks.AddPositionKey(Anx_PositionKey(Vector3(t, 1.0f, 0.5f * t), t));
            tracks.AddRotationKey(Anx_RotationKey(Orv::Quaternion(Vector3(0.0f, 0.0f, 1.0f), 0.3f * t), t));
        }
    }
    Anx_Bone* bones[] = {node->AddBone("BoneUpper"), node->AddBone("BoneLower")};
    Anx_VertexTrackSet& set = node->GetVertexTracks();
    for (int i = 0; i < kVertices; ++i) {
        const float x = static_cast<float>(i);
        for (int k = 0; k < 5; ++k) {
            const float t = 2.0f * static_cast<float>(k);
            set.AddVertexKey(Anx_PositionKey(Vector3(x, 0.1f * t, 0.0f), t), static_cast<unsigned>(i));
        }
        const float w = x / (kVertices - 1);
        set.mTracks[i].mWeights = {{1.0f - w, bones[0]}, {w, bones[1]}};
    }
    scene.SetLinkHierarchy(true);
    scene.LinkNodes();
    ASSERT_EQ(bones[1]->mNode, lower);
    ASSERT_EQ(lower->GetParent(), upper);

    scene.Advance(0.0f);
    const Vector3 start = PositionOf(mesh, kVertices - 1);
    gAllocations = 0;
    gCounting = true;
    for (int frame = 1; frame <= 300; ++frame)
        scene.Advance(static_cast<float>(frame) / 30.0f);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    const Vector3 end = PositionOf(mesh, kVertices - 1);
    EXPECT_GT((end - start).Length(), 1.0f);  // the frames did move the mesh
}

}  // namespace
