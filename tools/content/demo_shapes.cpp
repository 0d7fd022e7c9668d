/*
 * Builds the demo's triangle meshes. Grid, Box and Lathe lay out rows of vertices with texture
 * coordinates, then pass each quad to AddQuadFacing, which splits it into two triangles that
 * AddTriangleFacing winds towards a given outward direction. Sphere and Cylinder only build a
 * profile and hand it to Lathe. TransformMesh and Append then place finished meshes and merge
 * them, shifting indices.
 */
#include "demo_shapes.h"

#include <cmath>

namespace demo {

using mas::Cross;
using mas::Dot;
using mas::kPi;
using mas::Normalize;

void AddTriangleFacing(Mesh& mesh, int a, int b, int c, const Vec3& outward)
{
    const Vec3& pa = mesh.vertices[static_cast<std::size_t>(a)];
    const Vec3& pb = mesh.vertices[static_cast<std::size_t>(b)];
    const Vec3& pc = mesh.vertices[static_cast<std::size_t>(c)];
    // The engine's normal of the face (a, b, c) and the side it is drawn from.
    const Vec3 n = Cross(pa - pb, pc - pb);
    // Coincident corners, as at a lathe's poles where r is 0, give a near-zero normal; such
    // triangles are dropped instead of being given a random side.
    if (Dot(n, n) < 1e-18)
        return;
    // If the normal points away from outward, swapping b and c reverses the winding and so flips
    // the side the engine draws.
    if (Dot(n, outward) >= 0.0)
        mesh.AddFace(a, b, c);
    else
        mesh.AddFace(a, c, b);
}

void AddQuadFacing(Mesh& mesh, int a, int b, int c, int d, const Vec3& outward)
{
    // Both halves share the diagonal a–c, so a, b, c, d must go round the quad in order.
    AddTriangleFacing(mesh, a, b, c, outward);
    AddTriangleFacing(mesh, a, c, d, outward);
}

Mesh Grid(double sizeX, double sizeZ, int nx, int nz)
{
    Mesh mesh;
    // Vertices are row-major with nx + 1 per row, so the vertex (i, j) has index j * (nx + 1) + i.
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            const double u = static_cast<double>(i) / nx;
            const double v = static_cast<double>(j) / nz;
            mesh.AddVertex(Vec3((u - 0.5) * sizeX, 0.0, (v - 0.5) * sizeZ), Vec2{u, v});
        }
    const Vec3 up(0.0, 1.0, 0.0);
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            // For nx = 2 the cell (0, 0) has corners 0, 1, 4, 3. Odd cells start the quad at a +
            // 1, which moves the diagonal to the other pair of corners.
            const int a = j * (nx + 1) + i;
            // Alternate the diagonal so that lighting does not streak one way.
            if ((i + j) % 2 == 0)
                AddQuadFacing(mesh, a, a + 1, a + nx + 2, a + nx + 1, up);
            else
                AddQuadFacing(mesh, a + 1, a + nx + 2, a + nx + 1, a, up);
        }
    return mesh;
}

Mesh Box(const Vec3& half, int n)
{
    Mesh mesh;
    // Each side: its outward axis and the two axes its texture runs along.
    struct Side {
        Vec3 normal, uAxis, vAxis;
    };
    const Side sides[6] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    const auto scaled = [&](const Vec3& v) { return Vec3(v.x * half.x, v.y * half.y, v.z * half.z); };
    for (const Side& s : sides) {
        // Each side gets its own (n + 1)² vertices, so the corners are duplicated and each side
        // keeps its own texture square; n = 1 gives 24 vertices and 12 triangles.
        const int base = static_cast<int>(mesh.vertices.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const double u = static_cast<double>(i) / n;
                const double v = static_cast<double>(j) / n;
                // This point lies on the unit cube face, for example normal + uAxis + vAxis at u =
                // v = 1. The scaled lambda then stretches it to the half sizes.
                const Vec3 p = s.normal + s.uAxis * (2.0 * u - 1.0) + s.vAxis * (2.0 * v - 1.0);
                mesh.AddVertex(scaled(p), Vec2{u, v});
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = base + j * (n + 1) + i;
                AddQuadFacing(mesh, a, a + 1, a + n + 2, a + n + 1, s.normal);
            }
    }
    return mesh;
}

