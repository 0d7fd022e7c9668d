#pragma once
// Meshes: an assimp mesh's triangles, normals and first texture coordinate
// set as the writer's meshes, split into several where the engine's limits
// per object are exceeded.

#include <cstdint>
#include <vector>

#include "mas_writer.h"

struct aiMesh;

namespace mas_convert {

// The engine's limits of one object: its mesh's 16-bit indices address
// 65536 vertices; triangles are held to the same count, so that a part
// stays within what one draw of the handheld takes comfortably.
inline constexpr std::size_t kMaxVerticesPerObject = 65536;
inline constexpr std::size_t kMaxTrianglesPerObject = 65536;

// One object's share of a source mesh.
struct MeshPart {
    mas::Mesh mesh;
    // The source mesh's index of every vertex of the part.
    std::vector<uint32_t> sourceVertex;
};

struct SplitLimits {
    std::size_t vertices = kMaxVerticesPerObject;
    std::size_t triangles = kMaxTrianglesPerObject;
};

// The triangles of mesh in parts within limits, in the source's order.
// Positions and normals go through transform (the identity for meshes drawn
// in their node's frame). Texture vertices are kept when the mesh has a
// first set; a |u| beyond what the file carries is brought back by whole
// turns and *wrappedU set.
std::vector<MeshPart> SplitMesh(const aiMesh& mesh, const mas::Mat4& transform, bool& wrappedU,
                                const SplitLimits& limits = {});

}  // namespace mas_convert
