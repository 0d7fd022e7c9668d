#include "texture.h"

#include <algorithm>
#include <cmath>

namespace psp::ge {

Sampler MakeSampler(const State& state)
{
    Sampler t;
    const int w = state.textureWidth > 0 ? state.textureWidth : 1;
    const int h = state.textureHeight > 0 ? state.textureHeight : 1;
    t.texels = state.texture;
    t.scaleU = static_cast<float>(w) * 256.0f;
    t.scaleV = static_cast<float>(h) * 256.0f;
    t.maxU = w - 1;
    t.maxV = h - 1;
    t.maskU = state.wrapU == 0 ? w - 1 : ~0;
    t.maskV = state.wrapV == 0 ? h - 1 : ~0;
    t.clampU = state.wrapU != 0;
    t.clampV = state.wrapV != 0;
    t.swizzled = state.textureSwizzled;
    const uint32_t tbw = state.textureBufferWidth > 0 ? static_cast<uint32_t>(state.textureBufferWidth) : 0u;
    t.bufferWidth = static_cast<int32_t>(std::min<uint32_t>(tbw, 32767u));
    return t;
}

bool IsMinified(const State& state, const float s[3], const float t[3], const float x[3], const float y[3])
{
    const double w = state.textureWidth, h = state.textureHeight;
    const double texels = std::fabs(((s[1] - s[0]) * (t[2] - t[0]) - (t[1] - t[0]) * (s[2] - s[0])) * w * h);
    const double pixels = std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]));
    return texels > pixels;
}

uint32_t SampleTexture(const State& state, float s, float t, bool bilinear)
{
    const Sampler sampler = MakeSampler(state);
    if (sampler.texels == nullptr)
        return 0xFFFFFFFFu;
    // X, Y in every lane (the wrap of the subtraction on overflow is harmless).
    const __m128i X = _mm_cvttps_epi32(_mm_set1_ps(s * sampler.scaleU));
    const __m128i Y = _mm_cvttps_epi32(_mm_set1_ps(t * sampler.scaleV));
    TexelQuads q;
    __m128i c;
    if (bilinear) {
        const __m128i half = _mm_set1_epi32(128);
        if (sampler.swizzled)
            tex::BilinearQuads<true>(sampler, _mm_sub_epi32(X, half), _mm_sub_epi32(Y, half), q);
        else
            tex::BilinearQuads<false>(sampler, _mm_sub_epi32(X, half), _mm_sub_epi32(Y, half), q);
        c = tex::MixBilinear(sampler.texels, q, 0);
    } else {
        if (sampler.swizzled)
            tex::NearestQuads<true>(sampler, X, Y, q);
        else
            tex::NearestQuads<false>(sampler, X, Y, q);
        c = tex::Unpack(tex::Load32(sampler.texels + q.o00[0]));
    }
    return tex::Pack(c);
}

}  // namespace psp::ge
