#include "Anx_MeshNode.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "Anx_KeyOrder.h"
#include "Anx_Scene.h"
#include "Kel_Mesh.h"
#include "Orv_Error.h"

namespace {

// Vertex indices of a mesh are 16 bits wide, so no mesh has more vertices
// than this; a key for a vertex beyond it can never be bound.
constexpr unsigned int kMaxVertices = 65536;

// Each deformation pass gets its own stamp, so that a bone's matrix is built
// once per pass however many vertices it moves, and never reused from a pass
// of another mesh (whose head matrix differs).
uint64_t gDeformationPass = 0;

[[noreturn]] void ThrowUnbound(const Anx_MeshNode& node, std::size_t vertex)
{
    throw Orv::Error("Mesh node '" + node.GetName() + "': vertex " + std::to_string(vertex) +
                     " has bone weights but is not bound to a mesh vertex (Prepare has not run)");
}

}  // namespace

// --- Vertex tracks -----------------------------------------------------------

void Anx_VertexTrack::Evaluate(uint8_t loop, float time)
{
    if (!Anx_LookUpPosition(mKeys, loop, time, mCurrent))
        throw Orv::Error("No key frame for vertex found, can't Animate!");
    if (mTarget) {
        mTarget[0] = mCurrent.x;
        mTarget[1] = mCurrent.y;
        mTarget[2] = mCurrent.z;
    }
}

void Anx_VertexTrackSet::AddVertexKey(const Anx_PositionKey& key, unsigned int index)
{
    if (index >= kMaxVertices) {
        throw Orv::Error("Vertex key for vertex " + std::to_string(index) + ": a mesh has at most " +
                         std::to_string(kMaxVertices) + " vertices");
    }
    if (mTracks.size() <= index)
        mTracks.resize(static_cast<std::size_t>(index) + 1);

    Anx_VertexTrack& track = mTracks[index];
    if (!track.mKeys.empty()) {
        // A second key for a vertex: the mesh changes shape over time.
        mAnimated = 1;
        // The placeholder is replaced; a key that would not come before
        // the next one (a mesh read after its animation) is inserted by time
        // instead, so that the list stays ordered.
        if (track.mKeys.front().time == -1.0f) {
            Anx_ReplaceFirstPositionKey(track.mKeys, key);
            return;
        }
    }
    Anx_InsertPositionKey(track.mKeys, key);
}

void Anx_VertexTrackSet::Evaluate(uint8_t loop, float time)
{
    if (!mAnimated)
        return;
    for (Anx_VertexTrack& track : mTracks)
        track.Evaluate(loop, time);
}

void Anx_FaceTracks::AddFaceKey(const Anx_FaceKey& key, unsigned int faceIndex)
{
    if (mKeys.size() <= faceIndex)
        mKeys.resize(static_cast<std::size_t>(faceIndex) + 1);

    if (mVertices.size() <= faceIndex)
        mVertices.resize(static_cast<std::size_t>(faceIndex) + 1, {-1, -1, -1});

    std::vector<Anx_FaceKey>& keys = mKeys[faceIndex];
    if (!keys.empty() && keys.front().time == -1.0f) {
        keys.front() = key;
        return;
    }
    Anx_InsertKeyByTime(keys, key);
}

void Anx_FaceTracks::SetFaceVertices(unsigned int faceIndex, int a, int b, int c)
{
    if (mKeys.size() <= faceIndex)
        mKeys.resize(static_cast<std::size_t>(faceIndex) + 1);
    if (mVertices.size() <= faceIndex)
        mVertices.resize(static_cast<std::size_t>(faceIndex) + 1, {-1, -1, -1});
    mVertices[faceIndex] = {a, b, c};
}

// --- The mesh node -----------------------------------------------------------

Anx_MeshNode::Anx_MeshNode() = default;

Anx_MeshNode::Anx_MeshNode(Kel_Mesh* mesh, Anx_Node* parent) : Anx_Node(parent), mMesh(mesh)
{
    mRenderObject = mesh;
}

Anx_MeshNode::~Anx_MeshNode() = default;

Anx_Bone* Anx_MeshNode::AddBone(const std::string& name)
{
    auto bone = std::make_unique<Anx_Bone>();
    bone->mName = name;
    mBones.push_back(std::move(bone));
    return mBones.back().get();
}

void Anx_MeshNode::Update(float time)
{
    mVertexTracks.Evaluate(mLoop, time);
    // The renderer takes the morphed shape only when told that it changed.
    if (mMesh && mVertexTracks.mAnimated && !mVertexTracks.mTracks.empty())
        mMesh->MarkVerticesChanged();
    Anx_Node::Update(time);
}

