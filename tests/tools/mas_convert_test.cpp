// mas-convert run as the built program on the models Debian's
// assimp-testmodels installs: each converts without a word from the scene
// importer, mas-info counts what the source holds, and at frame times the
// converted nodes and skinned and morphed vertices stand where assimp's own
// data puts them (after the turn to y up). Broken models and unwritable
// output directories end with the error and leave nothing behind; the demo
// plays a converted animated model.

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kel_test_support.h"
#include "names.h"
#include "texture_images.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Json;
using tool_test::JsonReader;
using tool_test::ToolRun;

const std::string kModels = ASSIMP_MODELS;

// Every tool run gets a 100-second limit; a run that reaches it sets timedOut, which ExpectClean
// reports as a failure.
ToolRun RunTool(const char* program, const std::vector<std::string>& arguments)
{
    return tool_test::RunProgram(program, arguments, std::chrono::seconds(100));
}

// Checks only that the process ended by exiting rather than by a signal or the time limit, and
// that stderr holds no sanitizer report; the exit status is left to callers, since some runs must
// end with 1 or 2.
void ExpectClean(const ToolRun& run)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_FALSE(run.SanitizerReport()) << run.err;
}

// Each test that reads the installed models calls this first and skips when the directory is
// absent.
bool HaveModels() { return fs::is_directory(kModels); }

// ----- the source as assimp hands it over, evaluated at a time -----

const aiNodeAnim* ChannelOf(const aiAnimation* clip, const aiNode* node)
{
    // Matches channels to nodes by name with a linear search; a null clip yields nullptr, so
    // scenes without animation and unanimated nodes keep their rest transform in LocalAt.
    for (unsigned int i = 0; clip != nullptr && i < clip->mNumChannels; ++i)
        if (clip->mChannels[i]->mNodeName == node->mName)
            return clip->mChannels[i];
    return nullptr;
}

// Index of the last key at or before ticks, and the fraction to the next.
template <typename Key>
std::pair<unsigned int, float> Around(const Key* keys, unsigned int n, double ticks)
{
    // Walks forward while the next key's time is at or before ticks. With keys at 0, 10 and 20
    // ticks and ticks = 15, it stops at i = 1 with fraction (15 - 10) / (20 - 10) = 0.5. Keys are
    // assumed sorted by time and n must be at least one, since keys[0] is read.
    unsigned int i = 0;
    while (i + 1 < n && keys[i + 1].mTime <= ticks)
        ++i;
    // Before the first key the result clamps to {0, 0}; at or past the last key it clamps to {n -
    // 1, 0}. With the keys above, ticks = 25 gives {2, 0} and ticks = -1 gives {0, 0}.
    if (i + 1 >= n || ticks <= keys[0].mTime)
        return {ticks <= keys[0].mTime ? 0 : i, 0.0f};
    return {i, static_cast<float>((ticks - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime))};
}

aiMatrix4x4 LocalAt(const aiAnimation* clip, const aiNode* node, double seconds)
{
    const aiNodeAnim* ch = ChannelOf(clip, node);
    if (ch == nullptr)
        return node->mTransformation;
    // Times in the clip are in ticks, so seconds are scaled by the clip's rate, with 25 ticks per
    // second assumed when the file states none.
    const double ticks = seconds * (clip->mTicksPerSecond > 0 ? clip->mTicksPerSecond : 25.0);
    aiVector3D scale, position;
    aiQuaternion rotation;
    // Decomposing the rest transform first gives each of scale, rotation and position a value to
    // keep when the channel has no keys for it.
    node->mTransformation.Decompose(scale, rotation, position);
    if (ch->mNumPositionKeys > 0) {
        const auto [i, f] = Around(ch->mPositionKeys, ch->mNumPositionKeys, ticks);
        position = ch->mPositionKeys[i].mValue;
        // Linear blend toward the next key; a fraction of 0 means clamped or exactly on a key, and
        // then the key's value stands as it is.
        if (f > 0)
            position += (ch->mPositionKeys[i + 1].mValue - position) * f;
    }
    if (ch->mNumRotationKeys > 0) {
        const auto [i, f] = Around(ch->mRotationKeys, ch->mNumRotationKeys, ticks);
        rotation = ch->mRotationKeys[i].mValue;
        if (f > 0)
            aiQuaternion::Interpolate(rotation, ch->mRotationKeys[i].mValue, ch->mRotationKeys[i + 1].mValue, f);
    }
    // Scaling is not blended: the key at or before the time is used as it is.
    if (ch->mNumScalingKeys > 0)
        scale = ch->mScalingKeys[Around(ch->mScalingKeys, ch->mNumScalingKeys, ticks).first].mValue;
    // Builds the local matrix from scale, then rotation, then translation; the quaternion is
    // normalized so that slerp drift cannot add scale.
    return aiMatrix4x4(scale, rotation.Normalize(), position);
}

