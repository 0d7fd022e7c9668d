#pragma once
// An animated scene with the render scene and render context it imports
// into, for code that imports a scene file and later lets it go while the
// process goes on (the inspector, tests, benchmarks). The program keeps its
// scene to the end and, as designed, never deletes what an import leaves
// owned by nobody: the camera nodes' cameras and plain render objects, and
// the effects (fires, light beams) hung under meshes. This holder deletes
// those too, before the scenes, so that its users need not know about them.
// The process-wide dummy texture is shared by every import and stays.

#include "Anx_Scene.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"

class Anx_ImportedScene {
public:
    Anx_ImportedScene();
    ~Anx_ImportedScene();
    Anx_ImportedScene(const Anx_ImportedScene&) = delete;
    Anx_ImportedScene& operator=(const Anx_ImportedScene&) = delete;

    Anx_Scene& GetScene() { return mScene; }
    Kel_Scene& GetRenderScene() { return mRenderScene; }

private:
    Kel_RenderContext mRenderContext;
    Kel_Scene mRenderScene;
    Anx_Scene mScene;
};
