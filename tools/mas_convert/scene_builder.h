#pragma once
// The source's scene as the writer's: every node with its name, parent and
// placement, its motion resampled; meshes on their nodes (split where they
// exceed the engine's limits), skinned meshes with their bones and weights,
// morph targets as mesh animation frames; cameras with their active ranges
// (or one that frames the scene); point lights as omni lights.
//
// Engine world = mapping · source world (a node whose scale is too small
// for the engine hands it down, see Plan). A skinned mesh is an object of
// its own at the origin, its vertices already mapped, its bones' matrices
// chosen so that a vertex lands at mapping · G · offset · v, as in the
// source (see AddSkin).

#include <map>
#include <string>
#include <vector>

#include "animation_clip.h"
#include "axis_mapping.h"
#include "geometry.h"
#include "mas_writer.h"
#include "names.h"
#include "options.h"
#include "resampling.h"

struct aiMesh;
struct aiNode;
struct aiScene;

namespace mas_convert {

class Warnings;

// At most this many bones move one vertex (the handheld's vertex format
// carries eight weights).
inline constexpr std::size_t kMaxBonesPerVertex = 8;

// The engine's camera: a 75° vertical field of view on a 16:9 picture,
// seeing from 0.5 to 200 units.
inline constexpr double kEngineFovY = 75.0 * mas::kPi / 180.0;
inline constexpr double kEngineAspect = 16.0 / 9.0;
inline constexpr double kEngineNear = 0.5;
inline constexpr double kEngineFar = 200.0;
// The engine binds the first lights in file order.
inline constexpr std::size_t kMaxLights = 4;

struct Bounds {
    mas::Vec3 low{1e300, 1e300, 1e300};
    mas::Vec3 high{-1e300, -1e300, -1e300};
    bool Empty() const { return low.x > high.x; }
    void Add(const mas::Vec3& p);
    mas::Vec3 Centre() const { return (low + high) * 0.5; }
    double Radius() const { return Empty() ? 1.0 : mas::Length(high - low) * 0.5; }
};

class SceneBuilder {
public:
    SceneBuilder(const aiScene& source, const Clip& clip, const AxisMapping& mapping, const Timeline& timeline,
                 std::vector<int> materials, Warnings& warnings);

    // The node hierarchy with its meshes, skins and morphs.
    void AddNodes(mas::Scene& scene);
    // The source's cameras (those of ranges, in their order, when given),
    // or a camera that frames the scene.
    void AddCameras(mas::Scene& scene, const std::vector<CameraRange>& ranges);
    // The strongest point lights as omni lights (at most kMaxLights), or a
    // light beside the camera when the source has none.
    void AddLights(mas::Scene& scene);

    // The engine-space box of every mesh at time 0.
    const Bounds& SceneBounds() const { return mBounds; }

private:
    void PlanNodes(const aiNode* node, double carry);
    void AddNode(mas::Scene& scene, const aiNode* node, const std::string& parent);
    void AddMeshes(mas::Scene& scene, const aiNode* node, mas::GeomObject& nodeObject);
    void AddSkin(mas::GeomObject& object, const aiMesh& mesh, const MeshPart& part);
    void AddSkinnedBounds(const aiMesh& mesh, const MeshPart& part);
    void AddMorph(mas::GeomObject& object, const aiNode* node, const aiMesh& mesh, MeshPart& part,
                  const mas::Mat4& transform);
    // Engine world of a node at scene time t.
    mas::Mat4 EngineWorld(const aiNode* node, double t) const;
    // The camera placed at a source camera's node.
    void AddSourceCamera(mas::Scene& scene, unsigned int index, std::optional<double> start,
                         std::optional<double> end);
    void AddFramingCamera(mas::Scene& scene);

    const aiScene& mSource;
    const Clip& mClip;
    const AxisMapping& mMapping;
    const Timeline& mTimeline;
    std::vector<int> mMaterials;
    Warnings& mWarnings;
    NodeNames mNames;
    // Every node's name and rest placement, decided before any is written.
    struct Plan {
        std::string name;
        mas::Transform rest;
        double carry = 1.0;  // the scale its parent took off, applied here
        // The uniform scale the node took off its own and hands down: its
        // world in the engine is the source's times 1 / taken.
        double taken = 1.0;
    };
    std::map<const aiNode*, Plan> mPlans;
    Bounds mBounds;
    // Where the last camera added stands at time 0 (the default light's
    // place).
    mas::Vec3 mCameraPosition;
};

}  // namespace mas_convert