// Composes the local matrices of the node and of every ancestor at the same time, each parent
// multiplied on the left, giving root * ... * parent * node.
aiMatrix4x4 WorldAt(const aiAnimation* clip, const aiNode* node, double seconds)
{
    aiMatrix4x4 m = LocalAt(clip, node, seconds);
    for (const aiNode* p = node->mParent; p != nullptr; p = p->mParent)
        m = LocalAt(clip, p, seconds) * m;
    return m;
}

// One weight per morph target of the mesh, starting at zero. The key before the time contributes
// its weights times (1 - f) and the next key contributes its weights times f. With f = 0.25, a
// weight of 0.8 in key i and 0.4 in key i + 1 for the same target gives 0.6 + 0.1 = 0.7. A target
// absent from a key gets nothing from that key.
std::vector<double> MorphWeightsAt(const aiAnimation* clip, const aiNode* node, const aiMesh& mesh, double seconds)
{
    std::vector<double> w(mesh.mNumAnimMeshes, 0.0);
    for (unsigned int c = 0; clip != nullptr && c < clip->mNumMorphMeshChannels; ++c) {
        const aiMeshMorphAnim* ch = clip->mMorphMeshChannels[c];
        if (ch->mName != node->mName)
            continue;
        const auto [i, f] = Around(ch->mKeys, ch->mNumKeys, seconds * clip->mTicksPerSecond);
        for (unsigned int k = 0; k < ch->mKeys[i].mNumValuesAndWeights; ++k)
            w[ch->mKeys[i].mValues[k]] += ch->mKeys[i].mWeights[k] * (1.0 - f);
        if (f > 0)
            for (unsigned int k = 0; k < ch->mKeys[i + 1].mNumValuesAndWeights; ++k)
                w[ch->mKeys[i + 1].mValues[k]] += ch->mKeys[i + 1].mWeights[k] * f;
    }
    return w;
}

// Depth-first, root first, every node once; later loops rely on this list to cover the whole
// hierarchy.
void CollectNodes(const aiNode* node, std::vector<const aiNode*>& out)
{
    out.push_back(node);
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        CollectNodes(node->mChildren[i], out);
}

// ----- the conversion's result as mas-info reads it -----

