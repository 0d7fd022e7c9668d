#include "Anx_Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Anx_KeyOrder.h"
#include "Anx_Scene.h"
#include "Orv_Error.h"

// The scene whose length every evaluation reads; the scene sets it before it
// links or advances its nodes.
Anx_Scene* gCurrentScene = nullptr;

namespace {

// The length of the current scene; evaluating without one is a caller's
// mistake, reported instead of read through a null pointer.
float CurrentLength()
{
    if (!gCurrentScene)
        throw Orv::Error("No current scene to evaluate tracks against");
    return gCurrentScene->GetLength();
}

void CheckTime(float time)
{
    if (std::isnan(time))
        throw Orv::Error("Track evaluated at a time that is not a number");
}

// Whether the loop rules apply: a looping track of at least two keys in a
// scene of positive length. Everything else follows the hold rules.
bool Loops(uint8_t loop, std::size_t n, float length) { return loop != 0 && n >= 2 && length > 0.0f; }

// time folded into [0, length], for a time past the length.
float Wrap(float time, float length)
{
    const double t = time;
    const double l = length;
    return static_cast<float>(t - std::floor(t / l) * l);
}

// The segment of a looping track that holds time: keys i1 -> i2, u measured
// from i1's time. The segment from the last key to the first runs from the
// last key's time to the first key's time plus the length. False when time
// is before the first key and not within that segment either (a negative
// time), or when the keys reach past the length so that the closing segment
// has no duration; the caller then holds a key.
struct LoopSegment {
    std::size_t i1;
    std::size_t i2;
    float u;
};

template <typename Key>
bool FindLoopSegment(const std::vector<Key>& keys, std::size_t f, float time, float length, LoopSegment& s)
{
    const std::size_t n = keys.size();
    if (f > 0 && f < n) {
        s.i1 = f - 1;
        s.i2 = f;
        s.u = (time - keys[f - 1].time) / (keys[f].time - keys[f - 1].time);
        return true;
    }
    const float start = keys[n - 1].time;
    const float end = keys[0].time + length;
    const float at = f == 0 ? time + length : time;
    if (!(end > start) || at < start)
        return false;
    s.i1 = n - 1;
    s.i2 = 0;
    s.u = (at - start) / (end - start);
    return true;
}

}  // namespace

Anx_RotationKey::Anx_RotationKey() : rotation(Orv::Matrix44()) {}

Anx_RotationKey::Anx_RotationKey(const Orv::Quaternion& q, float t) : rotation(q), matrix(q), time(t) {}

Anx_RotationKey::Anx_RotationKey(const Orv::Matrix44& m, float t) : rotation(m), matrix(m), time(t) {}

namespace {

// Replaces the first key (the rest pose) with key, or appends it to an empty
// list. When key would not come before the second key, the first is dropped
// and key inserted by time instead, so that the list stays ordered.
template <typename Key>
void ReplaceFirstKey(std::vector<Key>& keys, const Key& key)
{
    if (keys.empty()) {
        Anx_InsertKeyByTime(keys, key);
    } else if (!std::isnan(key.time) && (keys.size() == 1 || key.time < keys[1].time)) {
        keys.front() = key;
    } else {
        const Key first = keys.front();
        keys.erase(keys.begin());
        try {
            Anx_InsertKeyByTime(keys, key);
        } catch (...) {
            keys.insert(keys.begin(), first);
            throw;
        }
    }
}

// The index of the first key later than time, or the number of keys. Key
// lists are kept strictly increasing in time, so a binary search finds it.
template <typename Key>
std::size_t FirstLater(const std::vector<Key>& keys, float time)
{
    const auto later = std::partition_point(keys.begin(), keys.end(), [time](const Key& k) { return !(k.time > time); });
    return static_cast<std::size_t>(later - keys.begin());
}

}  // namespace

void Anx_InsertPositionKey(std::vector<Anx_PositionKey>& keys, const Anx_PositionKey& key)
{
    Anx_InsertKeyByTime(keys, key);
}

