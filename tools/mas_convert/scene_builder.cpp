#include "scene_builder.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "diagnostics.h"

namespace mas_convert {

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

void SceneBuilder::NameNodes(const aiNode* node)
{
    mNodeNames[node] = mNames.Claim(node->mName.C_Str(), "Node");
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        NameNodes(node->mChildren[i]);
}

void SceneBuilder::AddNodes(mas::Scene& scene)
{
    // Every node's name first: bones name nodes anywhere in the tree.
    NameNodes(mSource.mRootNode);
    std::string top;
    if (!mMapping.IsIdentity()) {
        // The source's frame turned to y up and scaled, holding the tree.
        top = mNames.Claim("Source axes", "Source axes");
        mas::GeomObject& axes = scene.AddObject(top);
        axes.transform.rotation = mMapping.Rotation();
        axes.transform.scale = {mMapping.Scale(), mMapping.Scale(), mMapping.Scale()};
    }
    AddNode(scene, mSource.mRootNode, top);
}

void SceneBuilder::AddNode(mas::Scene& scene, const aiNode* node, const std::string& parent)
{
    const std::string& name = mNodeNames.at(node);
    mas::GeomObject& object = scene.AddObject(name);
    object.parent = parent;
    object.transform = Decompose(ToMat4(node->mTransformation));
    if (mClip.Moves(node)) {
        if (mClip.Scales(node))
            mWarnings.Once("scale keys", "the clip scales nodes ('" + name +
                                             "' first); the engine animates no scale: each keeps its rest scale");
        object.motion = SampleMotion(mTimeline, [&](double t) { return mClip.LocalPose(node, mTimeline.ClipTime(t)); });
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
        // its bones alone.
        const mas::Mat4 transform = skinned ? mMapping.Matrix() : mas::Mat4::Identity();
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

    const mas::Mat4 world = EngineWorld(node, 0.0);
    const std::string& nodeName = mNodeNames.at(node);
    for (Piece& piece : pieces) {
        const aiMesh& mesh = *piece.mesh;
        mas::GeomObject* object = &nodeObject;
        if (piece.skinned) {
            object = &scene.AddObject(mNames.Claim(nodeName + "." + mesh.mName.C_Str(), nodeName + ".skin"));
        } else if (pieces.size() > 1) {
            object = &scene.AddObject(mNames.Claim(nodeName + "." + mesh.mName.C_Str(), nodeName + ".mesh"));
            object->parent = nodeName;
        }
        const mas::Mat4 transform = piece.skinned ? mMapping.Matrix() : mas::Mat4::Identity();
        object->material = mMaterials.at(std::min<std::size_t>(mesh.mMaterialIndex, mMaterials.size() - 1));
        if (mesh.mNumAnimMeshes > 0)
            AddMorph(*object, node, mesh, piece.part, transform);
        for (const mas::Vec3& v : piece.part.mesh.vertices)
            mBounds.Add(piece.skinned ? v : world.TransformPoint(v));
        object->mesh = std::move(piece.part.mesh);
        if (piece.skinned)
            AddSkin(*object, mesh, piece.part);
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
    mas::Skin skin;
    for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        const aiNode* node = mSource.mRootNode->FindNode(bone.mName);
        if (node == nullptr) {
            mWarnings.Once("bone:" + std::string(bone.mName.C_Str()),
                           "the bone '" + std::string(bone.mName.C_Str()) + "' names no node; it is left out");
            continue;
        }
        mas::SkinBone out;
        out.node = mNodeNames.at(node);
        out.initMatrix = mMapping.Matrix() * InverseAffine(ToMat4(bone.mOffsetMatrix));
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