Json Inspect(const fs::path& scene, const std::string& at, bool& warned)
{
    // Asks mas-info for a JSON summary of the scene posed at the given time in seconds.
    const ToolRun run = RunTool(MAS_INFO_PATH, {"--json", "--at=" + at, scene.string()});
    ExpectClean(run);
    EXPECT_EQ(run.status, 0) << run.err;
    // The importer's messages go to stderr; not one may be a warning.
    warned = run.err.find("arning") != std::string::npos;
    EXPECT_FALSE(warned) << run.err;
    // When parsing fails, the failure is recorded and an empty Json is returned; its kind is not
    // an object, so the callers' ASSERT_EQ on kind ends the test there.
    try {
        return JsonReader::Read(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return Json();
    }
}

// Returns the first entry of node_list with that exact name, or nullptr when none has it. The
// pointer points into summary and is valid only while summary lives.
const Json* NodeNamed(const Json& summary, const std::string& name)
{
    for (const Json& node : summary["node_list"].array)
        if (node["name"].string == name)
            return &node;
    return nullptr;
}

aiVector3D WorldPoint(const Json& node, const aiVector3D& p)
{
    // The 16 numbers hold the matrix column by column, so entries 12 to 14 are the translation and
    // the point is taken with w = 1.
    const auto& m = node["world"].array;  // column by column
    const auto at = [&](int i) { return static_cast<float>(m.at(static_cast<std::size_t>(i)).number); };
    return {at(0) * p.x + at(4) * p.y + at(8) * p.z + at(12), at(1) * p.x + at(5) * p.y + at(9) * p.z + at(13),
            at(2) * p.x + at(6) * p.y + at(10) * p.z + at(14)};
}

std::vector<aiVector3D> Positions(const Json& node, bool world)
{
    std::vector<aiVector3D> out;
    const auto& p = node["positions"].array;
    // Positions are a flat list of x, y, z triples; a trailing incomplete triple is dropped.
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
        const aiVector3D v(static_cast<float>(p[i].number), static_cast<float>(p[i + 1].number),
                           static_cast<float>(p[i + 2].number));
        // Morph positions are local to their node and are moved into the world here; skin
        // positions are compared as mas-info gives them.
        out.push_back(world ? WorldPoint(node, v) : v);
    }
    return out;
}

// Every point of a has one of b within tolerance, and the other way round.
void ExpectSamePoints(const std::vector<aiVector3D>& a, const std::vector<aiVector3D>& b, double tolerance,
                      const std::string& what)
{
    // The sizes must agree. Each direction takes the largest nearest-neighbour distance, so vertex
    // order may differ between the two lists. The cost is proportional to a.size() times b.size().
    ASSERT_EQ(a.size(), b.size()) << what;
    for (const auto* pair : {&a, &b}) {
        const auto& from = *pair;
        const auto& to = pair == &a ? b : a;
        double worst = 0;
        for (const aiVector3D& p : from) {
            double nearest = 1e30;
            for (const aiVector3D& q : to)
                nearest = std::min(nearest, static_cast<double>((p - q).Length()));
            worst = std::max(worst, nearest);
        }
        // Fails when any point of one list is at least tolerance away from every point of the
        // other.
        EXPECT_LT(worst, tolerance) << what;
    }
}

// ----- the models -----

struct Model {
    const char* path;  // under the package's models directory
    bool zUp;          // converted with --up=z: turned by (x, y, z) -> (x, z, -y)
    double scale;      // --scale
    int extraObjects;  // objects beyond the source's nodes (meshes split off, skins, the axes)
    int textures;      // images written beside the scene
    std::vector<double> times;  // frame times to compare at
};

