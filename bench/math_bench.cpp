// The math operations on the per-frame paths: composing node matrices,
// transforming vertices, interpolating keyframes.

#include <benchmark/benchmark.h>

#include "Orv_Matrix44.h"
#include "Orv_Quaternion.h"
#include "Orv_Vector.h"

namespace {

// A rotation from the quaternion with column 3 set to (1.5, -2, 3.25, 1), shared so each benchmark
// works on the same matrix that is not a pure rotation.
Orv::Matrix44 SampleMatrix()
{
    Orv::Matrix44 m(Orv::Quaternion(Orv::Vector3(0.267f, 0.535f, 0.802f), 0.9f));
    m.SetColumn(3, Orv::Vector4(1.5f, -2.0f, 3.25f, 1.0f));
    return m;
}

void BM_MatrixProduct(benchmark::State& state)
{
    Orv::Matrix44 a = SampleMatrix();
    Orv::Matrix44 b = SampleMatrix();
    // Transposing b makes the two operands differ.
    b.Transpose();
    for (auto _ : state) {
        // Marking the inputs each pass stops the compiler from computing the constant product once
        // outside the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Orv::Matrix44 p = a * b;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_MatrixProduct);

void BM_MatrixProductInPlace(benchmark::State& state)
{
    Orv::Matrix44 a;
    const Orv::Matrix44 b = SampleMatrix();
    for (auto _ : state) {
        // Resetting to identity each pass keeps a from compounding products, so every pass
        // multiplies the same values.
        a.SetIdentity();
        a *= b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MatrixProductInPlace);

// A mesh-sized batch of points, as in skinning.
void BM_TransformPoint(benchmark::State& state)
{
    const Orv::Matrix44 m = SampleMatrix();
    Orv::Vector3 points[256];
    // The 256 points run from (0, 1, 0) to (25.5, -11.75, 5.1).
    for (int i = 0; i < 256; ++i)
        points[i] = Orv::Vector3(0.1f * i, 1.0f - 0.05f * i, 0.02f * i);
    for (auto _ : state) {
        for (const Orv::Vector3& p : points) {
            Orv::Vector3 q = m.TransformPoint(p);
            benchmark::DoNotOptimize(q);
        }
    }
    // Items are points, so the reported rate is transformed points per second.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_TransformPoint);

void BM_Slerp(benchmark::State& state)
{
    const Orv::Quaternion q1(Orv::Vector3(0.0f, 1.0f, 0.0f), 0.3f);
    const Orv::Quaternion q2(Orv::Vector3(0.577f, 0.577f, 0.577f), 2.1f);
    Orv::Quaternion r;
    float t = 0.0f;
    for (auto _ : state) {
        // t climbs by 0.001 to about 1 and then restarts at 0, so each call sees a new parameter.
        t = t < 1.0f ? t + 0.001f : 0.0f;
        r.Slerp(q1, q2, t);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Slerp);

void BM_QuaternionToMatrix(benchmark::State& state)
{
    Orv::Quaternion q(Orv::Vector3(0.267f, 0.535f, 0.802f), 0.9f);
    for (auto _ : state) {
        // Marking the input each pass keeps the conversion inside the loop.
        benchmark::DoNotOptimize(q);
        Orv::Matrix44 m(q);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_QuaternionToMatrix);

void BM_MatrixToQuaternion(benchmark::State& state)
{
    Orv::Matrix44 m = SampleMatrix();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        Orv::Quaternion q(m);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_MatrixToQuaternion);

void BM_CatmullRom(benchmark::State& state)
{
    const Orv::Vector3 p0(0.0f, 0.0f, 0.0f);
    const Orv::Vector3 p1(1.0f, 2.0f, 0.5f);
    const Orv::Vector3 p2(3.0f, 1.0f, -1.0f);
    const Orv::Vector3 p3(4.0f, -2.0f, 0.0f);
    Orv::Vector3 r;
    float t = 0.0f;
    for (auto _ : state) {
        t = t < 1.0f ? t + 0.001f : 0.0f;
        // The same sweep of t as the slerp benchmark, over four fixed control points.
        r.CatmullRom(p0, p1, p2, p3, t);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CatmullRom);

}  // namespace
