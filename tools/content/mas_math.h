#pragma once
// Small value types for building scene content in double precision:
// vectors, rotation quaternions and 4×4 matrices. Conventions are the
// engine's: column vectors, matrices stored column by column
// (m[4 * column + row]), right-handed rotations (a positive angle about +z
// turns +x towards +y), y up.

#include <array>
#include <cmath>

namespace mas {

struct Vec2 {
    double u = 0.0;
    double v = 0.0;
};

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3() = default;
    constexpr Vec3(double x, double y, double z) : x(x), y(y), z(z) {}

    constexpr Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(const Vec3& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
};

constexpr double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector along a; a zero vector stays zero.
inline Vec3 Normalize(const Vec3& a)
{
    const double l = Length(a);
    return l > 0.0 ? a / l : Vec3();
}

// A unit quaternion: vector part (x, y, z), scalar part w.
struct Quat {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    // The rotation by angle radians about axis (normalised here; a zero axis
    // gives the identity).
    static Quat AxisAngle(const Vec3& axis, double angle)
    {
        const Vec3 a = Normalize(axis);
        if (Dot(a, a) == 0.0)
            return {};
        const double s = std::sin(angle * 0.5);
        return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5)};
    }

    // this then b applied first: (this * b) turns a point by b, then by this.
    Quat operator*(const Quat& b) const
    {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }

    Quat Conjugate() const { return {-x, -y, -z, w}; }

    Quat Normalized() const
    {
        const double l = std::sqrt(x * x + y * y + z * z + w * w);
        return l > 0.0 ? Quat{x / l, y / l, z / l, w / l} : Quat{};
    }

    Vec3 Rotate(const Vec3& p) const
    {
        const Vec3 u(x, y, z);
        const Vec3 t = Cross(u, p) * 2.0;
        return p + t * w + Cross(u, t);
    }

    // The same rotation as a unit axis and an angle in [0, π]; the identity
    // gives the axis (0, 0, 0) and the angle 0.
    void ToAxisAngle(Vec3& axis, double& angle) const
    {
        Quat q = Normalized();
        if (q.w < 0.0)
            q = {-q.x, -q.y, -q.z, -q.w};
        const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        if (s < 1e-12) {
            axis = Vec3();
            angle = 0.0;
            return;
        }
        axis = Vec3(q.x / s, q.y / s, q.z / s);
        angle = 2.0 * std::atan2(s, q.w);
    }
};

// Spherical interpolation along the shorter arc.
inline Quat Slerp(const Quat& a, Quat b, double t)
{
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0.0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    double s0 = 1.0 - t;
    double s1 = t;
    if (c < 0.9999) {
        const double theta = std::acos(c);
        const double sinTheta = std::sin(theta);
        s0 = std::sin((1.0 - t) * theta) / sinTheta;
        s1 = std::sin(t * theta) / sinTheta;
    }
    return Quat{a.x * s0 + b.x * s1, a.y * s0 + b.y * s1, a.z * s0 + b.z * s1, a.w * s0 + b.w * s1}.Normalized();
}

struct Mat4 {
    std::array<double, 16> m{1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};

    static Mat4 Identity() { return {}; }
    static Mat4 Translation(const Vec3& t)
    {
        Mat4 r;
        r.m[12] = t.x;
        r.m[13] = t.y;
        r.m[14] = t.z;
        return r;
    }
    static Mat4 Scale(const Vec3& s)
    {
        Mat4 r;
        r.m[0] = s.x;
        r.m[5] = s.y;
        r.m[10] = s.z;
        return r;
    }
    static Mat4 Rotation(const Quat& q)
    {
        const Quat n = q.Normalized();
        const double x = n.x, y = n.y, z = n.z, w = n.w;
        Mat4 r;
        r.m[0] = 1.0 - 2.0 * (y * y + z * z);
        r.m[1] = 2.0 * (x * y + z * w);
        r.m[2] = 2.0 * (x * z - y * w);
        r.m[4] = 2.0 * (x * y - z * w);
        r.m[5] = 1.0 - 2.0 * (x * x + z * z);
        r.m[6] = 2.0 * (y * z + x * w);
        r.m[8] = 2.0 * (x * z + y * w);
        r.m[9] = 2.0 * (y * z - x * w);
        r.m[10] = 1.0 - 2.0 * (x * x + y * y);
        return r;
    }
    // Translation · rotation · scale, the way a node places its object.
    static Mat4 Compose(const Vec3& t, const Quat& q, const Vec3& s)
    {
        return Translation(t) * Rotation(q) * Scale(s);
    }