// A model with no times only has its counts and files checked, because the frame loop below never
// runs for it.
const Model kModels_[] = {
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", false, 1, 0, 1, {}},
    {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", false, 1, 0, 1, {}},
    {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", false, 1, 0, 0, {0.5, 1.0, 2.5}},
    {"glTF2/simple_skin/simple_skin.gltf", false, 1, 1, 0, {0.5, 1.0, 2.0}},
    {"glTF2/cameras/Cameras.gltf", false, 1, 0, 0, {}},
    {"Collada/box_nested_animation.dae", false, 1, 1, 0, {0.5, 1.0}},
    // Centimetres: scaled to metres, which the nodes hand down.
    {"FBX/huesitos.fbx", false, 0.01, 2, 0, {0.5, 1.0}},
    // Turned to y up by the reader; --up=z turns it once more.
    {"ASE/RotatingCube.ASE", true, 0.1, 1, 0, {0.5, 2.0}},
};

// The model's path in test listings.
void PrintTo(const Model& model, std::ostream* out) { *out << model.path; }

// Runs once for each entry of kModels_, with GetParam() giving the entry.
class MasConvertModel : public ::testing::TestWithParam<Model> {};

// Test names may hold only letters, digits and underscores, so "BoxTextured.gltf" becomes
// "BoxTextured_gltf" and the .glb file becomes "BoxTextured_glb", keeping the two apart.
std::string ModelName(const ::testing::TestParamInfo<Model>& info)
{
    std::string name = fs::path(info.param.path).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

TEST_P(MasConvertModel, ConvertsCleanlyWithTheSourcesCountsAndMotion)
{
    if (!HaveModels())
        GTEST_SKIP() << "assimp-testmodels is not installed (" << kModels << ")";
    const Model& model = GetParam();
    const std::string input = kModels + "/" + model.path;
    kel_test::TempDir dir("mas-convert-model");
    const fs::path out = dir.path / "out";
    // std::to_string prints six decimals, so a scale of 0.01 reaches the converter as
    // "--scale=0.010000".
    const ToolRun convert = RunTool(MAS_CONVERT_PATH, {"--scale=" + std::to_string(model.scale),
                                                       model.zUp ? "--up=z" : "--up=auto", input, out.string()});
    ExpectClean(convert);
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.err.find("error"), std::string::npos) << convert.err;
    const fs::path scene = out / "Data" / "01.mas";
    // The engine's two own images are always written, so the count of .png files minus 2 is the
    // number of textures the model brought.
    for (const char* own : {"dummy.png", "firetexture.png"})
        EXPECT_TRUE(fs::is_regular_file(out / "Data" / own)) << own;
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator(out / "Data"))
        pngs += entry.path().extension() == ".png" ? 1 : 0;
    EXPECT_EQ(pngs - 2, model.textures);

    // The source as the converter reads it.
    Assimp::Importer importer;
    const aiScene* source =
        importer.ReadFile(input, aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_JoinIdenticalVertices |
                                     aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    ASSERT_NE(source, nullptr);
    std::vector<const aiNode*> nodes;
    CollectNodes(source->mRootNode, nodes);
    // Faces are counted per node reference, so a mesh used by two nodes counts twice. Only meshes
    // holding triangles add faces, which leaves out point and line meshes that SortByPType has
    // split off.
    std::size_t triangles = 0, bones = 0;
    for (const aiNode* node : nodes)
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = source->mMeshes[node->mMeshes[i]];
            if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0)
                triangles += mesh->mNumFaces;
            bones += mesh->mNumBones;
        }
    std::size_t lights = 0;
    // Lights whose diffuse colour is black are left out of the expected count.
    for (unsigned int i = 0; i < source->mNumLights; ++i)
        lights += source->mLights[i]->mColorDiffuse.IsBlack() ? 0 : 1;

    bool warned = false;
    const Json at0 = Inspect(scene, "0", warned);
    ASSERT_EQ(at0.kind, Json::kObject);
    // Expected counts: a mesh object per source node plus the model's extras; at least one camera;
    // one light when the source has none, otherwise at most 4, so six lit sources give 4.
    EXPECT_EQ(at0["nodes"]["mesh"].number, static_cast<double>(nodes.size()) + model.extraObjects);
    EXPECT_EQ(at0["nodes"]["camera"].number, std::max(1u, source->mNumCameras));
    EXPECT_EQ(at0["nodes"]["light"].number, lights == 0 ? 1 : std::min<std::size_t>(lights, 4));
    EXPECT_EQ(at0["faces"].number, static_cast<double>(triangles));
    EXPECT_EQ(at0["bones"].number, static_cast<double>(bones));
    EXPECT_EQ(at0["length"].number > 0, true);

    // Where the source's nodes and vertices are at each time, in the
    // engine's frame.
    const aiAnimation* clip = source->mNumAnimations > 0 ? source->mAnimations[0] : nullptr;
    // Both matrices start as the identity. Turning by -90 degrees about x maps (x, y, z) to (x, z,
    // -y); the scale is applied before the turn.
    aiMatrix4x4 up, scale;
    if (model.zUp)
        aiMatrix4x4::RotationX(static_cast<float>(-M_PI / 2), up);
    aiMatrix4x4::Scaling(aiVector3D(static_cast<float>(model.scale)), scale);
    up = up * scale;
    for (const double t : model.times) {
        SCOPED_TRACE("at " + std::to_string(t) + " s");
        const Json s = Inspect(scene, std::to_string(t), warned);
        ASSERT_EQ(s.kind, Json::kObject);
        // The tolerance grows with the scene: it is 0.2% of the farthest node origin from the
        // world origin, with at least 1 used. An extent of 50 gives 0.1, and a small scene gets
        // 0.002.
        double extent = 1.0;
        for (const aiNode* node : nodes) {
            const aiMatrix4x4 world = up * WorldAt(clip, node, t);
            extent = std::max(extent, static_cast<double>(aiVector3D(world.a4, world.b4, world.c4).Length()));
        }
        const double tolerance = 2e-3 * extent;
        int compared = 0;
        for (const aiNode* node : nodes) {
            const Json* converted = NodeNamed(s, node->mName.C_Str());
            // Only animated nodes that the conversion kept under the same name are compared;
            // static ones were already counted at time 0.
            if (ChannelOf(clip, node) == nullptr || converted == nullptr)
                continue;
            ++compared;
            // Where the node stands and which way its axes point (a node
            // may hand its scale down to its children).
            const aiMatrix4x4 expected = up * WorldAt(clip, node, t);
            const aiVector3D origin = WorldPoint(*converted, aiVector3D(0, 0, 0));
            EXPECT_LT((origin - expected * aiVector3D(0, 0, 0)).Length(), tolerance) << node->mName.C_Str();
            // Axes are compared as unit directions, so any scale a node passes down to its
            // children does not count against it here.
            for (const aiVector3D& axis : {aiVector3D(1, 0, 0), aiVector3D(0, 1, 0)}) {
                const aiVector3D want = (expected * axis - expected * aiVector3D(0, 0, 0)).Normalize();
                const aiVector3D got = (WorldPoint(*converted, axis) - origin).Normalize();
                EXPECT_LT((got - want).Length(), 1e-3) << node->mName.C_Str();
            }
        }
        for (const aiNode* node : nodes)
            for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
                const aiMesh& mesh = *source->mMeshes[node->mMeshes[i]];
                if (mesh.HasBones()) {
                    // The skin's vertices: the weighted sum of their bones'
                    // motion from the bind pose, the weights of a vertex
                    // taken as shares of their sum.
                    std::vector<aiVector3D> expected(mesh.mNumVertices, aiVector3D(0, 0, 0));
                    std::vector<float> total(mesh.mNumVertices, 0.0f);
                    for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
                        const aiBone& bone = *mesh.mBones[b];
                        const aiMatrix4x4 m =
                            up * WorldAt(clip, source->mRootNode->FindNode(bone.mName), t) * bone.mOffsetMatrix;
                        for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
                            const aiVertexWeight& vw = bone.mWeights[w];
                            expected[vw.mVertexId] += (m * mesh.mVertices[vw.mVertexId]) * vw.mWeight;
                            total[vw.mVertexId] += vw.mWeight;
                        }
                    }
                    for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
                        expected[v] = total[v] > 0 ? expected[v] / total[v] : up * mesh.mVertices[v];
                    // A skin is looked up as "node.mesh", which is how the conversion is expected
                    // to name the objects it splits off.
                    std::string name = std::string(node->mName.C_Str()) + "." + mesh.mName.C_Str();
                    const Json* skin = NodeNamed(s, name);
                    ASSERT_NE(skin, nullptr) << name;
                    ExpectSamePoints(Positions(*skin, false), expected, tolerance, "skin " + name);
                    ++compared;
                } else if (mesh.mNumAnimMeshes > 0) {
                    const std::vector<double> w = MorphWeightsAt(clip, node, mesh, t);
                    const aiMatrix4x4 world = up * WorldAt(clip, node, t);
                    std::vector<aiVector3D> expected;
                    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
                        aiVector3D p = mesh.mVertices[v];
                        for (unsigned int k = 0; k < mesh.mNumAnimMeshes; ++k)
                            p += (mesh.mAnimMeshes[k]->mVertices[v] - mesh.mVertices[v]) * static_cast<float>(w[k]);
                        expected.push_back(world * p);
                    }
                    const Json* morph = NodeNamed(s, node->mName.C_Str());
                    ASSERT_NE(morph, nullptr);
                    ExpectSamePoints(Positions(*morph, true), expected, tolerance, "morph");
                    ++compared;
                }
            }
        // Every listed time must exercise at least one animated node, skin or morph.
        EXPECT_GT(compared, 0) << "nothing moves at this time";
    }
}

