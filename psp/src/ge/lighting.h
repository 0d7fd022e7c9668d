#pragma once
// Per-vertex lighting and environment-map texture coordinates.
//
// Both work in GE world space (World x p) on four vertices at a time, one
// vertex per SSE lane: the vertex stage hands over positions and unit normals
// as x, y, z lane vectors and gets colours back the same way. Everything that
// is constant for a draw (which lights, their kinds, the colour sources, the
// mapping lights) is worked out once per draw by the Prepare functions and
// stored already broadcast to all four lanes.
//
// The lane code performs exactly the float operations of the one-vertex
// equation below, in the same order, so a vertex gets the same bits whichever
// lane it travels in:
//
// primary.rgb = E + Ga*Ma + sum_i s_i * (La_i*Ma + diffuse_i * Ld_i*Md)
// specular    =            sum_i s_i * max(N.H_i, 0)^power * Ls_i*Ms   (kind 1 lights, N.L >= 0)
// primary.a   = Ga.a * Ma.a
// with N.L clamped at 0 (raised to the power for kind 2), s_i the clamped
// attenuation times the spot factor, H = normalize(L + (0,0,1)) and each sum
// clamped to [0, 1] at the vertex.

#include <emmintrin.h>

#include <cmath>

#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// Light attenuation factor 1 / (k0 + k1 d + k2 d^2), clamped to [0, 1]:
// NaN and negative values give 0, +infinity gives 1.
inline float LightAttenuation(float k0, float k1, float k2, float d) {
    const float s = 1.0f / (k0 + (k1 + k2 * d) * d);
    return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
}

// x, y and z of four vertices, one per lane.
struct Lanes3 {
    __m128 x, y, z;
};

// Red, green and blue of four vertices (or one colour broadcast), one per lane.
struct LanesRgb {
    __m128 r, g, b;
};

enum class LightType { kDirectional, kPoint, kSpot };

// One enabled light, reduced to what the equation needs; vectors and
// colours broadcast to four lanes.
struct PreparedLight {
    LightType type = LightType::kDirectional;
    int kind = 0;             // 0 diffuse only, 1 diffuse and specular, 2 powered diffuse
    float spotExponent = 0;
    Lanes3 vector = {};       // directional: unit vector towards the light; else the position
    Lanes3 attenuation = {};  // k0, k1, k2
    Lanes3 spotDirection = {};  // unit vector
    __m128 spotCutoff = {};
    LanesRgb ambient = {};    // light colours, 0..1
    LanesRgb diffuse = {};
    LanesRgb specular = {};
};

struct LightingSetup {
    PreparedLight lights[4];
    int lightCount = 0;
    bool needsPositions = false;  // a point or spot light is enabled
    bool onlySimpleLights = true; // every light is a directional or point light of kind 0
    bool anySpecular = false;     // a kind 1 light is enabled
    bool separateSpecular = false;
    bool ambientFromVertex = false;
    bool diffuseFromVertex = false;
    bool specularFromVertex = false;
    float power = 0;
    LanesRgb emissive = {};       // 0..255
    LanesRgb globalAmbient = {};  // 0..1
    __m128 globalAmbientAlpha = {};
    // Material colours, 0..255; used when the vertex colour does not replace them.
    LanesRgb materialAmbient = {};
    __m128 materialAmbientAlpha = {};
    LanesRgb materialDiffuse = {};
    LanesRgb materialSpecular = {};
};

// Prepares the lighting of one draw. vertexHasColor: the vertex format carries
// a colour (only then can the colour-material bits take effect).
void PrepareLighting(const State& state, bool vertexHasColor, LightingSetup& setup);

// The vertex colours of four vertices, RGBA 0..255.
struct LanesRgba {
    LanesRgb rgb;
    __m128 a;
};

// Lit colours of four vertices, 0..255: primary RGBA and secondary RGB
// (zero unless the specular colour is kept separate).
struct LitColors {
    LanesRgba color;
    LanesRgb specular;
};

// The per-vertex functions are forced inline: the vertex stage's loop keeps
// every lane vector in registers only if they are.
#define GE_LANES_INLINE inline __attribute__((always_inline))

namespace lanes {

GE_LANES_INLINE __m128 Zero() { return _mm_setzero_ps(); }
GE_LANES_INLINE __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
GE_LANES_INLINE __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
GE_LANES_INLINE __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
GE_LANES_INLINE __m128 Div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
// (a > 0 ? a : 0) per lane, NaN giving 0: maxps returns its second operand
// when either is NaN and for equal zeros.
GE_LANES_INLINE __m128 Max0(__m128 a) { return _mm_max_ps(a, _mm_setzero_ps()); }
// (a > 0 ? (a < hi ? a : hi) : 0) per lane.
GE_LANES_INLINE __m128 Clamp(__m128 a, __m128 hi) { return _mm_min_ps(Max0(a), hi); }
// (a.x * b.x + a.y * b.y) + a.z * b.z
GE_LANES_INLINE __m128 Dot(const Lanes3& a, const Lanes3& b) {
    return Add(Add(Mul(a.x, b.x), Mul(a.y, b.y)), Mul(a.z, b.z));
}
// sum + s * c, per channel.
GE_LANES_INLINE LanesRgb AddScaled(const LanesRgb& sum, __m128 s, const LanesRgb& c) {
    return {Add(sum.r, Mul(s, c.r)), Add(sum.g, Mul(s, c.g)), Add(sum.b, Mul(s, c.b))};
}
GE_LANES_INLINE LanesRgb ZeroRgb() { return {Zero(), Zero(), Zero()}; }

// std::pow per lane: libm's result for each vertex, whatever lane it is in.
inline __m128 Pow(__m128 base, float exponent) {
    alignas(16) float v[4];
    _mm_store_ps(v, base);
    for (float& x : v) x = std::pow(x, exponent);
    return _mm_load_ps(v);
}

}  // namespace lanes

