#include "Kel_ObjLightBeam.h"

#include <psp/gu.h>
#include <psp/gum.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <span>

#include "Kel_Camera.h"
#include "Orv_Memory.h"

namespace {

// Coloured, 32-bit float vertices.
constexpr int kBeamVertexType = GU_COLOR_8888 | GU_VERTEX_32BITF;
static_assert(kBeamVertexType == 0x19C);
static_assert(sizeof(Kel_BeamVertex) == 16);

constexpr int kSegments = 8;
constexpr int kSteps = 20;
constexpr float kLayerScale[] = {1.0f, 0.8f, 0.55f, 0.35f};
static_assert(std::size(kLayerScale) * kSegments * kSteps * 6 == Kel_ObjLightBeam::kVertexCount);

// White, with a glow of at most alpha 20 that is gone beyond t = 0.283.
uint32_t BeamColor(float t)
{
    const float h = 0.08f - t * t;
    const uint32_t alpha = h < 0.0f ? 0u : static_cast<uint32_t>(h * 255.0f);
    return 0x00FFFFFFu | alpha << 24;
}

}  // namespace

Kel_ObjLightBeam::Kel_ObjLightBeam(float length, float startRadius, float endRadius)
    : mVertexBuffer(static_cast<Kel_BeamVertex*>(Orv::AllocateMemory(kVertexCount * sizeof(Kel_BeamVertex)))),
      mStartRadius(startRadius),
      mEndRadius(endRadius),
      mLength(length)
{
}

Kel_ObjLightBeam::~Kel_ObjLightBeam() { std::free(mVertexBuffer); }

void Kel_ObjLightBeam::Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix)
{
    if (!mVisible || mCulled)
        return;

    const Orv::Matrix44 world = parentMatrix * mTransform;
    Kel_LoadMatrix(GU_MODEL, camera->GetView() * world);

    // Both sides, untextured, additive by the vertex alpha, unlit, no depth
    // writes.
    sceGuDepthMask(1);
    sceGuDisable(GU_CULL_FACE);
    sceGuDisable(GU_TEXTURE_2D);
    sceGuEnable(GU_BLEND);
    sceGuDisable(GU_LIGHTING);
    sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFF, 0xFFFFFFFF);

    // Nested cones along +z from z = 2, each layer c times as long and as
    // wide as the outer one; a segment's strip is built step by step. The
    // cones depend only on the beam's fixed sizes: built at the first draw,
    // the same vertices serve every later one.
    Kel_BeamVertex* v = mVertexBuffer;
    for (const float c : mVerticesBuilt ? std::span<const float>() : std::span<const float>(kLayerScale)) {
        for (int k = 0; k < kSegments; ++k) {
            const double theta0 = k * std::numbers::pi / 4.0;
            const double theta1 = (k + 1) * std::numbers::pi / 4.0;
            const double cos0 = std::cos(theta0), sin0 = std::sin(theta0);
            const double cos1 = std::cos(theta1), sin1 = std::sin(theta1);
            for (int j = 0; j < kSteps; ++j) {
                const float t0 = static_cast<float>(j) / kSteps;
                const float t1 = static_cast<float>(j + 1) / kSteps;
                const float r0 = t0 * mEndRadius + (1.0f - t0) * mStartRadius;
                const float r1 = t1 * mEndRadius + (1.0f - t1) * mStartRadius;
                const float z0 = c * (mLength * 0.05f * static_cast<float>(j)) + 2.0f;
                const float z1 = c * (mLength * 0.05f * static_cast<float>(j + 1)) + 2.0f;
                const uint32_t color0 = BeamColor(t0), color1 = BeamColor(t1);
                auto put = [&v, c](uint32_t color, double cosine, double sine, float r, float z) {
                    *v++ = Kel_BeamVertex{color, static_cast<float>(c * cosine * r),
                                          static_cast<float>(c * sine * r), z};
                };
                put(color0, cos0, sin0, r0, z0);
                put(color1, cos0, sin0, r1, z1);
                put(color1, cos1, sin1, r1, z1);
                put(color0, cos0, sin0, r0, z0);
                put(color0, cos1, sin1, r0, z0);
                put(color1, cos1, sin1, r1, z1);
            }
        }
    }

    mVerticesBuilt = true;
    Kel_DrawTriangles(kBeamVertexType, kVertexCount, mVertexBuffer, sizeof(Kel_BeamVertex));

    sceGuDepthMask(0);
    sceGuEnable(GU_CULL_FACE);
    for (Kel_Object* child : mChildren)
        child->Draw(camera, world);
    sceGuEnable(GU_LIGHTING);
}

Kel_BoundingSphere Kel_ObjLightBeam::GetBoundingSphere() { return Kel_BoundingSphere(); }

void Kel_ObjLightBeam::UpdateVisibility(Kel_Camera*) {}

void Kel_ObjLightBeam::Prepare(Kel_RenderContext*) {}
