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
    t.swizzled = state.textureSwizzled;
    const uint32_t tbw = state.textureBufferWidth > 0 ? static_cast<uint32_t>(state.textureBufferWidth) : 0u;
    t.bufferWidth = static_cast<int32_t>(std::min<uint32_t>(tbw, 32767u));
    t.rowPitch = t.swizzled ? static_cast<uint32_t>(t.bufferWidth) * 32u : static_cast<uint32_t>(t.bufferWidth) * 4u;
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
    const __m128i st = _mm_cvttps_epi32(_mm_mul_ps(_mm_set_ps(0, 0, t, s), _mm_set_ps(0, 0, sampler.scaleV, sampler.scaleU)));
    alignas(16) int32_t xy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xy), st);
    __m128i c;
    if (bilinear) {
        c = sampler.swizzled ? tex::SampleBilinear<true>(sampler, xy[0] - 128, xy[1] - 128)
                             : tex::SampleBilinear<false>(sampler, xy[0] - 128, xy[1] - 128);
    } else {
        c = sampler.swizzled ? tex::SampleNearest<true>(sampler, xy[0], xy[1])
                             : tex::SampleNearest<false>(sampler, xy[0], xy[1]);
    }
    return tex::Pack(c);
}

}  // namespace psp::ge
