#pragma once
// Per-vertex lighting and environment-map texture coordinates.
//
// Both work in GE world space (World x p) on four or eight vertices at a
// time, one vertex per lane (lanes.h): the vertex stage hands over positions
// and unit normals as x, y, z lane vectors and gets colours back the same
// way. Everything that is constant for a draw (which lights, their kinds, the
// colour sources, the mapping lights) is worked out once per draw by the
// Prepare functions and stored already broadcast to four lanes.
//
// The lane code performs exactly the float operations of the one-vertex
// equation below, in the same order, so a vertex gets the same bits whichever
// lane it travels in:
//
// primary.rgb = E + Ga*Ma + sum_i s_i * (La_i*Ma + diffuse_i * Ld_i*Md)
// specular    =            sum_i s_i * max(N.H_i, 0)^power * Ls_i*Ms   (kind 1 lights, N.L >= 0)
// primary.a   = Ga.a * Ma.a
// with N.L clamped at 0 (raised to the power for kind 2), s_i the clamped
// attenuation times the spot factor max(spot.L, 0)^exponent (0 outside the
// cutoff), H = normalize(L + the viewer's direction) and each sum clamped
// at the vertex. Every power is the power unit's approximation (lanes::Pow),
// capped at 1.
//
// A lit component f (0..1) becomes 8 bits as floor(256 f), capped at 255:
// the material and emissive colours (0..255) are scaled by 256/255 (kLitScale)
// so that the rasteriser's truncation of a colour capped at 255 is that
// conversion. 1 and 1/2 land exactly: 255 * kLitScale is 256.

#include <emmintrin.h>

#include <cmath>

#include "lanes.h"
#include "pipeline.h"
#include "state.h"

