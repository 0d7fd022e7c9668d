// Keyframe tracks: the sorted insertion, the Catmull-Rom position lookup with
// its holds before the first key, after the last key and after the scene
// length, the spherical rotation lookup, and the loop flag's wrap around the
// scene length.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Anx_Scene.h"
#include "Anx_Tracks.h"
#include "Orv_Error.h"

namespace {

constexpr float kPi = 3.14159265f;

// The message of the Orv::Error that f throws, or "(nothing thrown)".
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Orv::Error& e) {
        return e.message;
    }
    return "(nothing thrown)";
}

Orv::Quaternion AboutZ(float degrees) { return Orv::Quaternion(Orv::Vector3(0, 0, 1), degrees * kPi / 180.0f); }

// Same rotation up to float rounding, sign included.
void ExpectQuaternion(const Orv::Quaternion& got, const Orv::Quaternion& want, const std::string& where)
{
    EXPECT_NEAR(got.v.x, want.v.x, 1e-5f) << where;
    EXPECT_NEAR(got.v.y, want.v.y, 1e-5f) << where;
    EXPECT_NEAR(got.v.z, want.v.z, 1e-5f) << where;
    EXPECT_NEAR(got.w, want.w, 1e-5f) << where;
}

class TracksTest : public testing::Test {
protected:
    void SetUp() override
    {
        scene.SetLength(10.0f);
        gCurrentScene = &scene;
    }

    // Position keys (time, x) with y = -2x and z = x / 2, so that every
    // component goes through the same curve.
    void AddPositions(std::initializer_list<std::pair<float, float>> keys)
    {
        for (const auto& [time, x] : keys)
            tracks.AddPositionKey(Anx_PositionKey(Orv::Vector3(x, -2.0f * x, 0.5f * x), time));
    }

    void ExpectX(uint8_t loop, float time, float x)
    {
        const Orv::Vector4 p = tracks.PositionAt(loop, time);
        EXPECT_FLOAT_EQ(p.x, x) << "at " << time << " s, loop " << int(loop);
        EXPECT_FLOAT_EQ(p.y, -2.0f * x) << "at " << time << " s";
        EXPECT_FLOAT_EQ(p.z, 0.5f * x) << "at " << time << " s";
        EXPECT_EQ(p.w, 1.0f);
    }

    Anx_Scene scene{nullptr, nullptr};
    Anx_TransformTracks tracks;
};

TEST_F(TracksTest, CatmullRomThroughThreeKeysWithHolds)
{
    AddPositions({{0, 0}, {1, 10}, {2, 20}});
    const struct {
        float time, x;
    } cases[] = {
        {0.5f, 3.125f},    // key 0 -> 1; the missing key before is the last key
        {1.5f, 15.625f},   // key 1 -> 2; the missing key after is the last key
        {0.0f, 0.0f},      // exactly on keys
        {1.0f, 10.0f},
        {2.0f, 20.0f},
        {5.0f, 20.0f},     // after the last key
        {10.0f, 20.0f},    // the length itself
        {11.0f, 20.0f},    // after the length
        {-1.0f, 0.0f},     // before the first key
    };
    for (const auto& c : cases)
        ExpectX(0, c.time, c.x);
    // An exact key is the key itself, not a float near it.
    EXPECT_EQ(tracks.PositionAt(0, 1.0f).x, 10.0f);
}

TEST_F(TracksTest, HoldsFirstKeyBeforeItAndLastKeyAfterTheSceneLength)
{
    AddPositions({{2, 5}, {4, 7}, {20, 9}});
    tracks.AddRotationKey(Anx_RotationKey(AboutZ(30), 2.0f));
    tracks.AddRotationKey(Anx_RotationKey(AboutZ(60), 20.0f));

    ExpectX(0, 1.0f, 5.0f);
    ExpectQuaternion(tracks.RotationAt(0, 1.0f), AboutZ(30), "before the first key");
    // Past the scene length (10 s) the last key holds, although the time is
    // still before it.
    ExpectX(0, 10.5f, 9.0f);
    ExpectQuaternion(tracks.RotationAt(0, 10.5f), AboutZ(60), "after the length");

    // A length of 0: every time above 0 shows the last key.
    scene.SetLength(0.0f);
    for (float t : {0.001f, 1.0f, 3.0f}) {
        ExpectX(0, t, 9.0f);
        ExpectQuaternion(tracks.RotationAt(0, t), AboutZ(60), "length 0");
    }
    ExpectX(0, 0.0f, 5.0f);
}

