#include "texture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "psp/heap.h"

namespace psp::ge {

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
    TexelFetch f;
    __m128i c;
    if (bilinear) {
        const __m128i half = _mm_set1_epi32(128);
        if (sampler.swizzled)
            tex::BilinearSetup4<true>(sampler, _mm_sub_epi32(X, half), _mm_sub_epi32(Y, half), f);
        else
            tex::BilinearSetup4<false>(sampler, _mm_sub_epi32(X, half), _mm_sub_epi32(Y, half), f);
        c = tex::BilinearPair(sampler.texels, f, 0);
    } else {
        if (sampler.swizzled)
            tex::NearestSetup4<true>(sampler, X, Y, f);
        else
            tex::NearestSetup4<false>(sampler, X, Y, f);
        c = tex::NearestPair(sampler.texels, f, 0);
    }
    return tex::Pack(c);
}

// The texture copy (see texture.h). Each drawing thread has its own copy and
// state.
namespace {

// The copy's storage: the largest texture with its border, made once per
// drawing thread (graphics engine memory, not the program's heap) so that
// drawing allocates nothing after a thread's first copy.
constexpr int kCopyMaxSide = 512;
constexpr std::size_t kCopyWords = (kCopyMaxSide + 2) * (kCopyMaxSide + 2);

struct CopyStorage {
    uint32_t* words = nullptr;
    CopyStorage() = default;
    CopyStorage(const CopyStorage&) = delete;
    CopyStorage& operator=(const CopyStorage&) = delete;
    ~CopyStorage() { std::free(words); }
    uint32_t* Get()
    {
        if (words == nullptr) {
            host::PlatformScope platform;
            // The size a multiple of the alignment, as aligned_alloc wants.
            constexpr std::size_t kBytes = (kCopyWords * sizeof(uint32_t) + 63) / 64 * 64;
            words = static_cast<uint32_t*>(std::aligned_alloc(64, kBytes));
            if (words == nullptr)
                throw std::bad_alloc();
        }
        return words;
    }
};
thread_local CopyStorage gCopy;

struct CopyState {
    bool open = false;     // inside a draw command
    bool decided = false;  // the draw's eligibility is known
    bool refused = false;  // the draw cannot use a copy
    bool built = false;    // the copy holds the draw's texture
    uint64_t pending = 0;  // pixels the draw's triangles have asked for so far
    // What was copied.
    const uint8_t* texels = nullptr;
    int width = 0, height = 0, bufferWidth = 0;
    bool swizzled = false, clampU = false, clampV = false;
};
thread_local CopyState gCopyState;

bool PowerOfTwo(int x) { return x > 0 && (x & (x - 1)) == 0; }

// [begin, end) of the bytes a draw may write in a buffer of elementBytes-byte
// elements: the rows its scissor allows, whole.
struct Range {
    uintptr_t begin = 0, end = 0;
};
Range Rows(const void* base, int stride, int elementBytes, const State& s)
{
    Range r;
    if (base == nullptr || stride <= 0)
        return r;
    const int y0 = std::max(s.scissorY0, 0);
    const int y1 = std::min(s.scissorY1, 1023);
    if (y0 > y1)
        return r;
    const auto b = reinterpret_cast<uintptr_t>(base);
    r.begin = b + static_cast<uintptr_t>(y0) * static_cast<uintptr_t>(stride) * static_cast<uintptr_t>(elementBytes);
    r.end = b + static_cast<uintptr_t>(y1 + 1) * static_cast<uintptr_t>(stride) * static_cast<uintptr_t>(elementBytes);
    return r;
}
bool Overlap(Range a, Range b) { return a.begin < b.end && b.begin < a.end; }

// Byte offset of texel (u, v) exactly as the sampler's RowOffset4 and
// ColumnOffset4 form it (the swizzled row part ORs its two terms).
uint32_t TexelOffset(int u, int v, int tbw, bool swizzled)
{
    const auto U = static_cast<uint32_t>(u), V = static_cast<uint32_t>(v), W = static_cast<uint32_t>(tbw);
    if (swizzled)
        return ((((V >> 3) * W) << 5) | ((V & 7) << 4)) + (((U >> 2) << 7) | ((U & 3) << 2));
    return ((V * W) << 2) + (U << 2);
}

int Wrap(int x, int size, bool clamp) { return clamp ? std::clamp(x, 0, size - 1) : x & (size - 1); }

void Build(uint32_t* copy, const Sampler& s, int w, int h)
{
    const int pitch = w + 2;
    for (int r = 0; r < h + 2; ++r) {
        const int v = Wrap(r - 1, h, s.clampV);
        uint32_t* row = copy + static_cast<std::size_t>(r) * static_cast<std::size_t>(pitch);
        if (s.swizzled && w >= 4) {
            // Four texels of a block row lie side by side.
            for (int u = 0; u < w; u += 4)
                std::memcpy(row + 1 + u, s.texels + TexelOffset(u, v, s.bufferWidth, true), 16);
        } else if (!s.swizzled) {
            std::memcpy(row + 1, s.texels + TexelOffset(0, v, s.bufferWidth, false), static_cast<std::size_t>(w) * 4);
        } else {
            for (int u = 0; u < w; ++u)
                row[1 + u] = tex::Load32(s.texels + TexelOffset(u, v, s.bufferWidth, true));
        }
        row[0] = tex::Load32(s.texels + TexelOffset(Wrap(-1, w, s.clampU), v, s.bufferWidth, s.swizzled));
        row[w + 1] = tex::Load32(s.texels + TexelOffset(Wrap(w, w, s.clampU), v, s.bufferWidth, s.swizzled));
    }
}

}  // namespace

