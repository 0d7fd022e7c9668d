// Render states, matrices, lighting, texturing and drawing.

#include "library.h"
#include "psp/gu.h"

using psp::ge::Op;
using psp::ge::TheLibrary;

namespace {

void Send1(Op op, int a)
{
    auto& list = TheLibrary().list;
    list.Begin(op, 1);
    list.Int(a);
}

void Send2(Op op, int a, int b)
{
    auto& list = TheLibrary().list;
    list.Begin(op, 2);
    list.Int(a);
    list.Int(b);
}

void Send3(Op op, int a, int b, int c)
{
    auto& list = TheLibrary().list;
    list.Begin(op, 3);
    list.Int(a);
    list.Int(b);
    list.Int(c);
}

}  // namespace

void sceGuEnable(int state)
{
    if (state < 0 || state >= GU_STATE_COUNT)
        return;
    psp::ge::Library& l = TheLibrary();
    l.enables |= 1u << state;
    Send1(Op::kEnable, state);
    if (state == GU_SCISSOR_TEST)
        psp::ge::ScissorEnableChanged(l);
}

void sceGuDisable(int state)
{
    if (state < 0 || state >= GU_STATE_COUNT)
        return;
    psp::ge::Library& l = TheLibrary();
    l.enables &= ~(1u << state);
    Send1(Op::kDisable, state);
    if (state == GU_SCISSOR_TEST)
        psp::ge::ScissorEnableChanged(l);
}

void sceGuDepthFunc(int function) { Send1(Op::kDepthFunc, function); }
void sceGuDepthMask(int mask) { Send1(Op::kDepthMask, mask); }
void sceGuFrontFace(int order) { Send1(Op::kFrontFace, order); }
void sceGuShadeModel(int mode) { Send1(Op::kShadeModel, mode); }

void sceGuBlendFunc(int op, int src, int dst, unsigned int srcFix, unsigned int dstFix)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kBlendFunc, 5);
    list.Int(op);
    list.Int(src);
    list.Int(dst);
    list.Word(srcFix);
    list.Word(dstFix);
}

void sceGuStencilFunc(int function, int reference, int mask) { Send3(Op::kStencilFunc, function, reference, mask); }
void sceGuStencilOp(int fail, int zfail, int zpass) { Send3(Op::kStencilOp, fail, zfail, zpass); }

void sceGuSetMatrix(int type, const ScePspFMatrix4* matrix)
{
    if (matrix == nullptr)
        return;
    auto& list = TheLibrary().list;
    list.Begin(Op::kMatrix, 17);
    list.Int(type);
    for (float f : matrix->m)
        list.Float(f);
}

void sceGuLight(int light, int type, int components, const ScePspFVector3* position)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kLight, 6);
    list.Int(light);
    list.Int(type);
    list.Int(components);
    list.Float(position != nullptr ? position->x : 0.0f);
    list.Float(position != nullptr ? position->y : 0.0f);
    list.Float(position != nullptr ? position->z : 0.0f);
}

void sceGuLightColor(int light, int component, unsigned int color)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kLightColor, 3);
    list.Int(light);
    list.Int(component);
    list.Word(color);
}

void sceGuLightAtt(int light, float constant, float linear, float quadratic)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kLightAtt, 4);
    list.Int(light);
    list.Float(constant);
    list.Float(linear);
    list.Float(quadratic);
}

void sceGuLightSpot(int light, const ScePspFVector3* direction, float exponent, float cutoff)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kLightSpot, 6);
    list.Int(light);
    list.Float(direction != nullptr ? direction->x : 0.0f);
    list.Float(direction != nullptr ? direction->y : 0.0f);
    list.Float(direction != nullptr ? direction->z : 0.0f);
    list.Float(exponent);
    list.Float(cutoff);
}

void sceGuLightMode(int mode) { Send1(Op::kLightMode, mode); }

void sceGuAmbient(unsigned int color)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kAmbient, 1);
    list.Word(color);
}

void sceGuMaterial(int components, unsigned int color)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kMaterial, 2);
    list.Int(components);
    list.Word(color);
}

void sceGuAmbientColor(unsigned int color) { sceGuMaterial(GU_AMBIENT, color); }
void sceGuColor(unsigned int color) { sceGuMaterial(GU_AMBIENT | GU_DIFFUSE | GU_SPECULAR, color); }

void sceGuModelColor(unsigned int emissive, unsigned int ambient, unsigned int diffuse, unsigned int specular)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kModelColor, 4);
    list.Word(emissive);
    list.Word(ambient);
    list.Word(diffuse);
    list.Word(specular);
}

void sceGuColorMaterial(int components) { Send1(Op::kColorMaterial, components); }

void sceGuSpecular(float power)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kSpecular, 1);
    list.Float(power);
}

void sceGuTexMode(int pixelFormat, int, int, int swizzled) { Send2(Op::kTexMode, pixelFormat, swizzled); }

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
    auto& list = TheLibrary().list;
    list.Begin(Op::kTexImage, 5);
    list.Int(powerOfTwo(width));
    list.Int(powerOfTwo(height));
    list.Int(bufferWidth);
    list.Pointer(texels);
}

void sceGuTexFunc(int function, int component) { Send2(Op::kTexFunc, function, component); }

void sceGuTexEnvColor(unsigned int color)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kTexEnvColor, 1);
    list.Word(color);
}

void sceGuTexFilter(int minFilter, int magFilter) { Send2(Op::kTexFilter, minFilter, magFilter); }
void sceGuTexWrap(int u, int v) { Send2(Op::kTexWrap, u, v); }

void sceGuTexScale(float u, float v)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kTexScale, 2);
    list.Float(u);
    list.Float(v);
}

void sceGuTexOffset(float u, float v)
{
    auto& list = TheLibrary().list;
    list.Begin(Op::kTexOffset, 2);
    list.Float(u);
    list.Float(v);
}

void sceGuTexMapMode(int mode, int lightU, int lightV)
{
    // U comes from the light named second, V from the one named third.
    Send3(Op::kTexMapMode, mode, lightU, lightV);
}

void sceGuTexProjMapMode(int mode) { Send1(Op::kTexProjMapMode, mode); }

void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices)
{
    // The count is a 16-bit field under the primitive kind: larger counts
    // spill into the kind.
    const int kind = (primitive | ((count >> 16) & 7)) & 7;
    const int count16 = count & 0xFFFF;
    // Indexed drawing is not supported: such draws are refused as their type.
    const int type = indices != nullptr ? (vertexType | (1 << 11)) : vertexType;
    auto& list = TheLibrary().list;
    list.Begin(Op::kDraw, 5);
    list.Int(kind);
    list.Int(type);
    list.Int(count16);
    list.Pointer(vertices);
    // A drawing thread may start on it.
    list.Publish();
}
