// Nodes: the world matrix parent x translation x rotation x scale written
// into the render object, the depth-first update of the children, nodes that
// drive nothing, and the camera and light nodes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Object.h"
#include "Orv_Error.h"
#include "Orv_Quaternion.h"

namespace {

constexpr float kPi = 3.14159265f;

// Starts from the default Orv::Matrix44, which the "plain" case below uses as an identity scale.
// Only entries 0, 5 and 10 are overwritten; these are the diagonal in either storage order. So
// Diagonal(2, 3, 4) scales x by 2, y by 3 and z by 4 and leaves m[15] as it was.
Orv::Matrix44 Diagonal(float x, float y, float z)
{
    Orv::Matrix44 m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// want given row by row, as it reads on paper.
void ExpectMatrix(const Orv::Matrix44& got, std::initializer_list<float> rows, const std::string& what)
{
    // The matrix is stored column by column, so row r, column c lives at m[4 * c + r], while the
    // wanted list is read row first at 4 * r + c. For row 0, column 3 that compares got.m[12], the
    // x translation, with the fourth value given. rows is read as exactly 16 values.
    const float* w = rows.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[4 * c + r], w[4 * r + c], 1e-5f) << what << ": row " << r << ", column " << c;
}

// Checks only the last column, entries 12 to 14, so rotation and scale in the rest of the matrix
// do not affect the result.
void ExpectTranslation(const Orv::Matrix44& m, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(m.m[12], x, 1e-5f) << what;
    EXPECT_NEAR(m.m[13], y, 1e-5f) << what;
    EXPECT_NEAR(m.m[14], z, 1e-5f) << what;
}

// A node that notes its updates in a shared log.
class LoggingNode : public Anx_Node {
public:
    LoggingNode(std::string tag, std::vector<std::string>& log) : tag(std::move(tag)), log(log) {}
    // Logs before handing on to Anx_Node::Update, so each node appears ahead of the children that
    // the base update visits, giving the pre-order sequence the tests compare.
    void Update(float time) override
    {
        log.push_back(tag);
        Anx_Node::Update(time);
    }

    std::string tag;
    // Held by reference: the vector must outlive every node that logs into it.
    std::vector<std::string>& log;
};

class NodeTest : public testing::Test {
protected:
    // Nodes read their tracks under gCurrentScene, so it must point at a live scene before any
    // Update. A length of 10 s covers every time used in these tests.
    void SetUp() override
    {
        scene.SetLength(10.0f);
        gCurrentScene = &scene;
    }

    // Adds one position key and one rotation key, both at time 0, so the node holds that pose at
    // whatever time it is updated, as the update at 0.5 s below shows. The angle is turned into
    // radians: 90 degrees becomes kPi / 2 about z.
    static void Place(Anx_Node& node, float x, float y, float z, float degreesAboutZ = 0.0f)
    {
        node.GetTracks().AddPositionKey(Anx_PositionKey(Orv::Vector3(x, y, z), 0.0f));
        node.GetTracks().AddRotationKey(
            Anx_RotationKey(Orv::Quaternion(Orv::Vector3(0, 0, 1), degreesAboutZ * kPi / 180.0f), 0.0f));
    }

