#pragma once
// The viewer: its placement in the world, the view matrix derived from it
// each frame, the five culling planes, and the frame's passes over a scene.

#include "Orv_Matrix44.h"
#include "Orv_Vector.h"

class Kel_RenderContext;
class Kel_Scene;

// A plane by its unit normal and a point on it; p is on the inner side when
// dot(p - point, normal) >= 0.
struct Kel_Plane {
    Orv::Vector3 normal;
    Orv::Vector3 point;
};

class Kel_Camera {
public:
    Kel_Camera();
    virtual ~Kel_Camera();

    void SetRenderContext(Kel_RenderContext* context) { mRenderContext = context; }
    Kel_RenderContext* GetRenderContext() const { return mRenderContext; }

    // The culling frustum: camera-space inner normals of the left, right,
    // top, bottom and far planes.
    void SetFrustum(float zNear, float zFar, float left, float right, float top, float bottom);
    void SetFarDistance(float distance) { mFarDistance = distance; }
    float GetNear() const { return mNear; }
    float GetFar() const { return mFar; }
    float GetFarDistance() const { return mFarDistance; }
    // World-space plane i (0 left, 1 right, 2 top, 3 bottom, 4 far).
    const Kel_Plane& GetPlane(int i) const;

    // The placement is the camera's world transform (written by its
    // animation node each frame); the view is its inverse.
    void SetTransform(const Orv::Matrix44& placement) { mTransform = placement; }
    const Orv::Matrix44& GetTransform() const { return mTransform; }
    const Orv::Matrix44& GetView() const { return mView; }

    // View matrix, world planes, then the scene's visibility pass.
    void UpdateView(Kel_Scene* scene);
    // The lit main pass.
    void RenderScene(Kel_Scene* scene);
    // The stencil shadow pass over the finished main pass.
    void RenderShadows(Kel_Scene* scene);

    Orv::Matrix44 mTransform;  // placement

private:
    Orv::Matrix44 mView;
    Kel_RenderContext* mRenderContext = nullptr;  // not owned
    float mNear = 0.0f, mFar = 0.0f;
    float mFarDistance = 200.0f;
    Orv::Vector3 mFrustumNormals[5];
    Kel_Plane mPlanes[5];
};
