// make-content, the generator of the demo's data directory: the same bytes
// on every run, and a scene that imports, links and plays with everything
// the demo promises (camera cuts over the whole run, coloured lights, both
// shadow fades, maps with tiling, reflection, transparency, glows, fires,
// light cones, a scaled hierarchy, a morph, a skin on hidden bones), within
// the handheld's limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MeshNode.h"
#include "Anx_Scene.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_ObjFire.h"
#include "Kel_ObjLightBeam.h"
#include "Kel_Texture.h"
#include "Orv_PSPDirectory.h"
#include "mas_test_support.h"
#include "soundtrack.h"

namespace {

namespace fs = std::filesystem;

// Runs make-content into dir and answers its exit status.
int MakeContent(const fs::path& dir)
{
    // Each path is wrapped in single quotes, so the shell passes the program and the target
    // directory as one argument each even when they contain spaces.
    const std::string command = std::string("'") + MAKE_CONTENT_PATH + "' '" + dir.string() + "'";
    // std::system answers the shell's status; the tests only compare it with zero, which means
    // make-content succeeded.
    return std::system(command.c_str());
}

// Maps each entry directly in dir (no recursion) from its file name to its whole contents read in
// binary. Because std::map keeps names sorted, two results compare equal with == only if they hold
// exactly the same names and bytes.
std::map<std::string, std::string> ReadAll(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST(Generator, SameBytesOnEveryRun)
{
    kel_test::TempDir first("content-gen1");
    kel_test::TempDir second("content-gen2");
    // Two fresh temporary directories, so the second run cannot reuse anything the first one
    // wrote.
    ASSERT_EQ(MakeContent(first.path / "Data"), 0);
    ASSERT_EQ(MakeContent(second.path / "Data"), 0);
    const auto a = ReadAll(first.path / "Data");
    const auto b = ReadAll(second.path / "Data");
    // The four files the demo loads must be present; further files are allowed, as long as both
    // runs write the same set.
    for (const char* name : {"01.mas", "dummy.png", "firetexture.png", "tunza.at3"})
        EXPECT_EQ(a.count(name), 1u) << name;
    // Equal sizes plus every name of a being found in b means both runs wrote the same names.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_EQ(b.count(name), 1u) << name;
        EXPECT_TRUE(bytes == b.at(name)) << name << " differs between two runs";
    }
    // Rerunning into a directory that exists rewrites the same files.
    ASSERT_EQ(MakeContent(first.path / "Data"), 0);
    EXPECT_TRUE(ReadAll(first.path / "Data") == a);
}

TEST(Generator, RefusesADirectoryItCannotMake)
{
    kel_test::TempDir dir("content-gen-file");
    // A regular file now sits at the path, so make-content can make neither a directory there nor
    // one beneath it, and both runs must exit nonzero.
    std::ofstream(dir.path / "taken") << "a file";
    EXPECT_NE(MakeContent(dir.path / "taken"), 0);
    EXPECT_NE(MakeContent(dir.path / "taken" / "Data"), 0);
}

class DemoScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // make-content runs once for the whole suite; the directory is a static raw pointer so it
        // outlives every test and is freed in TearDownTestSuite.
        dir = new kel_test::TempDir("content-demo");
        ASSERT_EQ(MakeContent(dir->path / "Data"), 0);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        application = std::make_unique<kel_test::TestApplication>(dir->Path());
        imported = std::make_unique<Anx_ImportedScene>();
        scene = &imported->GetScene();
        // Path() is joined directly with "Data/", so the data directory is the same place
        // make-content wrote to in SetUpTestSuite.
        const Orv::PSPDirectory data(dir->Path() + "Data/");
        std::unique_ptr<Orv::File> file(data.OpenFile("01.mas", Orv::kFileRead));
        // LinkNodes runs after ImportMAS over the nodes the import created; later checks, such as
        // hidden bones, depend on the link pass.
        scene->ImportMAS(file.get(), data, nullptr);
        scene->LinkNodes();
    }
    void TearDown() override
    {
        // The scene is released before the application, in the reverse of the order SetUp created
        // them.
        imported.reset();
        application.reset();
    }

    static kel_test::TempDir* dir;
    std::unique_ptr<kel_test::TestApplication> application;
    std::unique_ptr<Anx_ImportedScene> imported;
    Anx_Scene* scene = nullptr;
};

