// The animated scene: registration and ownership, the link pass (parents by
// name, bone meshes hidden, render object names, roots pruned), the frame's
// advance with skinning after every update, and the camera a frame is drawn
// through.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"
#include "kel_test_support.h"

namespace {

// What f throws as E: its message, or "(nothing thrown)".
template <typename E = Orv::Error>
std::string ErrorOf(const std::function<void()>& f)
{
    // Only E is caught; an exception of any other type passes on to the caller. The message member
    // is what the registration errors below are compared against.
    try {
        f();
    } catch (const E& e) {
        return e.message;
    }
    return "(nothing thrown)";
}

// Standard output while f runs.
std::string OutputOf(const std::function<void()>& f)
{
    // LinkNodes and FindNode print their not-found messages to standard output, which this
    // captures through googletest's internal capture.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Allocated with new because the scene deletes the nodes it registers. With an empty parentName,
// no parent is looked up when the hierarchy is linked, and nothing is printed.
Anx_Node* MakeNode(const std::string& name, const std::string& parentName = "", Kel_Object* object = nullptr)
{
    auto* node = new Anx_Node();
    node->SetName(name);
    node->SetParentName(parentName);
    node->SetRenderObject(object);
    return node;
}

// Adds only a position key at the given time, so unlike the node test's helper the node gets no
// rotation key.
void Place(Anx_Node& node, float time, float x, float y, float z)
{
    node.GetTracks().AddPositionKey(Anx_PositionKey(Orv::Vector3(x, y, z), time));
}

// A camera node placing camera through object, active in [start, end].
Anx_CameraNode* MakeCamera(Kel_Object& object, Kel_Camera& camera, float start, float end, const std::string& name)
{
    // The object and camera stay the caller's. The tests pass stack objects here, and the lifetime
    // test shows that destroying the scene leaves a node's render object undeleted.
    auto* node = new Anx_CameraNode();
    node->SetName(name);
    node->SetRenderObject(&object);
    node->SetCamera(&camera);
    node->SetStartTime(start);
    node->SetEndTime(end);
    return node;
}

class SceneTest : public testing::Test {
protected:
    Kel_Scene renderScene;  // outlives the animated scene: it owns the meshes
    Kel_RenderContext context;
    // Declared after renderScene and context, so both exist when the scene is built. Members are
    // destroyed in reverse order, so the animated scene goes before the render scene.
    Anx_Scene scene{&context, &renderScene};
};

// A new scene has length 0 and linking by hierarchy off. AddNode returns null for a null node
// instead of throwing. Nodes are listed in registration order. A node registered with a null
// parent becomes a root; one with a parent is appended to that parent's children. Mesh, light and
// camera nodes also enter their own typed lists.
TEST_F(SceneTest, RegistrationFillsTheLists)
{
    EXPECT_EQ(scene.GetLength(), 0.0f);
    EXPECT_FALSE(scene.GetLinkHierarchy());
    EXPECT_EQ(scene.GetRenderContext(), &context);
    EXPECT_EQ(scene.GetRenderScene(), &renderScene);

    EXPECT_EQ(scene.AddNode(nullptr, nullptr), nullptr);
    Anx_Node* group = scene.AddNode(MakeNode("group"), nullptr);
    Anx_Node* child = scene.AddNode(MakeNode("child"), group);
    auto* mesh = new Kel_Mesh();
    Anx_MeshNode* meshNode = scene.CreateMeshNode(mesh, group);
    auto* light = new Kel_Light();
    Anx_LightNode* lightNode = scene.CreateLightNode(light, nullptr);
    Kel_Object cameraObject;
    Kel_Camera camera;
    Anx_CameraNode* cameraNode = scene.AddCameraNode(MakeCamera(cameraObject, camera, 0, 1, "cam"), nullptr);

    EXPECT_EQ(scene.GetNodes(), (std::vector<Anx_Node*>{group, child, meshNode, lightNode, cameraNode}));
    EXPECT_EQ(scene.GetRootNodes(), (std::vector<Anx_Node*>{group, lightNode, cameraNode}));
    EXPECT_EQ(group->GetChildren(), (std::vector<Anx_Node*>{child, meshNode}));
    EXPECT_EQ(meshNode->GetParent(), group);
    EXPECT_EQ(meshNode->GetMesh(), mesh);
    EXPECT_EQ(scene.GetMeshNodes(), (std::vector<Anx_MeshNode*>{meshNode}));
    EXPECT_EQ(scene.GetLightNodes(), (std::vector<Anx_LightNode*>{lightNode}));
    EXPECT_EQ(scene.GetCameraNodes(), (std::vector<Anx_CameraNode*>{cameraNode}));
    EXPECT_EQ(lightNode->GetLight(), light);
    // The mesh and the light go to the render scene; the camera's object
    // does not.
    EXPECT_EQ(renderScene.GetObjects(), (std::vector<Kel_Object*>{mesh}));
    EXPECT_EQ(renderScene.GetLights(), (std::vector<Kel_Light*>{light}));
}

// Unlike AddNode, the typed calls reject null. Materials and textures throw Orv::Error naming the
// kind, camera nodes throw Orv::OutOfMemory, and mesh and light creation throw Orv::Error. None of
// the refused calls leaves a node registered.
TEST_F(SceneTest, RegistrationRejectsNullAndRepeats)
{
    EXPECT_EQ(ErrorOf([&] { scene.AddMaterial(nullptr); }), "Material cannot be NULL");
    EXPECT_EQ(ErrorOf([&] { scene.AddTexture(nullptr); }), "Texture cannot be NULL");
    EXPECT_EQ(ErrorOf<Orv::OutOfMemory>([&] { scene.AddCameraNode(nullptr, nullptr); }),
              "Couldn't create new CameraNode in animation system");
    EXPECT_THROW(scene.CreateMeshNode(nullptr, nullptr), Orv::Error);
    EXPECT_THROW(scene.CreateLightNode(nullptr, nullptr), Orv::Error);
    EXPECT_TRUE(scene.GetNodes().empty());

    // What the scene owns it deletes once: a second registration of the same
    // object is refused instead of deleted twice.
    Anx_Node* node = scene.AddNode(MakeNode("once"), nullptr);
    EXPECT_THROW(scene.AddNode(node, nullptr), Orv::Error);
    // A node given itself as parent is refused as well.
    Anx_Node* selfish = MakeNode("selfish");
    EXPECT_THROW(scene.AddNode(selfish, selfish), Orv::Error);
    delete selfish;  // refused, so still the caller's
    auto* texture = new Kel_Texture();
    scene.AddTexture(texture);
    EXPECT_THROW(scene.AddTexture(texture), Orv::Error);
    auto* record = new Anx_MaterialRecord(new Kel_Material(), "a.png");
    scene.AddMaterial(record);
    EXPECT_THROW(scene.AddMaterial(record), Orv::Error);
    // A second record wrapping a material the scene already holds is refused too, since both
    // records would then delete the same material.
    Anx_MaterialRecord sharing(record->material, "b.png");
    EXPECT_THROW(scene.AddMaterial(&sharing), Orv::Error);
    sharing.material = nullptr;  // the scene's record deletes it
    // Only the first registration of each object counted.
    EXPECT_EQ(scene.GetNodes().size(), 1u);
    EXPECT_EQ(scene.GetTextures().size(), 1u);
    EXPECT_EQ(scene.GetMaterials().size(), 1u);
}

// Objects that note their destruction in a shared log.
struct Log {
    // Destruction order is read from these entries, which all the logged types below append to.
    std::vector<std::string> entries;
};

class LoggedNode : public Anx_Node {
public:
    explicit LoggedNode(Log& log) : log(log) {}
    ~LoggedNode() override { log.entries.push_back("node"); }
    Log& log;
};

class LoggedMaterial : public Kel_Material {
public:
    explicit LoggedMaterial(Log& log) : log(log) {}
    ~LoggedMaterial() override { log.entries.push_back("material"); }
    Log& log;
};

class LoggedTexture : public Kel_Texture {
public:
    explicit LoggedTexture(Log& log) : log(log) {}
    ~LoggedTexture() override { log.entries.push_back("texture"); }
    Log& log;
};

class LoggedObject : public Kel_Object {
public:
    explicit LoggedObject(Log& log) : log(log) {}
    ~LoggedObject() override { log.entries.push_back("render object"); }
    Log& log;
};

// The texture, the materials and the nodes are registered interleaved. Destruction still runs all
// nodes, then all materials, then the texture. The stack render object never appears in the log,
// so deleting a node does not delete its render object.
TEST(SceneLifetime, DestructorDeletesNodesThenMaterialsThenTextures)
{
    Log log;
    // Declared outside the inner scope so it outlives the node that points at it.
    LoggedObject object(log);
    {
        Anx_Scene scene(nullptr, nullptr);
        scene.AddTexture(new LoggedTexture(log));
        scene.AddMaterial(new Anx_MaterialRecord(new LoggedMaterial(log), "m1"));
        auto* withObject = new LoggedNode(log);
        withObject->SetRenderObject(&object);
        scene.AddNode(withObject, nullptr);
        scene.AddMaterial(new Anx_MaterialRecord(new LoggedMaterial(log), "m2"));
        scene.AddNode(new LoggedNode(log), withObject);
        // Advance makes this scene the current one; destroying the scene resets gCurrentScene to
        // null.
        scene.Advance(0.0f);
        EXPECT_EQ(gCurrentScene, &scene);
    }
    EXPECT_EQ(log.entries, (std::vector<std::string>{"node", "node", "material", "material", "texture"}));
    EXPECT_EQ(gCurrentScene, nullptr) << "no pointer to a destroyed scene is left behind";
}

// Place takes time first, so A sits at (0, 2, 0), B at (0, 0, 3) and C at (1, 0, 0). Linked as C
// over A over B, B's world position at 1 s is their sum (1, 2, 3). Only C, which has no parent
// name, stays a root.
TEST_F(SceneTest, LinkResolvesParentsByNameAndPrunesRoots)
{
    Kel_Object a, b, c;
    scene.SetLinkHierarchy(true);
    scene.SetLength(10.0f);
    // A's parent comes later in the file than A.
    Anx_Node* nodeA = scene.AddNode(MakeNode("A", "C", &a), nullptr);
    Anx_Node* nodeB = scene.AddNode(MakeNode("B", "A", &b), nullptr);
    Anx_Node* nodeC = scene.AddNode(MakeNode("C", "", &c), nullptr);
    Place(*nodeA, 0, 0, 2, 0);
    Place(*nodeB, 0, 0, 0, 3);
    Place(*nodeC, 0, 1, 0, 0);

    // Nothing is printed when every parent name is found.
    EXPECT_EQ(OutputOf([&] { scene.LinkNodes(); }), "");
    EXPECT_EQ(scene.GetRootNodes(), (std::vector<Anx_Node*>{nodeC}));
    EXPECT_EQ(nodeA->GetParent(), nodeC);
    EXPECT_EQ(nodeB->GetParent(), nodeA);
    EXPECT_EQ(nodeC->GetChildren(), (std::vector<Anx_Node*>{nodeA}));
    EXPECT_EQ(nodeA->GetChildren(), (std::vector<Anx_Node*>{nodeB}));
    // Render objects take their node's name.
    EXPECT_EQ(a.GetName(), "A");
    EXPECT_EQ(c.GetName(), "C");

    scene.Advance(1.0f);
    EXPECT_FLOAT_EQ(b.mTransform.m[12], 1.0f);
    EXPECT_FLOAT_EQ(b.mTransform.m[13], 2.0f);
    EXPECT_FLOAT_EQ(b.mTransform.m[14], 3.0f);
}

// With SetLinkHierarchy left off, the parent name "B" is ignored: both nodes stay roots and
// nothing is printed. LinkNodes still makes the scene current.
TEST_F(SceneTest, LinkWithoutHierarchyKeepsEveryNodeARoot)
{
    Anx_Node* nodeA = scene.AddNode(MakeNode("A", "B"), nullptr);
    Anx_Node* nodeB = scene.AddNode(MakeNode("B"), nullptr);
    EXPECT_EQ(OutputOf([&] { scene.LinkNodes(); }), "");
    EXPECT_EQ(scene.GetRootNodes(), (std::vector<Anx_Node*>{nodeA, nodeB}));
    EXPECT_EQ(nodeA->GetParent(), nullptr);
    EXPECT_EQ(gCurrentScene, &scene);
}

// An unknown parent name is printed, and the node keeps its root place without any exception being
// thrown.
TEST_F(SceneTest, UnknownParentNameIsReportedAndTheNodeStaysARoot)
{
    scene.SetLinkHierarchy(true);
    Anx_Node* node = scene.AddNode(MakeNode("Lid", "Box01"), nullptr);
    EXPECT_EQ(OutputOf([&] { scene.LinkNodes(); }), "--> 'Box01' not found, returning NULL\n");
    EXPECT_EQ(scene.GetRootNodes(), (std::vector<Anx_Node*>{node}));
    EXPECT_EQ(node->GetParent(), nullptr);

    // Names compare exactly.
    EXPECT_EQ(scene.FindNode("Lid"), node);
    // FindNode compares case-sensitively and prints its not-found message itself.
    EXPECT_EQ(OutputOf([&] { EXPECT_EQ(scene.FindNode("lid"), nullptr); }), "--> 'lid' not found, returning NULL\n");
}

// Two loops: A and B naming each other, and A naming itself. Linking either one throws Orv::Error.
TEST_F(SceneTest, ParentNamesThatLoopAreRefused)
{
    for (const auto& [firstParent, secondParent] : {std::pair{"B", "A"}, std::pair{"A", ""}}) {
        Anx_Scene loop(nullptr, nullptr);
        loop.SetLinkHierarchy(true);
        loop.AddNode(MakeNode("A", firstParent), nullptr);
        loop.AddNode(MakeNode("B", secondParent), nullptr);
        EXPECT_THROW(loop.LinkNodes(), Orv::Error) << "A under " << firstParent;
    }
}

// LinkNodes calls Prepare on the registered node, here exactly once. Mesh names decide visibility.
// "Bone01" and "Bones" are hidden, while the bare "Bone", the lowercase "bone01" and "Box01" stay
// visible. So the check is case-sensitive, and a name of just "Bone" does not count.
TEST_F(SceneTest, LinkPreparesEveryNodeAndHidesBoneMeshes)
{
    class CountingNode : public Anx_Node {
    public:
        void Prepare() override { ++prepared; }
        int prepared = 0;
    };
    auto* counting = new CountingNode();
    scene.AddNode(counting, nullptr);

    const struct {
        const char* name;
        bool visible;
    } cases[] = {{"Bone", true}, {"Bone01", false}, {"Bones", false}, {"bone01", true}, {"Box01", true}};
    std::vector<Kel_Mesh*> meshes;
    for (const auto& c : cases) {
        meshes.push_back(new Kel_Mesh());
        // The name is set on the node after creation; linking copies it to the mesh, as the loop
        // below checks.
        scene.CreateMeshNode(meshes.back(), nullptr)->SetName(c.name);
    }
    scene.LinkNodes();
    EXPECT_EQ(counting->prepared, 1);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i]->IsVisible(), cases[i].visible) << cases[i].name;
        EXPECT_EQ(meshes[i]->GetName(), cases[i].name);
    }
}