// ModelName gives each instance the file name of its model.
INSTANTIATE_TEST_SUITE_P(AssimpTestModels, MasConvertModel, ::testing::ValuesIn(kModels_), ModelName);

// ----- what must fail, and leave nothing -----

// The names in dir, hidden ones included.
std::vector<std::string> Listing(const fs::path& dir)
{
    // directory_iterator lists hidden entries too, and omits only "." and "..".
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MasConvert, BrokenModelsEndWithTheErrorAndLeaveNoOutputDirectory)
{
    if (!HaveModels())
        GTEST_SKIP() << "assimp-testmodels is not installed (" << kModels << ")";
    const char* const broken[] = {
        "invalid/empty.ase",                                // empty
        "invalid/malformed.obj",                            // a face naming no vertex
        "glTF2/MissingBin/BoxTextured.gltf",                // its buffer file is missing
        "glTF2/wrongTypes/badArray.gltf",                   // a member of the wrong type
        "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",  // infinite coordinates
        "glTF2/cameras/simpleSquare.bin",                   // not a scene at all
    };
    kel_test::TempDir dir("mas-convert-broken");
    for (const char* path : broken) {
        SCOPED_TRACE(path);
        // The output directory is never made beforehand, so after each failed run the temporary
        // directory must still be empty.
        const fs::path out = dir.path / "out";
        const ToolRun run = RunTool(MAS_CONVERT_PATH, {kModels + "/" + path, out.string()});
        ExpectClean(run);
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 returns 0 only when stderr starts with "error: ".
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(Listing(dir.path), std::vector<std::string>{}) << "left behind";
    }
}

