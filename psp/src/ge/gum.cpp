// The matrix stacks: one per matrix mode. Drawing through here first uploads
// every top that changed since it was last uploaded.

#include <cmath>
#include <cstring>

#include "psp/gum.h"

namespace {

// A push past this depth is ignored, and so is a pop at the bottom.
constexpr int kStackDepth = 32;

// `entries[top]` is the current matrix. `dirty` is set whenever the top may differ from the last
// upload, and cleared in sceGumDrawArray.
struct Stack {
    ScePspFMatrix4 entries[kStackDepth];
    int top = 0;
    bool dirty = false;
};

struct Stacks {
    Stack stacks[4];
    int mode = GU_PROJECTION;
    Stack& Current() { return stacks[mode]; }
};

Stacks& TheStacks()
{
    // In static storage the matrices start all zero with `dirty` false, so nothing uploads until a
    // load or multiply.
    static Stacks stacks;
    return stacks;
}

ScePspFMatrix4 Identity()
{
    ScePspFMatrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// result = a x b (column-major, column vectors).
ScePspFMatrix4 Multiply(const ScePspFMatrix4& a, const ScePspFMatrix4& b)
{
    ScePspFMatrix4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = sum;
        }
    return r;
}

}  // namespace

void sceGumMatrixMode(int mode)
{
    if (mode >= GU_PROJECTION && mode <= GU_TEXTURE)
        TheStacks().mode = mode;
}

void sceGumLoadIdentity()
{
    Stack& s = TheStacks().Current();
    s.entries[s.top] = Identity();
    s.dirty = true;
}

void sceGumLoadMatrix(const ScePspFMatrix4* matrix)
{
    if (matrix == nullptr)
        return;
    Stack& s = TheStacks().Current();
    s.entries[s.top] = *matrix;
    s.dirty = true;
}

void sceGumMultMatrix(const ScePspFMatrix4* matrix)
{
    if (matrix == nullptr)
        return;
    Stack& s = TheStacks().Current();
    // The new matrix goes on the right, so it acts on vertices before the current one.
    s.entries[s.top] = Multiply(s.entries[s.top], *matrix);
    s.dirty = true;
}

void sceGumPerspective(float fovy, float aspect, float nearZ, float farZ)
{
    // fovy is in degrees; with 90 the angle is π/4 and the cotangent is 1.
    const float angle = (fovy / 2.0f) * (3.141593f / 180.0f);
    const float cotangent = std::cos(angle) / std::sin(angle);
    const float depth = nearZ - farZ;
    ScePspFMatrix4 m{};
    m.m[0] = cotangent / aspect;
    m.m[5] = cotangent;
    m.m[10] = (farZ + nearZ) / depth;
    m.m[11] = -1.0f;
    m.m[14] = 2.0f * (farZ * nearZ) / depth;
    sceGumMultMatrix(&m);
}

void sceGumPushMatrix()
{
    Stack& s = TheStacks().Current();
    if (s.top + 1 < kStackDepth) {
        // The new top starts as a copy of the old one, so nothing needs uploading.
        s.entries[s.top + 1] = s.entries[s.top];
        ++s.top;
    }
}

void sceGumPopMatrix()
{
    Stack& s = TheStacks().Current();
    if (s.top > 0) {
        --s.top;
        // The restored matrix may not be the one last uploaded.
        s.dirty = true;
    }
}

void sceGumDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices)
{
    Stacks& stacks = TheStacks();
    // Every changed top is uploaded before the draw command, so the draw sees it.
    for (int mode = GU_PROJECTION; mode <= GU_TEXTURE; ++mode) {
        Stack& s = stacks.stacks[mode];
        if (s.dirty) {
            sceGuSetMatrix(mode, &s.entries[s.top]);
            s.dirty = false;
        }
    }
    sceGuDrawArray(primitive, vertexType, count, indices, vertices);
}