// The arm moves from x 5 at 0 s to x 7 at 1 s, and the vertex has weight 1 on its bone, so it sits
// at 5 and then 7. The mesh node comes first in the list, so skinning during its own update would
// read the arm's pose from the previous frame and give 5 at 1 s.
TEST_F(SceneTest, AdvanceSkinsAfterEveryNodeIsUpdated)
{
    // A one-vertex mesh skinned to a bone whose node comes after the mesh's
    // node: the vertex follows the bone of the same frame.
    scene.SetLinkHierarchy(true);
    scene.SetLength(10.0f);
    auto* mesh = new Kel_Mesh();
    mesh->AddVertex(0, 0, 0);
    Anx_MeshNode* skin = scene.CreateMeshNode(mesh, nullptr);
    skin->SetName("Skin");
    skin->GetVertexTracks().AddVertexKey(Anx_PositionKey(Orv::Vector3(0, 0, 0), 0.0f), 0);
    // The bone is known only by name until LinkNodes resolves it to the node named "Arm".
    Anx_Bone* bone = skin->AddBone("Arm");
    // mTracks[0] is the track of vertex 0, keyed just above; weight 1 ties it fully to the bone.
    skin->GetVertexTracks().mTracks[0].mWeights.push_back({1.0f, bone});
    Kel_Object armObject;
    Anx_Node* arm = scene.AddNode(MakeNode("Arm", "", &armObject), nullptr);
    Place(*arm, 0, 5, 0, 0);
    Place(*arm, 1, 7, 0, 0);

    scene.LinkNodes();
    EXPECT_EQ(bone->mNode, arm);
    gCurrentScene = nullptr;  // Advance makes its scene current itself
    for (const auto& [time, x] : {std::pair{0.0f, 5.0f}, std::pair{1.0f, 7.0f}}) {
        scene.Advance(time);
        EXPECT_FLOAT_EQ(mesh->GetPosition(0)[0], x) << "at " << time << " s";
    }
}