Mesh Lathe(const std::vector<ProfilePoint>& profile, int segments, bool inward, double uTurns)
{
    Mesh mesh;
    const int rows = static_cast<int>(profile.size());
    // along holds the cumulative arc length of the profile, so that v is spaced by distance along
    // the profile rather than by point count.
    std::vector<double> along(profile.size(), 0.0);
    for (int i = 1; i < rows; ++i) {
        const double dr = profile[i].r - profile[i - 1].r;
        const double dy = profile[i].y - profile[i - 1].y;
        along[i] = along[i - 1] + std::sqrt(dr * dr + dy * dy);
    }
    // If every profile point coincides, the length is 0. Falling back to 1 avoids a division by
    // zero.
    const double total = along.back() > 0.0 ? along.back() : 1.0;
    // Around the axis the angle runs so that u grows to the right seen from
    // outside.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double t = static_cast<double>(j) / segments;
            const double theta = 2.0 * kPi * t;
            const ProfilePoint& p = profile[static_cast<std::size_t>(i)];
            mesh.AddVertex(Vec3(p.r * std::cos(theta), p.y, -p.r * std::sin(theta)),
                           Vec2{t * uTurns, 1.0 - along[static_cast<std::size_t>(i)] / total});
        }
    for (int i = 0; i + 1 < rows; ++i) {
        const double dr = profile[i + 1].r - profile[i].r;
        const double dy = profile[i + 1].y - profile[i].y;
        for (int j = 0; j < segments; ++j) {
            // The direction is taken at the middle of the segment, so it is not tied to either
            // edge of the quad.
            const double theta = 2.0 * kPi * (j + 0.5) / segments;
            const Vec3 radial(std::cos(theta), 0.0, -std::sin(theta));
            // This is the profile tangent (dr, dy) turned a quarter. A rising wall (dr = 0) faces
            // radially out. A cylinder's bottom cap, from r = 0 out to r = radius at one height,
            // gives (0, -dr, 0) and faces down.
            Vec3 outward = radial * dy + Vec3(0.0, -dr, 0.0);
            if (inward)
                outward = -outward;
            const int a = i * (segments + 1) + j;
            const int b = a + 1;
            const int c = a + segments + 2;
            const int d = a + segments + 1;
            AddQuadFacing(mesh, a, b, c, d, outward);
        }
    }
    return mesh;
}

Mesh Sphere(double radius, int segments, int rings, bool inward)
{
    std::vector<ProfilePoint> profile;
    for (int i = 0; i <= rings; ++i) {
        const double phi = kPi * i / rings;
        // phi runs from 0 to π, so the profile goes from y = -radius at the bottom to +radius at
        // the top, which is the order Lathe expects.
        profile.push_back({radius * std::sin(phi), -radius * std::cos(phi)});
    }
    // sin(kPi) is not exactly 0 in floating point. Forcing both poles to r = 0 makes their
    // vertices coincide, so the collapsed triangles are dropped.
    profile.front().r = 0.0;
    profile.back().r = 0.0;
    return Lathe(profile, segments, inward);
}

Mesh Cylinder(double radius, double height, int segments, int rows, bool caps)
{
    std::vector<ProfilePoint> profile;
    // Cap centres at r = 0 before and after the wall close the ends. Their winding follows the
    // profile's direction, so the bottom faces down and the top faces up.
    if (caps)
        profile.push_back({0.0, 0.0});
    for (int i = 0; i <= rows; ++i)
        profile.push_back({radius, height * i / rows});
    if (caps)
        profile.push_back({0.0, height});
    return Lathe(profile, segments);
}

void TransformMesh(Mesh& mesh, const Mat4& m)
{
    for (Vec3& v : mesh.vertices)
        v = m.TransformPoint(v);
    for (Vec3& n : mesh.normals)
        n = Normalize(m.TransformVector(n));
}

void Append(Mesh& mesh, const Mesh& part)
{
    const int base = static_cast<int>(mesh.vertices.size());
    const int texBase = static_cast<int>(mesh.texVertices.size());
    mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
    mesh.texVertices.insert(mesh.texVertices.end(), part.texVertices.begin(), part.texVertices.end());
    mesh.normals.insert(mesh.normals.end(), part.normals.begin(), part.normals.end());
    for (const mas::Face& f : part.faces)
        mesh.faces.push_back({f.a + base, f.b + base, f.c + base});
    for (const mas::Face& f : part.texFaces)
        mesh.texFaces.push_back({f.a + texBase, f.b + texBase, f.c + texBase});
}

}  // namespace demo
