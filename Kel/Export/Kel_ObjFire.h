#pragma once
// A small particle fire: textured, additively blended crosses of three quads
// that rise, sway back towards the axis, turn from white through yellow to
// red and fade. Attached under a geometry object, it follows that object.

#include <cstdint>

#include "Kel_Object.h"

namespace Orv {
class Time;
}
class Kel_Texture;

struct Kel_FireParticle {
    float position[3];
    float velocity[3];
    float age;   // seconds
    float size;  // factor of the particle size
};

// A fire vertex (type 0x19F): texture coordinates, colour, position.
struct Kel_FireVertex {
    float u, v;
    uint32_t color;
    float x, y, z;
};

class Kel_ObjFire : public Kel_Object {
public:
    // Loads "firetexture.png" from the application's "Data" directory.
    // Throws Orv::Error for a count above kMaxParticles (or one that came
    // from a negative number) instead of attempting a huge allocation.
    Kel_ObjFire(float particleSize, float lifetime, unsigned int count);
    ~Kel_ObjFire() override;

    static constexpr unsigned int kMaxParticles = 100000;

    void Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix) override;
    Kel_BoundingSphere GetBoundingSphere() override;  // the empty sphere
    void UpdateVisibility(Kel_Camera* camera) override;  // nothing
    void Prepare(Kel_RenderContext* context) override;   // the texture

    unsigned int GetCount() const { return mCount; }
    const Kel_FireParticle* GetParticles() const { return mParticles; }
    const Kel_FireVertex* GetVertexBuffer() const { return mVertexBuffer; }
    Kel_Texture* GetTexture() const { return mTexture; }

private:
    void Respawn(Kel_FireParticle& p);

    Kel_FireVertex* mVertexBuffer = nullptr;  // 18 per particle
    Kel_Texture* mTexture = nullptr;
    Kel_FireParticle* mParticles = nullptr;
    uint32_t mCount = 0;
    float mParticleSize;
    Orv::Time* mTimer = nullptr;
    float mLastTime = 0.0f;
    uint8_t mStarted = 0;
    float mLifetime;
};
