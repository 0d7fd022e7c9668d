#pragma once
// A soft cone of light: four nested, additively blended cones along the
// object's +z axis whose brightness falls off quickly along their length.

#include <cstdint>

#include "Kel_Object.h"

// A beam vertex (type 0x19C): colour, position.
struct Kel_BeamVertex {
    uint32_t color;
    float x, y, z;
};

class Kel_ObjLightBeam : public Kel_Object {
public:
    static constexpr int kVertexCount = 3840;  // 4 layers x 8 segments x 20 steps x 6

    Kel_ObjLightBeam(float length, float startRadius, float endRadius);
    ~Kel_ObjLightBeam() override;

    void Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix) override;
    Kel_BoundingSphere GetBoundingSphere() override;     // the empty sphere
    void UpdateVisibility(Kel_Camera* camera) override;  // nothing
    void Prepare(Kel_RenderContext* context) override;   // nothing

    const Kel_BeamVertex* GetVertexBuffer() const { return mVertexBuffer; }

private:
    Kel_BeamVertex* mVertexBuffer = nullptr;
    float mStartRadius;
    float mEndRadius;
    float mLength;
    bool mVerticesBuilt = false;
};
