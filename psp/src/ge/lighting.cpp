// Per-vertex lighting and environment-map texture coordinates.
//
// primary.rgb = E + Ga*Ma + sum_i s_i * (La_i*Ma + diffuse_i * Ld_i*Md)
// specular    =            sum_i s_i * max(N.H_i, 0)^power * Ls_i*Ms   (kind 1 lights, N.L >= 0)
// primary.a   = Ga.a * Ma.a
// with N.L clamped at 0 (raised to the power for kind 2), s_i the clamped
// attenuation times the spot factor, H = normalize(L + (0,0,1)) and each sum
// clamped to [0, 1] at the vertex. The light sums are collected per light over
// a whole block (lights outside, vertices inside), then combined with the
// material colours in one pass.

#include "lighting.h"

#include <algorithm>
#include <cmath>

namespace psp::ge {
namespace {

constexpr int kLight0Enable = 11;    // GU_LIGHT0..3 follow

void UnpackRgb(uint32_t c, float scale, float out[3]) {
    out[0] = static_cast<float>(c & 0xFFu) * scale;
    out[1] = static_cast<float>((c >> 8) & 0xFFu) * scale;
    out[2] = static_cast<float>((c >> 16) & 0xFFu) * scale;
}

void UnpackRgba(uint32_t c, float scale, float out[4]) {
    UnpackRgb(c, scale, out);
    out[3] = static_cast<float>(c >> 24) * scale;
}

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

float Clamp255(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }

// Light sums of one block, per channel.
struct Sums {
    float ambient[3][kVertexBlock];
    float diffuse[3][kVertexBlock];
    float specular[3][kVertexBlock];
};

// Adds one light's contribution to every vertex of the block.
template <LightType kType, int kKind>
void AccumulateLight(const PreparedLight& light, float power, const LightingInput& in, Sums& sums) {
    const float la0 = light.ambient[0], la1 = light.ambient[1], la2 = light.ambient[2];
    const float ld0 = light.diffuse[0], ld1 = light.diffuse[1], ld2 = light.diffuse[2];
    const float ls0 = light.specular[0], ls1 = light.specular[1], ls2 = light.specular[2];
    const float k0 = light.attenuation[0], k1 = light.attenuation[1], k2 = light.attenuation[2];
    const float* spotDir = light.spotDirection;
    for (int i = 0; i < in.count; ++i) {
        float lx, ly, lz, s;
        if constexpr (kType == LightType::kDirectional) {
            lx = light.vector[0];
            ly = light.vector[1];
            lz = light.vector[2];
            s = 1.0f;
        } else {
            const float dx = light.vector[0] - in.px[i];
            const float dy = light.vector[1] - in.py[i];
            const float dz = light.vector[2] - in.pz[i];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float inv = d > 0.0f ? 1.0f / d : 0.0f;  // at the light: no direction
            lx = dx * inv;
            ly = dy * inv;
            lz = dz * inv;
            s = LightAttenuation(k0, k1, k2, d);
            if constexpr (kType == LightType::kSpot) {
                // Cosine between the spot vector and L (vertex to light): like
                // a directional light's vector, the spot vector points from
                // the lit surface towards the light.
                const float c = lx * spotDir[0] + ly * spotDir[1] + lz * spotDir[2];
                s *= c >= light.spotCutoff ? std::pow(c > 0.0f ? c : 0.0f, light.spotExponent) : 0.0f;
            }
        }
        const float nx = in.nx[i], ny = in.ny[i], nz = in.nz[i];
        const float ndotl = nx * lx + ny * ly + nz * lz;
        float diffuse = ndotl > 0.0f ? ndotl : 0.0f;
        if constexpr (kKind == 2) diffuse = diffuse > 0.0f ? std::pow(diffuse, power) : 0.0f;
        sums.ambient[0][i] += s * la0;
        sums.ambient[1][i] += s * la1;
        sums.ambient[2][i] += s * la2;
        const float sd = s * diffuse;
        sums.diffuse[0][i] += sd * ld0;
        sums.diffuse[1][i] += sd * ld1;
        sums.diffuse[2][i] += sd * ld2;
        if constexpr (kKind == 1) {
            if (ndotl >= 0.0f) {
                // Half vector with the viewer along +z.
                const float hx = lx, hy = ly, hz = lz + 1.0f;
                const float h2 = hx * hx + hy * hy + hz * hz;
                const float ndoth = h2 > 0.0f ? (nx * hx + ny * hy + nz * hz) / std::sqrt(h2) : 0.0f;
                const float ss = s * std::pow(ndoth > 0.0f ? ndoth : 0.0f, power);
                sums.specular[0][i] += ss * ls0;
                sums.specular[1][i] += ss * ls1;
                sums.specular[2][i] += ss * ls2;
            }
        }
    }
}

template <LightType kType>
void AccumulateLightOfKind(const PreparedLight& light, float power, const LightingInput& in, Sums& sums) {
    switch (light.kind) {
        case 1: AccumulateLight<kType, 1>(light, power, in, sums); break;
        case 2: AccumulateLight<kType, 2>(light, power, in, sums); break;
        default: AccumulateLight<kType, 0>(light, power, in, sums); break;
    }
}

// Combines the light sums with the material colours. A material colour taken
// from the vertex is read with a step of one vertex, a register colour with a
// step of zero, so the loop is the same either way.
template <bool kSeparateSpecular>
void Combine(const LightingSetup& setup, const LightingInput& in, const Sums& sums, ClipVertex* out) {
    const float* const vertexColor = in.color ? in.color[0] : nullptr;
    const float* ma = setup.materialAmbient;
    const float* md = setup.materialDiffuse;
    const float* ms = setup.materialSpecular;
    int maStep = 0, mdStep = 0, msStep = 0;
    if (vertexColor && setup.ambientFromVertex) ma = vertexColor, maStep = 4;
    if (vertexColor && setup.diffuseFromVertex) md = vertexColor, mdStep = 4;
    if (vertexColor && setup.specularFromVertex) ms = vertexColor, msStep = 4;
    const float* e = setup.emissive;
    const float* ga = setup.globalAmbient;
    for (int i = 0; i < in.count; ++i) {
        const float* a = ma + i * maStep;
        const float* d = md + i * mdStep;
        const float* sp = ms + i * msStep;
        ClipVertex& v = out[i];
        for (int c = 0; c < 3; ++c) {
            const float primary = e[c] + (ga[c] + sums.ambient[c][i]) * a[c] + sums.diffuse[c][i] * d[c];
            const float specular = sums.specular[c][i] * sp[c];
            if constexpr (kSeparateSpecular) {
                v.color[c] = Clamp255(primary);
                v.specular[c] = Clamp255(specular);
            } else {
                v.color[c] = Clamp255(primary + specular);
                v.specular[c] = 0.0f;
            }
        }
        v.color[3] = Clamp255(ga[3] * a[3]);
    }
}

}  // namespace

void PrepareLighting(const State& state, bool vertexHasColor, LightingSetup& setup) {
    setup = LightingSetup{};
    constexpr float kByte = 1.0f / 255.0f;
    for (int i = 0; i < 4; ++i) {
        if (!state.Enabled(kLight0Enable + i)) continue;
        const LightState& src = state.lights[i];
        PreparedLight& light = setup.lights[setup.lightCount++];
        light.kind = (src.kind == 1 || src.kind == 2) ? src.kind : 0;
        if (src.type == 0) {
            light.type = LightType::kDirectional;
            // A zero direction lights nothing but the ambient term.
            if (!Normalize(src.position, light.vector)) light.vector[0] = light.vector[1] = light.vector[2] = 0.0f;
        } else {
            // Types 2 and 3 are spots; a spot whose direction was never set
            // has factor 1, which is exactly a point light.
            light.type = (src.type >= 2 && Normalize(src.direction, light.spotDirection)) ? LightType::kSpot
                                                                                          : LightType::kPoint;
            for (int c = 0; c < 3; ++c) {
                light.vector[c] = src.position[c];
                light.attenuation[c] = src.attenuation[c];
            }
            light.spotExponent = src.spotExponent;
            light.spotCutoff = src.spotCutoff;
            setup.needsPositions = true;
        }
        UnpackRgb(src.ambient, kByte, light.ambient);
        UnpackRgb(src.diffuse, kByte, light.diffuse);
        UnpackRgb(src.specular, kByte, light.specular);
    }
    UnpackRgb(state.materialEmissive, 1.0f, setup.emissive);
    UnpackRgba(state.globalAmbient, kByte, setup.globalAmbient);
    UnpackRgba(state.materialAmbient, 1.0f, setup.materialAmbient);
    UnpackRgb(state.materialDiffuse, 1.0f, setup.materialDiffuse);
    UnpackRgb(state.materialSpecular, 1.0f, setup.materialSpecular);
    setup.ambientFromVertex = vertexHasColor && (state.colorMaterial & 1);
    setup.diffuseFromVertex = vertexHasColor && (state.colorMaterial & 2);
    setup.specularFromVertex = vertexHasColor && (state.colorMaterial & 4);
    setup.separateSpecular = state.lightMode == 1;
    setup.power = state.specularPower;
}

void LightVertices(const LightingSetup& setup, const LightingInput& in, ClipVertex* out) {
    if (in.count <= 0) return;
    Sums sums;
    for (int c = 0; c < 3; ++c) {
        std::fill_n(sums.ambient[c], in.count, 0.0f);
        std::fill_n(sums.diffuse[c], in.count, 0.0f);
        std::fill_n(sums.specular[c], in.count, 0.0f);
    }
    for (int l = 0; l < setup.lightCount; ++l) {
        const PreparedLight& light = setup.lights[l];
        switch (light.type) {
            case LightType::kDirectional:
                AccumulateLightOfKind<LightType::kDirectional>(light, setup.power, in, sums);
                break;
            case LightType::kPoint: AccumulateLightOfKind<LightType::kPoint>(light, setup.power, in, sums); break;
            case LightType::kSpot: AccumulateLightOfKind<LightType::kSpot>(light, setup.power, in, sums); break;
        }
    }
    if (setup.separateSpecular)
        Combine<true>(setup, in, sums, out);
    else
        Combine<false>(setup, in, sums, out);
}

EnvMapSetup PrepareEnvMap(const State& state) {
    EnvMapSetup setup;
    Normalize(state.lights[state.textureMapLightU & 3].position, setup.u);
    Normalize(state.lights[state.textureMapLightV & 3].position, setup.v);
    return setup;
}

void EnvMapCoords(const EnvMapSetup& setup, int count, const float* nx, const float* ny, const float* nz,
                  ClipVertex* out) {
    const float* u = setup.u;
    const float* v = setup.v;
    for (int i = 0; i < count; ++i) {
        out[i].uv[0] = 0.5f * (1.0f + nx[i] * u[0] + ny[i] * u[1] + nz[i] * u[2]);
        out[i].uv[1] = 0.5f * (1.0f + nx[i] * v[0] + ny[i] * v[1] + nz[i] * v[2]);
    }
}

}  // namespace psp::ge
