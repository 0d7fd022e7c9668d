// Per-draw preparation of the lighting and of the environment mapping. The
// per-vertex work is in lighting.h, inlined into the vertex stage's loop.

#include "lighting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// A light parameter as the lighting takes it: NaN is a very large number of
// its sign, and whatever lies beyond 2^60 either way (infinities too) is
// 2^60: far past anything a parameter changes from there (an exponent or a
// cutoff of -2^60 is minus infinity to them), while sums of squares of such
// vectors stay finite.
float Bounded(float x) {
    constexpr float kLarge = 0x1p60f;
    if (std::isnan(x)) return std::signbit(x) ? -kLarge : kLarge;
    return std::clamp(x, -kLarge, kLarge);
}

void Bounded3(const float v[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = Bounded(v[i]);
}

// The power unit takes the specular power with 4 mantissa bits (truncated):
// steps of 1/16 of the power's octave, finer than its approximation of
// log2 (off by up to 0.086) makes worth keeping. 5.1 is taken as 5.
float PowerUnitExponent(float p) { return std::bit_cast<float>(std::bit_cast<uint32_t>(p) & 0xFFF80000u); }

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
        float position[3];
        Bounded3(src.position, position);
        PreparedLight light;
        light.kind = (src.kind == 1 || src.kind == 2) ? src.kind : 0;
        if (src.type == 0) {
            light.type = LightType::kDirectional;
            // A zero direction lights nothing but the ambient term.
            float direction[3] = {0.0f, 0.0f, 0.0f};
            Normalize(position, direction);
            light.vector = Broadcast3(direction);
        } else {
            // Types 2 and 3 are spots. One whose spot registers were never
            // set since sceGuInit is exactly a point light (the demo's
            // lamps); one set with a zero direction gives no light at all.
            light.type = LightType::kPoint;
            if (src.type >= 2 && src.spotSet) {
                float direction[3], spotDirection[3];
                Bounded3(src.direction, direction);
                if (!Normalize(direction, spotDirection)) continue;
                light.type = LightType::kSpot;
                light.spotDirection = Broadcast3(spotDirection);
                light.spotExponent = _mm_set1_ps(Bounded(src.spotExponent));
                light.spotCutoff = _mm_set1_ps(Bounded(src.spotCutoff));
            }
            float attenuation[3];
            Bounded3(src.attenuation, attenuation);
            light.vector = Broadcast3(position);
            light.attenuation = Broadcast3(attenuation);
            setup.needsPositions = true;
        }
        light.ambient = UnpackRgb(src.ambient, kByte);
        light.diffuse = UnpackRgb(src.diffuse, kByte);
        light.specular = UnpackRgb(src.specular, kByte);
        if (light.kind != 0 || light.type == LightType::kSpot) setup.onlySimpleLights = false;
        if (light.kind == 1) setup.anySpecular = true;
        setup.lights[setup.lightCount++] = light;
    }
    setup.emissive = UnpackRgb(state.materialEmissive, kLitScale);
    setup.globalAmbient = UnpackRgb(state.globalAmbient, kByte);
    setup.globalAmbientAlpha = Channel(state.globalAmbient, 24, kByte);
    setup.materialAmbient = UnpackRgb(state.materialAmbient, kLitScale);
    setup.materialAmbientAlpha = Channel(state.materialAmbient, 24, kLitScale);
    setup.materialDiffuse = UnpackRgb(state.materialDiffuse, kLitScale);
    setup.materialSpecular = UnpackRgb(state.materialSpecular, kLitScale);
    setup.ambientFromVertex = vertexHasColor && (state.colorMaterial & 1);
    setup.diffuseFromVertex = vertexHasColor && (state.colorMaterial & 2);
    setup.specularFromVertex = vertexHasColor && (state.colorMaterial & 4);
    setup.separateSpecular = state.lightMode == 1;
    setup.power = _mm_set1_ps(PowerUnitExponent(Bounded(state.specularPower)));
    // The viewer's direction: the view matrix's third column (none when
    // that is zero).
    float viewer[3] = {0.0f, 0.0f, 0.0f};
    float column[3];
    Bounded3(state.view + 8, column);
    Normalize(column, viewer);
    setup.viewer = Broadcast3(viewer);
}

EnvMapSetup PrepareEnvMap(const State& state) {
    EnvMapSetup setup;
    Normalize(state.lights[state.textureMapLightU & 3].position, setup.u);
    Normalize(state.lights[state.textureMapLightV & 3].position, setup.v);
    return setup;
}

}  // namespace psp::ge
