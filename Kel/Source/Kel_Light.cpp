#include "Kel_Light.h"

#include <psp/gu.h>

#include <cstdio>
#include <string>

#include "Kel_Camera.h"
#include "Orv_Error.h"

namespace {

// Light colours go out opaque whatever their alpha: the global ambient's
// alpha becomes the alpha of every lit vertex.
unsigned int LightWord(const Orv::Color& color) { return Kel_ColorWord(color) | 0xFF000000u; }

}  // namespace

Kel_Light::Kel_Light()
    : mAmbient(0.2f, 0.2f, 0.2f, 1.0f), mDiffuse(0.8f, 0.8f, 0.8f, 1.0f), mSpecular(0.0f, 0.0f, 0.0f, 1.0f)
{
}

Kel_Light::~Kel_Light() = default;

void Kel_Light::Bind(Kel_RenderContext* /*context*/, Kel_Camera* camera, int index)
{
    if (index < 0 || index > 3)
        throw Orv::Error("Kel_Light::Bind: light index " + std::to_string(index) +
                         " is not one of the engine's lights 0 to 3");
    if (!camera)
        throw Orv::NullPointer("Kel_Light::Bind: no camera");

    // The engine's view matrix is the identity, so the light goes out in
    // camera space.
    const Orv::Matrix44 placed = camera->GetView() * mTransform;
    const ScePspFVector3 position = {placed.m[12], placed.m[13], placed.m[14]};
    const int light = GU_LIGHT0 + index;

    sceGuShadeModel(GU_SMOOTH);
    sceGuEnable(light);
    sceGuSpecular(12.0f);
    sceGuAmbient(LightWord(mAmbient));  // global: the last light bound decides it
    sceGuLightMode(GU_SEPARATE_SPECULAR_COLOR);
    sceGuEnable(light);
    // A spot light without direction or cone lights like a point light.
    sceGuLight(index, GU_SPOTLIGHT, GU_AMBIENT_AND_DIFFUSE, &position);
    sceGuLightColor(index, GU_DIFFUSE, LightWord(mDiffuse));
    sceGuLightColor(index, GU_AMBIENT, LightWord(mAmbient));
    sceGuLightAtt(index, 0.0f, 0.00002f, 0.00005f);
}

Kel_DirectionalLight::Kel_DirectionalLight() = default;

Kel_DirectionalLight::~Kel_DirectionalLight() = default;

void Kel_DirectionalLight::BindForContext(Kel_RenderContext* /*context*/)
{
    std::puts("Binding directional light for context..");
}
