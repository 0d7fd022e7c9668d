/*
 * Pairs the animated scene with the render context and scene it draws into, and frees what that
 * scene does not own.
 */
#include "Anx_ImportedScene.h"

#include "Anx_CameraNode.h"
#include "Kel_Camera.h"
#include "Kel_Object.h"

Anx_ImportedScene::Anx_ImportedScene() : mScene(&mRenderContext, &mRenderScene) {}

Anx_ImportedScene::~Anx_ImportedScene()
{
    // Each camera node's pointers are cleared once freed; the animated scene's own teardown runs
    // after this body.
    for (Anx_CameraNode* node : mScene.GetCameraNodes()) {
        delete node->GetCamera();
        node->SetCamera(nullptr);
        delete node->GetRenderObject();
        node->SetRenderObject(nullptr);
    }
    for (Kel_Object* object : mRenderScene.GetObjects())
        for (Kel_Object* child : object->GetChildren())
            if (!child->IsMesh())
                delete child;
}
