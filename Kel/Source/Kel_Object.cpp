/*
 * Base scene-graph node whose default Draw, DrawShadow, UpdateVisibility and Prepare hand the call
 * on to each child, so a tree is walked depth first from its root. Draw and DrawShadow build the
 * node's world matrix as parentMatrix * mTransform and pass it to the children as their parent
 * matrix. Also holds free GU helpers: matrix upload, colour packing and chunked triangle drawing.
 */
#include "Kel_Object.h"

#include <psp/gu.h>
#include <psp/gum.h>

#include <algorithm>

#include "Kel_Camera.h"

Kel_Object::Kel_Object() = default;

Kel_Object::~Kel_Object() = default;

void Kel_Object::Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix)
{
    // A hidden or culled node stops here, so its whole subtree goes undrawn.
    if (!mVisible || mCulled)
        return;
    const Orv::Matrix44 world = parentMatrix * mTransform;
    for (Kel_Object* child : mChildren)
        child->Draw(camera, world);
}

void Kel_Object::DrawShadow(Kel_Camera* camera, Orv::Matrix44 parentMatrix, Kel_Object* receiver)
{
    // Unlike Draw, there is no visibility or cull check, so children are walked even under a
    // hidden node.
    const Orv::Matrix44 world = parentMatrix * mTransform;
    for (Kel_Object* child : mChildren)
        child->DrawShadow(camera, world, receiver);
}

Kel_BoundingSphere Kel_Object::GetBoundingSphere() { return Kel_BoundingSphere(); }

void Kel_Object::UpdateVisibility(Kel_Camera* camera)
{
    for (Kel_Object* child : mChildren)
        child->UpdateVisibility(camera);
}

void Kel_Object::Prepare(Kel_RenderContext* context)
{
    for (Kel_Object* child : mChildren)
        child->Prepare(context);
}

bool Kel_Object::IsMesh() { return false; }

void Kel_LoadMatrix(int type, const Orv::Matrix44& m)
{
    ScePspFMatrix4 matrix;
    // The 16 floats go across in stored order, with no transpose.
    std::copy(m.m, m.m + 16, matrix.m);
    sceGuSetMatrix(type, &matrix);
}

uint32_t Kel_ColorWord(const Orv::Color& color)
{
    uint8_t r, g, b, a;
    color.GetBytes(r, g, b, a);
    // Red lands in the lowest byte and alpha in the highest: r 0x10, g 0x20, b 0x30, a 0x40 gives
    // 0x40302010.
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

void Kel_DrawTriangles(int vertexType, uint32_t count, const void* vertices, std::size_t vertexSize)
{
    // The engine's count field is 16 bits: larger arrays go in pieces of
    // 65535 vertices, 21845 whole triangles each.
    constexpr uint32_t kMaxPerDraw = 65535;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    // Trace for 70000 vertices: 65535 are drawn, bytes move on by 65535 * vertexSize, then 4465
    // are drawn. Because this is a do-while, a count of 0 still issues one call with 0 vertices.
    do {
        const uint32_t n = std::min(count, kMaxPerDraw);
        sceGumDrawArray(GU_TRIANGLES, vertexType, static_cast<int>(n), nullptr, bytes);
        bytes += n * vertexSize;
        count -= n;
    } while (count > 0);
}