kel_test::TempDir* DemoScene::dir = nullptr;

TEST_F(DemoScene, CamerasCutAcrossTheWholeRun)
{
    EXPECT_FLOAT_EQ(scene->GetLength(), 120.0f);
    ASSERT_GE(scene->GetCameraNodes().size(), 5u);
    std::set<Anx_CameraNode*> used;
    // i from 0 to 480 in 0.25 s steps samples 481 times from 0 s up to and including the 120 s
    // length, so there must be a camera at the very end too.
    for (int i = 0; i <= 480; ++i) {
        const float t = 0.25f * static_cast<float>(i);
        Anx_CameraNode* camera = scene->CameraAt(t);
        ASSERT_NE(camera, nullptr) << "no camera at " << t << " s";
        used.insert(camera);
    }
    // The set of cameras actually returned must be as large as the list, so no camera goes unused.
    EXPECT_EQ(used.size(), scene->GetCameraNodes().size()) << "every camera has its turn";
    for (Anx_CameraNode* camera : scene->GetCameraNodes()) {
        EXPECT_GT(camera->GetTracks().GetPositionKeys().size(), 2u) << camera->GetName();
        EXPECT_GT(camera->GetTracks().GetRotationKeys().size(), 2u) << camera->GetName();
    }
}

// The music follows the pictures: every cut between cameras is on one of
// its bar lines (the tempo from the score), and its sections change where
// the shots do.
TEST_F(DemoScene, CutsFallOnTheMusicsBarLines)
{
    std::set<double> cuts;
    for (Anx_CameraNode* camera : scene->GetCameraNodes())
        for (const float t : {camera->GetStartTime(), camera->GetEndTime()}) {
            // A cut time divided by the bar length must be within 1e-4 of a whole number: a cut at
            // exactly 8 bars gives bars = 8.0000.
            const double bars = t / demo::kBarSeconds;
            EXPECT_NEAR(bars, std::round(bars), 1e-4) << camera->GetName() << " cuts at " << t << " s";
            // The rounded bar time is stored, so float noise cannot make two equal cuts look
            // different in the set.
            cuts.insert(std::round(bars) * demo::kBarSeconds);
        }
    // Section boundaries are 0 plus each running total of bars. Comparing whole sets requires
    // every cut to be a boundary and every boundary to be a cut.
    std::set<double> sections{0.0};
    int bar = 0;
    for (const demo::SectionLength& section : demo::SoundtrackSections()) {
        bar += section.bars;
        sections.insert(bar * demo::kBarSeconds);
    }
    EXPECT_EQ(cuts, sections);
    EXPECT_DOUBLE_EQ(*sections.rbegin(), scene->GetLength());
}

