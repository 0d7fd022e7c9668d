#include "Anx_CameraNode.h"

#include "Kel_Camera.h"
#include "Kel_Object.h"
#include "Orv_Error.h"

Anx_CameraNode::Anx_CameraNode() = default;

Anx_CameraNode::Anx_CameraNode(Anx_Node* parent) : Anx_Node(parent) {}

Anx_CameraNode::~Anx_CameraNode() = default;

void Anx_CameraNode::Update(float time)
{
    // The camera is placed by the render object's world matrix; without one
    // the camera would silently stay where it was.
    if (!mRenderObject)
        throw Orv::Error("Camera node '" + mName + "' has no render object to carry its camera's placement");
    Anx_Node::Update(time);
    if (mCamera)
        mCamera->mTransform = mRenderObject->mTransform;
}

bool Anx_CameraNode::IsCamera() { return true; }
