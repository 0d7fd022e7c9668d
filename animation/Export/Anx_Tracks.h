#pragma once
// Keyframes and the two lists every node moves by: positions follow a
// uniform Catmull-Rom curve through their keys, rotations are interpolated
// spherically between neighbouring keys. Times are seconds of scene time;
// after the current scene's length every track holds its last key.

#include <cstdint>
#include <vector>

#include "Orv_Matrix44.h"
#include "Orv_Quaternion.h"
#include "Orv_Vector.h"

struct Anx_PositionKey {
    Anx_PositionKey() = default;
    Anx_PositionKey(const Orv::Vector3& position, float time) : position(position), time(time) {}

    Orv::Vector3 position;
    float time = -1.0f;  // -1: a placeholder
};

struct Anx_RotationKey {
    Anx_RotationKey();
    Anx_RotationKey(const Orv::Quaternion& rotation, float time);
    Anx_RotationKey(const Orv::Matrix44& matrix, float time);

    Orv::Quaternion rotation;
    Orv::Matrix44 matrix;  // the same rotation; evaluation reads only rotation and time
    float time = -1.0f;
};

// Inserts key into keys, kept strictly increasing in time. Throws Orv::Error
// "Two keyframes cannot have the same time!" on a duplicate time and leaves
// keys unchanged.
void Anx_InsertPositionKey(std::vector<Anx_PositionKey>& keys, const Anx_PositionKey& key);
// Replaces the first key with key, or inserts key by time when it would not
// come before the second key (the first is dropped then), so that the list
// stays ordered; an empty list takes key. Throws as Anx_InsertPositionKey,
// with the list as it was.
void Anx_ReplaceFirstPositionKey(std::vector<Anx_PositionKey>& keys, const Anx_PositionKey& key);

// The Catmull-Rom lookup over position keys at time, with the hold before
// the first key and after the last key and the scene length. False (out
// untouched) when there are no keys. With loop set, times past the scene
// length wrap around it and the curve runs on from the last key to the
// first.
bool Anx_LookUpPosition(const std::vector<Anx_PositionKey>& keys, uint8_t loop, float time, Orv::Vector3& out);

class Anx_TransformTracks {
public:
    void AddPositionKey(const Anx_PositionKey& key);
    void AddRotationKey(const Anx_RotationKey& key);
    // The rest pose: replaces the first key, or appends to an empty list. A
    // key that would not stay before the second key is inserted by time
    // instead (a duplicate time throws as AddPositionKey does).
    void ReplaceFirstPositionKey(const Anx_PositionKey& key);
    void ReplaceFirstRotationKey(const Anx_RotationKey& key);

    // (x, y, z, 1); (0, 0, 0, 1) without keys.
    Orv::Vector4 PositionAt(uint8_t loop, float time) const;
    // The identity without keys.
    Orv::Quaternion RotationAt(uint8_t loop, float time) const;

    const std::vector<Anx_PositionKey>& GetPositionKeys() const { return mPositionKeys; }
    const std::vector<Anx_RotationKey>& GetRotationKeys() const { return mRotationKeys; }

private:
    std::vector<Anx_PositionKey> mPositionKeys;
    std::vector<Anx_RotationKey> mRotationKeys;
};