TEST_F(TracksTest, SingleKeyAndEmptyTracks)
{
    for (float t : {-5.0f, 0.0f, 3.0f, 100.0f}) {
        const Orv::Vector4 none = tracks.PositionAt(0, t);
        EXPECT_EQ(none.x, 0.0f);
        EXPECT_EQ(none.y, 0.0f);
        EXPECT_EQ(none.z, 0.0f);
        EXPECT_EQ(none.w, 1.0f);
        ExpectQuaternion(tracks.RotationAt(0, t), Orv::Quaternion(), "no keys");
    }
    Orv::Vector3 untouched(7, 7, 7);
    EXPECT_FALSE(Anx_LookUpPosition({}, 0, 1.0f, untouched));
    EXPECT_EQ(untouched.x, 7.0f);

    AddPositions({{3, 4}});
    tracks.AddRotationKey(Anx_RotationKey(AboutZ(40), 3.0f));
    for (uint8_t loop : {0, 1}) {
        for (float t : {-5.0f, 0.0f, 3.0f, 7.5f, 100.0f}) {
            ExpectX(loop, t, 4.0f);
            ExpectQuaternion(tracks.RotationAt(loop, t), AboutZ(40), "single key");
        }
    }
}

TEST_F(TracksTest, InsertionKeepsTimesSortedAndRejectsDuplicates)
{
    for (float t : {2.0f, 1.0f, 3.0f}) {
        tracks.AddPositionKey(Anx_PositionKey(Orv::Vector3(t, 0, 0), t));
        tracks.AddRotationKey(Anx_RotationKey(AboutZ(t), t));
    }
    EXPECT_EQ(ErrorOf([&] { tracks.AddPositionKey(Anx_PositionKey(Orv::Vector3(9, 9, 9), 2.0f)); }),
              "Two keyframes cannot have the same time!");
    EXPECT_EQ(ErrorOf([&] { tracks.AddRotationKey(Anx_RotationKey(AboutZ(9), 2.0f)); }),
              "Two keyframes cannot have the same time!");

    const auto& positions = tracks.GetPositionKeys();
    const auto& rotations = tracks.GetRotationKeys();
    ASSERT_EQ(positions.size(), 3u);
    ASSERT_EQ(rotations.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(positions[i].time, float(i + 1));
        EXPECT_EQ(positions[i].position.x, float(i + 1)) << "the rejected key changed nothing";
        EXPECT_EQ(rotations[i].time, float(i + 1));
    }

    // A time that is not a number has no place in the order.
    EXPECT_NE(ErrorOf([&] {
                  tracks.AddPositionKey(Anx_PositionKey(Orv::Vector3(), std::numeric_limits<float>::quiet_NaN()));
              }),
              "(nothing thrown)");
    EXPECT_EQ(positions.size(), 3u);
}

TEST_F(TracksTest, RestPoseReplacesTheFirstKeyAndKeepsTheOrder)
{
    tracks.ReplaceFirstPositionKey(Anx_PositionKey(Orv::Vector3(1, 0, 0), 0.0f));  // appended
    tracks.AddPositionKey(Anx_PositionKey(Orv::Vector3(5, 0, 0), 1.0f));
    tracks.ReplaceFirstPositionKey(Anx_PositionKey(Orv::Vector3(2, 0, 0), 0.0f));
    ASSERT_EQ(tracks.GetPositionKeys().size(), 2u);
    EXPECT_EQ(tracks.GetPositionKeys()[0].position.x, 2.0f);

    // A first key that would land behind the second is moved into place.
    Anx_TransformTracks early;
    early.AddPositionKey(Anx_PositionKey(Orv::Vector3(1, 0, 0), -2.0f));
    early.AddPositionKey(Anx_PositionKey(Orv::Vector3(2, 0, 0), -1.0f));
    early.ReplaceFirstPositionKey(Anx_PositionKey(Orv::Vector3(3, 0, 0), 0.0f));
    ASSERT_EQ(early.GetPositionKeys().size(), 2u);
    EXPECT_EQ(early.GetPositionKeys()[0].time, -1.0f);
    EXPECT_EQ(early.GetPositionKeys()[1].time, 0.0f);
    // ... and one that would duplicate a time is refused, the list unchanged.
    EXPECT_EQ(ErrorOf([&] { early.ReplaceFirstPositionKey(Anx_PositionKey(Orv::Vector3(), 0.0f)); }),
              "Two keyframes cannot have the same time!");
    EXPECT_EQ(early.GetPositionKeys()[0].position.x, 2.0f);

    tracks.ReplaceFirstRotationKey(Anx_RotationKey(AboutZ(30), 0.0f));
    tracks.ReplaceFirstRotationKey(Anx_RotationKey(AboutZ(60), 0.0f));
    ASSERT_EQ(tracks.GetRotationKeys().size(), 1u);
    ExpectQuaternion(tracks.GetRotationKeys()[0].rotation, AboutZ(60), "replaced rest pose");
}

TEST_F(TracksTest, RotationsInterpolateSpherically)
{
    tracks.AddRotationKey(Anx_RotationKey(Orv::Quaternion(), 0.0f));
    tracks.AddRotationKey(Anx_RotationKey(AboutZ(90), 1.0f));
    ExpectQuaternion(tracks.RotationAt(0, 0.5f), AboutZ(45), "halfway");
    ExpectQuaternion(tracks.RotationAt(0, 0.25f), AboutZ(22.5f), "a quarter");
    ExpectQuaternion(tracks.RotationAt(0, 1.0f), AboutZ(90), "on the last key");
    ExpectQuaternion(tracks.RotationAt(0, 4.0f), AboutZ(90), "after the last key");

    // q and -q are the same rotation: the interpolation stays on q.
    Anx_TransformTracks flip;
    const Orv::Quaternion q = AboutZ(70);
    Orv::Quaternion minusQ = q;
    minusQ.v = -q.v;
    minusQ.w = -q.w;
    flip.AddRotationKey(Anx_RotationKey(q, 0.0f));
    flip.AddRotationKey(Anx_RotationKey(minusQ, 1.0f));
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f})
        ExpectQuaternion(flip.RotationAt(0, t), q, "q to -q at " + std::to_string(t));
}

