#pragma once
// The single-precision rotation quaternion: the vector part v
// (x, y, z), then the scalar part w. Defines also Matrix44(const Quaternion&),
// declared in Orv_Matrix44.h.

#include <cmath>

#include "Orv_Matrix44.h"
#include "Orv_Vector.h"

namespace Orv {

class Quaternion {
public:
    // (0, 0, 0, 1), the identity rotation.
    Quaternion() : v(), w(1.0f) {}

    // w = cos(angle/2), v = sin(angle/2)·axis; the axis is used as given, not
    // normalised; angle in radians. Its matrix turns the opposite way to
    // Matrix44::Rotate(axis, angle).
    Quaternion(const Vector3& axis, float angle)
        : v(axis * std::sin(angle * 0.5f)), w(std::cos(angle * 0.5f))
    {
    }

    // The rotation quaternion of the upper 3×3 block of M. The branch is
    // chosen by pairwise comparisons of the diagonal, in this order: trace
    // ≥ 0, then m[0] < m[5], then m[5] < m[10], else the x branch. The matrix
    // is assumed to be a rotation; nothing is guarded.
    explicit Quaternion(const Matrix44& matrix)
    {
        const float* m = matrix.m;
        const float tr = m[0] + m[5] + m[10];
        if (tr >= 0.0f) {
            const float s = std::sqrt(tr + 1.0f);
            const float k = 0.5f / s;
            w = 0.5f * s;
            v.x = k * (m[6] - m[9]);
            v.y = k * (m[8] - m[2]);
            v.z = k * (m[1] - m[4]);
        } else if (m[0] < m[5]) {
            const float s = std::sqrt(m[5] - (m[0] + m[10]) + 1.0f);
            const float k = 0.5f / s;
            v.y = 0.5f * s;
            v.x = k * (m[4] + m[1]);
            v.z = k * (m[9] + m[6]);
            w = k * (m[8] - m[2]);
        } else if (m[5] < m[10]) {
            const float s = std::sqrt(m[10] - (m[0] + m[5]) + 1.0f);
            const float k = 0.5f / s;
            v.z = 0.5f * s;
            v.x = k * (m[2] + m[8]);
            v.y = k * (m[9] + m[6]);
            w = k * (m[1] - m[4]);
        } else {
            const float s = std::sqrt(m[0] - (m[5] + m[10]) + 1.0f);
            const float k = 0.5f / s;
            v.x = 0.5f * s;
            v.y = k * (m[4] + m[1]);
            v.z = k * (m[2] + m[8]);
            w = k * (m[6] - m[9]);
        }
    }

    Quaternion(const Quaternion&) = default;
    Quaternion& operator=(const Quaternion&) = default;
    virtual ~Quaternion() = default;

    // Stores into this the spherical interpolation from q1 (t = 0) to q2
    // (t = 1). With c the four-component dot product, q2 is negated first
    // when c < 0; when 1 − c ≤ 0.0001 (in double) the two are blended
    // linearly. The result is not renormalised. q1 or q2 may be this.
    void Slerp(const Quaternion& q1, const Quaternion& q2, float t)
    {
        float x2 = q2.v.x;
        float y2 = q2.v.y;
        float z2 = q2.v.z;
        float w2 = q2.w;
        float c = q1.v.x * x2 + q1.v.y * y2 + q1.v.z * z2 + q1.w * w2;
        if (c < 0.0f) {
            x2 = -x2;
            y2 = -y2;
            z2 = -z2;
            w2 = -w2;
            c = -c;
        }
        float s1;
        float s2;
        if (1.0 - static_cast<double>(c) > MathTolerance) {
            const float theta = static_cast<float>(std::acos(static_cast<double>(c)));
            const float sinTheta = std::sin(theta);
            s1 = std::sin((1.0f - t) * theta) / sinTheta;
            s2 = std::sin(t * theta) / sinTheta;
        } else {
            s1 = 1.0f - t;
            s2 = t;
        }
        const float rx = s1 * q1.v.x + s2 * x2;
        const float ry = s1 * q1.v.y + s2 * y2;
        const float rz = s1 * q1.v.z + s2 * z2;
        const float rw = s1 * q1.w + s2 * w2;
        v.x = rx;
        v.y = ry;
        v.z = rz;
        w = rw;
    }

    Vector3 v;
    float w;
};

inline Matrix44::Matrix44(const Quaternion& q)
{
    const float x = q.v.x;
    const float y = q.v.y;
    const float z = q.v.z;
    const float w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

}  // namespace Orv
