#pragma once
// The source's coordinates in the engine's: its up axis (from the file's
// own setting where it has one), the rotation that brings it to the
// engine's y up, the uniform scale, and the conversions of assimp's values
// into the content tool's types.

#include <assimp/matrix4x4.h>
#include <assimp/quaternion.h>
#include <assimp/vector3.h>

#include "mas_writer.h"
#include "options.h"

struct aiScene;

namespace mas_convert {

enum class UpAxis { kY, kZ };

// The up axis of a source: up when it is not kAuto; else the "UpAxis"
// setting assimp hands on (FBX), y for the rest (assimp brings Collada and
// 3ds Max's ASE and 3DS files to y up itself).
UpAxis SourceUpAxis(const aiScene& scene, UpChoice up);

const char* UpAxisName(UpAxis up);

mas::Vec3 ToVec3(const aiVector3D& v);
mas::Quat ToQuat(const aiQuaternion& q);
mas::Mat4 ToMat4(const aiMatrix4x4& m);

// Inverse of an affine matrix (the upper 3×3 block invertible).
mas::Mat4 InverseAffine(const mas::Mat4& m);

// A matrix's translation, rotation and scale (its columns' lengths; a
// mirrored matrix gets a negative x scale).
mas::Transform Decompose(const mas::Mat4& m);

// Source world -> engine world: the scale times the rotation to y up.
class AxisMapping {
public:
    AxisMapping(UpAxis up, double scale);

    const mas::Mat4& Matrix() const { return mMatrix; }
    // Whether the mapping leaves every coordinate as it is.
    bool IsIdentity() const { return mIdentity; }
    const mas::Quat& Rotation() const { return mRotation; }
    double Scale() const { return mScale; }

private:
    mas::Mat4 mMatrix;
    mas::Quat mRotation;
    double mScale;
    bool mIdentity;
};

}  // namespace mas_convert