class SceneRenderTest : public SceneTest {
protected:
    // Sets up the screen once for the whole suite rather than per test.
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }

    // gRenderContext is global, so it is saved here and restored in TearDown. A length of 100 s
    // covers every frame time used below.
    void SetUp() override
    {
        savedContext = gRenderContext;
        gRenderContext = &context;
        scene.SetLength(100.0f);
    }
    void TearDown() override { gRenderContext = savedContext; }

    // A textured box of half-size 1 around (0, 0, -10), drawn by the main
    // pass when seen.
    Kel_Mesh* AddBox()
    {
        // The texture and the material record are registered so that the scene deletes them; the
        // mesh is handed over through CreateMeshNode.
        texture = kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF3060C0u; });
        scene.AddTexture(texture);
        auto* material = new Kel_Material();
        material->SetDiffuseMap(texture);
        scene.AddMaterial(new Anx_MaterialRecord(material, "box.png"));
        auto* mesh = new Kel_Mesh();
        const float corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        for (const auto& c : corners)
            mesh->AddVertex(c[0], c[1], c[2]);
        // Twelve triangles, two per side of the box, indexing the eight corners above.
        const uint16_t faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                       {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
        for (const auto& f : faces)
            mesh->AddFace(f[0], f[1], f[2]);
        mesh->SetMaterial(material);
        Anx_MeshNode* node = scene.CreateMeshNode(mesh, nullptr);
        // One vertex key per vertex at time 0, copied from the positions just added, so the
        // animated vertices reproduce the box's own shape.
        for (uint32_t i = 0; i < 8; ++i) {
            const float* p = mesh->GetPosition(i);
            node->GetVertexTracks().AddVertexKey(Anx_PositionKey(Orv::Vector3(p[0], p[1], p[2]), 0.0f), i);
        }
        // Time 0, position (0, 0, -10).
        Place(*node, 0, 0, 0, -10);
        return mesh;
    }

    // The draws of the box's vertices in a frame rendered at time.
    std::vector<kel_test::RecordedDraw> Frame(float time, const Kel_Mesh* mesh, std::string* output = nullptr)
    {
        // The recorder is created before the frame begins so it sees the frame's draws. Standard
        // output is captured around Render alone, where the no-camera message is printed. With a
        // mesh given, only draws using that mesh's vertex buffer are kept; with null, every
        // recorded draw is returned.
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        testing::internal::CaptureStdout();
        scene.Render(time);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (output)
            *output = printed;
        kel_test::EndFrame();
        std::vector<kel_test::RecordedDraw> draws;
        for (const auto& d : recorder.draws) {
            if (!mesh || d.vertices == mesh->GetVertexBuffer())
                draws.push_back(d);
        }
        return draws;
    }

    Kel_RenderContext* savedContext = nullptr;
    Kel_Texture* texture = nullptr;
};

