#include "Anx_Node.h"

#include "Kel_Object.h"
#include "Orv_Quaternion.h"

Anx_Node::Anx_Node() = default;

Anx_Node::Anx_Node(Anx_Node* parent) : mParent(parent) {}

Anx_Node::~Anx_Node() = default;

void Anx_Node::Update(float time)
{
    if (mRenderObject) {
        const Orv::Vector4 p = mTracks.PositionAt(mLoop, time);
        const Orv::Quaternion q = mTracks.RotationAt(mLoop, time);
        const Orv::Matrix44 r(q);
        Orv::Matrix44 t;
        t.SetColumn(3, p);
        // A parent that drives no render object has no world matrix to hand
        // down; its child is placed like a root.
        const Kel_Object* parentObject = mParent ? mParent->GetRenderObject() : nullptr;
        if (parentObject)
            mRenderObject->mTransform = ((parentObject->mTransform * t) * r) * mScaleMatrix;
        else
            mRenderObject->mTransform = (t * r) * mScaleMatrix;
    }
    for (Anx_Node* child : mChildren)
        child->Update(time);
}

void Anx_Node::AddChild(Anx_Node* child)
{
    if (child)
        mChildren.push_back(child);
}

Anx_Node* Anx_Node::GetParent() { return mParent; }

bool Anx_Node::IsCamera() { return false; }

void Anx_Node::Prepare() {}