    // No render context and no render scene: updating nodes needs neither.
    Anx_Scene scene{nullptr, nullptr};
};

// Passing the parent to the constructor sets only the upward link; the parent's child list stays
// empty until AddChild. A fresh node has no render object, a loop count of 0, is not a camera and
// has an identity scale matrix.
TEST_F(NodeTest, ConstructionLeavesTheParentAlone)
{
    Anx_Node parent;
    Anx_Node child(&parent);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_TRUE(parent.GetChildren().empty());
    EXPECT_EQ(parent.GetParent(), nullptr);
    EXPECT_EQ(child.GetRenderObject(), nullptr);
    EXPECT_EQ(child.GetLoop(), 0);
    EXPECT_FALSE(child.IsCamera());
    ExpectMatrix(child.GetScaleMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "scale");
}

// Parent at (1, 2, 3), child offset (0, 0, 1) in the parent's frame. Plain: 3 + 1 gives z 4.
// Parent scale 2: the offset doubles, so 3 + 2 gives 5. Parent turned 90 degrees about z: a z
// offset is unchanged, so z is 4 again.
TEST_F(NodeTest, RootAndChildCompose)
{
    const struct {
        const char* what;
        Orv::Matrix44 parentScale;
        float parentDegrees;
        float childX, childY, childZ;
    } cases[] = {
        {"plain", Orv::Matrix44(), 0, 1, 2, 4},
        {"parent scale 2", Diagonal(2, 2, 2), 0, 1, 2, 5},
        // The child's offset (0, 0, 1) turned with the parent: still on z;
        // an offset along x would move along y.
        {"parent turned 90 degrees", Orv::Matrix44(), 90, 1, 2, 4},
    };
    // Fresh objects and nodes per case, so no keys or children carry over from the previous case.
    for (const auto& c : cases) {
        Kel_Object parentObject, childObject;
        Anx_Node parent;
        parent.SetRenderObject(&parentObject);
        Place(parent, 1, 2, 3, c.parentDegrees);
        parent.SetScaleMatrix(c.parentScale);
        Anx_Node child(&parent);
        child.SetRenderObject(&childObject);
        Place(child, 0, 0, 1);
        // The constructor argument alone does not make the parent update the child; AddChild fills
        // the list that Update walks.
        parent.AddChild(&child);

        // Both nodes hold keys only at time 0, so 0.5 s gives the same pose. Updating the parent
        // updates the child in the same call.
        parent.Update(0.5f);
        ExpectTranslation(parentObject.mTransform, 1, 2, 3, c.what);
        ExpectTranslation(childObject.mTransform, c.childX, c.childY, c.childZ, c.what);
        // The child's matrix carries the parent's scale.
        EXPECT_NEAR(childObject.mTransform.m[10], c.parentScale.m[10], 1e-5f) << c.what;
    }
}

// The parent turns the child's offset (1, 0, 0) into (0, 1, 0); added to the parent's (1, 2, 3),
// that gives the last column (1, 3, 3). The 180 degree total negates x and y, so the diagonal of
// diag(2, 3, 4) reads -2, -3, 4.
TEST_F(NodeTest, ChildTranslatesInItsParentsFrameAndTurnsAndScalesItself)
{
    Kel_Object parentObject, childObject;
    Anx_Node parent;
    parent.SetRenderObject(&parentObject);
    Place(parent, 1, 2, 3, 90);  // x turns into y
    Anx_Node child(&parent);
    child.SetRenderObject(&childObject);
    Place(child, 1, 0, 0, 90);
    child.SetScaleMatrix(Diagonal(2, 3, 4));
    parent.AddChild(&child);

    parent.Update(0.0f);
    // Parent 90 then child 90: 180 degrees about z, then the scale.
    ExpectMatrix(childObject.mTransform,
                 {-2, 0, 0, 1,  //
                  0, -3, 0, 3,  //
                  0, 0, 4, 3,   //
                  0, 0, 0, 1},
                 "child");
}

// A child without keys adds no translation or rotation, leaving parent x scale. The parent's 90
// degree turn sends x to y and y to -x, so column 0 becomes 2 x (0, 1, 0) and column 1 becomes 3 x
// (-1, 0, 0), with the parent's (1, 2, 3) as translation. A root without keys gets the scale
// alone.
TEST_F(NodeTest, EmptyTracksGiveParentTimesScale)
{
    Kel_Object parentObject, childObject;
    Anx_Node parent;
    parent.SetRenderObject(&parentObject);
    Place(parent, 1, 2, 3, 90);
    Anx_Node child(&parent);
    child.SetRenderObject(&childObject);
    child.SetScaleMatrix(Diagonal(2, 3, 4));
    parent.AddChild(&child);

    parent.Update(0.0f);
    ExpectMatrix(childObject.mTransform,
                 {0, -3, 0, 1,  //
                  2, 0, 0, 2,   //
                  0, 0, 4, 3,   //
                  0, 0, 0, 1},
                 "child: P x S");

    Kel_Object rootObject;
    Anx_Node root;
    root.SetRenderObject(&rootObject);
    root.SetScaleMatrix(Diagonal(2, 3, 4));
    root.Update(0.0f);
    ExpectMatrix(rootObject.mTransform, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, "root: S");
}

// Pre-order, depth first: the grandchild, a child of first, is logged before second. group has no
// render object yet still logs, so its Update runs and recurses without writing any matrix.
TEST_F(NodeTest, NodeWithoutRenderObjectIsSkippedButItsChildrenUpdate)
{
    std::vector<std::string> log;
    LoggingNode group("group", log), first("first", log), second("second", log), grandchild("grandchild", log);
    Kel_Object firstObject, secondObject, grandchildObject;
    first.SetRenderObject(&firstObject);
    second.SetRenderObject(&secondObject);
    grandchild.SetRenderObject(&grandchildObject);
    // Both links are set here, because AddChild alone leaves the child's parent unset, as the next
    // test checks.
    first.SetParent(&group);
    second.SetParent(&group);
    grandchild.SetParent(&first);
    group.AddChild(&first);
    group.AddChild(&second);
    first.AddChild(&grandchild);
    Place(group, 100, 100, 100);
    Place(first, 1, 0, 0);
    Place(second, 0, 2, 0);
    Place(grandchild, 0, 0, 3);

    group.Update(0.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"group", "first", "grandchild", "second"}));
    // A parent without render object hands down nothing: its children are
    // placed as roots, the grandchild under its own parent.
    ExpectTranslation(firstObject.mTransform, 1, 0, 0, "first");
    ExpectTranslation(secondObject.mTransform, 0, 2, 0, "second");
    ExpectTranslation(grandchildObject.mTransform, 1, 0, 3, "grandchild");

    // A node that drives nothing does not even read its tracks.
    gCurrentScene = nullptr;
    Anx_Node lone;
    Place(lone, 1, 1, 1);
    EXPECT_NO_THROW(lone.Update(0.0f));
}

