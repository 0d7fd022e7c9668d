#pragma once
// The single-precision 4×4 matrix.
//
// Storage is column-major: m[4·c + r] is the element in row r, column c, the
// layout that the graphics hardware's matrix loads take. Points are column
// vectors and transform as p' = M·p, so a product A·B applies B first. The
// translation of an affine matrix is m[12], m[13], m[14]; the bottom row is
// m[3], m[7], m[11], m[15].
//
// Everything on the per-frame paths is inline and allocation-free; Invert
// lives in Orv_Matrix44.cpp. Matrix44(const Quaternion&) is declared here and
// defined in Orv_Quaternion.h.

#include <cassert>
#include <cmath>

#include "Orv_Vector.h"

namespace Orv {

class Quaternion;

class Matrix44 {
public:
    // The identity.
    Matrix44() { SetIdentity(); }
    // The rotation matrix of the unit quaternion q (defined in
    // Orv_Quaternion.h).
    explicit Matrix44(const Quaternion& q);
    Matrix44(const Matrix44&) = default;
    Matrix44& operator=(const Matrix44&) = default;
    virtual ~Matrix44() = default;

    void SetIdentity()
    {
        for (int i = 0; i < 16; ++i)
            m[i] = 0.0f;
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }

    // Row i (0 to 3) becomes (row.x, row.y, row.z, row.w).
    void SetRow(int i, const Vector4& row)
    {
        assert(i >= 0 && i < 4);
        m[i] = row.x;
        m[4 + i] = row.y;
        m[8 + i] = row.z;
        m[12 + i] = row.w;
    }

    // Column i (0 to 3) becomes (col.x, col.y, col.z, col.w);
    // SetColumn(3, (tx, ty, tz, 1)) on an identity makes a translation.
    void SetColumn(int i, const Vector4& col)
    {
        assert(i >= 0 && i < 4);
        m[4 * i] = col.x;
        m[4 * i + 1] = col.y;
        m[4 * i + 2] = col.z;
        m[4 * i + 3] = col.w;
    }

    // Column i (0 to 3).
    Vector4 GetColumn(int i) const
    {
        assert(i >= 0 && i < 4);
        return Vector4(m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
    }

    // In place.
    void Transpose()
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = r + 1; c < 4; ++c) {
                const float a = m[4 * c + r];
                m[4 * c + r] = m[4 * r + c];
                m[4 * r + c] = a;
            }
        }
    }

    // this = this·B (B may be this matrix itself).
    Matrix44& operator*=(const Matrix44& b);

    // this = R·this, where R turns points by −angle (radians) about the
    // normalised axis (a zero axis gives R = cos(angle) in the upper 3×3
    // block). Note that Quaternion(axis, angle) turns the other way.
    void Rotate(const Vector3& axis, float angle)
    {
        Vector3 a = axis;
        a.Normalize();
        const float x = a.x;
        const float y = a.y;
        const float z = a.z;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float t = 1.0f - c;
        Matrix44 r;
        r.m[0] = c + t * x * x;
        r.m[1] = t * x * y - s * z;
        r.m[2] = t * x * z + s * y;
        r.m[4] = t * x * y + s * z;
        r.m[5] = c + t * y * y;
        r.m[6] = t * y * z - s * x;
        r.m[8] = t * x * z - s * y;
        r.m[9] = t * y * z + s * x;
        r.m[10] = c + t * z * z;
        r *= *this;
        *this = r;
    }

    // In place inverse by cofactors. Throws Orv::Error "Determinant must be
    // none zero in order to take the inverse of the matrix!" when
    // |det| < 0.0001, leaving the matrix as it was.
    void Invert();

    // M·(p, 1) divided by its w' = M[3][0]·x + M[3][1]·y + M[3][2]·z +
    // M[3][3]; (0, 0, 0) when |w'| < 0.0001.
    Vector3 TransformPoint(const Vector3& p) const
    {
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (Detail::BelowTolerance(w))
            return Vector3();
        const float inv = 1.0f / w;
        return Vector3((m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) * inv,
                       (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) * inv,
                       (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) * inv);
    }

    // The upper 3×3 block times p; translation and bottom row ignored.
    Vector3 RotateVector(const Vector3& p) const
    {
        return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z,
                       m[1] * p.x + m[5] * p.y + m[9] * p.z,
                       m[2] * p.x + m[6] * p.y + m[10] * p.z);
    }

    // The standard perspective frustum. Note the parameter
    // order: top before bottom.
    void SetFrustum(float left, float right, float top, float bottom,
                    float zNear, float zFar)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = 0.0f;
        m[0] = 2.0f * zNear / (right - left);
        m[5] = 2.0f * zNear / (top - bottom);
        m[8] = (right + left) / (right - left);
        m[9] = (top + bottom) / (top - bottom);
        m[10] = -(zFar + zNear) / (zFar - zNear);
        m[11] = -1.0f;
        m[14] = -2.0f * zFar * zNear / (zFar - zNear);
    }

    float m[16];
};

// A·B: (A·B)[r][c] = Σk A[r][k]·B[k][c].
inline Matrix44 operator*(const Matrix44& a, const Matrix44& b)
{
    Matrix44 p;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            p.m[4 * c + r] = a.m[r] * b.m[4 * c] + a.m[4 + r] * b.m[4 * c + 1] +
                             a.m[8 + r] * b.m[4 * c + 2] +
                             a.m[12 + r] * b.m[4 * c + 3];
        }
    }
    return p;
}

inline Matrix44& Matrix44::operator*=(const Matrix44& b)
{
    // The product is formed apart first, so b may alias this matrix.
    *this = *this * b;
    return *this;
}

}  // namespace Orv
