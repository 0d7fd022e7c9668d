// Render states, matrices, lighting, texturing and drawing.

#include "library.h"
#include "psp/gu.h"

using psp::ge::Op;
using psp::ge::TheLibrary;

namespace {

template <class... Values>
void Send(Op op, Values... payload)
{
    TheLibrary().list.Command(op, payload...);
}

// A vector the calls may leave out: zero then.
ScePspFVector3 OrZero(const ScePspFVector3* v)
{
    return v != nullptr ? *v : ScePspFVector3{};
}

// An enable bit in the list, and in the library's mirror of them (the
// scissor follows its bit).
void SetEnabled(int state, bool on)
{
    if (state < 0 || state >= GU_STATE_COUNT)
        return;
    psp::ge::Library& l = TheLibrary();
    const uint32_t bit = 1u << state;
    l.enables = on ? l.enables | bit : l.enables & ~bit;
    Send(on ? Op::kEnable : Op::kDisable, state);
    if (state == GU_SCISSOR_TEST)
        psp::ge::ScissorEnableChanged(l);
}

}  // namespace

void sceGuEnable(int state) { SetEnabled(state, true); }
void sceGuDisable(int state) { SetEnabled(state, false); }

void sceGuDepthFunc(int function) { Send(Op::kDepthFunc, function); }
void sceGuDepthMask(int mask) { Send(Op::kDepthMask, mask); }
void sceGuFrontFace(int order) { Send(Op::kFrontFace, order); }
void sceGuShadeModel(int mode) { Send(Op::kShadeModel, mode); }

void sceGuBlendFunc(int op, int src, int dst, unsigned int srcFix, unsigned int dstFix)
{
    Send(Op::kBlendFunc, op, src, dst, srcFix, dstFix);
}

void sceGuStencilFunc(int function, int reference, int mask) { Send(Op::kStencilFunc, function, reference, mask); }
void sceGuStencilOp(int fail, int zfail, int zpass) { Send(Op::kStencilOp, fail, zfail, zpass); }

void sceGuSetMatrix(int type, const ScePspFMatrix4* matrix)
{
    if (matrix == nullptr)
        return;
    auto& list = TheLibrary().list;
    list.Begin(Op::kMatrix, 17);
    list.Put(type);
    for (float f : matrix->m)
        list.Put(f);
}

void sceGuLight(int light, int type, int components, const ScePspFVector3* position)
{
    const ScePspFVector3 p = OrZero(position);
    Send(Op::kLight, light, type, components, p.x, p.y, p.z);
}

void sceGuLightColor(int light, int component, unsigned int color) { Send(Op::kLightColor, light, component, color); }

void sceGuLightAtt(int light, float constant, float linear, float quadratic)
{
    Send(Op::kLightAtt, light, constant, linear, quadratic);
}

void sceGuLightSpot(int light, const ScePspFVector3* direction, float exponent, float cutoff)
{
    const ScePspFVector3 d = OrZero(direction);
    Send(Op::kLightSpot, light, d.x, d.y, d.z, exponent, cutoff);
}

void sceGuLightMode(int mode) { Send(Op::kLightMode, mode); }

void sceGuAmbient(unsigned int color) { Send(Op::kAmbient, color); }

void sceGuMaterial(int components, unsigned int color) { Send(Op::kMaterial, components, color); }

void sceGuAmbientColor(unsigned int color) { sceGuMaterial(GU_AMBIENT, color); }
void sceGuColor(unsigned int color) { sceGuMaterial(GU_AMBIENT | GU_DIFFUSE | GU_SPECULAR, color); }

void sceGuModelColor(unsigned int emissive, unsigned int ambient, unsigned int diffuse, unsigned int specular)
{
    Send(Op::kModelColor, emissive, ambient, diffuse, specular);
}

void sceGuColorMaterial(int components) { Send(Op::kColorMaterial, components); }

void sceGuSpecular(float power) { Send(Op::kSpecular, power); }

void sceGuTexMode(int pixelFormat, int, int, int swizzled) { Send(Op::kTexMode, pixelFormat, swizzled); }

void sceGuTexImage(int mipLevel, int width, int height, int bufferWidth, const void* texels)
{
    if (mipLevel != 0)
        return;  // one level only
    // The registers keep log2 of the low 10 bits: powers of two up to 512.
    auto powerOfTwo = [](int v) {
        v &= 0x3FF;
        int p = 1;
        while (p * 2 <= v)
            p *= 2;
        return p;
    };
    Send(Op::kTexImage, powerOfTwo(width), powerOfTwo(height), bufferWidth, texels);
}

void sceGuTexFunc(int function, int component) { Send(Op::kTexFunc, function, component); }

void sceGuTexEnvColor(unsigned int color) { Send(Op::kTexEnvColor, color); }

void sceGuTexFilter(int minFilter, int magFilter) { Send(Op::kTexFilter, minFilter, magFilter); }
void sceGuTexWrap(int u, int v) { Send(Op::kTexWrap, u, v); }

void sceGuTexScale(float u, float v) { Send(Op::kTexScale, u, v); }

void sceGuTexOffset(float u, float v) { Send(Op::kTexOffset, u, v); }

void sceGuTexMapMode(int mode, int lightU, int lightV)
{
    // U comes from the light named second, V from the one named third.
    Send(Op::kTexMapMode, mode, lightU, lightV);
}

void sceGuTexProjMapMode(int mode) { Send(Op::kTexProjMapMode, mode); }

void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices)
{
    // The count is a 16-bit field under the primitive kind: larger counts
    // spill into the kind.
    const int kind = (primitive | ((count >> 16) & 7)) & 7;
    const int count16 = count & 0xFFFF;
    // Indexed drawing is not supported: such draws are refused as their type.
    const int type = indices != nullptr ? (vertexType | (1 << 11)) : vertexType;
    auto& list = TheLibrary().list;
    list.Command(Op::kDraw, kind, type, count16, vertices);
    // A drawing thread may start on it.
    list.Publish();
}
