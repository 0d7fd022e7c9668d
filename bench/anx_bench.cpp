#include <benchmark/benchmark.h>

// ---------------------------------------------------------------------------
// AdvanceNodes: the node half of a frame. A scene of 200 nodes, every fourth
// one a root and the others chained under the node before them, each with
// 10 position and 10 rotation keys, advanced to times spread over the scene
// (including past its length, where every track holds). Reports the time per
// advance and the nodes updated per second.
// ---------------------------------------------------------------------------

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Object.h"
#include "Orv_Quaternion.h"

namespace {

constexpr int kAdvanceNodeCount = 200;
constexpr int kAdvanceKeysPerTrack = 10;
constexpr float kAdvanceSceneLength = 9.0f;

void BM_AdvanceNodes(benchmark::State& state)
{
    // Render objects the nodes write into; the scene does not own them.
    std::vector<std::unique_ptr<Kel_Object>> objects;
    Anx_Scene scene(nullptr, nullptr);
    scene.SetLength(kAdvanceSceneLength);
    scene.SetLinkHierarchy(true);
    for (int i = 0; i < kAdvanceNodeCount; ++i) {
        objects.push_back(std::make_unique<Kel_Object>());
        auto* node = new Anx_Node();
        node->SetName("Node" + std::to_string(i));
        if (i % 4 != 0)
            node->SetParentName("Node" + std::to_string(i - 1));
        node->SetRenderObject(objects.back().get());
        for (int k = 0; k < kAdvanceKeysPerTrack; ++k) {
            const float t = static_cast<float>(k) + 0.01f * static_cast<float>(i % 7);
            const float phase = 0.37f * static_cast<float>(i) + 0.61f * static_cast<float>(k);
            node->GetTracks().AddPositionKey(
                Anx_PositionKey(Orv::Vector3(std::sin(phase), std::cos(phase), 0.1f * static_cast<float>(k)), t));
            Orv::Vector3 axis(std::cos(phase), 1.0f, std::sin(phase));
            axis.Normalize();
            node->GetTracks().AddRotationKey(Anx_RotationKey(Orv::Quaternion(axis, phase), t));
        }
        scene.AddNode(node, nullptr);
    }
    scene.LinkNodes();

    // Times across every segment, on keys, between them and past the end.
    constexpr int kTimes = 97;
    float times[kTimes];
    for (int i = 0; i < kTimes; ++i)
        times[i] = 0.103f * static_cast<float>(i);

    int next = 0;
    for (auto _ : state) {
        scene.Advance(times[next]);
        next = next + 1 == kTimes ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(objects.back()->mTransform);
    state.counters["nodes"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAdvanceNodeCount,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdvanceNodes)->Name("AdvanceNodes")->Unit(benchmark::kMicrosecond);

}  // namespace

// --- end of AdvanceNodes ---------------------------------------------------

// ---------------------------------------------------------------------------
// SkinVertices: the skinning half of a frame. A mesh of 5000 vertices with
// 2 to 4 bone weights each over 20 bone nodes, deformed once per iteration.
// Reports the time per deformation and the weighted vertex transforms per
// second (counter "weights").
// ---------------------------------------------------------------------------

#include "Anx_MeshNode.h"
#include "Kel_Mesh.h"

namespace {

constexpr int kSkinVertexCount = 5000;
constexpr int kSkinBoneCount = 20;

void BM_SkinVertices(benchmark::State& state)
{
    // Render objects the nodes write into; the scene does not own them.
    std::vector<std::unique_ptr<Kel_Object>> boneObjects;
    auto mesh = std::make_unique<Kel_Mesh>();
    Anx_Scene scene(nullptr, nullptr);
    scene.SetLength(10.0f);
    scene.SetLinkHierarchy(true);

    for (int b = 0; b < kSkinBoneCount; ++b) {
        boneObjects.push_back(std::make_unique<Kel_Object>());
        // A bone world matrix as a frame leaves it: turned and moved.
        const float phase = 0.41f * static_cast<float>(b);
        Orv::Vector3 axis(std::sin(phase), 1.0f, std::cos(phase));
        axis.Normalize();
        Orv::Matrix44 world(Orv::Quaternion(axis, phase));
        world.SetColumn(3, Orv::Vector4(static_cast<float>(b), std::sin(phase), 0.5f, 1.0f));
        boneObjects.back()->mTransform = world;
        auto* node = new Anx_Node();
        node->SetName("Bone" + std::to_string(b + 10));
        node->SetRenderObject(boneObjects.back().get());
        scene.AddNode(node, nullptr);
    }

    auto* skin = new Anx_MeshNode(mesh.get(), nullptr);
    skin->SetName("Skin");
    Anx_Bone* bones[kSkinBoneCount];
    for (int b = 0; b < kSkinBoneCount; ++b) {
        bones[b] = skin->AddBone("Bone" + std::to_string(b + 10));
        bones[b]->mInverseInitMatrix.SetColumn(3, Orv::Vector4(-static_cast<float>(b), 0.0f, 0.0f, 1.0f));
    }
    Anx_VertexTrackSet& tracks = skin->GetVertexTracks();
    long weightCount = 0;
    for (int i = 0; i < kSkinVertexCount; ++i) {
        const float x = 0.004f * static_cast<float>(i);
        mesh->AddVertex(0.0f, 0.0f, 0.0f);
        tracks.AddVertexKey(Anx_PositionKey(Orv::Vector3(x, std::sin(x), std::cos(x)), 0.0f),
                            static_cast<unsigned>(i));
        // 2, 3 or 4 neighbouring bones, weights adding up to 1.
        const int n = 2 + i % 3;
        const int first = i * kSkinBoneCount / kSkinVertexCount;
        for (int k = 0; k < n; ++k)
            tracks.mTracks[i].mWeights.push_back({1.0f / static_cast<float>(n), bones[(first + k) % kSkinBoneCount]});
        weightCount += n;
    }
    scene.AddNode(skin, nullptr);
    scene.LinkNodes();  // binds the tracks to the mesh
    // Registered as a plain node (the mesh belongs to no render scene here),
    // so the bones are bound by hand against the scene just linked.
    skin->BindBones();

    for (auto _ : state) {
        skin->ApplyDeformation();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(mesh->GetPosition(kSkinVertexCount - 1)[0]);
    state.counters["weights"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(weightCount),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinVertices)->Name("SkinVertices")->Unit(benchmark::kMicrosecond);

}  // namespace

// --- end of SkinVertices ---------------------------------------------------
