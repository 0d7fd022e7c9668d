/*
 * Declares the graphics library's constants and calls, with the constants grouped by the calls
 * that take them. Calls made between sceGuStart and sceGuFinish go into that list in order and set
 * engine registers, which keep their values until changed. Flag words such as clear flags, light
 * components and the vertex type are built by ORing constants from separate bit fields. The other
 * groups are plain enumerations whose values repeat from group to group.
 */
#pragma once
// The graphics library: display lists, buffers, render states, lighting,
// texturing and drawing, executed by the software graphics engine into the
// emulated graphics memory.

#include <cstdint>

// List kinds
constexpr int GU_DIRECT = 0;
constexpr int GU_CALL = 1;
constexpr int GU_SEND = 2;

// Primitive kinds
constexpr int GU_POINTS = 0;
constexpr int GU_LINES = 1;
constexpr int GU_LINE_STRIP = 2;
constexpr int GU_TRIANGLES = 3;
constexpr int GU_TRIANGLE_STRIP = 4;
constexpr int GU_TRIANGLE_FAN = 5;
constexpr int GU_SPRITES = 6;

// States for sceGuEnable / sceGuDisable
constexpr int GU_ALPHA_TEST = 0;
constexpr int GU_DEPTH_TEST = 1;
constexpr int GU_SCISSOR_TEST = 2;
constexpr int GU_STENCIL_TEST = 3;
constexpr int GU_BLEND = 4;
constexpr int GU_CULL_FACE = 5;
constexpr int GU_DITHER = 6;
constexpr int GU_FOG = 7;
constexpr int GU_CLIP_PLANES = 8;  // depth clamp
constexpr int GU_TEXTURE_2D = 9;
constexpr int GU_LIGHTING = 10;
constexpr int GU_LIGHT0 = 11;
constexpr int GU_LIGHT1 = 12;
constexpr int GU_LIGHT2 = 13;
constexpr int GU_LIGHT3 = 14;
constexpr int GU_LINE_SMOOTH = 15;
constexpr int GU_PATCH_CULL_FACE = 16;
constexpr int GU_COLOR_TEST = 17;
constexpr int GU_COLOR_LOGIC_OP = 18;
constexpr int GU_FACE_NORMAL_REVERSE = 19;
constexpr int GU_PATCH_FACE = 20;
constexpr int GU_FRAGMENT_2X = 21;
// One past the last state; all 22 bits fit in the 32-bit enable word.
constexpr int GU_STATE_COUNT = 22;

// Matrix modes
constexpr int GU_PROJECTION = 0;
constexpr int GU_VIEW = 1;
constexpr int GU_MODEL = 2;
constexpr int GU_TEXTURE = 3;

// Vertex type: texture coordinates (bits 0-1), colour (2-4), normal (5-6),
// position (7-8), weights (9-10), indices (11-12), 2D mode (bit 23)
constexpr int GU_TEXTURE_8BIT = 1;
constexpr int GU_TEXTURE_16BIT = 2;
constexpr int GU_TEXTURE_32BITF = 3;
constexpr int GU_COLOR_5650 = 4 << 2;
constexpr int GU_COLOR_5551 = 5 << 2;
constexpr int GU_COLOR_4444 = 6 << 2;
constexpr int GU_COLOR_8888 = 7 << 2;
constexpr int GU_NORMAL_8BIT = 1 << 5;
constexpr int GU_NORMAL_16BIT = 2 << 5;
constexpr int GU_NORMAL_32BITF = 3 << 5;
constexpr int GU_VERTEX_8BIT = 1 << 7;
constexpr int GU_VERTEX_16BIT = 2 << 7;
constexpr int GU_VERTEX_32BITF = 3 << 7;
constexpr int GU_TRANSFORM_3D = 0;
constexpr int GU_TRANSFORM_2D = 1 << 23;

// Pixel formats
constexpr int GU_PSM_5650 = 0;
constexpr int GU_PSM_5551 = 1;
constexpr int GU_PSM_4444 = 2;
constexpr int GU_PSM_8888 = 3;

// Front face, shading
constexpr int GU_CCW = 0;
// With GU_CW, the triangles kept are those that are clockwise on the display.
constexpr int GU_CW = 1;
constexpr int GU_FLAT = 0;
constexpr int GU_SMOOTH = 1;

