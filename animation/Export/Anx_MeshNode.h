#pragma once
// The node of a triangle mesh: moves the mesh like any node and changes its
// vertex positions in place, first by per-vertex keyframe tracks (morphing),
// then, after every node of the frame is updated, by the weighted matrices of
// its bones (skinning).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Anx_Node.h"
#include "Orv_Vector.h"

class Kel_Mesh;
class Anx_Bone;

struct Anx_BoneWeight {
    float weight = 0.0f;
    Anx_Bone* bone = nullptr;
};

class Anx_Bone {
public:
    std::string mName;              // the node that moves the bone
    Anx_Node* mNode = nullptr;      // null until BindBones
    Orv::Matrix44 mInitMatrix;      // as the importer prepared it
    Orv::Matrix44 mInverseInitMatrix;
    // The bone's whole deformation matrix of the current frame, computed once
    // per frame for all the vertices it moves.
    Orv::Matrix44 mFrameMatrix;
    // The deformation pass mFrameMatrix was computed in (0: none yet).
    uint64_t mFrameStamp = 0;
};

class Anx_VertexTrack {
public:
    // Morphs the vertex: the Catmull-Rom lookup over the keys into mCurrent
    // and through mTarget. Throws Orv::Error "No key frame for vertex found,
    // can't Animate!" when the track has no keys.
    void Evaluate(uint8_t loop, float time);

    std::vector<Anx_PositionKey> mKeys;
    std::vector<Anx_BoneWeight> mWeights;
    Orv::Vector3 mCurrent;
    float* mTarget = nullptr;  // the vertex's x, y, z in the mesh; set by Prepare
};

class Anx_VertexTrackSet {
public:
    // Grows the set to index + 1 tracks; a key for a track that already has
    // one marks the set animated; a placeholder first key (time -1) is
    // replaced, otherwise the key is inserted by time (a duplicate time
    // throws "Two keyframes cannot have the same time!").
    void AddVertexKey(const Anx_PositionKey& key, unsigned int index);
    // Every track in index order, when the set is animated.
    void Evaluate(uint8_t loop, float time);

    std::vector<Anx_VertexTrack> mTracks;
    uint8_t mAnimated = 0;
};

// The corners' texture coordinates, normals and colours of one face at one
// time. Kept from the file; nothing draws them.
struct Anx_FaceKey {
    Orv::Vector2 texCoords[3];
    Orv::Vector3 normals[3];
    Orv::Vector4 colors[3];
    float time = -1.0f;
};

class Anx_FaceTracks {
public:
    // The rules of AddVertexKey, per face.
    void AddFaceKey(const Anx_FaceKey& key, unsigned int faceIndex);
    // The face's three vertex indices.
    void SetFaceVertices(unsigned int faceIndex, int a, int b, int c);

    std::vector<std::vector<Anx_FaceKey>> mKeys;
    std::vector<std::array<int, 3>> mVertices;  // per face; -1 until set
};

class Anx_MeshNode : public Anx_Node {
public:
    Anx_MeshNode();
    Anx_MeshNode(Kel_Mesh* mesh, Anx_Node* parent);
    // Releases the bones, the vertex tracks and the face keys.
    ~Anx_MeshNode() override;

    // Morphing, then the node update.
    void Update(float time) override;
    // Binds every vertex track to its vertex and writes the time-0 shape.
    // Throws Orv::Error when the mesh's vertex count differs from the number
    // of tracks.
    void Prepare() override;
    // Skinning: every vertex with weights becomes the weighted sum of its
    // position carried by its bones. Throws Orv::Error naming a bone that is
    // not bound.
    virtual void ApplyDeformation();
    // Finds each bone's node by name in the current scene.
    virtual void BindBones();

    Kel_Mesh* GetMesh() const { return mMesh; }
    // A new bone named name, owned by the node.
    Anx_Bone* AddBone(const std::string& name);
    const std::vector<std::unique_ptr<Anx_Bone>>& GetBones() const { return mBones; }
    Anx_VertexTrackSet& GetVertexTracks() { return mVertexTracks; }
    Anx_FaceTracks& GetFaceTracks() { return mFaceTracks; }
    const Orv::Matrix44& GetSkinInitMatrix() const { return mSkinInitMatrix; }
    void SetSkinInitMatrix(const Orv::Matrix44& m) { mSkinInitMatrix = m; }

private:
    Kel_Mesh* mMesh = nullptr;  // the render object; not owned
    std::vector<std::unique_ptr<Anx_Bone>> mBones;
    Anx_VertexTrackSet mVertexTracks;
    Anx_FaceTracks mFaceTracks;
    Orv::Matrix44 mSkinInitMatrix;
};
