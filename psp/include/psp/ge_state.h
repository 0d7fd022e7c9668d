#pragma once
// The graphics engine's registers: everything a draw reads. The library's
// calls write them in order through the display list; nothing is ever
// restored. Colours are 0xAABBGGRR words. Tests and tools read them through
// the host's draw observer (psp/host/ge.h).

#include <cstdint>

namespace psp::ge {

struct LightState {
    int type = 0;        // 0 directional, 1 point, 2 (and 3) spot
    int kind = 0;        // 0 diffuse only, 1 diffuse and specular, 2 powered diffuse
    float position[3] = {0, 0, 0};   // GE world space; the direction for directional lights
    float direction[3] = {0, 0, 0};  // spot direction
    float attenuation[3] = {0, 0, 0};
    float spotExponent = 0;
    float spotCutoff = 0;
    bool spotSet = false;   // sceGuLightSpot was called for this light since sceGuInit
    uint32_t ambient = 0;   // RGB
    uint32_t diffuse = 0;   // RGB
    uint32_t specular = 0;  // RGB
};

struct State {
    // Frame buffer (8888 only) and depth buffer (16 bit), in graphics memory.
    uint32_t* drawBuffer = nullptr;
    int drawStride = 512;  // pixels per row
    uint16_t* depthBuffer = nullptr;
    int depthStride = 512;

    uint32_t enables = 0;  // bit n: state n of sceGuEnable
    bool Enabled(int state) const { return (enables >> state) & 1u; }

    // Matrices, column-major 4x4 (view and world with the implied bottom row
    // 0, 0, 0, 1).
    float projection[16] = {};
    float view[16] = {};
    float world[16] = {};

    // Viewport and offset: screen = centre + scale * ndc; pixel = screen - offset.
    float viewportScale[3] = {0, 0, 0};
    float viewportCenter[3] = {0, 0, 0};
    int offsetX = 0;  // pixels
    int offsetY = 0;
    int minZ = 0;
    int maxZ = 0;

    // Inclusive scissor rectangle in pixels.
    int scissorX0 = 0, scissorY0 = 0, scissorX1 = 0, scissorY1 = 0;

    int depthFunc = 0;
    bool depthWriteDisabled = false;  // sceGuDepthMask(1)
    int stencilFunc = 0;              // GU_NEVER after sceGuInit
    int stencilRef = 0;
    int stencilMask = 0;
    int stencilFail = 0, stencilZFail = 0, stencilZPass = 0;
    int blendOp = 0, blendSrc = 0, blendDst = 0;
    uint32_t blendFixSrc = 0, blendFixDst = 0;  // RGB
    int shadeModel = 0;
    int frontFace = 0;  // 1 (GU_CW): clockwise triangles on the display are kept

    // Lighting
    LightState lights[4];
    uint32_t globalAmbient = 0;     // RGBA
    uint32_t materialAmbient = 0;   // RGBA
    uint32_t materialDiffuse = 0;   // RGB
    uint32_t materialSpecular = 0;  // RGB
    uint32_t materialEmissive = 0;  // RGB
    int colorMaterial = 0;          // bits: 1 ambient, 2 diffuse, 4 specular from the vertex colour
    float specularPower = 0;
    int lightMode = 0;              // 1: separate specular colour

    // Texturing (one level, 8888)
    const uint8_t* texture = nullptr;
    int textureWidth = 1, textureHeight = 1;  // powers of two up to 512
    int textureBufferWidth = 0;               // texels per row
    int textureFormat = 0;
    bool textureSwizzled = false;
    int textureFunction = 0;
    int textureComponent = 0;  // 0 RGB, 1 RGBA
    uint32_t textureEnvColor = 0;
    int minFilter = 0, magFilter = 0;
    int wrapU = 0, wrapV = 0;
    float textureScale[2] = {1, 1};
    float textureOffset[2] = {0, 0};
    int textureMapMode = 0;
    int textureMapLightU = 0, textureMapLightV = 0;
    int textureProjMapMode = 0;

    // Clearing
    uint32_t clearColor = 0;
    int clearDepth = 0;
    int clearStencil = 0;
};

}  // namespace psp::ge
