#include "axis_mapping.h"

#include <assimp/scene.h>

#include <cmath>

namespace mas_convert {

UpAxis SourceUpAxis(const aiScene& scene, UpChoice up)
{
    if (up == UpChoice::kY)
        return UpAxis::kY;
    if (up == UpChoice::kZ)
        return UpAxis::kZ;
    if (scene.mMetaData != nullptr) {
        int32_t axis = 1;
        int32_t sign = 1;
        if (scene.mMetaData->Get("UpAxis", axis)) {
            scene.mMetaData->Get("UpAxisSign", sign);
            // An axis pointing down is rare enough to be taken as its
            // positive side.
            (void)sign;
            return axis == 2 ? UpAxis::kZ : UpAxis::kY;
        }
    }
    // The others come up y up: assimp turns 3ds Max's formats (ASE, 3DS)
    // and z-up Collada files itself.
    return UpAxis::kY;
}

const char* UpAxisName(UpAxis up) { return up == UpAxis::kZ ? "z" : "y"; }

mas::Vec3 ToVec3(const aiVector3D& v) { return {v.x, v.y, v.z}; }

mas::Quat ToQuat(const aiQuaternion& q) { return mas::Quat{q.x, q.y, q.z, q.w}.Normalized(); }

mas::Mat4 ToMat4(const aiMatrix4x4& m)
{
    mas::Mat4 r;
    const ai_real* rows[4] = {m[0], m[1], m[2], m[3]};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            r(row, column) = rows[row][column];
    return r;
}

mas::Mat4 InverseAffine(const mas::Mat4& m)
{
    const mas::Vec3 c0 = m.Column(0), c1 = m.Column(1), c2 = m.Column(2), t = m.Column(3);
    const double det = m.Determinant3();
    // Rows of the inverse block: the cross products of the columns.
    const mas::Vec3 r0 = mas::Cross(c1, c2) / det;
    const mas::Vec3 r1 = mas::Cross(c2, c0) / det;
    const mas::Vec3 r2 = mas::Cross(c0, c1) / det;
    mas::Mat4 inverse;
    const mas::Vec3 rows[3] = {r0, r1, r2};
    for (int row = 0; row < 3; ++row) {
        inverse(row, 0) = rows[row].x;
        inverse(row, 1) = rows[row].y;
        inverse(row, 2) = rows[row].z;
        inverse(row, 3) = -mas::Dot(rows[row], t);
    }
    return inverse;
}

mas::Transform Decompose(const mas::Mat4& m)
{
    mas::Transform t;
    t.position = m.Column(3);
    mas::Vec3 axes[3] = {m.Column(0), m.Column(1), m.Column(2)};
    double scale[3] = {mas::Length(axes[0]), mas::Length(axes[1]), mas::Length(axes[2])};
    if (m.Determinant3() < 0.0)
        scale[0] = -scale[0];
    mas::Mat4 rotation;
    for (int c = 0; c < 3; ++c) {
        const mas::Vec3 axis = scale[c] != 0.0 ? axes[c] / scale[c] : mas::Vec3();
        rotation(0, c) = axis.x;
        rotation(1, c) = axis.y;
        rotation(2, c) = axis.z;
    }
    t.rotation = mas::RotationOf(rotation);
    t.scale = {scale[0], scale[1], scale[2]};
    return t;
}

AxisMapping::AxisMapping(UpAxis up, double scale) : mScale(scale)
{
    // (x, y, z) -> (x, z, -y): a quarter turn about x, from z up to y up.
    if (up == UpAxis::kZ)
        mRotation = mas::Quat::AxisAngle(mas::Vec3(1.0, 0.0, 0.0), -mas::kPi / 2.0);
    mMatrix = mas::Mat4::Rotation(mRotation) * mas::Mat4::Scale(mas::Vec3(scale, scale, scale));
    // Exact zeros and ones, so that the output does not pick up rounding.
    for (double& v : mMatrix.m)
        v = std::round(v * 1e12) / 1e12;
    mIdentity = up == UpAxis::kY && scale == 1.0;
}

}  // namespace mas_convert