void OpenTextureCopy()
{
    gCopyState = CopyState();
    gCopyState.open = true;
}

void CloseTextureCopy() { gCopyState.open = false; }

const uint8_t* TextureCopy(const State& state, uint64_t pixels, Sampler& sampler, bool& refused)
{
    CopyState& c = gCopyState;
    refused = !c.open || c.refused;
    if (refused)
        return nullptr;
    const int w = state.textureWidth, h = state.textureHeight;
    if (c.built && sampler.texels == c.texels && w == c.width && h == c.height && sampler.bufferWidth == c.bufferWidth &&
        sampler.swizzled == c.swizzled && sampler.clampU == c.clampU && sampler.clampV == c.clampV) {
        sampler.copyPitch = (w + 2) * 4;
        return reinterpret_cast<const uint8_t*>(gCopy.words);
    }
    if (!c.decided) {
        c.decided = true;
        // The draw's state holds for all its triangles: decide once.
        bool ok = sampler.texels != nullptr && PowerOfTwo(w) && PowerOfTwo(h) && w <= kCopyMaxSide && h <= kCopyMaxSide;
        if (ok) {
            // The texture's bytes against what the draw may write.
            const int tbw = sampler.bufferWidth;
            uint64_t last;
            if (sampler.swizzled)
                last = static_cast<uint64_t>((h - 1) >> 3) * static_cast<uint64_t>(tbw) * 32 +
                       static_cast<uint64_t>(std::min(h - 1, 7)) * 16 + static_cast<uint64_t>((w - 1) >> 2) * 128 +
                       static_cast<uint64_t>(std::min(w - 1, 3)) * 4;
            else
                last = (static_cast<uint64_t>(h - 1) * static_cast<uint64_t>(tbw) + static_cast<uint64_t>(w - 1)) * 4;
            const auto t = reinterpret_cast<uintptr_t>(sampler.texels);
            const Range texture{t, t + static_cast<uintptr_t>(last) + 4};
            ok = !Overlap(texture, Rows(state.drawBuffer, state.drawStride, 4, state)) &&
                 !Overlap(texture, Rows(state.depthBuffer, state.depthStride, 2, state));
        }
        c.refused = refused = !ok;
        if (!ok)
            return nullptr;
    }
    // Worth building once the draw's triangles may have covered an eighth of
    // the texture's size.
    c.pending += pixels;
    if (c.pending < static_cast<uint64_t>(w) * static_cast<uint64_t>(h) / 8)
        return nullptr;
    uint32_t* const copy = gCopy.Get();
    Build(copy, sampler, w, h);
    c.built = true;
    c.texels = sampler.texels;
    c.width = w;
    c.height = h;
    c.bufferWidth = sampler.bufferWidth;
    c.swizzled = sampler.swizzled;
    c.clampU = sampler.clampU;
    c.clampV = sampler.clampV;
    sampler.copyPitch = (w + 2) * 4;
    return reinterpret_cast<const uint8_t*>(copy);
}

}  // namespace psp::ge
