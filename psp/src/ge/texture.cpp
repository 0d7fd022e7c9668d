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

// The copies' storage: room for several textures with their borders (at
// least the largest), made once per drawing thread (graphics engine memory,
// not the program's heap) so that drawing allocates nothing after a thread's
// first copy.
constexpr int kCopyMaxSide = 512;
constexpr std::size_t kCopyWords = std::size_t{1} << 20;  // 4 MiB
static_assert(kCopyWords >= (kCopyMaxSide + 2) * (kCopyMaxSide + 2));
constexpr int kMaxKeptCopies = 32;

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
            words = static_cast<uint32_t*>(std::aligned_alloc(64, kCopyWords * sizeof(uint32_t)));
            if (words == nullptr)
                throw std::bad_alloc();
        }
        return words;
    }
};
thread_local CopyStorage gCopy;

// [begin, end) of a span of memory.
struct Range {
    uintptr_t begin = 0, end = 0;
};
bool Overlap(Range a, Range b) { return a.begin < b.end && b.begin < a.end; }

// A copy kept for the rest of the list: which texture, where its bytes lie,
// where the copy is.
struct KeptCopy {
    const uint8_t* texels = nullptr;
    int width = 0, height = 0, bufferWidth = 0;
    bool swizzled = false, clampU = false, clampV = false;
    Range bytes;
    std::size_t at = 0;  // first word in the storage
    bool Holds(const Sampler& s, int w, int h) const
    {
        return s.texels == texels && w == width && h == height && s.bufferWidth == bufferWidth &&
               s.swizzled == swizzled && s.clampU == clampU && s.clampV == clampV;
    }
};
struct KeptCopies {
    KeptCopy copies[kMaxKeptCopies];
    int count = 0;
    std::size_t used = 0;  // words of the storage taken
};
thread_local KeptCopies gKept;

// The draw command's use of the copies.
struct CopyState {
    bool open = false;     // inside a draw command
    bool decided = false;  // the draw's eligibility is known
    bool refused = false;  // the draw cannot use a copy
    const uint32_t* copy = nullptr;  // the draw's copy, once found or built
    uint64_t pending = 0;  // pixels the draw's triangles have asked for so far
    uint64_t triangles = 1;  // in the draw
};
thread_local CopyState gCopyState;

bool PowerOfTwo(int x) { return x > 0 && (x & (x - 1)) == 0; }

// The bytes a draw or clear may write in a buffer of elementBytes-byte
// elements: the rows its scissor allows, whole.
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

// The bytes of a texture as the sampler reads them.
Range TextureBytes(const Sampler& sampler, int w, int h)
{
    const int tbw = sampler.bufferWidth;
    uint64_t last;
    if (sampler.swizzled)
        last = static_cast<uint64_t>((h - 1) >> 3) * static_cast<uint64_t>(tbw) * 32 +
               static_cast<uint64_t>(std::min(h - 1, 7)) * 16 + static_cast<uint64_t>((w - 1) >> 2) * 128 +
               static_cast<uint64_t>(std::min(w - 1, 3)) * 4;
    else
        last = (static_cast<uint64_t>(h - 1) * static_cast<uint64_t>(tbw) + static_cast<uint64_t>(w - 1)) * 4;
    const auto t = reinterpret_cast<uintptr_t>(sampler.texels);
    return Range{t, t + static_cast<uintptr_t>(last) + 4};
}

}  // namespace

void ForgetTextureCopies()
{
    gKept.count = 0;
    gKept.used = 0;
}

void NoteTextureWrites(const State& state)
{
    KeptCopies& k = gKept;
    if (k.count == 0)
        return;
    const Range color = Rows(state.drawBuffer, state.drawStride, 4, state);
    const Range depth = Rows(state.depthBuffer, state.depthStride, 2, state);
    for (int i = 0; i < k.count; ++i) {
        if (Overlap(k.copies[i].bytes, color) || Overlap(k.copies[i].bytes, depth)) {
            // Written over: forget it (its storage is taken again once every
            // copy is forgotten).
            k.copies[i] = k.copies[--k.count];
            --i;
        }
    }
    if (k.count == 0)
        k.used = 0;
}

void OpenTextureCopy(const State& state, int triangles)
{
    NoteTextureWrites(state);
    gCopyState = CopyState();
    gCopyState.open = true;
    gCopyState.triangles = static_cast<uint64_t>(std::max(triangles, 1));
}

void CloseTextureCopy() { gCopyState.open = false; }

const uint8_t* TextureCopy(const State& state, uint64_t pixels, Sampler& sampler, bool& refused)
{
    CopyState& c = gCopyState;
    refused = !c.open || c.refused;
    if (refused)
        return nullptr;
    const int w = state.textureWidth, h = state.textureHeight;
    if (c.copy != nullptr) {
        sampler.copyPitch = (w + 2) * 4;
        return reinterpret_cast<const uint8_t*>(c.copy);
    }
    if (!c.decided) {
        c.decided = true;
        // The draw's state holds for all its triangles: decide once. Not for
        // a texture the draw itself may write.
        bool ok = sampler.texels != nullptr && PowerOfTwo(w) && PowerOfTwo(h) && w <= kCopyMaxSide && h <= kCopyMaxSide;
        if (ok) {
            const Range texture = TextureBytes(sampler, w, h);
            ok = !Overlap(texture, Rows(state.drawBuffer, state.drawStride, 4, state)) &&
                 !Overlap(texture, Rows(state.depthBuffer, state.depthStride, 2, state));
        }
        c.refused = refused = !ok;
        if (!ok)
            return nullptr;
        // A copy an earlier draw of the list made.
        KeptCopies& k = gKept;
        for (int i = 0; i < k.count; ++i) {
            if (k.copies[i].Holds(sampler, w, h)) {
                c.copy = gCopy.Get() + k.copies[i].at;
                sampler.copyPitch = (w + 2) * 4;
                return reinterpret_cast<const uint8_t*>(c.copy);
            }
        }
    }
    // Worth building once the draw's triangles may cover an eighth of the
    // texture's size: those that asked so far, or all of them if they are
    // like this one (a draw of many small triangles takes the copy from its
    // first).
    const uint64_t worth = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) / 8;
    c.pending += pixels;
    if (c.pending < worth && pixels * c.triangles < worth)
        return nullptr;
    KeptCopies& k = gKept;
    const std::size_t words = static_cast<std::size_t>(w + 2) * static_cast<std::size_t>(h + 2);
    if (k.count == kMaxKeptCopies || k.used + words > kCopyWords)
        ForgetTextureCopies();  // full: start again
    KeptCopy& kept = k.copies[k.count++];
    kept.texels = sampler.texels;
    kept.width = w;
    kept.height = h;
    kept.bufferWidth = sampler.bufferWidth;
    kept.swizzled = sampler.swizzled;
    kept.clampU = sampler.clampU;
    kept.clampV = sampler.clampV;
    kept.bytes = TextureBytes(sampler, w, h);
    // Each copy from a 64-byte boundary.
    kept.at = k.used;
    k.used += (words + 15) / 16 * 16;
    uint32_t* const copy = gCopy.Get() + kept.at;
    Build(copy, sampler, w, h);
    c.copy = copy;
    sampler.copyPitch = (w + 2) * 4;
    return reinterpret_cast<const uint8_t*>(copy);
}

}  // namespace psp::ge