void Anx_ReplaceFirstPositionKey(std::vector<Anx_PositionKey>& keys, const Anx_PositionKey& key)
{
    ReplaceFirstKey(keys, key);
}

bool Anx_LookUpPosition(const std::vector<Anx_PositionKey>& keys, uint8_t loop, float time, Orv::Vector3& out)
{
    const float length = CurrentLength();
    CheckTime(time);
    const std::size_t n = keys.size();
    const bool loops = Loops(loop, n, length);
    if (loops && time > length && std::isfinite(time))
        time = Wrap(time, length);
    else if (time > length) {
        if (n == 0)
            return false;
        out = keys[n - 1].position;
        return true;
    }
    if (n == 0)
        return false;

    const std::size_t f = FirstLater(keys, time);
    if (loops) {
        LoopSegment s;
        if (!FindLoopSegment(keys, f, time, length, s)) {
            out = f == 0 ? keys[0].position : keys[n - 1].position;
            return true;
        }
        const std::size_t i0 = (s.i1 + n - 1) % n;
        const std::size_t i3 = (s.i2 + 1) % n;
        out.CatmullRom(keys[i0].position, keys[s.i1].position, keys[s.i2].position, keys[i3].position, s.u);
        return true;
    }

    if (f == 0) {
        out = keys[0].position;
        return true;
    }
    // Indices past either end stand for the last key.
    const std::size_t i1 = f - 1;
    const std::size_t i2 = f == n ? n - 1 : f;
    const std::size_t i3 = f + 1 >= n ? n - 1 : f + 1;
    const std::size_t i0 = f == 1 ? n - 1 : f - 2;
    if (i1 == i2) {
        out = keys[i1].position;
        return true;
    }
    const float u = (time - keys[i1].time) / (keys[i2].time - keys[i1].time);
    out.CatmullRom(keys[i0].position, keys[i1].position, keys[i2].position, keys[i3].position, u);
    return true;
}

void Anx_TransformTracks::AddPositionKey(const Anx_PositionKey& key) { Anx_InsertKeyByTime(mPositionKeys, key); }

void Anx_TransformTracks::AddRotationKey(const Anx_RotationKey& key) { Anx_InsertKeyByTime(mRotationKeys, key); }

void Anx_TransformTracks::ReplaceFirstPositionKey(const Anx_PositionKey& key) { ReplaceFirstKey(mPositionKeys, key); }

void Anx_TransformTracks::ReplaceFirstRotationKey(const Anx_RotationKey& key) { ReplaceFirstKey(mRotationKeys, key); }

Orv::Vector4 Anx_TransformTracks::PositionAt(uint8_t loop, float time) const
{
    Orv::Vector3 p;
    Anx_LookUpPosition(mPositionKeys, loop, time, p);
    return Orv::Vector4(p);
}

Orv::Quaternion Anx_TransformTracks::RotationAt(uint8_t loop, float time) const
{
    const float length = CurrentLength();
    CheckTime(time);
    const std::vector<Anx_RotationKey>& keys = mRotationKeys;
    const std::size_t n = keys.size();
    const bool loops = Loops(loop, n, length);
    if (loops && time > length && std::isfinite(time))
        time = Wrap(time, length);
    else if (time > length)
        return n == 0 ? Orv::Quaternion() : keys[n - 1].rotation;
    if (n == 0)
        return Orv::Quaternion();

    // The keys up to time: the first later key, counted from the front.
    const std::size_t c = FirstLater(keys, time);
    Orv::Quaternion q;
    if (loops) {
        LoopSegment s;
        if (!FindLoopSegment(keys, c, time, length, s))
            return c == 0 ? keys[0].rotation : keys[n - 1].rotation;
        q.Slerp(keys[s.i1].rotation, keys[s.i2].rotation, s.u);
        return q;
    }

    if (c == 0)
        return keys[0].rotation;
    if (c == n)
        return keys[n - 1].rotation;
    const float u = (time - keys[c - 1].time) / (keys[c].time - keys[c - 1].time);
    q.Slerp(keys[c - 1].rotation, keys[c].rotation, u);
    return q;
}