// A null child is dropped without error. The same child added twice is listed twice and so updated
// twice, giving two log entries.
TEST_F(NodeTest, AddChildIgnoresNullAndListsRepeats)
{
    std::vector<std::string> log;
    Anx_Node parent;
    LoggingNode child("child", log);
    parent.AddChild(nullptr);
    EXPECT_TRUE(parent.GetChildren().empty());
    parent.AddChild(&child);
    parent.AddChild(&child);
    EXPECT_EQ(parent.GetChildren(), (std::vector<Anx_Node*>{&child, &child}));
    EXPECT_EQ(child.GetParent(), nullptr) << "AddChild does not set the parent";
    parent.Update(0.0f);
    EXPECT_EQ(log.size(), 2u);
}

// A fresh camera node reports itself as a camera and is active from 0 to 10000000 s, with no
// camera and no render object.
TEST_F(NodeTest, CameraNodeRangeAndPlacement)
{
    Anx_CameraNode node;
    EXPECT_TRUE(node.IsCamera());
    EXPECT_EQ(node.GetStartTime(), 0.0f);
    EXPECT_EQ(node.GetEndTime(), 10000000.0f);
    EXPECT_EQ(node.GetCamera(), nullptr);
    EXPECT_EQ(node.GetRenderObject(), nullptr);

    Kel_Object parentObject, object;
    Anx_Node parent;
    parent.SetRenderObject(&parentObject);
    Place(parent, 0, 0, 10, 90);
    Anx_CameraNode child(&parent);
    EXPECT_EQ(child.GetParent(), &parent);
    Kel_Camera camera;
    child.SetRenderObject(&object);
    child.SetCamera(&camera);
    Place(child, 4, 5, 6, 30);
    parent.AddChild(&child);

    // Worked placement: the parent's 90 degree turn maps the child's (4, 5, 6) to (-5, 4, 6), and
    // adding the parent's (0, 0, 10) gives (-5, 4, 16).
    parent.Update(0.0f);
    ExpectTranslation(object.mTransform, -5, 4, 16, "camera node");
    // Compared exactly, not within a tolerance: the camera receives the same matrix as the render
    // object.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camera.mTransform.m[i], object.mTransform.m[i]) << "element " << i;

    // Without a render object there is nothing to place the camera by.
    Anx_CameraNode bare;
    bare.SetCamera(&camera);
    // Unlike a plain Anx_Node, which skips itself without a render object, a camera node holding a
    // camera but no render object throws Orv::Error.
    EXPECT_THROW(bare.Update(0.0f), Orv::Error);
}

// The light is passed as the render object, so it receives the node's world matrix. The parent has
// no render object and is not updated here, so the light node is placed as a root at (7, 8, 9),
// and its child at (7, 8, 9) + (1, 0, 0) = (8, 8, 9).
TEST_F(NodeTest, LightNodeMovesItsLightAndChildren)
{
    Anx_LightNode empty;
    EXPECT_EQ(empty.GetLight(), nullptr);
    EXPECT_EQ(empty.GetRenderObject(), nullptr);

    Kel_Light light;
    Kel_Object childObject;
    Anx_Node parent;
    Anx_LightNode node(&light, &parent);
    EXPECT_EQ(node.GetLight(), &light);
    EXPECT_EQ(node.GetRenderObject(), &light);
    EXPECT_EQ(node.GetParent(), &parent);
    EXPECT_FALSE(node.IsCamera());
    Anx_Node child(&node);
    child.SetRenderObject(&childObject);
    node.AddChild(&child);
    Place(node, 7, 8, 9);
    Place(child, 1, 0, 0);

    node.Update(0.0f);
    ExpectTranslation(light.mTransform, 7, 8, 9, "light");
    ExpectTranslation(childObject.mTransform, 8, 8, 9, "light's child");
}

}  // namespace
