#pragma once
// Mesh builders for the demo's scene: grids, boxes, lathed solids and
// spheres, placed and merged. Every builder orients its faces by an outward
// direction, so the engine draws them from outside (or from inside where
// asked), and gives its vertices texture coordinates running 0 to 1.

#include <vector>

#include "mas_writer.h"

namespace demo {

using mas::Mat4;
using mas::Mesh;
using mas::Quat;
using mas::Vec2;
using mas::Vec3;

// Appends the triangle a b c turned so that the engine draws it from the
// side `outward` points to; a triangle without area is left out.
void AddTriangleFacing(Mesh& mesh, int a, int b, int c, const Vec3& outward);
// The quad a b c d (corners in order around it) as two such triangles.
void AddQuadFacing(Mesh& mesh, int a, int b, int c, int d, const Vec3& outward);

// A flat grid of nx by nz quads in the x-z plane, centred on the origin,
// drawn from above; u runs along +x, v along +z, both 0 to 1.
Mesh Grid(double sizeX, double sizeZ, int nx, int nz);

// A box of the given half sizes around the origin, drawn from outside, each
// side split into n by n quads with its own 0 to 1 texture square.
Mesh Box(const Vec3& half, int n = 1);

// A point of a lathe profile: radius r at height y.
struct ProfilePoint {
    double r;
    double y;
};

// The solid swept by a profile about the y axis in `segments` steps. The
// profile runs from bottom to top with its outside on the right (towards
// growing r when it rises); `inward` draws the faces from the other side.
// u runs once around (uTurns times), v from 1 at the profile's start to 0
// at its end along its length.
Mesh Lathe(const std::vector<ProfilePoint>& profile, int segments, bool inward = false, double uTurns = 1.0);

// A sphere of `rings` bands and `segments` steps around.
Mesh Sphere(double radius, int segments, int rings, bool inward = false);

// A cylinder from y = 0 to height with `rows` bands; caps when asked.
Mesh Cylinder(double radius, double height, int segments, int rows, bool caps);

// Moves every vertex (and turns every normal) by m.
void TransformMesh(Mesh& mesh, const Mat4& m);

// Appends part (its indices shifted) to mesh.
void Append(Mesh& mesh, const Mesh& part);

}  // namespace demo
