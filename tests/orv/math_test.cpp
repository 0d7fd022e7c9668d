// Vectors, matrices and quaternions: the storage and product conventions, the
// rotation senses, the tolerance tests (compared in double precision) and the
// degenerate inputs that must still give a defined value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "Orv_Error.h"
#include "Orv_Matrix44.h"
#include "Orv_Quaternion.h"
#include "Orv_Vector.h"

namespace {

using Orv::Matrix44;
using Orv::Quaternion;
using Orv::Vector2;
using Orv::Vector3;
using Orv::Vector4;

constexpr float kPi = std::numbers::pi_v<float>;

// Each type carries a type pointer ahead of its fields.
static_assert(std::has_virtual_destructor_v<Vector2> && std::has_virtual_destructor_v<Vector3> &&
              std::has_virtual_destructor_v<Vector4> && std::has_virtual_destructor_v<Matrix44> &&
              std::has_virtual_destructor_v<Quaternion>);
static_assert(sizeof(Vector3) > 3 * sizeof(float) && sizeof(Matrix44) > 16 * sizeof(float));

Quaternion MakeQuaternion(float x, float y, float z, float w)
{
    Quaternion q;
    q.v = Vector3(x, y, z);
    q.w = w;
    return q;
}

Quaternion Normalized(float x, float y, float z, float w)
{
    const float l = std::sqrt(x * x + y * y + z * z + w * w);
    return MakeQuaternion(x / l, y / l, z / l, w / l);
}

Quaternion Negated(const Quaternion& q)
{
    return MakeQuaternion(-q.v.x, -q.v.y, -q.v.z, -q.w);
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.v.x, expected.v.x, tolerance);
    EXPECT_NEAR(actual.v.y, expected.v.y, tolerance);
    EXPECT_NEAR(actual.v.z, expected.v.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void ExpectNear(const Matrix44& actual, const Matrix44& expected, float tolerance = 1e-6f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "m[" << i << "]";
}

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 t;
    t.SetColumn(3, Vector4(x, y, z, 1.0f));
    return t;
}

Matrix44 Scale(float x, float y, float z)
{
    Matrix44 s;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    return s;
}

// A general matrix with no symmetry and a projective bottom row.
Matrix44 General()
{
    Matrix44 a;
    const float values[16] = {2.0f, 0.5f, -1.0f, 0.1f, 1.0f, 3.0f, 0.25f, -0.2f,
                              -0.5f, 1.5f, 4.0f, 0.3f, 7.0f, -2.0f, 5.0f, 1.0f};
    std::memcpy(a.m, values, sizeof values);
    return a;
}

TEST(MathDefaults, DefaultConstructionAsDocumented)
{
    const Vector2 v2;
    EXPECT_EQ(v2.x, 0.0f);
    EXPECT_EQ(v2.y, 0.0f);
    ExpectNear(Vector3(), Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    const Vector4 v4;
    EXPECT_EQ(v4.x, 0.0f);
    EXPECT_EQ(v4.y, 0.0f);
    EXPECT_EQ(v4.z, 0.0f);
    EXPECT_EQ(v4.w, 0.0f);
    ExpectNear(Quaternion(), MakeQuaternion(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
    const Matrix44 identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(identity.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "m[" << i << "]";
}

TEST(Vector3Test, Arithmetic)
{
    const Vector3 a(1.0f, 2.0f, 3.0f);
    const Vector3 b(4.0f, 5.0f, 6.0f);
    ExpectNear(a + b, Vector3(5.0f, 7.0f, 9.0f), 0.0f);
    ExpectNear(a - b, Vector3(-3.0f, -3.0f, -3.0f), 0.0f);
    ExpectNear(-a, Vector3(-1.0f, -2.0f, -3.0f), 0.0f);
    ExpectNear(a * 2.0f, Vector3(2.0f, 4.0f, 6.0f), 0.0f);
    EXPECT_EQ(a.Dot(b), 32.0f);
    EXPECT_EQ(Vector3(3.0f, 0.0f, 4.0f).Length(), 5.0f);
    // Not symmetric: catches a swapped operand order or sign.
    ExpectNear(Orv::Cross(a, b), Vector3(-3.0f, 6.0f, -3.0f), 0.0f);
    ExpectNear(Vector3::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1), 0.0f);

    Vector3 c = a;
    c += b;
    c *= 0.5f;
    ExpectNear(c, Vector3(2.5f, 3.5f, 4.5f), 0.0f);
}

TEST(Vector3Test, NormalizeGivesUnitLengthOrZero)
{
    const struct {
        Vector3 in, out;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
        {{0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {{1e-15f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},  // no tolerance: any length above 0
        {{1e-30f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // the square underflows: length 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")");
        Vector3 v = c.in;
        v.Normalize();
        ExpectNear(v, c.out);
    }
}

TEST(Vector3Test, HomogeneousConversionDividesByWOrGivesZero)
{
    const float justAboveTolerance = std::nextafter(0.0001f, 1.0f);
    const struct {
        float w;
        Vector3 out;
    } cases[] = {
        {2.0f, {1.0f, 2.0f, 3.0f}},
        {-0.5f, {-4.0f, -8.0f, -12.0f}},
        {0.0f, {0.0f, 0.0f, 0.0f}},
        {0.00005f, {0.0f, 0.0f, 0.0f}},
        {-0.00005f, {0.0f, 0.0f, 0.0f}},
        // The float nearest 0.0001 lies just below the double 0.0001.
        {0.0001f, {0.0f, 0.0f, 0.0f}},
        {justAboveTolerance, {2.0f / justAboveTolerance, 4.0f / justAboveTolerance, 6.0f / justAboveTolerance}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "w = " << c.w);
        ExpectNear(Vector3(Vector4(2.0f, 4.0f, 6.0f, c.w)), c.out, 1e-6f * std::fabs(c.out.z) + 1e-6f);
    }

    const Vector4 h(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(h.x, 1.0f);
    EXPECT_EQ(h.y, 2.0f);
    EXPECT_EQ(h.z, 3.0f);
    EXPECT_EQ(h.w, 1.0f);
}

TEST(Vector3Test, CatmullRomWeights)
{
    // The weights worked out by hand from the cubic polynomials; each
    // control point is picked out in turn.
    const struct {
        float t;
        float w[4];
    } cases[] = {
        {0.0f, {0.0f, 1.0f, 0.0f, 0.0f}},
        {0.25f, {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f}},
        {0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
        {1.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    const Vector3 unit(1.0f, -2.0f, 4.0f);
    for (const auto& c : cases) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "t = " << c.t << ", point " << k);
            Vector3 p[4];
            p[k] = unit;
            Vector3 r(9.0f, 9.0f, 9.0f);
            r.CatmullRom(p[0], p[1], p[2], p[3], c.t);
            ExpectNear(r, unit * c.w[k], 0.0f);
        }
    }
}

TEST(Vector3Test, CatmullRomEndpointsAreExact)
{
    const Vector3 p0(0.1f, -7.3f, 2.2f);
    const Vector3 p1(1.7f, 0.3f, -4.9f);
    const Vector3 p2(-2.6f, 5.1f, 0.7f);
    const Vector3 p3(3.3f, 1.9f, -0.4f);
    Vector3 r;
    r.CatmullRom(p0, p1, p2, p3, 0.0f);
    ExpectNear(r, p1, 0.0f);
    r.CatmullRom(p0, p1, p2, p3, 1.0f);
    ExpectNear(r, p2, 0.0f);
    // The result may overwrite one of its own control points.
    r = p1;
    r.CatmullRom(p0, r, p2, p3, 0.0f);
    ExpectNear(r, p1, 0.0f);
}

TEST(Matrix44Test, RowsAndColumnsFollowColumnMajorStorage)
{
    Matrix44 a;
    a.SetColumn(1, Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(a.m[4], 1.0f);
    EXPECT_EQ(a.m[5], 2.0f);
    EXPECT_EQ(a.m[6], 3.0f);
    EXPECT_EQ(a.m[7], 4.0f);

    Matrix44 b;
    b.SetRow(1, Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(b.m[1], 1.0f);
    EXPECT_EQ(b.m[5], 2.0f);
    EXPECT_EQ(b.m[9], 3.0f);
    EXPECT_EQ(b.m[13], 4.0f);

    const Vector4 column = General().GetColumn(2);
    EXPECT_EQ(column.x, -0.5f);
    EXPECT_EQ(column.y, 1.5f);
    EXPECT_EQ(column.z, 4.0f);
    EXPECT_EQ(column.w, 0.3f);

    Matrix44 t;
    t.SetColumn(3, Vector4(1.0f, 2.0f, 3.0f, 1.0f));
    ExpectNear(t.TransformPoint(Vector3(0.0f, 0.0f, 0.0f)), Vector3(1.0f, 2.0f, 3.0f), 0.0f);

    Matrix44 transposed = General();
    transposed.Transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(transposed.m[4 * c + r], General().m[4 * r + c]);
}

TEST(Matrix44Test, ProductAppliesRightOperandFirst)
{
    // [[1 2] [3 4]] · [[5 6] [7 8]] = [[19 22] [43 50]] in the upper-left
    // 2×2 block, stored column by column.
    Matrix44 a;
    Matrix44 b;
    a.SetRow(0, Vector4(1.0f, 2.0f, 0.0f, 0.0f));
    a.SetRow(1, Vector4(3.0f, 4.0f, 0.0f, 0.0f));
    b.SetRow(0, Vector4(5.0f, 6.0f, 0.0f, 0.0f));
    b.SetRow(1, Vector4(7.0f, 8.0f, 0.0f, 0.0f));
    const Matrix44 ab = a * b;
    EXPECT_EQ(ab.m[0], 19.0f);
    EXPECT_EQ(ab.m[4], 22.0f);
    EXPECT_EQ(ab.m[1], 43.0f);
    EXPECT_EQ(ab.m[5], 50.0f);

    const Vector3 p(1.0f, 1.0f, 1.0f);
    const Matrix44 t = Translation(1.0f, 2.0f, 3.0f);
    const Matrix44 s = Scale(2.0f, 2.0f, 2.0f);
    ExpectNear((t * s).TransformPoint(p), Vector3(3.0f, 4.0f, 5.0f), 0.0f);  // scale, then move
    ExpectNear((s * t).TransformPoint(p), Vector3(4.0f, 6.0f, 8.0f), 0.0f);  // move, then scale

    // this = this·B, also when B is this matrix.
    Matrix44 c = t;
    c *= s;
    ExpectNear(c, t * s, 0.0f);
    Matrix44 g = General();
    g *= g;
    ExpectNear(g, General() * General(), 0.0f);
}

TEST(Matrix44Test, TransformPointDividesByBottomRow)
{
    const struct {
        const char* name;
        Vector4 bottomRow;
        Vector3 expected;
    } cases[] = {
        {"affine", {0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 4.0f, 6.0f}},
        {"w' = 2", {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}},
        {"zero bottom row", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"w' = 0.00005", {0.0f, 0.0f, 0.0f, 0.00005f}, {0.0f, 0.0f, 0.0f}},
        {"w' = -0.00005", {0.0f, 0.0f, 0.0f, -0.00005f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 a = Translation(1.0f, 3.0f, 5.0f);
        a.SetRow(3, c.bottomRow);
        ExpectNear(a.TransformPoint(Vector3(1.0f, 1.0f, 1.0f)), c.expected);
    }

    // RotateVector uses the upper 3×3 block alone.
    const Matrix44 g = General();
    const Vector3 v(1.0f, -1.0f, 2.0f);
    ExpectNear(g.RotateVector(v), Vector3(2.0f - 1.0f - 1.0f, 0.5f - 3.0f + 3.0f, -1.0f - 0.25f + 8.0f));
}

TEST(Matrix44Test, RotateTurnsPointsTheOppositeWayToTheQuaternion)
{
    const struct {
        Vector3 axis, in, quaternionOut;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis (" << c.axis.x << ", " << c.axis.y << ", " << c.axis.z << ")");
        Matrix44 r;
        r.Rotate(c.axis * 3.0f, kPi / 2.0f);  // Rotate normalises its axis
        ExpectNear(r.RotateVector(c.in), -c.quaternionOut);
        const Matrix44 q(Quaternion(c.axis, kPi / 2.0f));
        ExpectNear(q.RotateVector(c.in), c.quaternionOut);
    }
    Matrix44 r;
    r.Rotate(Vector3(0.0f, 0.0f, 1.0f), kPi / 2.0f);
    EXPECT_NEAR(r.m[1], -1.0f, 1e-6f);
    EXPECT_NEAR(Matrix44(Quaternion(Vector3(0.0f, 0.0f, 1.0f), kPi / 2.0f)).m[1], 1.0f, 1e-6f);
}

TEST(Matrix44Test, RotateMultipliesFromTheLeft)
{
    // A general axis and a general starting matrix: Rotate(axis, a) is
    // R·this with R the matrix of the quaternion for −a.
    Vector3 axis(1.0f, 2.0f, 3.0f);
    const float angle = 0.7f;
    Matrix44 m = Translation(1.0f, -2.0f, 0.5f) * Scale(2.0f, 1.0f, 3.0f);
    m.Rotate(axis, angle);
    axis.Normalize();
    ExpectNear(m, Matrix44(Quaternion(axis, -angle)) * Translation(1.0f, -2.0f, 0.5f) * Scale(2.0f, 1.0f, 3.0f), 1e-5f);

    // The translation column turns with the rest.
    Matrix44 t = Translation(1.0f, 0.0f, 0.0f);
    t.Rotate(Vector3(0.0f, 0.0f, 1.0f), kPi / 2.0f);
    ExpectNear(t.TransformPoint(Vector3()), Vector3(0.0f, -1.0f, 0.0f));
}

TEST(Matrix44Test, RotateAboutZeroAxisScalesTheTopRowsByCosine)
{
    const float angle = kPi / 3.0f;
    const float c = std::cos(angle);
    Matrix44 m = General();
    m.Rotate(Vector3(0.0f, 0.0f, 0.0f), angle);
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            const float original = General().m[4 * col + row];
            EXPECT_FLOAT_EQ(m.m[4 * col + row], row < 3 ? c * original : original) << "row " << row << ", column " << col;
        }
    }
}

TEST(Matrix44Test, InvertThrowsBelowToleranceAndLeavesMatrixUnchanged)
{
    // Upper triangular: the determinant is the product of the diagonal.
    Matrix44 triangular = Scale(0.00009f, 1.0f, 1.0f);
    triangular.m[4] = 2.0f;
    triangular.m[8] = -3.0f;
    triangular.m[13] = 5.0f;

    const struct {
        const char* name;
        Matrix44 m;
    } cases[] = {
        {"det 0.00009", Scale(0.00009f, 1.0f, 1.0f)},
        {"triangular, det 0.00009", triangular},
        {"det -0.00009", Scale(-0.00009f, 1.0f, 1.0f)},
        // The float nearest 0.0001 is just below the double 0.0001.
        {"det 0.0001f", Scale(0.0001f, 1.0f, 1.0f)},
        {"singular", Scale(1.0f, 0.0f, 1.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 m = c.m;
        try {
            m.Invert();
            ADD_FAILURE() << "no exception";
        } catch (const Orv::Error& e) {
            EXPECT_EQ(e.message, "Determinant must be none zero in order to take the inverse of the matrix!");
            EXPECT_EQ(e.GetName(), "Orv::Error");
        }
        EXPECT_EQ(std::memcmp(c.m.m, m.m, sizeof m.m), 0);
    }
}

TEST(Matrix44Test, InvertAtAndAboveTolerance)
{
    // 0.1⁴ in single precision is 1.0000000475e-4, not below 0.0001.
    Matrix44 tenthDiagonal = Scale(0.1f, 0.1f, 0.1f);
    tenthDiagonal.m[15] = 0.1f;

    const struct {
        const char* name;
        Matrix44 m;
    } cases[] = {
        {"diagonal 0.1", tenthDiagonal},
        {"just above 0.0001", Scale(std::nextafter(0.0001f, 1.0f), 1.0f, 1.0f)},
        {"translation", Translation(1.0f, 2.0f, 3.0f)},
        {"general", General()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 inverse = c.m;
        ASSERT_NO_THROW(inverse.Invert());
        ExpectNear(c.m * inverse, Matrix44(), 1e-5f);
        ExpectNear(inverse * c.m, Matrix44(), 1e-5f);
    }
    // An adjugate left untransposed would put the translation in the bottom row.
    Matrix44 inverse = Translation(1.0f, 2.0f, 3.0f);
    inverse.Invert();
    ExpectNear(inverse, Translation(-1.0f, -2.0f, -3.0f), 0.0f);
}

TEST(Matrix44Test, FrustumElementPlacement)
{
    const float l = -1.0f, r = 3.0f, t = 2.0f, b = -1.0f, n = 2.0f, f = 6.0f;
    Matrix44 p = General();
    p.SetFrustum(l, r, t, b, n, f);
    float expected[16] = {};
    expected[0] = 1.0f;          // 2n/(r − l)
    expected[5] = 4.0f / 3.0f;   // 2n/(t − b)
    expected[8] = 0.5f;          // (r + l)/(r − l)
    expected[9] = 1.0f / 3.0f;   // (t + b)/(t − b)
    expected[10] = -2.0f;        // −(f + n)/(f − n)
    expected[11] = -1.0f;
    expected[14] = -6.0f;        // −2fn/(f − n)
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(p.m[i], expected[i]) << "m[" << i << "]";

    // The near (left, bottom) corner and the far (right, top) corner land on
    // opposite corners of the unit cube.
    ExpectNear(p.TransformPoint(Vector3(l, b, -n)), Vector3(-1.0f, -1.0f, -1.0f), 1e-5f);
    ExpectNear(p.TransformPoint(Vector3(r * f / n, t * f / n, -f)), Vector3(1.0f, 1.0f, 1.0f), 1e-5f);
}

TEST(QuaternionTest, AxisAngleUsesTheAxisAsGiven)
{
    const Quaternion q(Vector3(0.0f, 0.0f, 2.0f), kPi / 2.0f);
    ExpectNear(q, MakeQuaternion(0.0f, 0.0f, 2.0f * std::sin(kPi / 4.0f), std::cos(kPi / 4.0f)));
}

TEST(QuaternionTest, FromMatrixPicksBranchByPairwiseComparison)
{
    // Each branch computes its own component as +0.5·s, so the sign of the
    // result shows the branch taken: q comes back as q or −q. The second and
    // third cases would come back with the other sign if the branch were
    // chosen by the largest diagonal element.
    const struct {
        const char* branch;
        Quaternion q;
        float sign;
    } cases[] = {
        {"trace >= 0", Normalized(0.1f, -0.2f, 0.3f, -0.9f), -1.0f},
        {"m[0] < m[5], m[10] largest", Normalized(0.2f, 0.5f, -0.8f, 0.2645751f), 1.0f},
        {"m[5] < m[10], m[0] largest", Normalized(0.8f, 0.2f, -0.5f, 0.2645751f), -1.0f},
        {"x branch", Normalized(-0.8f, 0.5f, 0.2f, 0.2645751f), -1.0f},
        {"180 degrees about Y", MakeQuaternion(0.0f, 1.0f, 0.0f, 0.0f), 1.0f},
        {"180 degrees about X", MakeQuaternion(1.0f, 0.0f, 0.0f, 0.0f), 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch);
        const Quaternion back{Matrix44(c.q)};
        ExpectNear(back, c.sign > 0.0f ? c.q : Negated(c.q), 1e-5f);
    }

    Matrix44 halfTurnZ;
    halfTurnZ.m[0] = -1.0f;
    halfTurnZ.m[5] = -1.0f;
    ExpectNear(Quaternion(halfTurnZ), MakeQuaternion(0.0f, 0.0f, 1.0f, 0.0f), 0.0f);
}

TEST(QuaternionTest, SlerpFollowsTheArc)
{
    const Quaternion from;
    const Quaternion to(Vector3(0.0f, 0.0f, 1.0f), kPi / 2.0f);
    Quaternion r;
    r.Slerp(from, to, 0.5f);
    ExpectNear(r, Quaternion(Vector3(0.0f, 0.0f, 1.0f), kPi / 4.0f));
    r.Slerp(from, to, 0.0f);
    ExpectNear(r, from);

    // The result may overwrite an operand.
    Quaternion self = from;
    self.Slerp(self, to, 0.5f);
    ExpectNear(self, Quaternion(Vector3(0.0f, 0.0f, 1.0f), kPi / 4.0f));
}

TEST(QuaternionTest, SlerpTakesTheShorterWay)
{
    const Quaternion q = Normalized(0.3f, -0.4f, 0.5f, 0.7f);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "t = " << t);
        Quaternion r;
        r.Slerp(q, Negated(q), t);
        ExpectNear(r, q);
    }

    // Negative dot product: q2 is negated first, so t = 1 gives −q2.
    const Quaternion q1 = Normalized(0.1f, 0.2f, 0.3f, 0.9f);
    const Quaternion q2 = Normalized(-0.4f, 0.1f, 0.2f, -0.8f);
    Quaternion end;
    end.Slerp(q1, q2, 1.0f);
    ExpectNear(end, Negated(q2), 0.0f);
    Quaternion mid;
    Quaternion midFlipped;
    mid.Slerp(q1, q2, 0.4f);
    midFlipped.Slerp(q1, Negated(q2), 0.4f);
    ExpectNear(mid, midFlipped, 0.0f);
}

TEST(QuaternionTest, SlerpBlendsLinearlyWithinTolerance)
{
    // q2 is a rotation about X whose dot product with the identity is c.
    // Linear blending leaves w short of the arc by about (1 − c)/4, which a
    // float shows clearly at these angles.
    const struct {
        float c;
        bool linear;
    } cases[] = {
        {1.0f, true},
        {0.99995f, true},
        {std::nextafter(0.9999f, 1.0f), true},  // 1 − c = 0.99996e-4 in double
        {0.9999f, false},                       // 1 − c = 1.00002e-4 in double
        {0.9998f, false},
        {0.9f, false},
    };
    const Quaternion q1;
    const float t = 0.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "c = " << c.c);
        const Quaternion q2 = MakeQuaternion(std::sqrt(1.0f - c.c * c.c), 0.0f, 0.0f, c.c);
        Quaternion r;
        r.Slerp(q1, q2, t);
        if (c.linear) {
            ExpectNear(r, MakeQuaternion((1.0f - t) * q1.v.x + t * q2.v.x, 0.0f, 0.0f, (1.0f - t) * q1.w + t * q2.w));
        } else {
            const double theta = std::acos(static_cast<double>(c.c));
            const double s1 = std::sin((1.0 - t) * theta) / std::sin(theta);
            const double s2 = std::sin(t * theta) / std::sin(theta);
            ExpectNear(r, MakeQuaternion(static_cast<float>(s2 * q2.v.x), 0.0f, 0.0f, static_cast<float>(s1 + s2 * q2.w)),
                       2e-6f);
        }
    }

    // Not renormalised: two equal non-unit quaternions stay as they are.
    const Quaternion doubled = MakeQuaternion(0.0f, 0.0f, 0.0f, 2.0f);
    Quaternion r;
    r.Slerp(doubled, doubled, 0.5f);
    ExpectNear(r, doubled, 0.0f);
}

}  // namespace
