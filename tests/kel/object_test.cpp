// The object base: visibility and culling, the parent matrix handed down by
// value, children not owned, and the shared drawing helpers.

#include <gtest/gtest.h>

#include <vector>

#include "Kel_Object.h"
#include "kel_test_support.h"
#include "transforms.h"

namespace {

using test_support::Translation;

// Records the world matrix each call hands down and then scribbles over its
// own copy, as a drawing operation may.
class Probe : public Kel_Object {
public:
    // Both pointers are borrowed from the test; a null destroyed pointer means destruction goes
    // uncounted.
    explicit Probe(std::vector<Orv::Matrix44>* seen, int* destroyed = nullptr) : seen(seen), destroyed(destroyed) {}
    ~Probe() override
    {
        if (destroyed)
            ++*destroyed;
    }
    void Draw(Kel_Camera*, Orv::Matrix44 parentMatrix) override { Record(parentMatrix); }
    void DrawShadow(Kel_Camera*, Orv::Matrix44 parentMatrix, Kel_Object*) override { Record(parentMatrix); }

private:
    // Takes a reference to the by-value parameter, so the -1 overwrite reaches only this call's
    // copy. A sibling drawn next must still see the original values.
    void Record(Orv::Matrix44& m)
    {
        seen->push_back(m);
        for (float& f : m.m)
            f = -1.0f;
    }
    std::vector<Orv::Matrix44>* seen;
    int* destroyed;
};

TEST(ObjectTest, ChildrenGetParentTimesOwnTransformEachTheirOwnCopy)
{
    std::vector<Orv::Matrix44> seen;
    Kel_Object parent;
    Probe a(&seen), b(&seen);
    parent.AddChild(&a);
    parent.AddChild(&b);
    // The translations combine: the parent matrix moves by (10,0,0) and the own transform by
    // (1,2,3). So each child sees (11,2,3) in elements 12 to 14, and the unit scale stays in
    // element 0.
    parent.mTransform = Translation(1, 2, 3);
    parent.Draw(nullptr, Translation(10, 0, 0));
    ASSERT_EQ(seen.size(), 2u);
    for (const Orv::Matrix44& m : seen) {  // b is not disturbed by a's scribbling
        EXPECT_EQ(m.m[12], 11.0f);
        EXPECT_EQ(m.m[13], 2.0f);
        EXPECT_EQ(m.m[14], 3.0f);
        EXPECT_EQ(m.m[0], 1.0f);
    }
}

TEST(ObjectTest, HiddenOrCulledDrawsNoChildrenButStillCastsThroughThem)
{
    struct Case {
        bool hidden, culled;
        std::size_t draws;
    };
    // Only the visible, unculled case draws the child (once). The shadow pass below reaches the
    // child once in all four cases.
    for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}, Case{true, true, 0}}) {
        std::vector<Orv::Matrix44> seen;
        Kel_Object parent;
        Probe child(&seen);
        parent.AddChild(&child);
        if (c.hidden)
            parent.Hide();
        parent.SetCulled(c.culled);
        parent.Draw(nullptr, Orv::Matrix44());
        EXPECT_EQ(seen.size(), c.draws) << c.hidden << c.culled;
        seen.clear();
        // The parent passes itself as the object argument.
        parent.DrawShadow(nullptr, Orv::Matrix44(), &parent);
        EXPECT_EQ(seen.size(), 1u) << "shadows ignore visibility";
    }
}

