#pragma once
// The display list's commands: the library's calls append them (recorder.h),
// the engine executes them in order (executor.h). A command is one header
// word (operation in the low byte, payload word count above it) followed by
// its payload: ints, colours and floats take a word each, an address two
// (low half first). The list carries floats whole; the registers keep 24 of
// their bits (PayloadReader::Float).

#include <bit>
#include <cstddef>
#include <cstdint>

namespace psp::ge {

enum class Op : uint8_t {
    kEnable,           // state
    kDisable,          // state
    kDrawBuffer,       // pixel format, address (2 words), stride
    kDepthBuffer,      // address (2 words), stride
    kOffset,           // x, y
    kViewport,         // scale x, y; centre x, y (floats)
    kDepthRange,       // scale z, centre z (floats), min z, max z
    kScissor,          // x0, y0, x1, y1 (inclusive)
    kDepthFunc,        // function
    kDepthMask,        // mask
    kFrontFace,        // order
    kShadeModel,       // mode
    kBlendFunc,        // op, src, dst, fix src, fix dst
    kStencilFunc,      // function, reference, mask
    kStencilOp,        // fail, zfail, zpass
    kMatrix,           // type, 16 floats
    kLight,            // light, type, kind, position (3 floats)
    kLightColor,       // light, component, colour
    kLightAtt,         // light, 3 floats
    kLightSpot,        // light, direction (3 floats), exponent, cutoff
    kLightMode,        // mode
    kAmbient,          // global ambient RGBA
    kMaterial,         // components, colour (ambient takes alpha too)
    kModelColor,       // emissive, ambient RGB, diffuse, specular
    kColorMaterial,    // components
    kSpecular,         // power (float)
    kTexMode,          // format, swizzled
    kTexImage,         // width, height, buffer width, address (2 words)
    kTexFunc,          // function, component
    kTexEnvColor,      // colour
    kTexFilter,        // min, mag
    kTexWrap,          // u, v
    kTexScale,         // u, v (floats)
    kTexOffset,        // u, v (floats)
    kTexMapMode,       // mode, light u, light v
    kTexProjMapMode,   // mode
    kClearValues,      // colour, depth, stencil
    kClear,            // flags, width, height
    kDraw,             // primitive, vertex type, count, address (2 words)
};

// Reads a command's payload in the order it was recorded.
class PayloadReader {
public:
    explicit PayloadReader(const uint32_t* p) : p(p) {}
    void Skip(int words) { p += words; }
    int Int() { return static_cast<int>(*p++); }
    uint32_t Word() { return *p++; }
    // A colour register that keeps RGB only.
    uint32_t Rgb() { return *p++ & 0xFFFFFFu; }
    // A float register keeps the top 24 bits of the single: sign, exponent
    // and 15 mantissa bits; the low 8 bits are dropped (truncation towards
    // zero). Every float a command carries lands in such a register.
    float Float() { return std::bit_cast<float>(*p++ & 0xFFFFFF00u); }
    template <std::size_t N>
    void Floats(float (&to)[N])
    {
        for (float& f : to)
            f = Float();
    }
    const uint8_t* Pointer()
    {
        const uint64_t low = *p++;
        const uint64_t high = *p++;
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(low | (high << 32)));
    }

private:
    const uint32_t* p;
};

}  // namespace psp::ge
