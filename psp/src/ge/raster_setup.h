#pragma once
// What the rasteriser's set-up hands its pixel loops: the draw command's part
// (Context), one triangle's (Setup), and the tables of kernels. The kernels
// (raster_kernels.h) are built twice: for every x86-64 processor, and for
// processors with AVX2 (raster_wide.cpp), whose row kernels take eight pixels
// at a time where that pays. Both give the same pixels to the bit.

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "culling.h"
#include "pipeline.h"
#include "pixel.h"
#include "texture.h"

namespace psp::ge::raster {

// Pixel loop variants: texture sampler and depth mode.
constexpr int kTexOff = 0, kTexNearest = 1, kTexNearestSwizzled = 2, kTexBilinear = 3, kTexBilinearSwizzled = 4,
              kTexBilinearCopy = 5;  // from the texture copy (texture.h)
constexpr int kTexModes = 6;
constexpr int kDepthOff = 0, kDepthGequalWrite = 1, kDepthGeneric = 2;
constexpr int kDepthModes = 3;

// Interpolated attributes, in pairs for two-lane double arithmetic: a pair is
// set up and evaluated only when the triangle uses it (the inverse w shares
// its pair with depth). Code built for AVX2 evaluates them four at a time:
// the colour, then depth and 1/w with the texture's pair.
enum Attribute { kR, kG, kB, kA, kZ, kIW, kSW, kTW, kSR, kSG, kSB, kPad, kAttributes };

// Each row's span, [lo, hi] (empty when lo > hi), indexed from the first row.
struct Spans {
    int32_t lo[kMaxRow + 1];
    int32_t hi[kMaxRow + 1];
};

struct KernelTables;

// What the state gives the pixel loops: everything that holds for a whole
// draw command. Worked out per triangle for a lone DrawTriangle, once per
// draw between BeginDrawCommand and EndDrawCommand.
struct Context {
    uint32_t* color = nullptr;
    ptrdiff_t colorStride = 0;
    uint16_t* depth = nullptr;
    ptrdiff_t depthStride = 0;
    // Pixel limits: scissor, buffers.
    int xLow = 0, xHigh = -1, yLow = 0, yHigh = -1;
    CullRule cull;
    bool smooth = false;
    int minZ = 0, maxZ = 65535;
    int depthMode = kDepthOff;
    int depthFunc = 0;
    bool depthWrite = false;
    bool stencil = false;
    // A pixel that fails the depth test changes nothing, and the test is
    // GEQUAL or GREATER: a triangle whose depths all lie below the stored
    // ones under it can be passed over (see Hidden in raster.cpp).
    bool skipsHidden = false;
    int stencilFunc = 0;
    uint32_t stencilRef = 0, stencilRefMasked = 0, stencilMask = 0;
    int stencilFail = 0, stencilZFail = 0, stencilZPass = 0;
    // The alpha byte a written pixel gets without the stencil kernels: the
    // stored byte where alphaKeep has it, or'ed with alphaSet (see
    // MakeContext).
    __m128i alphaKeep = _mm_set1_epi32(static_cast<int>(0xFF000000u)), alphaSet = _mm_setzero_si128();
    bool blend = false;
    pixel::BlendSetup blendSetup;
    bool textured = false;
    bool minBilinear = false, magBilinear = false;
    int nearestMode = kTexOff, bilinearMode = kTexOff;
    Sampler sampler;
    int texFunction = 0;
    bool texRgba = false;
    bool doubled = false;  // GU_FRAGMENT_2X: the texture function's colour doubled
    bool modulateRgba = false;
    __m128i env = _mm_setzero_si128();
    // The texture copy (texture.h), once the draw has one.
    bool copyReady = false;
    bool copyRefused = false;
    Sampler copySampler;
    __m128i copyLow = _mm_setzero_si128(), copyHigh = _mm_setzero_si128();  // its index bounds (tex::CopySetup)
    // The kernels: four or eight lanes (WideLanes).
    const KernelTables* kernels = nullptr;
};

// Everything the pixel loops need for one triangle.
struct Setup {
    const Context* c = nullptr;
    const ScreenVertex* v[3] = {};  // clockwise on the display
    const Spans* spans = nullptr;   // the row kernel's coverage
    int px0 = 0, px1 = -1, py0 = 0, py1 = -1;
    double X0 = 0, Y0 = 0;  // vertex 0 in pixels
    // Attribute values at vertex 0 and their gradients per pixel; only the
    // pairs the triangle uses are set.
    alignas(32) double f0[kAttributes];
    alignas(32) double dfdx[kAttributes];
    alignas(32) double dfdy[kAttributes];
    bool rangeCheck = false;
    bool secondary = false;
    // Subtracted from the texel positions X, Y (texture.h, 1/256 texel):
    // half a texel for bilinear, more for sprites (raster.h).
    int32_t texelOffset = 0;
    // The colour goes on unchanged: additive blending by a source alpha of
    // 0 at every vertex (so at every pixel) leaves the stored colour as it
    // is, and a pixel that passes its tests only gets its alpha byte.
    bool keepsColor = false;
};

// A kernel draws the pixels of one triangle and returns how many it coloured.
using Kernel = uint64_t (*)(const Setup&);

constexpr int KernelIndex(int tex, int depth, bool blend, bool stencil)
{
    return ((tex * kDepthModes + depth) * 2 + (blend ? 1 : 0)) * 2 + (stencil ? 1 : 0);
}
constexpr std::size_t kKernelVariants = kTexModes * kDepthModes * 4;

// Every kernel variant: the row kernels (spans), the small ones (lane-wise
// coverage), and those for triangles that keep the colour, indexed by depth
// mode * 2 + small.
struct KernelTables {
    std::array<Kernel, kKernelVariants> row, small;
    std::array<Kernel, kDepthModes * 2> alphaOnly;
};

// The kernels built for AVX2; only for processors that have it.
const KernelTables& WideKernels();

}  // namespace psp::ge::raster
