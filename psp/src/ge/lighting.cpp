// Per-draw preparation of the lighting and of the environment mapping. The
// per-vertex work is in lighting.h, inlined into the vertex stage's loop.

#include "lighting.h"

#include <cmath>

#include "psp/gu.h"

namespace psp::ge {
namespace {

__m128 Channel(uint32_t c, int shift, float scale) {
    return _mm_set1_ps(static_cast<float>((c >> shift) & 0xFFu) * scale);
}

LanesRgb UnpackRgb(uint32_t c, float scale) {
    return {Channel(c, 0, scale), Channel(c, 8, scale), Channel(c, 16, scale)};
}

Lanes3 Broadcast3(const float v[3]) { return {_mm_set1_ps(v[0]), _mm_set1_ps(v[1]), _mm_set1_ps(v[2])}; }

// Unit vector along v, or false (and out untouched) when v has no direction.
bool Normalize(const float v[3], float out[3]) {
    const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return false;
    const float inv = 1.0f / std::sqrt(len2);
    out[0] = v[0] * inv;
    out[1] = v[1] * inv;
    out[2] = v[2] * inv;
    return true;
}

}  // namespace

void PrepareLighting(const State& state, bool vertexHasColor, LightingSetup& setup) {
    setup = LightingSetup{};
    constexpr float kByte = 1.0f / 255.0f;
    for (int i = 0; i < 4; ++i) {
        if (!state.Enabled(GU_LIGHT0 + i)) continue;
        const LightState& src = state.lights[i];
        PreparedLight& light = setup.lights[setup.lightCount++];
        light.kind = (src.kind == 1 || src.kind == 2) ? src.kind : 0;
        if (src.type == 0) {
            light.type = LightType::kDirectional;
            // A zero direction lights nothing but the ambient term.
            float direction[3] = {0.0f, 0.0f, 0.0f};
            Normalize(src.position, direction);
            light.vector = Broadcast3(direction);
        } else {
            // Types 2 and 3 are spots; a spot whose direction was never set
            // has factor 1, which is exactly a point light.
            float spotDirection[3] = {0.0f, 0.0f, 0.0f};
            light.type = (src.type >= 2 && Normalize(src.direction, spotDirection)) ? LightType::kSpot
                                                                                     : LightType::kPoint;
            light.vector = Broadcast3(src.position);
            light.attenuation = Broadcast3(src.attenuation);
            light.spotDirection = Broadcast3(spotDirection);
            light.spotExponent = src.spotExponent;
            light.spotCutoff = _mm_set1_ps(src.spotCutoff);
            setup.needsPositions = true;
        }
        light.ambient = UnpackRgb(src.ambient, kByte);
        light.diffuse = UnpackRgb(src.diffuse, kByte);
        light.specular = UnpackRgb(src.specular, kByte);
        if (light.kind != 0 || light.type == LightType::kSpot) setup.onlySimpleLights = false;
        if (light.kind == 1) setup.anySpecular = true;
    }
    setup.emissive = UnpackRgb(state.materialEmissive, 1.0f);
    setup.globalAmbient = UnpackRgb(state.globalAmbient, kByte);
    setup.globalAmbientAlpha = Channel(state.globalAmbient, 24, kByte);
    setup.materialAmbient = UnpackRgb(state.materialAmbient, 1.0f);
    setup.materialAmbientAlpha = Channel(state.materialAmbient, 24, 1.0f);
    setup.materialDiffuse = UnpackRgb(state.materialDiffuse, 1.0f);
    setup.materialSpecular = UnpackRgb(state.materialSpecular, 1.0f);
    setup.ambientFromVertex = vertexHasColor && (state.colorMaterial & 1);
    setup.diffuseFromVertex = vertexHasColor && (state.colorMaterial & 2);
    setup.specularFromVertex = vertexHasColor && (state.colorMaterial & 4);
    setup.separateSpecular = state.lightMode == 1;
    setup.power = state.specularPower;
}

EnvMapSetup PrepareEnvMap(const State& state) {
    EnvMapSetup setup;
    Normalize(state.lights[state.textureMapLightU & 3].position, setup.u);
    Normalize(state.lights[state.textureMapLightV & 3].position, setup.v);
    return setup;
}

}  // namespace psp::ge
