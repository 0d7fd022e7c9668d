#pragma once
// One animated object of the scene: keyframe tracks, a place in the node
// tree, and the render object whose transform it writes every frame.

#include <cstdint>
#include <string>
#include <vector>

#include "Anx_Tracks.h"
#include "Orv_Matrix44.h"

class Kel_Object;

class Anx_Node {
public:
    Anx_Node();
    // Does not register the node with parent (AddChild does that).
    explicit Anx_Node(Anx_Node* parent);
    // Releases the node's own lists and names; children and the render
    // object are not the node's.
    virtual ~Anx_Node();

    Anx_Node(const Anx_Node&) = delete;
    Anx_Node& operator=(const Anx_Node&) = delete;

    // World = parent world x translation x rotation x scale into the render
    // object, then the children in order. A node whose parent has no render
    // object composes as a root.
    virtual void Update(float time);
    // Appends child (null is ignored); does not set the child's parent.
    virtual void AddChild(Anx_Node* child);
    virtual Anx_Node* GetParent();
    virtual bool IsCamera();
    virtual void Prepare();

    Kel_Object* GetRenderObject() const { return mRenderObject; }
    void SetRenderObject(Kel_Object* object) { mRenderObject = object; }
    void SetParent(Anx_Node* parent) { mParent = parent; }
    void SetLoop(uint8_t loop) { mLoop = loop; }
    uint8_t GetLoop() const { return mLoop; }
    std::string GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }
    const std::string& GetParentName() const { return mParentName; }
    void SetParentName(const std::string& name) { mParentName = name; }
    const Orv::Matrix44& GetScaleMatrix() const { return mScaleMatrix; }
    void SetScaleMatrix(const Orv::Matrix44& m) { mScaleMatrix = m; }
    Anx_TransformTracks& GetTracks() { return mTracks; }
    const Anx_TransformTracks& GetTracks() const { return mTracks; }
    const std::vector<Anx_Node*>& GetChildren() const { return mChildren; }

protected:
    uint8_t mLoop = 0;
    Anx_TransformTracks mTracks;
    std::vector<Anx_Node*> mChildren;  // not owned
    Anx_Node* mParent = nullptr;
    Kel_Object* mRenderObject = nullptr;  // not owned
    std::string mName;
    std::string mParentName;
    Orv::Matrix44 mScaleMatrix;
};
