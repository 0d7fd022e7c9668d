#pragma once
// The base of everything the render scene draws: a local transform, the
// shadow and visibility flags, a name and child objects drawn relative to it.
// Drawing takes the frame's camera and the parent's world matrix by value,
// multiplies the object's own transform in and hands the result on to the
// children.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Orv_Color.h"
#include "Orv_Matrix44.h"
#include "Orv_Vector.h"

class Kel_Camera;
class Kel_RenderContext;

struct Kel_BoundingSphere {
    float radius = 0.0f;
    Orv::Vector3 centre;
};

class Kel_Object {
public:
    Kel_Object();
    // Releases the name and the child list; the children themselves are not
    // deleted (whoever made them owns them).
    virtual ~Kel_Object();

    Kel_Object(const Kel_Object&) = delete;
    Kel_Object& operator=(const Kel_Object&) = delete;

    // Draws the children with parentMatrix x mTransform when the object is
    // visible and not culled; draws nothing of its own.
    virtual void Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix);
    // Hands parentMatrix x mTransform on to the children; no visibility test.
    virtual void DrawShadow(Kel_Camera* camera, Orv::Matrix44 parentMatrix, Kel_Object* receiver);
    // The empty sphere.
    virtual Kel_BoundingSphere GetBoundingSphere();
    virtual void UpdateVisibility(Kel_Camera* camera);
    virtual void Prepare(Kel_RenderContext* context);
    virtual bool IsMesh();

    void AddChild(Kel_Object* child) { mChildren.push_back(child); }
    const std::vector<Kel_Object*>& GetChildren() const { return mChildren; }

    void Show() { mVisible = 1; }
    void Hide() { mVisible = 0; }
    bool IsVisible() const { return mVisible != 0; }
    void SetCulled(bool culled) { mCulled = culled ? 1 : 0; }

    void SetReceivesShadow(bool receives) { mReceivesShadow = receives ? 1 : 0; }
    void SetCastsShadow(bool casts) { mCastsShadow = casts ? 1 : 0; }
    void SetShadowMode(int mode) { mShadowMode = mode; }
    bool ReceivesShadow() const { return mReceivesShadow != 0; }
    bool CastsShadow() const { return mCastsShadow != 0; }
    int GetShadowMode() const { return mShadowMode; }

    void SetName(const std::string& name) { mName = name; }
    std::string GetName() const { return mName; }
    void SetColor(const Orv::Color& color) { mColor = color; }

    Orv::Matrix44 mTransform;    // local transform, assigned whole by the animation
    Orv::Matrix44 mBindInverse;  // inverse of the transform at load time (skinning)

protected:
    uint8_t mReceivesShadow = 0;
    std::vector<Kel_Object*> mChildren;  // not owned
    uint8_t mCastsShadow = 1;
    int32_t mShadowMode = 0;  // 2: long shadow fade, anything else short
    uint8_t mVisible = 1;
    uint8_t mCulled = 0;
    std::string mName;
    Orv::Color mColor;
};

// Hands m, in its storage order, to the engine as matrix `type` (GU_MODEL).
void Kel_LoadMatrix(int type, const Orv::Matrix44& m);

// A colour as the engine's 32-bit word: each channel trunc(component x 255),
// red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
uint32_t Kel_ColorWord(const Orv::Color& color);

// Draws `count` vertices of `vertexType`, `vertexSize` bytes each, from
// `vertices` as triangles, in as many draw calls as the engine's 16-bit
// count field needs (each a whole number of triangles). A count of 0 is one
// draw of 0 vertices.
void Kel_DrawTriangles(int vertexType, uint32_t count, const void* vertices, std::size_t vertexSize);
