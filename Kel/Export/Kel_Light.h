#pragma once
// A light source of the render scene: placed by its transform, carrying
// ambient, diffuse and specular colours, attenuated with distance. The main
// pass binds the first four lights of the scene to the engine's lights.

#include "Kel_Object.h"
#include "Orv_Color.h"

class Kel_Light : public Kel_Object {
public:
    Kel_Light();
    ~Kel_Light() override;

    // Makes this light the engine's light number index (0 to 3), placed in
    // camera space.
    virtual void Bind(Kel_RenderContext* context, Kel_Camera* camera, int index);

    void SetAmbient(const Orv::Color& c) { mAmbient = c; }
    void SetDiffuse(const Orv::Color& c) { mDiffuse = c; }
    void SetSpecular(const Orv::Color& c) { mSpecular = c; }
    Orv::Color GetAmbient() const { return mAmbient; }
    Orv::Color GetDiffuse() const { return mDiffuse; }
    Orv::Color GetSpecular() const { return mSpecular; }

protected:
    Orv::Color mAmbient;
    Orv::Color mDiffuse;
    Orv::Color mSpecular;  // stored, not sent to the engine
};

class Kel_DirectionalLight : public Kel_Light {
public:
    Kel_DirectionalLight();
    ~Kel_DirectionalLight() override;

    // Says so on the standard output and does nothing else.
    virtual void BindForContext(Kel_RenderContext* context);
};
