/*
 * Owns the lit objects, the unlit objects and the lights, and deletes all of them when destroyed.
 * Draw binds up to four lights, draws the lit objects with lighting on, then turns lighting off
 * and draws the unlit objects, each root starting from the identity matrix. Prepare covers both
 * object lists, while UpdateVisibility and DrawShadows touch only the lit list. Null objects and
 * lights are refused with NullPointer.
 */
#include "Kel_Scene.h"

#include <psp/gu.h>

#include <algorithm>
#include <string>

#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Object.h"
#include "Kel_RenderContext.h"
#include "Orv_Error.h"

namespace {

// The count of light slots Draw binds. With 6 lights, only indices 0 to 3 are bound; the rest stay
// in the list unused.
constexpr std::size_t kEngineLights = 4;

template <typename T>
void Append(std::vector<T*>& list, T* item, const char* operation)
{
    if (!item)
        throw Orv::NullPointer(std::string("Kel_Scene::") + operation + ": null pointer");
    list.push_back(item);
}

void CheckCamera(const Kel_Camera* camera, const char* operation)
{
    if (!camera)
        throw Orv::NullPointer(std::string("Kel_Scene::") + operation + ": no camera");
}

// A camera without a render context makes nothing current, and the caller carries on.
void MakeCurrent(Kel_Camera* camera)
{
    if (Kel_RenderContext* context = camera->GetRenderContext())
        context->MakeCurrent();
}

}  // namespace

Kel_Scene::Kel_Scene() = default;

Kel_Scene::~Kel_Scene()
{
    for (Kel_Object* object : mObjects)
        delete object;
    for (Kel_Object* object : mUnlitObjects)
        delete object;
    for (Kel_Light* light : mLights)
        delete light;
}

void Kel_Scene::AddObject(Kel_Object* object) { Append(mObjects, object, "AddObject"); }

void Kel_Scene::AddUnlitObject(Kel_Object* object) { Append(mUnlitObjects, object, "AddUnlitObject"); }

void Kel_Scene::AddLight(Kel_Light* light) { Append(mLights, light, "AddLight"); }

void Kel_Scene::Prepare(Kel_RenderContext* context)
{
    if (!context)
        throw Orv::NullPointer("Kel_Scene::Prepare: no render context");
    // The context is made current before any object prepares, so their GU setup goes to it.
    context->MakeCurrent();
    for (Kel_Object* object : mObjects)
        object->Prepare(context);
    for (Kel_Object* object : mUnlitObjects)
        object->Prepare(context);
}

void Kel_Scene::UpdateVisibility(Kel_Camera* camera)
{
    CheckCamera(camera, "UpdateVisibility");
    for (Kel_Object* object : mObjects)
        object->UpdateVisibility(camera);
}

void Kel_Scene::Draw(Kel_Camera* camera)
{
    CheckCamera(camera, "Draw");
    MakeCurrent(camera);
    const Orv::Matrix44 identity;

    sceGuEnable(GU_LIGHTING);
    const std::size_t bound = std::min(mLights.size(), kEngineLights);
    for (std::size_t i = 0; i < bound; ++i)
        mLights[i]->Bind(camera->GetRenderContext(), camera, static_cast<int>(i));
    for (Kel_Object* object : mObjects)
        object->Draw(camera, identity);

    // Lighting and all four light slots are switched off so that lights bound above cannot shade
    // the unlit objects.
    sceGuDisable(GU_LIGHTING);
    sceGuDisable(GU_LIGHT0);
    sceGuDisable(GU_LIGHT1);
    sceGuDisable(GU_LIGHT2);
    sceGuDisable(GU_LIGHT3);
    for (Kel_Object* object : mUnlitObjects)
        object->Draw(camera, identity);
}

void Kel_Scene::DrawShadows(Kel_Camera* camera)
{
    CheckCamera(camera, "DrawShadows");
    MakeCurrent(camera);
    const Orv::Matrix44 identity;
    // Each shadow-receiving object is paired with every lit object, itself included, as a caster.
    // With 5 objects and 2 receivers, that makes 10 root DrawShadow calls.
    for (Kel_Object* receiver : mObjects) {
        if (!receiver->ReceivesShadow())
            continue;
        for (Kel_Object* caster : mObjects)
            caster->DrawShadow(camera, identity, receiver);
    }
}
