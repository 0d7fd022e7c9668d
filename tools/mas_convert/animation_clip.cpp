/*
 * Selects one of the scene's animations at construction, indexes its node and morph channels by
 * name, and works out its length in seconds. Queries take seconds and convert them to ticks.
 * Bracket finds the two keys around a time, and Lerp, Slerp and MorphWeights interpolate between
 * them. LocalPose overrides only the animated parts of a node's rest transform, and World
 * multiplies Local up the parent chain. Clip keeps pointers into the aiScene, so the scene must
 * outlive it.
 */
#include "animation_clip.h"

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <algorithm>

#include "axis_mapping.h"
#include "diagnostics.h"

namespace mas_convert {
namespace {

// assimp's default when a file gives no tick rate.
constexpr double kDefaultTicksPerSecond = 25.0;

// The keys around time: i the last key at or before it (0 before the
// first), f the fraction towards the next.
template <typename Key>
void Bracket(const Key* keys, unsigned int n, double time, unsigned int& i, double& f)
{
    i = 0;
    f = 0.0;
    // With no keys, one key, or a time at or before the first key, the answer is key 0 with no
    // fraction. Callers must not pass n of 0, since they read keys[0].
    if (n <= 1 || time <= keys[0].mTime)
        return;
    // Past the last key, that key is held.
    if (time >= keys[n - 1].mTime) {
        i = n - 1;
        return;
    }
    // upper_bound finds the first key later than time, which exists because time is before the
    // last key. For times 0, 10 and 20 and time 15, next is key 2, so i is 1 and f is 0.5.
    const Key* next = std::upper_bound(keys, keys + n, time, [](double t, const Key& k) { return t < k.mTime; });
    i = static_cast<unsigned int>(next - keys) - 1;
    const double span = keys[i + 1].mTime - keys[i].mTime;
    f = span > 0.0 ? (time - keys[i].mTime) / span : 0.0;
}

mas::Vec3 Lerp(const aiVectorKey* keys, unsigned int n, double time)
{
    unsigned int i;
    double f;
    Bracket(keys, n, time, i, f);
    const mas::Vec3 a = ToVec3(keys[i].mValue);
    // f is 0 whenever a key is held, including after the last key, where keys[i+1] does not exist.
    if (f == 0.0)
        return a;
    return a + (ToVec3(keys[i + 1].mValue) - a) * f;
}

mas::Quat Slerp(const aiQuatKey* keys, unsigned int n, double time)
{
    unsigned int i;
    double f;
    Bracket(keys, n, time, i, f);
    if (f == 0.0)
        return ToQuat(keys[i].mValue);
    aiQuaternion q;
    // The fraction is narrowed to assimp's real type. ToQuat then normalizes the result.
    aiQuaternion::Interpolate(q, keys[i].mValue, keys[i + 1].mValue, static_cast<ai_real>(f));
    return ToQuat(q);
}

}  // namespace

Clip::Clip(const aiScene& scene, const std::string& name)
{
    // The first animation with a matching name wins, and with an empty name that is the first
    // animation.
    for (unsigned int i = 0; i < scene.mNumAnimations && mAnimation == nullptr; ++i)
        if (name.empty() || name == scene.mAnimations[i]->mName.C_Str())
            mAnimation = scene.mAnimations[i];
    if (mAnimation == nullptr) {
        // A scene without animations and no name asked for leaves a Clip that does not exist, with
        // duration 0.
        if (name.empty())
            return;
        std::string names;
        for (unsigned int i = 0; i < scene.mNumAnimations; ++i)
            names += std::string(names.empty() ? "" : ", ") + "'" + scene.mAnimations[i]->mName.C_Str() + "'";
        throw ConvertError("the source has no animation '" + name + "'" +
                           (names.empty() ? std::string(" (it has none)") : " (it has " + names + ")"));
    }
    // A tick rate of zero or less falls back to the default.
    mTicksPerSecond = mAnimation->mTicksPerSecond > 0.0 ? mAnimation->mTicksPerSecond : kDefaultTicksPerSecond;
    // Keys may run past the declared duration, so the clip lasts until the later of the two. Only
    // each channel's last key is checked, which assumes the keys are in time order.
    double last = mAnimation->mDuration;
    for (unsigned int c = 0; c < mAnimation->mNumChannels; ++c) {
        const aiNodeAnim* channel = mAnimation->mChannels[c];
        // If two channels name the same node, emplace keeps the first.
        mChannels.emplace(channel->mNodeName.C_Str(), channel);
        if (channel->mNumPositionKeys > 0)
            last = std::max(last, channel->mPositionKeys[channel->mNumPositionKeys - 1].mTime);
        if (channel->mNumRotationKeys > 0)
            last = std::max(last, channel->mRotationKeys[channel->mNumRotationKeys - 1].mTime);
        if (channel->mNumScalingKeys > 0)
            last = std::max(last, channel->mScalingKeys[channel->mNumScalingKeys - 1].mTime);
    }
    for (unsigned int c = 0; c < mAnimation->mNumMorphMeshChannels; ++c) {
        const aiMeshMorphAnim* channel = mAnimation->mMorphMeshChannels[c];
        mMorphs.emplace(channel->mName.C_Str(), channel);
        if (channel->mNumKeys > 0)
            last = std::max(last, channel->mKeys[channel->mNumKeys - 1].mTime);
    }
    // For example, a last key at 100 ticks at 25 ticks a second gives 4 s. A negative result is
    // clamped to 0.
    mDuration = std::max(0.0, last / mTicksPerSecond);
}

std::string Clip::Name() const { return mAnimation ? mAnimation->mName.C_Str() : ""; }

const aiNodeAnim* Clip::Channel(const aiNode* node) const
{
    // Lookup is by name, so nodes with the same name share one channel.
    const auto it = mChannels.find(node->mName.C_Str());
    return it == mChannels.end() ? nullptr : it->second;
}

bool Clip::Moves(const aiNode* node) const { return Channel(node) != nullptr; }

bool Clip::MovesChain(const aiNode* node) const
{
    for (; node != nullptr; node = node->mParent)
        if (Moves(node))
            return true;
    return false;
}

bool Clip::Scales(const aiNode* node) const
{
    const aiNodeAnim* channel = Channel(node);
    // Zero or one scaling key never changes over time, even if its value is not 1.
    if (channel == nullptr || channel->mNumScalingKeys < 2)
        return false;
    const aiVector3D first = channel->mScalingKeys[0].mValue;
    for (unsigned int i = 1; i < channel->mNumScalingKeys; ++i)
        if ((channel->mScalingKeys[i].mValue - first).Length() > 1e-5f)
            return true;
    return false;
}

mas::Transform Clip::LocalPose(const aiNode* node, double t) const
{
    // Each component with keys below replaces its rest value, and the others keep the node's own.
    mas::Transform rest = Decompose(ToMat4(node->mTransformation));
    const aiNodeAnim* channel = Channel(node);
    if (channel == nullptr)
        return rest;
    const double ticks = Ticks(t);
    if (channel->mNumPositionKeys > 0)
        rest.position = Lerp(channel->mPositionKeys, channel->mNumPositionKeys, ticks);
    if (channel->mNumRotationKeys > 0)
        rest.rotation = Slerp(channel->mRotationKeys, channel->mNumRotationKeys, ticks);
    if (channel->mNumScalingKeys > 0)
        rest.scale = Lerp(channel->mScalingKeys, channel->mNumScalingKeys, ticks);
    return rest;
}

mas::Mat4 Clip::Local(const aiNode* node, double t) const
{
    // An unanimated node's matrix is used as it stands, which avoids decomposing and recomposing
    // it and keeps any shear.
    if (Channel(node) == nullptr)
        return ToMat4(node->mTransformation);
    const mas::Transform pose = LocalPose(node, t);
    return mas::Mat4::Compose(pose.position, pose.rotation, pose.scale);
}

mas::Mat4 Clip::World(const aiNode* node, double t) const
{
    mas::Mat4 world = Local(node, t);
    // The product runs root first: Local(root)·…·Local(parent)·Local(node).
    for (const aiNode* p = node->mParent; p != nullptr; p = p->mParent)
        world = Local(p, t) * world;
    return world;
}

bool Clip::Morphs(const aiNode* node) const { return mMorphs.count(node->mName.C_Str()) != 0; }

std::vector<double> Clip::MorphWeights(const aiNode* node, const aiMesh& mesh, double t) const
{
    // The mesh's own weights are the answer when the clip has no keys for this node.
    std::vector<double> weights(mesh.mNumAnimMeshes, 0.0);
    for (unsigned int i = 0; i < mesh.mNumAnimMeshes; ++i)
        weights[i] = mesh.mAnimMeshes[i]->mWeight;
    const auto it = mMorphs.find(node->mName.C_Str());
    if (it == mMorphs.end() || it->second->mNumKeys == 0)
        return weights;
    const aiMeshMorphAnim& channel = *it->second;
    unsigned int i;
    double f;
    Bracket(channel.mKeys, channel.mNumKeys, Ticks(t), i, f);
    const auto apply = [&](const aiMeshMorphKey& key, double share) {
        for (unsigned int k = 0; k < key.mNumValuesAndWeights; ++k)
            if (key.mValues[k] < weights.size())
                weights[key.mValues[k]] += key.mWeights[k] * share;
    };
    // Once keys exist, targets the keys do not mention fall to 0 rather than the mesh default. For
    // example, target 2 at weight 1 then 0, with f of 0.25, ends at 0.75.
    std::fill(weights.begin(), weights.end(), 0.0);
    apply(channel.mKeys[i], 1.0 - f);
    if (f > 0.0)
        apply(channel.mKeys[i + 1], f);
    return weights;
}

}  // namespace mas_convert
