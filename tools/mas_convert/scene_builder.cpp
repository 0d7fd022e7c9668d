#include "scene_builder.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "diagnostics.h"

namespace mas_convert {
namespace {

// The engine inverts every mesh node's scale matrix each frame and refuses
// a determinant below 1e-4; a node's scale is kept well above that.
constexpr double kSmallestScaleDeterminant = 0.01;

// Takes a scale too small for the engine off the node: its uniform part k
// goes down to what the node carries (children, meshes, bones); answers k
// (1 when the scale stays).
mas::Vec3 Vec3Of(double s) { return {s, s, s}; }

double TakeSmallScale(mas::Transform& t)
{
    const double det = std::fabs(t.scale.x * t.scale.y * t.scale.z);
    if (det >= kSmallestScaleDeterminant || det == 0.0)
        return 1.0;
    const double k = std::cbrt(det);
    t.scale = t.scale / k;
    return k;
}

}  // namespace

void Bounds::Add(const mas::Vec3& p)
{
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

SceneBuilder::SceneBuilder(const aiScene& source, const Clip& clip, const AxisMapping& mapping,
                           const Timeline& timeline, std::vector<int> materials, Warnings& warnings)
    : mSource(source),
      mClip(clip),
      mMapping(mapping),
      mTimeline(timeline),
      mMaterials(std::move(materials)),
      mWarnings(warnings)
{
}

mas::Mat4 SceneBuilder::EngineWorld(const aiNode* node, double t) const
{
    return mMapping.Matrix() * mClip.World(node, mTimeline.ClipTime(t));
}

void SceneBuilder::PlanNodes(const aiNode* node, double carry)
{
    // carry: the uniform scale the parent took off its own (see
    // TakeSmallScale), applied here to everything placed in its frame.
    Plan& plan = mPlans[node];
    plan.name = mNames.Claim(node->mName.C_Str(), "Node");
    plan.carry = carry;
    plan.rest = Decompose(ToMat4(node->mTransformation));
    // The engine animates no scale: a node the clip moves keeps the scale
    // the clip starts with.
    if (mClip.Moves(node))
        plan.rest.scale = mClip.LocalPose(node, 0.0).scale;
    plan.rest.position = plan.rest.position * carry;
    plan.rest.scale = plan.rest.scale * carry;
    plan.taken = TakeSmallScale(plan.rest);
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        PlanNodes(node->mChildren[i], plan.taken);
}

void SceneBuilder::AddNodes(mas::Scene& scene)
{
    std::string top;
    double carry = 1.0;
    if (!mMapping.IsIdentity()) {
        // The source's frame turned to y up and scaled, holding the tree.
        top = mNames.Claim("Source axes", "Source axes");
        mas::GeomObject& axes = scene.AddObject(top);
        axes.transform.rotation = mMapping.Rotation();
        axes.transform.scale = {mMapping.Scale(), mMapping.Scale(), mMapping.Scale()};
        carry = TakeSmallScale(axes.transform);
    }
    // Every node's name and placement first: bones name nodes anywhere in
    // the tree.
    PlanNodes(mSource.mRootNode, carry);
    AddNode(scene, mSource.mRootNode, top);
}

void SceneBuilder::AddNode(mas::Scene& scene, const aiNode* node, const std::string& parent)
{
    const Plan& plan = mPlans.at(node);
    const std::string& name = plan.name;
    mas::GeomObject& object = scene.AddObject(name);
    object.parent = parent;
    object.transform = plan.rest;
    if (mClip.Moves(node)) {
        if (mClip.Scales(node))
            mWarnings.Once("scale keys", "the clip scales nodes ('" + name +
                                             "' first); the engine animates no scale: each keeps its rest scale");
        object.motion = SampleMotion(mTimeline, [&](double t) {
            mas::Transform pose = mClip.LocalPose(node, mTimeline.ClipTime(t));
            pose.position = pose.position * plan.carry;
            return pose;
        });
    }
    AddMeshes(scene, node, object);
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        AddNode(scene, node->mChildren[i], name);
}

void SceneBuilder::AddMeshes(mas::Scene& scene, const aiNode* node, mas::GeomObject& nodeObject)
{
    struct Piece {
        const aiMesh* mesh;
        MeshPart part;
        bool skinned;
    };
    std::vector<Piece> pieces;
    bool wrappedU = false;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = mSource.mMeshes[node->mMeshes[i]];
        if ((mesh->mPrimitiveTypes & aiPrimitiveType_POINT) != 0)
            mWarnings.Once("points", "the source's points are dropped: the engine draws triangles only");
        if ((mesh->mPrimitiveTypes & aiPrimitiveType_LINE) != 0)
            mWarnings.Once("lines", "the source's lines are dropped: the engine draws triangles only");
        if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0)
            continue;
        const bool skinned = mesh->HasBones();
        // A skinned mesh's vertices are placed in the engine's world by
        // its bones alone; the others carry the scale the node took off.
        const mas::Mat4 transform = skinned ? mMapping.Matrix() : mas::Mat4::Scale(Vec3Of(mPlans.at(node).taken));
        std::vector<MeshPart> parts = SplitMesh(*mesh, transform, wrappedU);
        if (parts.size() > 1)
            mWarnings.Once("split:" + std::string(mesh->mName.C_Str()),
                           "the mesh '" + std::string(mesh->mName.C_Str()) + "' exceeds the engine's " +
                               std::to_string(kMaxVerticesPerObject) + " vertices or " +
                               std::to_string(kMaxTrianglesPerObject) + " triangles per object: split into " +
                               std::to_string(parts.size()) + " objects");
        for (MeshPart& part : parts)
            pieces.push_back({mesh, std::move(part), skinned});
    }
    if (wrappedU)
        mWarnings.Once("wrapped u", "texture coordinates beyond 10 turns are brought back by whole turns");