TEST(MasConvert, AnOutputDirectoryIsReplacedWholeOrLeftAsItWas)
{
    if (!HaveModels())
        GTEST_SKIP() << "assimp-testmodels is not installed (" << kModels << ")";
    const std::string good = kModels + "/glTF2/BoxTextured-glTF/BoxTextured.gltf";
    kel_test::TempDir dir("mas-convert-out");
    const fs::path out = dir.path / "out";
    fs::create_directories(out / "Data");
    // These two files are in place before any conversion, so the test can tell whether the tool
    // touches an existing directory.
    std::ofstream(out / "keep.txt") << "mine";
    std::ofstream(out / "Data" / "old.png") << "old";

    // A failed conversion leaves an existing directory alone.
    ToolRun run = RunTool(MAS_CONVERT_PATH, {kModels + "/invalid/empty.ase", out.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Listing(out / "Data"), std::vector<std::string>{"old.png"});

    // A good one replaces its Data and keeps the rest.
    run = RunTool(MAS_CONVERT_PATH, {good, out.string() + "/"});
    ExpectClean(run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Listing(out / "Data"),
              (std::vector<std::string>{"01.mas", "CesiumLogoFlat.png", "dummy.png", "firetexture.png"}));
    EXPECT_TRUE(fs::exists(out / "keep.txt"));
    // No sibling of out may be left in the temporary directory after the replacement.
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"out"});

    // Output that cannot be made: under a file, or a file itself.
    for (const fs::path& bad : {out / "keep.txt" / "sub", out / "keep.txt", dir.path / "missing" / "out"}) {
        SCOPED_TRACE(bad.string());
        run = RunTool(MAS_CONVERT_PATH, {good, bad.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"out"});
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"Data", "keep.txt"}));
}

