#pragma once
// How a mesh is drawn: colours, transparency, a diffuse texture, a
// reflection (environment) texture with its strength, and the light-beam
// flag that turns the mesh into an additive, unlit glow.

#include <cstdint>

#include "Orv_Color.h"

class Kel_RenderContext;
class Kel_Texture;

class Kel_Material {
public:
    Kel_Material();
    virtual ~Kel_Material();

    // Prepares the diffuse map, then the reflection map, for context.
    void Prepare(Kel_RenderContext* context);
    // The engine state for pass 0 (base) or pass 1 (reflection).
    void Apply(Kel_RenderContext* context, int pass);

    void SetAmbient(const Orv::Color& c) { mAmbient = c; }
    void SetDiffuse(const Orv::Color& c) { mDiffuse = c; }
    void SetSpecular(const Orv::Color& c) { mSpecular = c; }
    void SetEmission(const Orv::Color& c) { mEmission = c; }
    void SetShininess(float s) { mShininess = s; }
    void SetTransparency(float t) { mTransparency = t; }
    void SetHasTransparency(int has) { mHasTransparency = has; }
    void SetLightBeam(bool beam) { mLightBeam = beam ? 1 : 0; }
    void SetDiffuseMap(Kel_Texture* t) { mDiffuseMap = t; }
    void SetReflectionMap(Kel_Texture* t) { mReflectionMap = t; }
    void SetReflectionAmount(float a) { mReflectionAmount = a; }

    Orv::Color GetAmbient() const { return mAmbient; }
    Orv::Color GetDiffuse() const { return mDiffuse; }
    Orv::Color GetSpecular() const { return mSpecular; }
    Orv::Color GetEmission() const { return mEmission; }
    float GetShininess() const { return mShininess; }
    float GetTransparency() const { return mTransparency; }
    int GetHasTransparency() const { return mHasTransparency; }
    bool IsLightBeam() const { return mLightBeam != 0; }
    Kel_Texture* GetDiffuseMap() const { return mDiffuseMap; }
    Kel_Texture* GetReflectionMap() const { return mReflectionMap; }
    float GetReflectionAmount() const { return mReflectionAmount; }

private:
    float mReflectionAmount = 0.0f;  // set with the reflection map; 0 until then
    Kel_Texture* mDiffuseMap = nullptr;     // not owned
    Kel_Texture* mReflectionMap = nullptr;  // not owned
    Orv::Color mAmbient;
    Orv::Color mDiffuse;
    Orv::Color mSpecular;
    Orv::Color mEmission;
    float mShininess = 0.0f;
    float mTransparency = 0.0f;
    uint8_t mLightBeam = 0;
    int32_t mHasTransparency = 0;
};