    const mas::Mat4 world = EngineWorld(node, 0.0) * mas::Mat4::Scale(Vec3Of(1.0 / mPlans.at(node).taken));
    const std::string& nodeName = mPlans.at(node).name;
    for (Piece& piece : pieces) {
        const aiMesh& mesh = *piece.mesh;
        mas::GeomObject* object = &nodeObject;
        if (piece.skinned) {
            object = &scene.AddObject(mNames.Claim(nodeName + "." + mesh.mName.C_Str(), nodeName + ".skin"));
        } else if (pieces.size() > 1) {
            object = &scene.AddObject(mNames.Claim(nodeName + "." + mesh.mName.C_Str(), nodeName + ".mesh"));
            object->parent = nodeName;
        }
        const mas::Mat4 transform =
            piece.skinned ? mMapping.Matrix() : mas::Mat4::Scale(Vec3Of(mPlans.at(node).taken));
        object->material = mMaterials.at(std::min<std::size_t>(mesh.mMaterialIndex, mMaterials.size() - 1));
        if (mesh.mNumAnimMeshes > 0)
            AddMorph(*object, node, mesh, piece.part, transform);
        if (piece.skinned)
            AddSkinnedBounds(mesh, piece.part);
        else
            for (const mas::Vec3& v : piece.part.mesh.vertices)
                mBounds.Add(world.TransformPoint(v));
        object->mesh = std::move(piece.part.mesh);
        if (piece.skinned)
            AddSkin(*object, mesh, piece.part);
    }
}

void SceneBuilder::AddSkinnedBounds(const aiMesh& mesh, const MeshPart& part)
{
    // Where the bones put the vertices at time 0.
    std::map<uint32_t, mas::Vec3> posed;
    std::map<uint32_t, double> weight;
    for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        const aiNode* node = mSource.mRootNode->FindNode(bone.mName);
        if (node == nullptr)
            continue;
        const mas::Mat4 m = EngineWorld(node, 0.0) * ToMat4(bone.mOffsetMatrix);
        for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
            const aiVertexWeight& vw = bone.mWeights[w];
            posed[vw.mVertexId] += m.TransformPoint(ToVec3(mesh.mVertices[vw.mVertexId])) * vw.mWeight;
            weight[vw.mVertexId] += vw.mWeight;
        }
    }
    for (std::size_t i = 0; i < part.sourceVertex.size(); ++i) {
        const auto it = weight.find(part.sourceVertex[i]);
        mBounds.Add(it != weight.end() && it->second > 0.0 ? posed[it->first] / it->second
                                                           : part.mesh.vertices[i]);
    }
}