TEST(MasConvert, CommandLinesNotUnderstoodExitWithTwo)
{
    // Each of these lines must end with status 2 and print the usage text.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"only-one"}, {"a", "b", "c"}, {"--fps=0", "a", "b"}, {"--max-texture=100", "a", "b"},
        {"--max-texture=1024", "a", "b"}, {"--camera=Cam", "a", "b"}, {"--camera=Cam@3-1", "a", "b"},
        {"--scale=-1", "a", "b"}, {"--length=soon", "a", "b"}, {"--colour", "a", "b"},
    };
    for (const auto& arguments : bad) {
        const ToolRun run = RunTool(MAS_CONVERT_PATH, arguments);
        EXPECT_EQ(run.status, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_NE(run.err.find("usage: mas-convert"), std::string::npos);
    }
    const ToolRun help = RunTool(MAS_CONVERT_PATH, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The help text must describe the z-up turn as (x, z, -y).
    EXPECT_NE(help.out.find("(x, z, -y)"), std::string::npos);
}

// ----- texture names and sizes -----

TEST(MasConvertTextures, NamesStayInsideTheDataDirectoryAndAreUnique)
{
    // One TextureNames object is used across all claims: each claim reserves its name ignoring
    // case, and a later clash gets _2, _3 and so on.
    mas_convert::TextureNames names;
    EXPECT_EQ(names.Claim("../../../etc/passwd"), "passwd.png");
    EXPECT_EQ(names.Claim("/abs/path/Wood Grain.JPG"), "Wood_Grain.png");
    EXPECT_EQ(names.Claim("C:\\textures\\wood grain.tga"), "wood_grain_2.png");  // the same name, case folded
    EXPECT_EQ(names.Claim(".."), "texture.png");
    EXPECT_EQ(names.Claim("..hidden.png"), "hidden.png");
    EXPECT_EQ(names.Claim("dummy.png"), "dummy_2.png");  // the engine's own images are never replaced
    EXPECT_EQ(names.Claim("*0"), "_0.png");
    // Case folded: a file system that ignores case keeps them apart too.
    EXPECT_EQ(names.Claim("WOOD_GRAIN.bmp"), "WOOD_GRAIN_3.png");
}

TEST(MasConvertTextures, SidesArePowersOfTwoWithinTheLargest)
{
    // Each case is {requested side, largest, expected}. The cases pick the nearest power of two,
    // taking the larger one on a tie (3 gives 4, 6 gives 8, 5 gives 4), cap it at the largest, and
    // turn 0 into 1.
    const int cases[][3] = {{1, 512, 1}, {3, 512, 4}, {5, 512, 4}, {6, 512, 8}, {700, 512, 512},
                            {2048, 256, 256}, {100, 64, 64}, {0, 512, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(mas_convert::TextureSide(c[0], c[1]), c[2]) << c[0] << " within " << c[1];
}

// ----- the demo playing a converted model -----

TEST(MasConvertDemo, TheDemoPlaysAConvertedSkinnedModel)
{
    if (!HaveModels())
        GTEST_SKIP() << "assimp-testmodels is not installed (" << kModels << ")";
    kel_test::TempDir dir("mas-convert-demo");
    const fs::path out = dir.path / "app";
    // The model is cut to 4 seconds of animation, so the screenshot at 5 seconds falls after its
    // end.
    ToolRun run =
        RunTool(MAS_CONVERT_PATH, {"--length=4", "--scale=0.01", kModels + "/FBX/huesitos.fbx", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path shots = fs::path(TEST_OUTPUT_DIR) / "mas_convert_demo";
    fs::create_directories(shots);
    run = RunTool(PSP_DEMO_PATH, {"--headless", "--audio=none", "--frame-step=0.25", "--hide-debug-text",
                              "--app-dir=" + out.string(), "--screenshot=1,5", "--duration=5.5",
                              "--out=" + shots.string()});
    ExpectClean(run);
    EXPECT_EQ(run.status, 0) << run.err;
    // Past its length the scene holds its last frame; without music the
    // demo runs silent.
    EXPECT_NE(run.out.find("Loading of atrac3-file failed."), std::string::npos);
    EXPECT_EQ(run.out.find("arning"), std::string::npos) << run.out;
    std::vector<std::string> pngs;
    for (const auto& entry : fs::directory_iterator(shots))
        pngs.push_back(entry.path().string());
    // Screenshots are requested at 1 and 5 seconds, so exactly two images are expected in the
    // output directory.
    EXPECT_EQ(pngs.size(), 2u);
}

}  // namespace