TEST_F(DemoScene, LightsMaterialsAndEffects)
{
    // At least three moving lights of different colours among the four
    // that light a frame.
    const auto& lights = scene->GetLightNodes();
    ASSERT_GE(lights.size(), 4u);
    std::set<std::tuple<float, float, float>> colours;
    int moving = 0;
    // Only the first four lights are checked; four distinct colour triples means all four differ,
    // and a light counts as moving with more than two position keys.
    for (std::size_t i = 0; i < 4; ++i) {
        const Orv::Color c = lights[i]->GetLight()->GetDiffuse();
        colours.insert({c.GetRed(), c.GetGreen(), c.GetBlue()});
        moving += lights[i]->GetTracks().GetPositionKeys().size() > 2 ? 1 : 0;
    }
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_GE(moving, 3);

    bool tiled = false, reflective = false, transparent = false, glow = false;
    for (Anx_MaterialRecord* record : scene->GetMaterials()) {
        const Kel_Material* m = record->material;
        if (const Kel_Texture* t = m->GetDiffuseMap())
            tiled |= t->GetUScale() != 1.0f && (t->GetUOffset() != 0.0f || t->GetVOffset() != 0.0f);
        // The reflection amount must lie strictly between 0 and 1 and sit on a diffuse map, so the
        // reflection is blended rather than replacing the surface.
        reflective |= m->GetReflectionMap() != nullptr && m->GetReflectionAmount() > 0.0f &&
                      m->GetReflectionAmount() < 1.0f && m->GetDiffuseMap() != nullptr;
        transparent |= m->GetHasTransparency() != 0;
        glow |= m->IsLightBeam();
    }
    EXPECT_TRUE(tiled);
    EXPECT_TRUE(reflective);
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(glow);

    bool skybox = false, receiver = false, shortFade = false, longFade = false, scaledChild = false;
    bool morph = false, skin = false;
    std::set<unsigned int> fireSizes;
    int beams = 0;
    for (Anx_MeshNode* node : scene->GetMeshNodes()) {
        Kel_Mesh* mesh = node->GetMesh();
        // Triangle count below 21845 means fewer than 65535 indices.
        EXPECT_LT(mesh->GetIndexCount() / 3, 21845u) << node->GetName() << " is drawn in one call";
        skybox |= mesh->GetName() == "skybox";
        receiver |= mesh->ReceivesShadow();
        // Both fade modes, 1 and 2, must appear on a mesh that casts a shadow but does not receive
        // one.
        shortFade |= mesh->CastsShadow() && !mesh->ReceivesShadow() && mesh->GetShadowMode() == 1;
        longFade |= mesh->CastsShadow() && !mesh->ReceivesShadow() && mesh->GetShadowMode() == 2;
        scaledChild |= node->GetParent() != nullptr && node->GetScaleMatrix().m[0] != 1.0f;
        morph |= node->GetVertexTracks().mAnimated != 0;
        skin |= !node->GetBones().empty();
        for (Kel_Object* child : mesh->GetChildren()) {
            // Fire counts go into a set, so at least two distinct counts are required, not just
            // two fires.
            if (auto* fire = dynamic_cast<Kel_ObjFire*>(child))
                fireSizes.insert(fire->GetCount());
            beams += dynamic_cast<Kel_ObjLightBeam*>(child) != nullptr ? 1 : 0;
        }
        // Names beginning with "Bone" are hidden by the link pass.
        if (node->GetName().rfind("Bone", 0) == 0 && node->GetName().size() > 4) {
            EXPECT_FALSE(mesh->IsVisible()) << node->GetName();
        }
    }
    EXPECT_TRUE(skybox);
    EXPECT_TRUE(receiver);
    EXPECT_TRUE(shortFade);
    EXPECT_TRUE(longFade);
    EXPECT_TRUE(scaledChild);
    EXPECT_TRUE(morph);
    EXPECT_TRUE(skin);
    EXPECT_GE(fireSizes.size(), 2u) << "fires of different sizes";
    EXPECT_GE(beams, 1);
}

TEST_F(DemoScene, SkinWeightsAreWholeAndTheRunPlays)
{
    for (Anx_MeshNode* node : scene->GetMeshNodes())
        for (const Anx_VertexTrack& track : node->GetVertexTracks().mTracks) {
            // Tracks with no weights are not skinned and are skipped.
            if (track.mWeights.empty())
                continue;
            double total = 0.0;
            for (const Anx_BoneWeight& w : track.mWeights)
                total += std::fabs(w.weight);
            EXPECT_NEAR(total, 1.0, 0.01) << node->GetName();
        }
    // The times include the exact 120 s length and 119.9 s just before it; Advance must not throw
    // at any of them.
    for (const float t : {0.0f, 15.0f, 33.3f, 47.0f, 61.0f, 64.0f, 90.0f, 119.9f, 120.0f})
        EXPECT_NO_THROW(scene->Advance(t)) << t;
}

}  // namespace
