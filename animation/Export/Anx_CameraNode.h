#pragma once
// The node of a camera: moves a render camera and carries the time range in
// which that camera is the active one.

#include "Anx_Node.h"

class Kel_Camera;

class Anx_CameraNode : public Anx_Node {
public:
    Anx_CameraNode();
    explicit Anx_CameraNode(Anx_Node* parent);
    ~Anx_CameraNode() override;

    // The node update, then the render object's world matrix into the
    // camera's placement.
    void Update(float time) override;
    bool IsCamera() override;

    Kel_Camera* GetCamera() const { return mCamera; }
    void SetCamera(Kel_Camera* camera) { mCamera = camera; }
    float GetStartTime() const { return mStartTime; }
    float GetEndTime() const { return mEndTime; }
    void SetStartTime(float t) { mStartTime = t; }
    void SetEndTime(float t) { mEndTime = t; }
    // Keys of the camera's target; filled by the importer, not evaluated.
    Anx_TransformTracks& GetTargetTracks() { return mTargetTracks; }
    const Anx_TransformTracks& GetTargetTracks() const { return mTargetTracks; }

private:
    Kel_Camera* mCamera = nullptr;  // not owned
    float mStartTime = 0.0f;         // inclusive, seconds
    float mEndTime = 10000000.0f;    // inclusive, seconds
    Anx_TransformTracks mTargetTracks;
};
