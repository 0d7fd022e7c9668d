#pragma once
// Single-precision vectors: Vector2, Vector3 and Vector4. Small
// value classes copied by value; each has a virtual destructor as its only
// virtual operation, so every object carries a type pointer ahead of its
// fields. All arithmetic is in single precision; the tolerance tests convert
// the float in question to double and compare it against MathTolerance.
//
// Vector3 and Vector4 convert into each other: Vector4(p) is (p.x, p.y, p.z, 1)
// and Vector3(h) is the homogeneous division by h.w (zero for |h.w| below the
// tolerance). Both conversions are explicit.

#include <cmath>

namespace Orv {

// The tolerance of every "near zero" test of the math types, compared in
// double precision: |value| < 0.0001 means the double value of |value| is
// below the double 0.0001.
inline constexpr double MathTolerance = 0.0001;

namespace Detail {
inline bool BelowTolerance(float value)
{
    return std::fabs(static_cast<double>(value)) < MathTolerance;
}
}  // namespace Detail

class Vector4;

class Vector2 {
public:
    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float x, float y) : x(x), y(y) {}
    Vector2(const Vector2&) = default;
    Vector2& operator=(const Vector2&) = default;
    virtual ~Vector2() = default;

    float x;
    float y;
};

class Vector3 {
public:
    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}
    // Homogeneous to Cartesian: (0, 0, 0) if |h.w| < 0.0001, otherwise
    // (h.x, h.y, h.z) each multiplied by 1/h.w. Defined after Vector4.
    explicit Vector3(const Vector4& h);
    Vector3(const Vector3&) = default;
    Vector3& operator=(const Vector3&) = default;
    virtual ~Vector3() = default;

    Vector3& operator+=(const Vector3& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }

    Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    float Dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }

    // sqrt(x² + y² + z²).
    float Length() const { return std::sqrt(x * x + y * y + z * z); }

    // The cross product a × b, as a new vector (also reachable as the free
    // function Orv::Cross).
    [[nodiscard]] static Vector3 Cross(const Vector3& a, const Vector3& b)
    {
        return Vector3(a.y * b.z - a.z * b.y,
                       a.z * b.x - a.x * b.z,
                       a.x * b.y - a.y * b.x);
    }

    // In place: with l = sqrt(x² + y² + z²), each component is multiplied by
    // 1/l if l > 0; otherwise the vector becomes (0, 0, 0).
    void Normalize()
    {
        const float l = Length();
        if (l > 0.0f) {
            const float inv = 1.0f / l;
            x *= inv;
            y *= inv;
            z *= inv;
        } else {
            x = 0.0f;
            y = 0.0f;
            z = 0.0f;
        }
    }

    // Stores into this the uniform Catmull-Rom point between p1 (t = 0) and
    // p2 (t = 1), per component w0·p0 + w1·p1 + w2·p2 + w3·p3 with
    //   w0 = −0.5t³ + t² − 0.5t      w1 = 1.5t³ − 2.5t² + 1
    //   w2 = −1.5t³ + 2t² + 0.5t     w3 = 0.5t³ − 0.5t²
    // Any of the points may be this vector itself.
    void CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                    const Vector3& p3, float t)
    {
        const float t2 = t * t;
        const float t3 = t2 * t;
        const float w0 = -0.5f * t3 + t2 - 0.5f * t;
        const float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
        const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
        const float w3 = 0.5f * t3 - 0.5f * t2;
        const float rx = w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x;
        const float ry = w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y;
        const float rz = w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z;
        x = rx;
        y = ry;
        z = rz;
    }

    float x;
    float y;
    float z;
};

inline Vector3 operator+(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline Vector3 operator-(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline Vector3 operator-(const Vector3& a)
{
    return Vector3(-a.x, -a.y, -a.z);
}

inline Vector3 operator*(const Vector3& a, float s)
{
    return Vector3(a.x * s, a.y * s, a.z * s);
}

[[nodiscard]] inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3::Cross(a, b);
}

class Vector4 {
public:
    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // (p.x, p.y, p.z, 1).
    explicit Vector4(const Vector3& p) : x(p.x), y(p.y), z(p.z), w(1.0f) {}
    Vector4(const Vector4&) = default;
    Vector4& operator=(const Vector4&) = default;
    virtual ~Vector4() = default;

    float x;
    float y;
    float z;
    float w;
};

inline Vector3::Vector3(const Vector4& h)
{
    if (Detail::BelowTolerance(h.w)) {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    } else {
        const float inv = 1.0f / h.w;
        x = h.x * inv;
        y = h.y * inv;
        z = h.z * inv;
    }
}

}  // namespace Orv