TEST_F(TracksTest, LoopWrapsAroundTheSceneLength)
{
    // Keys 0, 1, 2 s; length 4 s: the curve runs on from the last key (2 s)
    // back to the first (0 s + 4 s).
    scene.SetLength(4.0f);
    AddPositions({{0, 0}, {1, 10}, {2, 20}});
    const struct {
        float time, x;
    } cases[] = {
        {0.5f, 3.125f},   // key 2 before key 0 either way
        {1.5f, 16.875f},  // the key after key 2 is key 0, not key 2 again
        {3.0f, 10.0f},    // halfway from key 2 (20) to key 0 (0), neighbours key 1
        {4.0f, 0.0f},     // the end of the closing segment is the first key
        {4.5f, 3.125f},   // wrapped to 0.5 s
        {9.0f, 10.0f},    // wrapped to 1 s, exactly on key 1
        {11.0f, 10.0f},   // wrapped to 3 s
    };
    for (const auto& c : cases)
        ExpectX(1, c.time, c.x);
    // Without the flag the same times hold or clamp.
    ExpectX(0, 1.5f, 15.625f);
    ExpectX(0, 3.0f, 20.0f);
    ExpectX(0, 4.5f, 20.0f);
}

TEST_F(TracksTest, LoopClosingSegmentCoversTimesBeforeTheFirstKey)
{
    // Keys 1, 2, 3 s; length 4 s: 0.5 s lies in the closing segment from
    // 3 s to 5 s, at u = 0.75 between key 3 s (30) and key 1 s (10), with
    // key 2 s (20) on both sides.
    scene.SetLength(4.0f);
    AddPositions({{1, 10}, {2, 20}, {3, 30}});
    ExpectX(1, 0.5f, 13.59375f);
    ExpectX(1, 4.5f, 13.59375f);  // wrapped to 0.5 s
    ExpectX(0, 0.5f, 10.0f);
}

TEST_F(TracksTest, LoopWithKeysUpToTheLengthHasNoClosingSegment)
{
    // The last key sits on the length: the closing segment would last no
    // time, so the last key holds there and wrapped times use the inner
    // segments (with wrapped neighbours).
    scene.SetLength(2.0f);
    AddPositions({{0, 0}, {1, 10}, {2, 20}});
    ExpectX(1, 2.0f, 20.0f);
    ExpectX(1, 3.5f, 16.875f);  // wrapped to 1.5 s
    ExpectX(1, 4.0f, 0.0f);     // wrapped to 0 s
}

TEST_F(TracksTest, LoopRotationsSlerpFromTheLastKeyToTheFirst)
{
    scene.SetLength(2.0f);
    tracks.AddRotationKey(Anx_RotationKey(Orv::Quaternion(), 0.0f));
    tracks.AddRotationKey(Anx_RotationKey(AboutZ(90), 1.0f));
    ExpectQuaternion(tracks.RotationAt(1, 0.5f), AboutZ(45), "inner segment");
    ExpectQuaternion(tracks.RotationAt(1, 1.5f), AboutZ(45), "closing segment");
    ExpectQuaternion(tracks.RotationAt(1, 2.5f), AboutZ(45), "wrapped to 0.5 s");
    ExpectQuaternion(tracks.RotationAt(1, 3.75f), AboutZ(22.5f), "wrapped to 1.75 s");
    ExpectQuaternion(tracks.RotationAt(0, 2.5f), AboutZ(90), "no loop: the last key");
}

TEST_F(TracksTest, EvaluationNeedsACurrentSceneAndATime)
{
    AddPositions({{0, 0}, {1, 10}});
    gCurrentScene = nullptr;
    const std::string noScene = "No current scene to evaluate tracks against";
    EXPECT_EQ(ErrorOf([&] { tracks.PositionAt(0, 0.5f); }), noScene);
    EXPECT_EQ(ErrorOf([&] { tracks.RotationAt(0, 0.5f); }), noScene);
    Orv::Vector3 out;
    EXPECT_EQ(ErrorOf([&] { Anx_LookUpPosition(tracks.GetPositionKeys(), 0, 0.5f, out); }), noScene);

    gCurrentScene = &scene;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint8_t loop : {0, 1}) {
        EXPECT_NE(ErrorOf([&] { tracks.PositionAt(loop, nan); }), "(nothing thrown)");
        EXPECT_NE(ErrorOf([&] { tracks.RotationAt(loop, nan); }), "(nothing thrown)");
        // An infinite time is past every length: the last key, wrapped or not.
        ExpectX(loop, std::numeric_limits<float>::infinity(), 10.0f);
    }
}

}  // namespace
