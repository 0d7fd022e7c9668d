#pragma once
// One animation clip of the source, evaluated as assimp's data describes it:
// positions and scales interpolated linearly, rotations spherically, each
// held before its first key and after its last; morph target weights
// interpolated linearly. Times are seconds of the clip.

#include <map>
#include <string>
#include <vector>

#include "mas_writer.h"

struct aiAnimation;
struct aiMesh;
struct aiMeshMorphAnim;
struct aiNode;
struct aiNodeAnim;
struct aiScene;

namespace mas_convert {

class Clip {
public:
    // The clip named name, the first when name is empty, none when the
    // scene has no animation. Throws ConvertError when a named clip is
    // missing.
    Clip(const aiScene& scene, const std::string& name);

    bool Exists() const { return mAnimation != nullptr; }
    std::string Name() const;
    // Seconds; 0 without a clip.
    double Duration() const { return mDuration; }

    // Whether the clip moves the node itself, or the node or one of its
    // ancestors.
    bool Moves(const aiNode* node) const;
    bool MovesChain(const aiNode* node) const;
    // Whether the clip scales the node (which the engine cannot animate).
    bool Scales(const aiNode* node) const;

    // The node's transform relative to its parent at time t.
    mas::Transform LocalPose(const aiNode* node, double t) const;
    mas::Mat4 Local(const aiNode* node, double t) const;
    // Relative to the scene's root's parent (the source's world).
    mas::Mat4 World(const aiNode* node, double t) const;

    // Whether the clip changes the weights of the node's morph targets.
    bool Morphs(const aiNode* node) const;
    // The weight of each of mesh's morph targets on node at t (the mesh's
    // own weights where the clip has none).
    std::vector<double> MorphWeights(const aiNode* node, const aiMesh& mesh, double t) const;

private:
    const aiNodeAnim* Channel(const aiNode* node) const;
    double Ticks(double seconds) const { return seconds * mTicksPerSecond; }

    const aiAnimation* mAnimation = nullptr;
    double mTicksPerSecond = 25.0;
    double mDuration = 0.0;
    std::map<std::string, const aiNodeAnim*> mChannels;
    std::map<std::string, const aiMeshMorphAnim*> mMorphs;
};

}  // namespace mas_convert