// The light sums of four vertices.
struct LightSums {
    LanesRgb ambient;
    LanesRgb diffuse;
    LanesRgb specular;
};

// Adds La * s and Ld * s * diffuse of one light; kUnit: s is exactly 1 in
// every lane, so the products with it are left out (x * 1 == x).
template <bool kUnit>
GE_LANES_INLINE void AddLightTerms(const PreparedLight& light, __m128 s, __m128 diffuse, LightSums& sums) {
    using namespace lanes;
    if constexpr (kUnit) {
        sums.ambient = {Add(sums.ambient.r, light.ambient.r), Add(sums.ambient.g, light.ambient.g),
                        Add(sums.ambient.b, light.ambient.b)};
        sums.diffuse = AddScaled(sums.diffuse, diffuse, light.diffuse);
    } else {
        sums.ambient = AddScaled(sums.ambient, s, light.ambient);
        sums.diffuse = AddScaled(sums.diffuse, Mul(s, diffuse), light.diffuse);
    }
}

// Adds one light's contribution to four vertices.
template <LightType kType, int kKind>
GE_LANES_INLINE void AccumulateLight(const PreparedLight& light, float power, const Lanes3& position,
                                     const Lanes3& normal, LightSums& sums) {
    using namespace lanes;
    const __m128 one = _mm_set1_ps(1.0f);
    Lanes3 l;
    __m128 s = one;
    bool unit = true;  // s == 1 in every lane
    if constexpr (kType == LightType::kDirectional) {
        l = light.vector;
    } else {
        const Lanes3 delta = {Sub(light.vector.x, position.x), Sub(light.vector.y, position.y),
                              Sub(light.vector.z, position.z)};
        const __m128 d = _mm_sqrt_ps(Dot(delta, delta));
        // 1 / d, or 0 at the light itself (no direction).
        const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(d, Zero()), Div(one, d));
        l = {Mul(delta.x, inv), Mul(delta.y, inv), Mul(delta.z, inv)};
        // LightAttenuation, lane by lane. For 0 < k <= 1 the correctly
        // rounded 1 / k is >= 1 and clamps to exactly 1, so the division is
        // left out when all four lanes are there (a near light: the common
        // case).
        const Lanes3& k = light.attenuation;
        const __m128 kd = Add(k.x, Mul(Add(k.y, Mul(k.z, d)), d));
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(kd, Zero()), _mm_cmple_ps(kd, one))) != 15) {
            s = Clamp(Div(one, kd), one);
            unit = false;
        }
        if constexpr (kType == LightType::kSpot) {
            // Cosine between the spot vector and L (vertex to light): like a
            // directional light's vector, the spot vector points from the lit
            // surface towards the light.
            const __m128 c = Dot(l, light.spotDirection);
            s = Mul(s, _mm_and_ps(_mm_cmpge_ps(c, light.spotCutoff), Pow(Max0(c), light.spotExponent)));
            unit = false;
        }
    }
    const __m128 ndotl = Dot(normal, l);
    __m128 diffuse = Max0(ndotl);
    if constexpr (kKind == 2) diffuse = _mm_and_ps(_mm_cmpgt_ps(diffuse, Zero()), Pow(diffuse, power));
    if (unit)
        AddLightTerms<true>(light, s, diffuse, sums);
    else
        AddLightTerms<false>(light, s, diffuse, sums);
    if constexpr (kKind == 1) {
        // Only where N.L >= 0; elsewhere 0 is added, which leaves the
        // (non-negative) sums as they are. Half vector with the viewer along +z.
        const __m128 lit = _mm_cmpge_ps(ndotl, Zero());
        const Lanes3 h = {l.x, l.y, Add(l.z, one)};
        const __m128 h2 = Dot(h, h);
        const __m128 ndoth = _mm_and_ps(_mm_cmpgt_ps(h2, Zero()), Div(Dot(normal, h), _mm_sqrt_ps(h2)));
        __m128 ss = Pow(Max0(ndoth), power);
        if (!unit) ss = Mul(s, ss);
        sums.specular = AddScaled(sums.specular, _mm_and_ps(lit, ss), light.specular);
    }
}