// Clear flags
constexpr int GU_COLOR_BUFFER_BIT = 1;
constexpr int GU_STENCIL_BUFFER_BIT = 2;
constexpr int GU_DEPTH_BUFFER_BIT = 4;
constexpr int GU_FAST_CLEAR_BIT = 16;

// Test functions (depth, stencil, alpha)
constexpr int GU_NEVER = 0;
constexpr int GU_ALWAYS = 1;
constexpr int GU_EQUAL = 2;
constexpr int GU_NOTEQUAL = 3;
constexpr int GU_LESS = 4;
constexpr int GU_LEQUAL = 5;
constexpr int GU_GREATER = 6;
constexpr int GU_GEQUAL = 7;

// Stencil operations
constexpr int GU_KEEP = 0;
constexpr int GU_ZERO = 1;
constexpr int GU_REPLACE = 2;
constexpr int GU_INVERT = 3;
constexpr int GU_INCR = 4;
constexpr int GU_DECR = 5;

// Blend operations and factors
constexpr int GU_ADD = 0;
constexpr int GU_SUBTRACT = 1;
constexpr int GU_REVERSE_SUBTRACT = 2;
constexpr int GU_MIN = 3;
constexpr int GU_MAX = 4;
constexpr int GU_ABS = 5;
constexpr int GU_SRC_COLOR = 0;  // the other colour: destination for the source factor, source for the destination's
constexpr int GU_ONE_MINUS_SRC_COLOR = 1;
constexpr int GU_DST_COLOR = 0;
constexpr int GU_ONE_MINUS_DST_COLOR = 1;
constexpr int GU_SRC_ALPHA = 2;
constexpr int GU_ONE_MINUS_SRC_ALPHA = 3;
constexpr int GU_DST_ALPHA = 4;
constexpr int GU_ONE_MINUS_DST_ALPHA = 5;
constexpr int GU_DOUBLE_SRC_ALPHA = 6;
constexpr int GU_ONE_MINUS_DOUBLE_SRC_ALPHA = 7;
constexpr int GU_DOUBLE_DST_ALPHA = 8;
constexpr int GU_ONE_MINUS_DOUBLE_DST_ALPHA = 9;
// With GU_FIX, a factor takes the srcFix or dstFix colour passed to sceGuBlendFunc, of which the
// engine keeps the RGB part.
constexpr int GU_FIX = 10;

// Lights
constexpr int GU_DIRECTIONAL = 0;
constexpr int GU_POINTLIGHT = 1;
constexpr int GU_SPOTLIGHT = 2;
// These component bits match the engine's colour-material bits: 1 ambient, 2 diffuse, 4 specular,
// so GU_AMBIENT_AND_DIFFUSE is 3 and GU_DIFFUSE_AND_SPECULAR is 6.
constexpr int GU_AMBIENT = 1;
constexpr int GU_DIFFUSE = 2;
constexpr int GU_SPECULAR = 4;
constexpr int GU_AMBIENT_AND_DIFFUSE = GU_AMBIENT | GU_DIFFUSE;
constexpr int GU_DIFFUSE_AND_SPECULAR = GU_DIFFUSE | GU_SPECULAR;
// This has a bit of its own, above 1, 2 and 4, so no combination of those equals it.
constexpr int GU_POWERED_DIFFUSE = 8;
// These are the values of sceGuLightMode; GU_SEPARATE_SPECULAR_COLOR sets the engine's separate
// specular colour.
constexpr int GU_SINGLE_COLOR = 0;
constexpr int GU_SEPARATE_SPECULAR_COLOR = 1;