    double& operator()(int row, int column) { return m[static_cast<std::size_t>(4 * column + row)]; }
    double operator()(int row, int column) const { return m[static_cast<std::size_t>(4 * column + row)]; }

    Mat4 operator*(const Mat4& b) const
    {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                double s = 0.0;
                for (int k = 0; k < 4; ++k)
                    s += (*this)(row, k) * b(k, c);
                r(row, c) = s;
            }
        return r;
    }

    Vec3 Column(int c) const { return {(*this)(0, c), (*this)(1, c), (*this)(2, c)}; }
    Vec3 TransformPoint(const Vec3& p) const
    {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    Vec3 TransformVector(const Vec3& p) const
    {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                m[2] * p.x + m[6] * p.y + m[10] * p.z};
    }
    // Determinant of the upper 3×3 block.
    double Determinant3() const { return Dot(Column(0), Cross(Column(1), Column(2))); }
    // Whether the bottom row is (0, 0, 0, 1).
    bool IsAffine() const { return m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0; }
};

// The rotation of an orthonormal, right-handed 3×3 block.
inline Quat RotationOf(const Mat4& a)
{
    const double tr = a(0, 0) + a(1, 1) + a(2, 2);
    Quat q;
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        q = {(a(2, 1) - a(1, 2)) / s, (a(0, 2) - a(2, 0)) / s, (a(1, 0) - a(0, 1)) / s, 0.25 * s};
    } else if (a(0, 0) > a(1, 1) && a(0, 0) > a(2, 2)) {
        const double s = std::sqrt(1.0 + a(0, 0) - a(1, 1) - a(2, 2)) * 2.0;
        q = {0.25 * s, (a(0, 1) + a(1, 0)) / s, (a(0, 2) + a(2, 0)) / s, (a(2, 1) - a(1, 2)) / s};
    } else if (a(1, 1) > a(2, 2)) {
        const double s = std::sqrt(1.0 + a(1, 1) - a(0, 0) - a(2, 2)) * 2.0;
        q = {(a(0, 1) + a(1, 0)) / s, 0.25 * s, (a(1, 2) + a(2, 1)) / s, (a(0, 2) - a(2, 0)) / s};
    } else {
        const double s = std::sqrt(1.0 + a(2, 2) - a(0, 0) - a(1, 1)) * 2.0;
        q = {(a(0, 2) + a(2, 0)) / s, (a(1, 2) + a(2, 1)) / s, 0.25 * s, (a(1, 0) - a(0, 1)) / s};
    }
    return q.Normalized();
}

// The orientation of a viewer at eye looking at target with up as the
// world's up: its −z points at the target, +y as close to up as possible.
inline Quat LookRotation(const Vec3& eye, const Vec3& target, const Vec3& up = Vec3(0.0, 1.0, 0.0))
{
    const Vec3 back = Normalize(eye - target);
    Vec3 right = Normalize(Cross(up, back));
    if (Dot(right, right) == 0.0)
        right = Vec3(1.0, 0.0, 0.0);
    const Vec3 top = Cross(back, right);
    Mat4 r;
    const Vec3 axes[3] = {right, top, back};
    for (int c = 0; c < 3; ++c) {
        r(0, c) = axes[c].x;
        r(1, c) = axes[c].y;
        r(2, c) = axes[c].z;
    }
    return RotationOf(r);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace mas