template <LightType kType>
GE_LANES_INLINE void AccumulateLightOfKind(const PreparedLight& light, float power, const Lanes3& position,
                                           const Lanes3& normal, LightSums& sums) {
    switch (light.kind) {
        case 1: AccumulateLight<kType, 1>(light, power, position, normal, sums); break;
        case 2: AccumulateLight<kType, 2>(light, power, position, normal, sums); break;
        default: AccumulateLight<kType, 0>(light, power, position, normal, sums); break;
    }
}

// Lights four vertices. position: GE world positions (read only when the
// setup needs them); normal: GE world unit normals; vertexColor: the vertex
// colours, or null when the format has none. kSimple: the setup's
// onlySimpleLights holds, so only directional and point lights of kind 0 are
// looked for.
template <bool kSimple>
GE_LANES_INLINE void LightFour(const LightingSetup& setup, const Lanes3& position, const Lanes3& normal,
                               const LanesRgba* vertexColor, LitColors& out) {
    using namespace lanes;
    LightSums sums = {ZeroRgb(), ZeroRgb(), ZeroRgb()};
    const float power = setup.power;
    for (int i = 0; i < setup.lightCount; ++i) {
        const PreparedLight& light = setup.lights[i];
        if constexpr (kSimple) {
            if (light.type == LightType::kDirectional)
                AccumulateLight<LightType::kDirectional, 0>(light, power, position, normal, sums);
            else
                AccumulateLight<LightType::kPoint, 0>(light, power, position, normal, sums);
        } else {
            switch (light.type) {
                case LightType::kDirectional:
                    AccumulateLightOfKind<LightType::kDirectional>(light, power, position, normal, sums);
                    break;
                case LightType::kPoint:
                    AccumulateLightOfKind<LightType::kPoint>(light, power, position, normal, sums);
                    break;
                case LightType::kSpot:
                    AccumulateLightOfKind<LightType::kSpot>(light, power, position, normal, sums);
                    break;
            }
        }
    }
    // Material colours: the vertex colour where it takes their place.
    const bool fromVertex = vertexColor != nullptr;
    const LanesRgb& ma = fromVertex && setup.ambientFromVertex ? vertexColor->rgb : setup.materialAmbient;
    const __m128 maAlpha = fromVertex && setup.ambientFromVertex ? vertexColor->a : setup.materialAmbientAlpha;
    const LanesRgb& md = fromVertex && setup.diffuseFromVertex ? vertexColor->rgb : setup.materialDiffuse;
    const __m128 k255 = _mm_set1_ps(255.0f);
    const auto primary = [&](__m128 e, __m128 ga, __m128 ambient, __m128 a, __m128 diffuse, __m128 d) {
        return Add(Add(e, Mul(Add(ga, ambient), a)), Mul(diffuse, d));
    };
    LanesRgb color = {primary(setup.emissive.r, setup.globalAmbient.r, sums.ambient.r, ma.r, sums.diffuse.r, md.r),
                      primary(setup.emissive.g, setup.globalAmbient.g, sums.ambient.g, ma.g, sums.diffuse.g, md.g),
                      primary(setup.emissive.b, setup.globalAmbient.b, sums.ambient.b, ma.b, sums.diffuse.b, md.b)};
    out.specular = ZeroRgb();
    // Without kind 1 lights the specular sum is 0 and adds nothing.
    if (!kSimple && setup.anySpecular) {
        const LanesRgb& ms = fromVertex && setup.specularFromVertex ? vertexColor->rgb : setup.materialSpecular;
        const LanesRgb specular = {Mul(sums.specular.r, ms.r), Mul(sums.specular.g, ms.g), Mul(sums.specular.b, ms.b)};
        if (setup.separateSpecular)
            out.specular = {Clamp(specular.r, k255), Clamp(specular.g, k255), Clamp(specular.b, k255)};
        else
            color = {Add(color.r, specular.r), Add(color.g, specular.g), Add(color.b, specular.b)};
    }
    out.color.rgb = {Clamp(color.r, k255), Clamp(color.g, k255), Clamp(color.b, k255)};
    out.color.a = Clamp(Mul(setup.globalAmbientAlpha, maAlpha), k255);
}

// Environment mapping: U = (1 + N.Lu) / 2, V = (1 + N.Lv) / 2 with Lu, Lv the
// normalised positions of the two mapping lights ((0,0,1) when zero).
struct EnvMapSetup {
    float u[3] = {0, 0, 1};
    float v[3] = {0, 0, 1};
};

EnvMapSetup PrepareEnvMap(const State& state);

// U and V of four vertices from their unit normals.
GE_LANES_INLINE void EnvMapFour(const EnvMapSetup& setup, const Lanes3& n, __m128& u, __m128& v) {
    using namespace lanes;
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    u = Mul(half, Add(Add(Add(one, Mul(n.x, _mm_set1_ps(setup.u[0]))), Mul(n.y, _mm_set1_ps(setup.u[1]))),
                      Mul(n.z, _mm_set1_ps(setup.u[2]))));
    v = Mul(half, Add(Add(Add(one, Mul(n.x, _mm_set1_ps(setup.v[0]))), Mul(n.y, _mm_set1_ps(setup.v[1]))),
                      Mul(n.z, _mm_set1_ps(setup.v[2]))));
}

}  // namespace psp::ge