// Texturing
constexpr int GU_TFX_MODULATE = 0;
constexpr int GU_TFX_DECAL = 1;
constexpr int GU_TFX_BLEND = 2;
constexpr int GU_TFX_REPLACE = 3;
constexpr int GU_TFX_ADD = 4;
constexpr int GU_TCC_RGB = 0;
constexpr int GU_TCC_RGBA = 1;
constexpr int GU_NEAREST = 0;
constexpr int GU_LINEAR = 1;
constexpr int GU_REPEAT = 0;
constexpr int GU_CLAMP = 1;
constexpr int GU_TEXTURE_COORDS = 0;
constexpr int GU_TEXTURE_MATRIX = 1;
constexpr int GU_ENVIRONMENT_MAP = 2;
// GU_POSITION to GU_NORMAL are the modes of sceGuTexProjMapMode.
constexpr int GU_POSITION = 0;
constexpr int GU_UV = 1;
constexpr int GU_NORMALIZED_NORMAL = 2;
constexpr int GU_NORMAL = 3;

// Display
constexpr int GU_DISPLAY_OFF = 0;
constexpr int GU_DISPLAY_ON = 1;

// Example: a translation by (tx, ty, tz) sits in column 3, at m[12], m[13] and m[14].
struct ScePspFMatrix4 {
    float m[16];  // column-major: m[4 * column + row]
};

struct ScePspFVector3 {
    float x, y, z;
};

// Set-up and lists
void sceGuInit();
void sceGuTerm();
void sceGuStart(int kind, void* list);
int sceGuFinish();
int sceGuSync(int mode, int what);
int sceGuDisplay(int state);
void* sceGuSwapBuffers();

// Buffers and viewport
void sceGuDrawBuffer(int pixelFormat, void* address, int bufferWidth);
void sceGuDispBuffer(int width, int height, void* address, int bufferWidth);
void sceGuDepthBuffer(void* address, int bufferWidth);
// Example: with a viewport centre of 2048 and an offset of 1808, a vertex at the viewport's centre
// lands on pixel 240, the middle of a 480-pixel row.
void sceGuOffset(unsigned int x, unsigned int y);
void sceGuViewport(int centerX, int centerY, int width, int height);
void sceGuDepthRange(int nearZ, int farZ);
// The engine keeps the scissor as an inclusive pixel rectangle.
void sceGuScissor(int x, int y, int width, int height);

// Clearing
void sceGuClearColor(unsigned int color);
void sceGuClearDepth(unsigned int depth);
void sceGuClearStencil(unsigned int stencil);
void sceGuClear(int flags);

// Render states
void sceGuEnable(int state);
void sceGuDisable(int state);
void sceGuDepthFunc(int function);
void sceGuDepthMask(int mask);  // 1: depth writes off
void sceGuFrontFace(int order);
void sceGuShadeModel(int mode);
void sceGuBlendFunc(int op, int src, int dst, unsigned int srcFix, unsigned int dstFix);
void sceGuStencilFunc(int function, int reference, int mask);
void sceGuStencilOp(int fail, int zfail, int zpass);
// type is one of the matrix modes above, and the matrix is laid out column-major.
void sceGuSetMatrix(int type, const ScePspFMatrix4* matrix);

// Lighting and material
void sceGuLight(int light, int type, int components, const ScePspFVector3* position);
void sceGuLightColor(int light, int component, unsigned int color);
void sceGuLightAtt(int light, float constant, float linear, float quadratic);
void sceGuLightSpot(int light, const ScePspFVector3* direction, float exponent, float cutoff);
void sceGuLightMode(int mode);
void sceGuAmbient(unsigned int color);
void sceGuAmbientColor(unsigned int color);
void sceGuColor(unsigned int color);
void sceGuMaterial(int components, unsigned int color);
void sceGuModelColor(unsigned int emissive, unsigned int ambient, unsigned int diffuse, unsigned int specular);
void sceGuColorMaterial(int components);
void sceGuSpecular(float power);

// Texturing
void sceGuTexMode(int pixelFormat, int maxMipLevel, int multiClut, int swizzled);
void sceGuTexImage(int mipLevel, int width, int height, int bufferWidth, const void* texels);
void sceGuTexFunc(int function, int component);
void sceGuTexEnvColor(unsigned int color);
void sceGuTexFilter(int minFilter, int magFilter);
void sceGuTexWrap(int u, int v);
// The engine state starts with a texture scale of 1 and an offset of 0.
void sceGuTexScale(float u, float v);
void sceGuTexOffset(float u, float v);
void sceGuTexMapMode(int mode, int lightU, int lightV);
void sceGuTexProjMapMode(int mode);

// Drawing
void sceGuDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices);
