/*
 * Applies one recorded command to the registers, reading its payload through PayloadReader in a
 * fixed field order. Each case must read the fields in the order and number the command was
 * recorded with, because the reader only advances. Light commands pick a light from their first
 * field, matrices are copied into one of three register sets, and material commands may update
 * several colours at once.
 */
#include "state_commands.h"

#include <algorithm>

#include "psp/gu.h"

namespace psp::ge {
namespace {

// The light a command names (0..3).
LightState& Light(State& s, PayloadReader& r)
{
    // Only the low two bits select a light, so index 5 sets light 1 and no index goes past
    // lights[3].
    return s.lights[r.Int() & 3];
}

void SetMatrix(State& s, PayloadReader& r)
{
    const int type = r.Int();
    float m[16];
    r.Floats(m);
    // For any other type the 16 floats are still read, then dropped.
    float* target = type == GU_PROJECTION ? s.projection : type == GU_VIEW ? s.view : type == GU_MODEL ? s.world : nullptr;
    if (target == nullptr)
        return;  // the texture matrix is not used by this engine
    // The projection keeps all 16 values as given.
    std::copy(m, m + 16, target);
    if (type != GU_PROJECTION) {
        // 4x3 registers: the bottom row is implied.
        target[3] = target[7] = target[11] = 0.0f;
        target[15] = 1.0f;
    }
}

void SetLightColor(LightState& light, int component, uint32_t color)
{
    // Each component is compared for equality, so a value not listed here changes no colour.
    if (component == GU_AMBIENT)
        light.ambient = color;
    else if (component == GU_DIFFUSE)
        light.diffuse = color;
    else if (component == GU_SPECULAR)
        light.specular = color;
    else if (component == GU_AMBIENT_AND_DIFFUSE)
        light.ambient = color;  // only the ambient register is written
    else if (component == GU_DIFFUSE_AND_SPECULAR)
        light.diffuse = light.specular = color;
}

}  // namespace

void SetRegisters(State& s, Op op, const uint32_t* payload)
{
    PayloadReader r(payload);
    switch (op) {
    case Op::kEnable:
        // The payload value is a bit number: 3 sets bit 3, mask 0x8.
        s.enables |= 1u << r.Int();
        break;
    case Op::kDisable:
        s.enables &= ~(1u << r.Int());
        break;
    case Op::kDrawBuffer:
        r.Skip(1);  // the pixel format: 8888 only
        // The reader yields const bytes while the registers hold writable buffer pointers, hence
        // the const_cast.
        s.drawBuffer = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(r.Pointer()));
        s.drawStride = r.Int();
        break;
    case Op::kDepthBuffer:
        s.depthBuffer = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(r.Pointer()));
        s.depthStride = r.Int();
        break;
    case Op::kOffset:
        s.offsetX = r.Int();
        s.offsetY = r.Int();
        break;
    case Op::kViewport:
        s.viewportScale[0] = r.Float();
        s.viewportScale[1] = r.Float();
        s.viewportCenter[0] = r.Float();
        s.viewportCenter[1] = r.Float();
        break;
    case Op::kDepthRange:
        s.viewportScale[2] = r.Float();
        s.viewportCenter[2] = r.Float();
        // The third scale and centre component belong to z; minZ and maxZ follow as integers.
        s.minZ = r.Int();
        s.maxZ = r.Int();
        break;
    case Op::kScissor:
        s.scissorX0 = r.Int();
        s.scissorY0 = r.Int();
        s.scissorX1 = r.Int();
        s.scissorY1 = r.Int();
        break;
    case Op::kDepthFunc:
        s.depthFunc = r.Int();
        break;
    case Op::kDepthMask:
        s.depthWriteDisabled = r.Int() != 0;
        break;
    case Op::kFrontFace:
        s.frontFace = r.Int();
        break;
    case Op::kShadeModel:
        s.shadeModel = r.Int();
        break;
    case Op::kBlendFunc:
        s.blendOp = r.Int();
        s.blendSrc = r.Int();
        s.blendDst = r.Int();
        s.blendFixSrc = r.Rgb();
        s.blendFixDst = r.Rgb();
        break;
    case Op::kStencilFunc:
        s.stencilFunc = r.Int();
        // Reference and mask keep their low 8 bits: 0x1FF becomes 0xFF.
        s.stencilRef = r.Int() & 0xFF;
        s.stencilMask = r.Int() & 0xFF;
        break;
    case Op::kStencilOp:
        s.stencilFail = r.Int();
        s.stencilZFail = r.Int();
        s.stencilZPass = r.Int();
        break;
    case Op::kMatrix:
        SetMatrix(s, r);
        break;
    case Op::kLight: {
        LightState& light = Light(s, r);
        light.type = r.Int();
        const int components = r.Int();
        // Powered diffuse maps to kind 2, diffuse-and-specular to 1, anything else to 0.
        light.kind = components == GU_POWERED_DIFFUSE ? 2 : components == GU_DIFFUSE_AND_SPECULAR ? 1 : 0;
        r.Floats(light.position);
        break;
    }
    case Op::kLightColor: {
        LightState& light = Light(s, r);
        const int component = r.Int();
        SetLightColor(light, component, r.Rgb());
        break;
    }
    case Op::kLightAtt: {
        LightState& light = Light(s, r);
        r.Floats(light.attenuation);
        break;
    }
    case Op::kLightSpot: {
        LightState& light = Light(s, r);
        r.Floats(light.direction);
        light.spotExponent = r.Float();
        light.spotCutoff = r.Float();
        // Marks that a spot command reached this light; nothing in this switch clears it.
        light.spotSet = true;
        break;
    }
    case Op::kLightMode:
        s.lightMode = r.Int();
        break;
    case Op::kAmbient:
        s.globalAmbient = r.Word();
        break;
    case Op::kMaterial: {
        const int components = r.Int();
        const uint32_t color = r.Word();
        // Components is a bit mask, so one command can set several colours; ambient keeps all 32
        // bits of the word, while diffuse and specular drop the top byte.
        if (components & GU_AMBIENT)
            s.materialAmbient = color;
        if (components & GU_DIFFUSE)
            s.materialDiffuse = color & 0xFFFFFF;
        if (components & GU_SPECULAR)
            s.materialSpecular = color & 0xFFFFFF;
        break;
    }
    case Op::kModelColor:
        s.materialEmissive = r.Rgb();
        // The top byte of the ambient colour is kept and the new colour is ORed into the bits
        // below it.
        s.materialAmbient = (s.materialAmbient & 0xFF000000u) | r.Rgb();
        s.materialDiffuse = r.Rgb();
        s.materialSpecular = r.Rgb();
        break;
    case Op::kColorMaterial:
        s.colorMaterial = r.Int();
        break;
    case Op::kSpecular:
        s.specularPower = r.Float();
        break;
    case Op::kTexMode:
        s.textureFormat = r.Int();
        // Any nonzero value means swizzled.
        s.textureSwizzled = r.Int() != 0;
        break;
    case Op::kTexImage:
        // Width, height, buffer width, then pointer: the guard reads kTexImage payloads in this
        // same order.
        s.textureWidth = r.Int();
        s.textureHeight = r.Int();
        s.textureBufferWidth = r.Int();
        s.texture = r.Pointer();
        break;
    case Op::kTexFunc:
        s.textureFunction = r.Int();
        s.textureComponent = r.Int();
        break;
    case Op::kTexEnvColor:
        s.textureEnvColor = r.Rgb();
        break;
    case Op::kTexFilter:
        s.minFilter = r.Int();
        s.magFilter = r.Int();
        break;
    case Op::kTexWrap:
        s.wrapU = r.Int();
        s.wrapV = r.Int();
        break;
    case Op::kTexScale:
        r.Floats(s.textureScale);
        break;
    case Op::kTexOffset:
        r.Floats(s.textureOffset);
        break;
    case Op::kTexMapMode:
        s.textureMapMode = r.Int();
        // The light indices used for texture mapping keep only the low two bits, 0..3.
        s.textureMapLightU = r.Int() & 3;
        s.textureMapLightV = r.Int() & 3;
        break;
    case Op::kTexProjMapMode:
        s.textureProjMapMode = r.Int();
        break;
    case Op::kClearValues:
        s.clearColor = r.Word();
        s.clearDepth = r.Int();
        s.clearStencil = r.Int();
        break;
    // These set no registers; listing them keeps the switch covering every Op.
    case Op::kClear:
    case Op::kDraw:
        break;
    }
}

}  // namespace psp::ge