TEST(ObjectTest, DeletingAParentLeavesItsChildrenAlive)
{
    std::vector<Orv::Matrix44> seen;
    int destroyed = 0;
    // The child lives on the stack. If the parent destroyed its children, the counter would rise
    // here and the child would be destroyed twice at scope end.
    Probe child(&seen, &destroyed);
    {
        auto* parent = new Kel_Object();
        parent->AddChild(&child);
        delete parent;
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(ObjectTest, DefaultsAndBaseAnswers)
{
    Kel_Object o;
    EXPECT_TRUE(o.IsVisible());
    EXPECT_TRUE(o.CastsShadow());
    EXPECT_FALSE(o.ReceivesShadow());
    EXPECT_EQ(o.GetShadowMode(), 0);
    EXPECT_FALSE(o.IsMesh());
    const Kel_BoundingSphere s = o.GetBoundingSphere();
    EXPECT_EQ(s.radius, 0.0f);
    EXPECT_EQ(s.centre.x, 0.0f);
}

TEST(ObjectTest, ColourWordsTruncateEachChannel)
{
    struct Case {
        Orv::Color color;
        uint32_t word;
    };
    // Each channel is scaled by 255 and truncated, and the word holds alpha, blue, green, red from
    // high byte to low. For example, 0.5 gives 127.5, truncated to 0x7F; 0.75 gives 191.25,
    // truncated to 0xBF; and 0.8 gives 204, which is 0xCC.
    for (const Case& c : {Case{Orv::Color(0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u},
                          Case{Orv::Color(0.8f, 0.8f, 0.8f, 1.0f), 0xFFCCCCCCu},
                          Case{Orv::Color(1.0f, 0.5f, 0.0f, 1.0f), 0xFF007FFFu},
                          Case{Orv::Color(0.2f, 0.2f, 0.2f, 0.75f), 0xBF333333u}})
        EXPECT_EQ(Kel_ColorWord(c.color), c.word);
}

class ObjectDrawTest : public ::testing::Test {
protected:
    // The screen is set up once for the suite, before any frame is begun.
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }
};

TEST_F(ObjectDrawTest, LoadMatrixHandsTheStorageOrderToTheModelMatrix)
{
    kel_test::DrawRecorder recorder;
    Orv::Matrix44 m;
    // The values 1 to 16 are all distinct, so an element moved to a wrong slot fails its own
    // check.
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i + 1);
    struct V {
        uint32_t color;
        float x, y, z;
    };
    // All-zero vertices are enough here, because only the recorded matrix is checked.
    static const V tri[3] = {};
    kel_test::BeginFrame();
    Kel_LoadMatrix(GU_MODEL, m);
    Kel_DrawTriangles(GU_COLOR_8888 | GU_VERTEX_32BITF, 3, tri, sizeof(V));
    kel_test::EndFrame();
    ASSERT_EQ(recorder.draws.size(), 1u);
    // The engine keeps the affine part; its bottom row is implied.
    for (int i = 0; i < 16; ++i) {
        // Skips entries 3, 7, 11 and 15.
        if (i % 4 != 3) {
            EXPECT_EQ(recorder.draws[0].state.world[i], m.m[i]) << i;
        }
    }
}

TEST_F(ObjectDrawTest, LargeDrawsAreSplitIntoWholeTriangles)
{
    struct V {
        uint32_t color;
        float x, y, z;
    };
    // The buffer is static so it is built once and reused by every case; it covers the largest
    // count, 150000.
    static std::vector<V> vertices(3 * 50000);
    struct Case {
        uint32_t count;
        std::vector<int> pieces;
    };
    // A draw holds at most 65535 vertices, which is 21845 whole triangles. So 65538 splits as
    // 65535 + 3, and 150000 splits as 65535 + 65535 + 18930. A count of 0 still makes one empty
    // draw.
    for (const Case& c : {Case{0, {0}}, Case{3, {3}}, Case{65535, {65535}}, Case{65538, {65535, 3}},
                          Case{150000, {65535, 65535, 18930}}}) {
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        Kel_DrawTriangles(GU_COLOR_8888 | GU_VERTEX_32BITF, c.count, vertices.data(), sizeof(V));
        kel_test::EndFrame();
        ASSERT_EQ(recorder.draws.size(), c.pieces.size()) << c.count;
        // Each piece must start where the previous one ended: the previous start plus its vertex
        // count times the stride.
        const auto* next = reinterpret_cast<const uint8_t*>(vertices.data());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(recorder.draws[i].count, c.pieces[i]);
            EXPECT_EQ(recorder.draws[i].primitive, GU_TRIANGLES);
            EXPECT_EQ(recorder.draws[i].vertices, next);
            next += static_cast<std::size_t>(c.pieces[i]) * sizeof(V);
        }
    }
}

}  // namespace
