#include "Kel_Camera.h"

#include <psp/gu.h>
#include <psp/gum.h>

#include <string>

#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Orv_Error.h"

namespace {

Orv::Vector3 Normalized(Orv::Vector3 v)
{
    v.Normalize();
    return v;
}

void DisableLights()
{
    sceGuDisable(GU_LIGHT0);
    sceGuDisable(GU_LIGHT1);
    sceGuDisable(GU_LIGHT2);
    sceGuDisable(GU_LIGHT3);
}

void CheckScene(const Kel_Scene* scene, const char* operation)
{
    if (!scene)
        throw Orv::NullPointer(std::string("Kel_Camera::") + operation + ": no scene");
}

}  // namespace

Kel_Camera::Kel_Camera() = default;

Kel_Camera::~Kel_Camera() = default;

void Kel_Camera::SetFrustum(float zNear, float zFar, float left, float right, float top, float bottom)
{
    mNear = zNear;
    mFar = zFar;
    // Inner normals of the side planes through the eye, which looks along -z.
    mFrustumNormals[0] = Normalized(Orv::Vector3(zNear, 0.0f, left));
    mFrustumNormals[1] = Normalized(Orv::Vector3(-zNear, 0.0f, -right));
    mFrustumNormals[2] = Normalized(Orv::Vector3(0.0f, -zNear, -top));
    mFrustumNormals[3] = Normalized(Orv::Vector3(0.0f, zNear, bottom));
    mFrustumNormals[4] = Orv::Vector3(0.0f, 0.0f, 1.0f);
}

const Kel_Plane& Kel_Camera::GetPlane(int i) const
{
    if (i < 0 || i > 4)
        throw Orv::Error("Kel_Camera::GetPlane: plane " + std::to_string(i) + " is not one of the planes 0 to 4");
    return mPlanes[i];
}

void Kel_Camera::UpdateView(Kel_Scene* scene)
{
    CheckScene(scene, "UpdateView");
    // Inverted apart, so that a singular placement leaves the last view.
    Orv::Matrix44 view = mTransform;
    view.Invert();
    mView = view;

    const Orv::Vector3 position(mTransform.GetColumn(3));
    for (int i = 0; i < 4; ++i) {
        mPlanes[i].normal = Normalized(mTransform.RotateVector(mFrustumNormals[i]));
        mPlanes[i].point = position;
    }
    const Orv::Vector3 back(mTransform.m[8], mTransform.m[9], mTransform.m[10]);
    mPlanes[4].normal = Normalized(mTransform.RotateVector(Orv::Vector3(0.0f, 0.0f, 1.0f)));
    mPlanes[4].point = position - back * mFarDistance;

    scene->UpdateVisibility(this);
}

void Kel_Camera::RenderScene(Kel_Scene* scene)
{
    CheckScene(scene, "RenderScene");
    DisableLights();

    // The projection is the pass's own; the engine's view stays the
    // identity because every object loads view x world as its model matrix.
    sceGumMatrixMode(GU_PROJECTION);
    sceGumLoadIdentity();
    sceGumPerspective(75.0f, 1.7777778f, 0.5f, 1000.0f);
    sceGumMatrixMode(GU_VIEW);
    sceGumLoadIdentity();
    sceGumMatrixMode(GU_MODEL);

    sceGuDepthMask(0);
    scene->Draw(this);
    sceGuDepthMask(0);
}

void Kel_Camera::RenderShadows(Kel_Scene* scene)
{
    CheckScene(scene, "RenderShadows");
    sceGuDisable(GU_LIGHTING);
    sceGuDisable(GU_DEPTH_TEST);
    DisableLights();

    // Only pixels whose visible surface receives shadows (stencil 255) are
    // touched, and each keeps the darker of its colour and the shadow's.
    sceGuEnable(GU_STENCIL_TEST);
    sceGuStencilFunc(GU_EQUAL, 255, 255);
    sceGuStencilOp(GU_KEEP, GU_KEEP, GU_KEEP);
    sceGuDisable(GU_TEXTURE_2D);
    sceGuEnable(GU_BLEND);
    sceGuBlendFunc(GU_MIN, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);

    scene->DrawShadows(this);

    sceGuDisable(GU_STENCIL_TEST);
    sceGuDisable(GU_BLEND);
    sceGuEnable(GU_LIGHTING);
    sceGuEnable(GU_DEPTH_TEST);
    sceGuEnable(GU_TEXTURE_2D);
}