namespace psp::ge {

// Light attenuation factor 1 / (k0 + k1 d + k2 d^2), clamped to [0, 1]:
// NaN and negative values give 0, +infinity gives 1.
inline float LightAttenuation(float k0, float k1, float k2, float d) {
    const float s = 1.0f / (k0 + (k1 + k2 * d) * d);
    return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
}

// x, y and z of the lanes' vertices.
template <class V>
struct Lanes3T {
    V x, y, z;
};
// Red, green and blue of the lanes' vertices.
template <class V>
struct LanesRgbT {
    V r, g, b;
};

// A vector and a colour prepared for a draw, broadcast to four lanes.
struct Lanes3 {
    __m128 x, y, z;
};
struct LanesRgb {
    __m128 r, g, b;
};

enum class LightType { kDirectional, kPoint, kSpot };

// Lit colours are 256 f where f is the component in 0..1 (see above).
constexpr float kLitScale = 256.0f / 255.0f;

// One enabled light, reduced to what the equation needs; vectors and
// colours broadcast to four lanes.
struct PreparedLight {
    LightType type = LightType::kDirectional;
    int kind = 0;             // 0 diffuse only, 1 diffuse and specular, 2 powered diffuse
    Lanes3 vector = {};       // directional: unit vector towards the light; else the position
    Lanes3 attenuation = {};  // k0, k1, k2
    Lanes3 spotDirection = {};  // unit vector
    __m128 spotExponent = {};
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
    __m128 power = {};            // specular power, as the power unit takes it
    Lanes3 viewer = {};           // unit vector towards the viewer, GE world space
    LanesRgb emissive = {};       // 0..255 scaled by kLitScale
    LanesRgb globalAmbient = {};  // 0..1
    __m128 globalAmbientAlpha = {};
    // Material colours, 0..255 scaled by kLitScale; used when the vertex
    // colour does not replace them.
    LanesRgb materialAmbient = {};
    __m128 materialAmbientAlpha = {};
    LanesRgb materialDiffuse = {};
    LanesRgb materialSpecular = {};
};

// Prepares the lighting of one draw. vertexHasColor: the vertex format carries
// a colour (only then can the colour-material bits take effect).
void PrepareLighting(const State& state, bool vertexHasColor, LightingSetup& setup);

// The vertex colours of the lanes' vertices, RGBA 0..255.
template <class V>
struct LanesRgbaT {
    LanesRgbT<V> rgb;
    V a;
};

// Lit colours of the lanes' vertices, 0..255: primary RGBA and secondary RGB
// (zero unless the specular colour is kept separate).
template <class V>
struct LitColorsT {
    LanesRgbaT<V> color;
    LanesRgbT<V> specular;
};

namespace lanes {

// (a.x * b.x + a.y * b.y) + a.z * b.z
template <class V>
GE_LANES_INLINE V Dot(const Lanes3T<V>& a, const Lanes3T<V>& b) {
    return Add(Add(Mul(a.x, b.x), Mul(a.y, b.y)), Mul(a.z, b.z));
}
// sum + s * c, per channel.
template <class V>
GE_LANES_INLINE LanesRgbT<V> AddScaled(const LanesRgbT<V>& sum, V s, const LanesRgbT<V>& c) {
    return {Add(sum.r, Mul(s, c.r)), Add(sum.g, Mul(s, c.g)), Add(sum.b, Mul(s, c.b))};
}
template <class V>
GE_LANES_INLINE LanesRgbT<V> ZeroRgb() { return {Zero<V>(), Zero<V>(), Zero<V>()}; }
// Prepared (four-lane) vectors and colours in every lane of V.
template <class V>
GE_LANES_INLINE Lanes3T<V> Splat3(const Lanes3& p) { return {Splat<V>(p.x), Splat<V>(p.y), Splat<V>(p.z)}; }
template <class V>
GE_LANES_INLINE LanesRgbT<V> SplatRgb(const LanesRgb& c) { return {Splat<V>(c.r), Splat<V>(c.g), Splat<V>(c.b)}; }

}  // namespace lanes

// The light sums of the lanes' vertices.
template <class V>
struct LightSums {
    LanesRgbT<V> ambient;
    LanesRgbT<V> diffuse;
    LanesRgbT<V> specular;
};

// Adds La * s and Ld * s * diffuse of one light; kUnit: s is exactly 1 in
// every lane, so the products with it are left out (x * 1 == x).
template <bool kUnit, class V>
GE_LANES_INLINE void AddLightTerms(const PreparedLight& light, V s, V diffuse, LightSums<V>& sums) {
    using namespace lanes;
    const LanesRgbT<V> ambient = SplatRgb<V>(light.ambient), lightDiffuse = SplatRgb<V>(light.diffuse);
    if constexpr (kUnit) {
        sums.ambient = {Add(sums.ambient.r, ambient.r), Add(sums.ambient.g, ambient.g), Add(sums.ambient.b, ambient.b)};
        sums.diffuse = AddScaled(sums.diffuse, diffuse, lightDiffuse);
    } else {
        sums.ambient = AddScaled(sums.ambient, s, ambient);
        sums.diffuse = AddScaled(sums.diffuse, Mul(s, diffuse), lightDiffuse);
    }
}

// Adds one light's contribution to the lanes' vertices.
template <LightType kType, int kKind, class V>
GE_LANES_INLINE void AccumulateLight(const LightingSetup& setup, const PreparedLight& light,
                                     const Lanes3T<V>& position, const Lanes3T<V>& normal, LightSums<V>& sums) {
    using namespace lanes;
    const V one = Set1<V>(1.0f);
    Lanes3T<V> l;
    V s = one;
    bool unit = true;  // s == 1 in every lane
    if constexpr (kType == LightType::kDirectional) {
        l = Splat3<V>(light.vector);
    } else {
        const Lanes3T<V> at = Splat3<V>(light.vector);
        const Lanes3T<V> delta = {Sub(at.x, position.x), Sub(at.y, position.y), Sub(at.z, position.z)};
        const V d = Sqrt(Dot(delta, delta));
        // 1 / d, or 0 at the light itself (no direction).
        const V inv = And(CmpGt(d, Zero<V>()), Div(one, d));
        l = {Mul(delta.x, inv), Mul(delta.y, inv), Mul(delta.z, inv)};
        // LightAttenuation, lane by lane. For 0 < k <= 1 the correctly
        // rounded 1 / k is >= 1 and clamps to exactly 1, so the division is
        // left out when all lanes are there (a near light: the common case).
        const Lanes3T<V> k = Splat3<V>(light.attenuation);
        const V kd = Add(k.x, Mul(Add(k.y, Mul(k.z, d)), d));
        if (Signs(And(CmpGt(kd, Zero<V>()), CmpLe(kd, one))) != (1 << kCount<V>) - 1) {
            s = Clamp(Div(one, kd), one);
            unit = false;
        }
        if constexpr (kType == LightType::kSpot) {
            // Cosine between the spot vector and L (vertex to light): like a
            // directional light's vector, the spot vector points from the lit
            // surface towards the light.
            const V c = Dot(l, Splat3<V>(light.spotDirection));
            s = Mul(s, And(CmpGe(c, Splat<V>(light.spotCutoff)), Pow(Max0(c), Splat<V>(light.spotExponent))));
            unit = false;
        }
    }
    const V ndotl = Dot(normal, l);
    V diffuse = Max0(ndotl);
    // At power 0 a light behind the surface lights it fully (0^0 = 1).
    if constexpr (kKind == 2) diffuse = Pow(diffuse, Splat<V>(setup.power));
    if (unit)
        AddLightTerms<true>(light, s, diffuse, sums);
    else
        AddLightTerms<false>(light, s, diffuse, sums);
    if constexpr (kKind == 1) {
        // Only where N.L >= 0; elsewhere 0 is added, which leaves the
        // (non-negative) sums as they are.
        const V lit = CmpGe(ndotl, Zero<V>());
        const Lanes3T<V> viewer = Splat3<V>(setup.viewer);
        const Lanes3T<V> h = {Add(l.x, viewer.x), Add(l.y, viewer.y), Add(l.z, viewer.z)};
        const V h2 = Dot(h, h);
        const V ndoth = And(CmpGt(h2, Zero<V>()), Div(Dot(normal, h), Sqrt(h2)));
        V ss = Pow(Max0(ndoth), Splat<V>(setup.power));
        if (!unit) ss = Mul(s, ss);
        sums.specular = AddScaled(sums.specular, And(lit, ss), SplatRgb<V>(light.specular));
    }
}

template <LightType kType, class V>
GE_LANES_INLINE void AccumulateLightOfKind(const LightingSetup& setup, const PreparedLight& light,
                                           const Lanes3T<V>& position, const Lanes3T<V>& normal,
                                           LightSums<V>& sums) {
    switch (light.kind) {
        case 1: AccumulateLight<kType, 1>(setup, light, position, normal, sums); break;
        case 2: AccumulateLight<kType, 2>(setup, light, position, normal, sums); break;
        default: AccumulateLight<kType, 0>(setup, light, position, normal, sums); break;
    }
}

// Lights the lanes' vertices. position: GE world positions (read only when
// the setup needs them); normal: GE world unit normals; vertexColor: the
// vertex colours, or null when the format has none. kSimple: the setup's
// onlySimpleLights holds, so only directional and point lights of kind 0 are
// looked for.
template <bool kSimple, class V>
GE_LANES_INLINE void LightLanes(const LightingSetup& setup, const Lanes3T<V>& position, const Lanes3T<V>& normal,
                                const LanesRgbaT<V>* vertexColor, LitColorsT<V>& out) {
    using namespace lanes;
    LightSums<V> sums = {ZeroRgb<V>(), ZeroRgb<V>(), ZeroRgb<V>()};
    for (int i = 0; i < setup.lightCount; ++i) {
        const PreparedLight& light = setup.lights[i];
        if constexpr (kSimple) {
            if (light.type == LightType::kDirectional)
                AccumulateLight<LightType::kDirectional, 0>(setup, light, position, normal, sums);
            else
                AccumulateLight<LightType::kPoint, 0>(setup, light, position, normal, sums);
        } else {
            switch (light.type) {
                case LightType::kDirectional:
                    AccumulateLightOfKind<LightType::kDirectional>(setup, light, position, normal, sums);
                    break;
                case LightType::kPoint:
                    AccumulateLightOfKind<LightType::kPoint>(setup, light, position, normal, sums);
                    break;
                case LightType::kSpot:
                    AccumulateLightOfKind<LightType::kSpot>(setup, light, position, normal, sums);
                    break;
            }
        }
    }
    // Material colours: the vertex colour where it takes their place,
    // scaled as the registers' colours are.
    const bool fromVertex = vertexColor != nullptr;
    const bool ambientFromVertex = fromVertex && setup.ambientFromVertex;
    const bool diffuseFromVertex = fromVertex && setup.diffuseFromVertex;
    const bool specularFromVertex = fromVertex && setup.specularFromVertex;
    const V scale = Set1<V>(kLitScale);
    LanesRgbT<V> vertexMaterial = {};
    if (ambientFromVertex || diffuseFromVertex || specularFromVertex)
        vertexMaterial = {Mul(vertexColor->rgb.r, scale), Mul(vertexColor->rgb.g, scale), Mul(vertexColor->rgb.b, scale)};
    const LanesRgbT<V> ma = ambientFromVertex ? vertexMaterial : SplatRgb<V>(setup.materialAmbient);
    const V maAlpha = ambientFromVertex ? Mul(vertexColor->a, scale) : Splat<V>(setup.materialAmbientAlpha);
    const LanesRgbT<V> md = diffuseFromVertex ? vertexMaterial : SplatRgb<V>(setup.materialDiffuse);
    const LanesRgbT<V> emissive = SplatRgb<V>(setup.emissive), globalAmbient = SplatRgb<V>(setup.globalAmbient);
    const V k255 = Set1<V>(255.0f);
    const auto primary = [&](V e, V ga, V ambient, V a, V diffuse, V d) {
        return Add(Add(e, Mul(Add(ga, ambient), a)), Mul(diffuse, d));
    };
    LanesRgbT<V> color = {primary(emissive.r, globalAmbient.r, sums.ambient.r, ma.r, sums.diffuse.r, md.r),
                          primary(emissive.g, globalAmbient.g, sums.ambient.g, ma.g, sums.diffuse.g, md.g),
                          primary(emissive.b, globalAmbient.b, sums.ambient.b, ma.b, sums.diffuse.b, md.b)};
    out.specular = ZeroRgb<V>();
    // Without kind 1 lights the specular sum is 0 and adds nothing.
    if (!kSimple && setup.anySpecular) {
        const LanesRgbT<V> ms = specularFromVertex ? vertexMaterial : SplatRgb<V>(setup.materialSpecular);
        const LanesRgbT<V> specular = {Mul(sums.specular.r, ms.r), Mul(sums.specular.g, ms.g),
                                       Mul(sums.specular.b, ms.b)};
        if (setup.separateSpecular)
            out.specular = {Clamp(specular.r, k255), Clamp(specular.g, k255), Clamp(specular.b, k255)};
        else
            color = {Add(color.r, specular.r), Add(color.g, specular.g), Add(color.b, specular.b)};
    }
    out.color.rgb = {Clamp(color.r, k255), Clamp(color.g, k255), Clamp(color.b, k255)};
    out.color.a = Clamp(Mul(Splat<V>(setup.globalAmbientAlpha), maAlpha), k255);
}

// Environment mapping: U = (1 + N.Lu) / 2, V = (1 + N.Lv) / 2 with Lu, Lv the
// normalised positions of the two mapping lights ((0,0,1) when zero).
struct EnvMapSetup {
    float u[3] = {0, 0, 1};
    float v[3] = {0, 0, 1};
};

EnvMapSetup PrepareEnvMap(const State& state);

// U and V of the lanes' vertices from their unit normals.
template <class V>
GE_LANES_INLINE void EnvMapLanes(const EnvMapSetup& setup, const Lanes3T<V>& n, V& u, V& v) {
    using namespace lanes;
    const V one = Set1<V>(1.0f), half = Set1<V>(0.5f);
    u = Mul(half, Add(Add(Add(one, Mul(n.x, Set1<V>(setup.u[0]))), Mul(n.y, Set1<V>(setup.u[1]))),
                      Mul(n.z, Set1<V>(setup.u[2]))));
    v = Mul(half, Add(Add(Add(one, Mul(n.x, Set1<V>(setup.v[0]))), Mul(n.y, Set1<V>(setup.v[1]))),
                      Mul(n.z, Set1<V>(setup.v[2]))));
}

}  // namespace psp::ge