void Anx_MeshNode::Prepare()
{
    // A node without a mesh has no vertices to bind tracks to.
    const std::size_t vertexCount = mMesh ? mMesh->GetVertexCount() : 0;
    std::vector<Anx_VertexTrack>& tracks = mVertexTracks.mTracks;
    if (vertexCount != tracks.size())
        throw Orv::Error("Mesh vertex count does not equal keyframe data vertex count! - Error in loader, or mesh has been modified?!");

    for (std::size_t i = 0; i < vertexCount; ++i) {
        tracks[i].mTarget = mMesh->GetPosition(static_cast<uint32_t>(i));
        tracks[i].Evaluate(0, 0.0f);
    }
    if (vertexCount != 0)
        mMesh->MarkVerticesChanged();
}

void Anx_MeshNode::BindBones()
{
    for (const std::unique_ptr<Anx_Bone>& bone : mBones) {
        if (!gCurrentScene)
            throw Orv::Error("No current scene to bind bones against");
        bone->mNode = gCurrentScene->FindNode(bone->mName);
        if (!bone->mNode)
            throw Orv::Error("No matching node for bone found!\n");
    }
}

namespace {

// b's matrix of this pass, M = head·G·(b's inverse init)·C with head =
// F·Sinv·Binv: the product of every weight's matrix taken left to right,
// built on the first weight of the pass that uses the bone.
const Orv::Matrix44& BoneMatrix(Anx_Bone& bone, const Orv::Matrix44& head, const Orv::Matrix44& skinInit,
                                uint64_t pass)
{
    if (bone.mFrameStamp != pass) {
        if (!bone.mNode)
            throw Orv::Error("Bone '" + bone.mName + "' is not bound to a node");
        const Kel_Object* object = bone.mNode->GetRenderObject();
        if (!object)
            throw Orv::Error("Bone '" + bone.mName + "' is bound to node '" + bone.mNode->GetName() +
                             "', which moves no render object");
        bone.mFrameMatrix = ((head * object->mTransform) * bone.mInverseInitMatrix) * skinInit;
        bone.mFrameStamp = pass;
    }
    return bone.mFrameMatrix;
}

}  // namespace

void Anx_MeshNode::ApplyDeformation()
{
    std::vector<Anx_VertexTrack>& tracks = mVertexTracks.mTracks;
    if (!mMesh) {
        // Prepare accepts no tracks without a mesh, so none is bound.
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (!tracks[i].mWeights.empty())
                ThrowUnbound(*this, i);
        }
        return;
    }

    // F·Sinv·Binv, the part of every bone's matrix that belongs to the mesh.
    const Orv::Matrix44& world = mMesh->mTransform;
    Orv::Matrix44 scaleInverse = mScaleMatrix;
    scaleInverse.Invert();
    const Orv::Matrix44 unscaled = scaleInverse * world;
    // F carries the translation of Sinv·A with its axes permuted as
    // (-z, -x, y).
    Orv::Matrix44 f;
    f.m[12] = -unscaled.m[14];
    f.m[13] = -unscaled.m[12];
    f.m[14] = unscaled.m[13];
    const Orv::Matrix44 head = (f * scaleInverse) * mMesh->mBindInverse;

    const uint64_t pass = ++gDeformationPass;
    bool written = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Anx_VertexTrack& track = tracks[i];
        if (track.mWeights.empty())
            continue;
        if (!track.mTarget)
            ThrowUnbound(*this, i);

        const Orv::Vector3& p = track.mCurrent;
        Orv::Vector3 sum;
        float total = 0.0f;
        for (const Anx_BoneWeight& w : track.mWeights) {
            if (!w.bone) {
                throw Orv::Error("Mesh node '" + mName + "': vertex " + std::to_string(i) +
                                 " has a bone weight without a bone");
            }
            const Orv::Matrix44& m = BoneMatrix(*w.bone, head, mSkinInitMatrix, pass);
            sum += m.TransformPoint(p) * w.weight;
            total += std::fabs(w.weight);
        }
        // Weights that do not add up are used as they are; only said.
        if (std::fabs(static_cast<double>(total) - 1.0) > 0.01)
            std::printf("Warning: diff = %f\n", static_cast<double>(total));

        track.mTarget[0] = sum.x;
        track.mTarget[1] = sum.y;
        track.mTarget[2] = sum.z;
        written = true;
    }
    if (written)
        mMesh->MarkVerticesChanged();
}
