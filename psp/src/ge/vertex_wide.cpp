// The vertex stage eight vertices at a time. This file alone is compiled for
// processors with AVX2 (without fused multiply-add, so that every lane does
// the four-lane code's operations); the stage calls it only on those.

#include "vertex_lanes.h"

namespace psp::ge {

void TransformWide(const VertexPlan& plan, const uint8_t* bytes, const uint32_t* which, int count, ClipVertex* out)
{
    vertex_lanes::Transform<__m256>(plan, bytes, which, count, out);
}

void ProjectWide(const VertexPlan& plan, const Projection& projection, const uint8_t* bytes, int count,
                 ProjectedChunk& out)
{
    vertex_lanes::ProjectGroups<__m256>(plan, projection, bytes, count, out);
}

}  // namespace psp::ge
