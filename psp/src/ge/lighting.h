#pragma once
// Per-vertex lighting and environment-map texture coordinates.
//
// Both work in GE world space (World x p) on blocks of up to kVertexBlock
// vertices whose positions and unit normals the vertex stage has already
// laid out as separate x, y, z arrays. Everything that is constant for a draw
// (which lights, their kinds, the colour sources, the mapping lights) is
// worked out once per draw by the Prepare functions; the block loops then run
// without decisions on that state.

#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// Vertices handled per pass of the vertex stage.
constexpr int kVertexBlock = 128;

// Light attenuation factor 1 / (k0 + k1 d + k2 d^2), clamped to [0, 1]:
// NaN and negative values give 0, +infinity gives 1.
inline float LightAttenuation(float k0, float k1, float k2, float d) {
    const float s = 1.0f / (k0 + (k1 + k2 * d) * d);
    return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
}

enum class LightType { kDirectional, kPoint, kSpot };

// One enabled light, reduced to what the equation needs.
struct PreparedLight {
    LightType type = LightType::kDirectional;
    int kind = 0;            // 0 diffuse only, 1 diffuse and specular, 2 powered diffuse
    float vector[3] = {};    // directional: unit vector towards the light; else the position
    float attenuation[3] = {};
    float spotDirection[3] = {};  // unit vector
    float spotExponent = 0;
    float spotCutoff = 0;
    float ambient[3] = {};   // light colours, 0..1
    float diffuse[3] = {};
    float specular[3] = {};
};

struct LightingSetup {
    PreparedLight lights[4];
    int lightCount = 0;
    bool needsPositions = false;  // a point or spot light is enabled
    float emissive[3] = {};       // 0..255
    float globalAmbient[4] = {};  // 0..1
    // Material colours, 0..255; used when the vertex colour does not replace them.
    float materialAmbient[4] = {};
    float materialDiffuse[3] = {};
    float materialSpecular[3] = {};
    bool ambientFromVertex = false;
    bool diffuseFromVertex = false;
    bool specularFromVertex = false;
    bool separateSpecular = false;
    float power = 0;
};

// Prepares the lighting of one draw. vertexHasColor: the vertex format carries
// a colour (only then can the colour-material bits take effect).
void PrepareLighting(const State& state, bool vertexHasColor, LightingSetup& setup);

// One block of vertices as the vertex stage hands it over.
struct LightingInput {
    int count = 0;                                    // <= kVertexBlock
    const float* px = nullptr;                        // GE world positions (needsPositions only)
    const float* py = nullptr;
    const float* pz = nullptr;
    const float* nx = nullptr;                        // GE world unit normals (lightCount > 0 only)
    const float* ny = nullptr;
    const float* nz = nullptr;
    const float (*color)[4] = nullptr;                // vertex RGBA 0..255, or null
};

// Lights a block: writes color (RGBA 0..255) and specular (RGB 0..255, zero
// unless the specular colour is kept separate) of out[0 .. count).
void LightVertices(const LightingSetup& setup, const LightingInput& in, ClipVertex* out);

// Environment mapping: U = (1 + N.Lu) / 2, V = (1 + N.Lv) / 2 with Lu, Lv the
// normalised positions of the two mapping lights ((0,0,1) when zero).
struct EnvMapSetup {
    float u[3] = {0, 0, 1};
    float v[3] = {0, 0, 1};
};

EnvMapSetup PrepareEnvMap(const State& state);

// Writes uv of out[0 .. count) from the unit normals.
void EnvMapCoords(const EnvMapSetup& setup, int count, const float* nx, const float* ny, const float* nz,
                  ClipVertex* out);

}  // namespace psp::ge