void SceneBuilder::AddSkin(mas::GeomObject& object, const aiMesh& mesh, const MeshPart& part)
{
    // Each part vertex's bones and weights, the strongest kept.
    struct Influence {
        std::size_t bone;
        double weight;
    };
    std::map<uint32_t, std::size_t> partVertex;
    for (std::size_t i = 0; i < part.sourceVertex.size(); ++i)
        partVertex[part.sourceVertex[i]] = i;
    std::vector<std::vector<Influence>> influences(part.sourceVertex.size());
    // The engine moves a vertex P (mapped: s·R·v) to G'·inverse(init)·C·P
    // for each bone, where G' = s·R·G·D(1 / taken) is the bone node's
    // world in the engine (D a uniform scale); the source puts it at
    // s·R·G·offset·v. So C = D(1 / c)·R⁻¹ and init = D(s / c)·inverse(offset)·
    // D(1 / taken): c = s keeps both matrices invertible to the engine for
    // scales up to 10, c = 1 above.
    const double s = mMapping.Scale();
    const double c = s <= 10.0 ? s : 1.0;
    const double boneScale = s / c;
    mas::Skin skin;
    skin.initMatrix = mas::Mat4::Scale(Vec3Of(1.0 / c)) * mas::Mat4::Rotation(mMapping.Rotation().Conjugate());
    for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        const aiNode* node = mSource.mRootNode->FindNode(bone.mName);
        if (node == nullptr) {
            mWarnings.Once("bone:" + std::string(bone.mName.C_Str()),
                           "the bone '" + std::string(bone.mName.C_Str()) + "' names no node; it is left out");
            continue;
        }
        mas::SkinBone out;
        out.node = mPlans.at(node).name;
        out.initMatrix = mas::Mat4::Scale(Vec3Of(boneScale)) * InverseAffine(ToMat4(bone.mOffsetMatrix)) *
                         mas::Mat4::Scale(Vec3Of(1.0 / mPlans.at(node).taken));
        skin.bones.push_back(std::move(out));
        for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
            const auto it = partVertex.find(bone.mWeights[w].mVertexId);
            if (it != partVertex.end() && bone.mWeights[w].mWeight > 0.0f)
                influences[it->second].push_back({skin.bones.size() - 1, bone.mWeights[w].mWeight});
        }
    }
    for (std::size_t v = 0; v < influences.size(); ++v) {
        std::vector<Influence>& list = influences[v];
        if (list.size() > kMaxBonesPerVertex) {
            mWarnings.Once("bones per vertex", "vertices moved by more than " + std::to_string(kMaxBonesPerVertex) +
                                                   " bones keep their " + std::to_string(kMaxBonesPerVertex) +
                                                   " strongest, their weights renormalised");
            std::stable_sort(list.begin(), list.end(),
                             [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
            list.resize(kMaxBonesPerVertex);
        }
        double total = 0.0;
        for (const Influence& i : list)
            total += i.weight;
        for (const Influence& i : list)
            skin.bones[i.bone].weights.push_back({static_cast<int>(v), i.weight / total});
    }
    object.skin = std::move(skin);
}

void SceneBuilder::AddMorph(mas::GeomObject& object, const aiNode* node, const aiMesh& mesh, MeshPart& part,
                            const mas::Mat4& transform)
{
    const auto shapeAt = [&](double t) {
        const std::vector<double> weights = mClip.MorphWeights(node, mesh, mTimeline.ClipTime(t));
        std::vector<mas::Vec3> shape;
        shape.reserve(part.sourceVertex.size());
        for (const uint32_t v : part.sourceVertex) {
            const mas::Vec3 base = ToVec3(mesh.mVertices[v]);
            mas::Vec3 p = base;
            for (unsigned int k = 0; k < mesh.mNumAnimMeshes; ++k) {
                const aiAnimMesh& target = *mesh.mAnimMeshes[k];
                if (weights[k] != 0.0 && target.mVertices != nullptr && v < target.mNumVertices)
                    p += (ToVec3(target.mVertices[v]) - base) * weights[k];
            }
            shape.push_back(transform.TransformPoint(p));
        }
        return shape;
    };
    // The blend of time 0 is the mesh's own shape.
    part.mesh.vertices = shapeAt(0.0);
    if (!mClip.Morphs(node))
        return;
    // Frames replace the mesh's own shape, and the first one stands before
    // it: the shape of time 0 goes one tick in.
    const std::vector<double>& times = mTimeline.Times();
    if (times.size() < 2 || mTimeline.TickSeconds() < times[1] * 0.999)
        object.morphFrames.push_back({mTimeline.TickSeconds(), part.mesh.vertices});
    for (std::size_t i = 1; i < times.size(); ++i)
        object.morphFrames.push_back({times[i], shapeAt(times[i])});
}

}  // namespace mas_convert
