/*
 * Turns a material's colours, transparency, maps and light-beam flag into engine state for one
 * draw pass. Prepare is for load time and readies both maps for a context. Apply comes before each
 * pass: pass 0 before the base draw, pass 1 before the reflection draw.
 */
#include "Kel_Material.h"

#include <psp/gu.h>

#include "Kel_Object.h"
#include "Kel_Texture.h"

namespace {

// The colour's word with its alpha scaled by `opacity`.
uint32_t FadedWord(const Orv::Color& color, float opacity)
{
    return Kel_ColorWord(
        Orv::Color(color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha() * opacity));
}

}  // namespace

Kel_Material::Kel_Material()
    : mAmbient(0.2f, 0.2f, 0.2f, 1.0f),
      mDiffuse(0.8f, 0.8f, 0.8f, 1.0f),
      mSpecular(0.0f, 0.0f, 0.0f, 1.0f),
      mEmission(0.0f, 0.0f, 0.0f, 1.0f)
{
}

Kel_Material::~Kel_Material() = default;

void Kel_Material::Prepare(Kel_RenderContext* context)
{
    if (mDiffuseMap)
        mDiffuseMap->Prepare(context);
    if (mReflectionMap)
        mReflectionMap->Prepare(context);
}

void Kel_Material::Apply(Kel_RenderContext* context, int pass)
{
    // Any other pass number binds nothing, and a missing map leaves whatever texture was bound
    // last.
    if (pass == 0 && mDiffuseMap)
        mDiffuseMap->Bind(context);
    else if (pass == 1 && mReflectionMap)
        mReflectionMap->Bind(context);

    if (mLightBeam) {
        // An additive, unlit glow that leaves the depth buffer alone. The
        // blending stays on for whatever is drawn next.
        sceGuEnable(GU_BLEND);
        sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFFu, 0xFFFFFFFFu);
        sceGuDisable(GU_LIGHTING);
        sceGuColor(0x59FFFFFFu);
        sceGuDepthMask(1);
    } else {
        // Ordinary materials write depth.
        sceGuDepthMask(0);
    }

    sceGuColorMaterial(GU_AMBIENT | GU_DIFFUSE);

    // Example: transparency 0.25 with an opaque diffuse gives alpha 0.75, stored as trunc(0.75 x
    // 255) = 191.
    const float opacity = 1.0f - mTransparency;
    const uint32_t ambient = FadedWord(mAmbient, opacity);
    sceGuAmbientColor(ambient);
    sceGuModelColor(0, ambient, FadedWord(mDiffuse, opacity), FadedWord(mSpecular, opacity));
}