// fallback is registered with AddNode, so it is in the list of all nodes but not among the camera
// nodes that CameraAt searches. Ranges include both ends. Where first (0 to 10 s) and second (5 to
// 20 s) overlap, the earlier-registered first wins. At 10.01 s first's range has ended, so second
// holds.
TEST_F(SceneRenderTest, CameraChosenByRangeListOrderFirst)
{
    Kel_Object objects[3];
    Kel_Camera cameras[3];
    // Only in the list of all nodes: the fallback when no range holds.
    auto* fallback = MakeCamera(objects[0], cameras[0], 1000, 2000, "fallback");
    scene.AddNode(MakeNode("plain"), nullptr);
    scene.AddNode(fallback, nullptr);
    Anx_CameraNode* first = scene.AddCameraNode(MakeCamera(objects[1], cameras[1], 0, 10, "first"), nullptr);
    Anx_CameraNode* second = scene.AddCameraNode(MakeCamera(objects[2], cameras[2], 5, 20, "second"), nullptr);

    const struct {
        float time;
        Anx_CameraNode* inRange;
    } cases[] = {{0, first}, {4.99f, first}, {5, first}, {7, first}, {10, first},
                 {10.01f, second}, {15, second}, {20, second}, {25, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(scene.CameraAt(c.time), c.inRange) << "at " << c.time << " s";
    // FirstCamera walks all nodes in order, passes "plain" and reaches fallback before first.
    EXPECT_EQ(scene.FirstCamera(), fallback);

    // The frame at 25 s is drawn through the fallback, at 15 s through the
    // second camera.
    Frame(25, nullptr);
    // Only the camera the frame is drawn through gets the render context; the other cameras'
    // contexts stay null.
    EXPECT_EQ(cameras[0].GetRenderContext(), &context);
    EXPECT_EQ(cameras[2].GetRenderContext(), nullptr);
    Frame(15, nullptr);
    EXPECT_EQ(cameras[2].GetRenderContext(), &context);
    EXPECT_EQ(cameras[1].GetRenderContext(), nullptr);
}

// With no camera node at all, Render prints the time with six decimals and draws nothing. It still
// updates the nodes, as the box's z of -10 shows.
TEST_F(SceneRenderTest, NoCameraPrintsTheTimeAndDrawsNothing)
{
    Kel_Mesh* box = AddBox();
    scene.LinkNodes();
    renderScene.Prepare(&context);
    std::string printed;
    EXPECT_TRUE(Frame(2.5f, nullptr, &printed).empty());
    EXPECT_EQ(printed, "\n\n----------\nNo active camera at time 2.500000\n");
    // The nodes still moved.
    EXPECT_FLOAT_EQ(box->mTransform.m[14], -10.0f);

    // A camera node without a camera has nothing to draw through.
    Kel_Object object;
    // Registered as a camera node with the default range of 0 to 10000000 s, so it is chosen at
    // 2.5 s. Having no camera, it makes Render throw.
    auto* blind = new Anx_CameraNode();
    blind->SetRenderObject(&object);
    scene.AddCameraNode(blind, nullptr);
    EXPECT_THROW(scene.Render(2.5f), Orv::Error);
}

// front covers 0 to 10 s and back 10.5 to 20 s, so the frames at 1 s and 15 s each pick exactly
// one of them. back's rotation key of pi about y turns it to face +z, away from the box.
TEST_F(SceneRenderTest, FrameIsSetUpAndDrawnThroughTheChosenCamera)
{
    Kel_Mesh* box = AddBox();
    // Camera "front" at (0, 0, 5) looking down -z at the box, active to 10 s;
    // camera "back" at the same place turned around, active afterwards.
    Kel_Object frontObject, backObject;
    Kel_Camera front, back;
    Anx_CameraNode* frontNode = scene.AddCameraNode(MakeCamera(frontObject, front, 0, 10, "front"), nullptr);
    Place(*frontNode, 0, 0, 0, 5);
    Anx_CameraNode* backNode = scene.AddCameraNode(MakeCamera(backObject, back, 10.5f, 20, "back"), nullptr);
    Place(*backNode, 0, 0, 0, 5);
    backNode->GetTracks().AddRotationKey(Anx_RotationKey(Orv::Quaternion(Orv::Vector3(0, 1, 0), 3.14159265f), 0));
    scene.LinkNodes();
    renderScene.Prepare(&context);

    const auto draws = Frame(1, box);
    EXPECT_FALSE(draws.empty());
    EXPECT_EQ(front.GetRenderContext(), gRenderContext);
    EXPECT_FLOAT_EQ(front.GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(front.GetFar(), 2500.0f);
    EXPECT_FLOAT_EQ(front.GetFarDistance(), 2500.0f);
    // The placement came from the camera node; the far plane lies 2500
    // behind it along the view, the left plane leans in by 0.5 at the near
    // distance 0.5 (45 degrees), the top one by 0.28333333.
    EXPECT_FLOAT_EQ(front.mTransform.m[14], 5.0f);
    // Plane index 4 is the far plane, 0 the left one and 2 the top one.
    EXPECT_NEAR(front.GetPlane(4).point.z, 5.0f - 2500.0f, 1e-3f);
    EXPECT_NEAR(front.GetPlane(0).normal.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(front.GetPlane(0).normal.z, -std::sqrt(0.5f), 1e-5f);
    // The top normal is (0, -0.5, -0.28333333) scaled to unit length.
    const float topLength = std::hypot(0.5f, 0.28333333f);
    EXPECT_NEAR(front.GetPlane(2).normal.y, -0.5f / topLength, 1e-5f);
    EXPECT_NEAR(front.GetPlane(2).normal.z, -0.28333333f / topLength, 1e-5f);
    // The box is drawn with view x world of the front camera.
    const Orv::Matrix44 model = front.GetView() * box->mTransform;
    for (int i : {12, 13, 14})
        EXPECT_NEAR(draws.front().state.world[i], model.m[i], 1e-3f) << "element " << i;
    EXPECT_NEAR(model.m[14], -15.0f, 1e-3f);

    // After 10 s the back camera, turned around, draws it: the box is then
    // behind its view.
    const auto backDraws = Frame(15, box);
    ASSERT_FALSE(backDraws.empty());
    EXPECT_EQ(back.GetRenderContext(), gRenderContext);
    EXPECT_FLOAT_EQ(back.GetFarDistance(), 2500.0f);
    // Turned by pi about y, the back camera flips view z, so the same box sits at +15, behind its
    // view, and draws are still recorded for it.
    EXPECT_NEAR(backDraws.front().state.world[14], 15.0f, 1e-3f);
}

}  // namespace
