/*
 * Turns an assimp mesh into the writer's mesh parts. Faces are walked in order and those that are
 * not triangles are skipped. Each triangle's corners are mapped through `local` to part vertices,
 * so a source vertex is written once per part. A new part begins when the triangle's unseen
 * vertices, or one more face, would go past the limits. `local` is cleared at that point, so a
 * vertex used on both sides of a split is copied into both parts.
 */
#include "geometry.h"

#include <assimp/mesh.h>

#include <cmath>
#include <unordered_map>

#include "axis_mapping.h"

namespace mas_convert {
namespace {

// The writer refuses texture vertices with |u| above this.
constexpr double kLargestU = 10.0;

}  // namespace

std::vector<MeshPart> SplitMesh(const aiMesh& mesh, const mas::Mat4& transform, bool& wrappedU,
                                const SplitLimits& limits)
{
    const mas::Mat4 normalTransform = transform;  // rotation and uniform scale: normals renormalised
    const bool hasUv = mesh.HasTextureCoords(0);
    std::vector<MeshPart> parts;
    std::unordered_map<uint32_t, int> local;  // source vertex -> part vertex
    MeshPart* part = nullptr;

    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        // Corners not yet in the current part, counted before any is added, so a triangle is never
        // split between two parts.
        int fresh = 0;
        for (unsigned int k = 0; k < 3; ++k)
            fresh += local.count(face.mIndices[k]) == 0 ? 1 : 0;
        if (part == nullptr || part->mesh.vertices.size() + static_cast<std::size_t>(fresh) > limits.vertices ||
            part->mesh.faces.size() + 1 > limits.triangles) {
            parts.emplace_back();
            part = &parts.back();
            local.clear();
        }
        int corner[3];
        for (unsigned int k = 0; k < 3; ++k) {
            const uint32_t source = face.mIndices[k];
            const auto [it, added] = local.emplace(source, static_cast<int>(part->mesh.vertices.size()));
            corner[k] = it->second;
            if (!added)
                continue;
            part->sourceVertex.push_back(source);
            part->mesh.vertices.push_back(transform.TransformPoint(ToVec3(mesh.mVertices[source])));
            if (mesh.HasNormals())
                part->mesh.normals.push_back(
                    mas::Normalize(normalTransform.TransformVector(ToVec3(mesh.mNormals[source]))));
            if (hasUv) {
                double u = mesh.mTextureCoords[0][source].x;
                // A non-finite coordinate becomes 0; v is handled the same way below.
                if (!std::isfinite(u))
                    u = 0.0;
                // trunc keeps the sign: 12.7 becomes 0.7 and -11.3 becomes -0.3. Values between
                // -10 and 10 are left as they are.
                if (std::fabs(u) > kLargestU) {
                    u -= std::trunc(u);
                    wrappedU = true;
                }
                double v = mesh.mTextureCoords[0][source].y;
                if (!std::isfinite(v))
                    v = 0.0;
                // assimp's v runs up from the image's bottom row, the
                // engine's down from its top row.
                part->mesh.texVertices.push_back({u, 1.0 - v});
            }
        }
        // The source's front faces run counter-clockwise; the engine's
        // clockwise.
        part->mesh.faces.push_back({corner[0], corner[2], corner[1]});
        // Texture faces reuse the vertex indices, since a texture vertex is pushed with each new
        // vertex whenever the mesh has coordinates.
        if (hasUv)
            part->mesh.texFaces.push_back({corner[0], corner[2], corner[1]});
    }
    // The result is empty when the mesh has no triangles.
    return parts;
}

}  // namespace mas_convert
