// The scene inspector, run as the built program: its summary in text and
// JSON, the placement of nodes and vertices at a chosen time, inspection
// without images, its errors, files that are cut short or are no scene
// file, and the real exports of the format's common dialect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kel_test_support.h"
#include "tool_test_support.h"

namespace {

using tool_test::Json;
using tool_test::JsonReader;
using tool_test::ToolRun;

namespace fs = std::filesystem;

// One of everything the summary counts. Counts: mesh nodes Mover, Child,
// Morph, Bone01, Skinned (12 vertices, 3 faces), a camera, a light whose
// name needs escaping, and a group that ends the file (its lines are only
// reported as unimplemented). Keys: position 2+1+0+2+0 (meshes) + 1+1
// (camera and its target) + 1 (light) = 8; rotation 1 (Mover) + 1+1 (camera
// and target) = 3; vertex 3+3+4+1+3 = 14.
const char kScene[] =
    "*3DSMAX_ASCIIEXPORT\t330\n"
    "*COMMENT \"inspector fixture\"\n"
    "*SCENE {\n"
    "\t*SCENE_LASTFRAME 90\n"
    "\t*SCENE_FRAMESPEED 30\n"
    "\t*SCENE_TICKSPERFRAME 160\n"
    "}\n"
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL_COUNT 2\n"
    "\t*MATERIAL 0 {\n"
    "\t\t*MATERIAL_DIFFUSE 0.8 0.8 0.8\n"
    "\t\t*MAP_DIFFUSE {\n"
    "\t\t\t*BITMAP \"C:\\maps\\wall.png\"\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL 1 {\n"
    "\t\t*MAP_REFLECT {\n"
    "\t\t\t*MAP_AMOUNT \"0.5\"\n"
    "\t\t\t*BITMAP \"env.png\"\n"
    "\t\t}\n"
    "\t\t*PARAMETER_ANIMATION {\n"
    "\t\t\t*PARAMETER \"Opacity\"\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    // Moves from the origin to x = 10 (file) in the first second; carries a
    // fire, whose image lies in the application's Data directory.
    "*GEOMOBJECT {\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Mover\"\n"
    "\t\t*TM_POS 0 0 0\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t1 2 3\n"
    "\t\t\t0 0 0\n"
    "\t\t\t0 1 0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t0 1 2\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL_REF 0\n"
    "\t*NODE_FIRE 2 1 10\n"
    "\t*TM_ANIMATION {\n"
    "\t\t*NODE_NAME \"Mover\"\n"
    "\t\t*CONTROL_POS_TRACK {\n"
    "\t\t\t*SAMPLES {\n"
    "\t\t\t\t0 0 0 0\n"
    "\t\t\t\t4800 10 0 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\t*CONTROL_ROT_TRACK {\n"
    "\t\t\t*SAMPLES {\n"
    "\t\t\t\t0 0 0 1 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_PARENT \"Mover\"\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Child\"\n"
    "\t\t*TM_POS 0 5 0\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t0 0 0\n"
    "\t\t\t1 0 0\n"
    "\t\t\t0 0 1\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t0 1 2\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    // Two frames: at 1 s and at 2 s.
    "*GEOMOBJECT {\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Morph\"\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t0 0 0\n"
    "\t\t\t1 0 0\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MESH_ANIMATION {\n"
    "\t\t*MESH {\n"
    "\t\t\t*TIMEVALUE 4800\n"
    "\t\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t\t2 0 0\n"
    "\t\t\t\t3 0 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\t*MESH {\n"
    "\t\t\t*TIMEVALUE 9600\n"
    "\t\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t\t4 0 0\n"
    "\t\t\t\t5 0 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    // The bone of the skin below: hidden by its name, moved in the first
    // second.
    "*GEOMOBJECT {\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Bone01\"\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t0 0 0\n"
    "\t\t}\n"
    "\t}\n"
    "\t*TM_ANIMATION {\n"
    "\t\t*NODE_NAME \"Bone01\"\n"
    "\t\t*CONTROL_POS_TRACK {\n"
    "\t\t\t*SAMPLES {\n"
    "\t\t\t\t0 0 0 0\n"
    "\t\t\t\t4800 0 10 0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Skinned\"\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t1 0 0\n"
    "\t\t\t0 1 0\n"
    "\t\t\t0 0 1\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t0 1 2\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MESH_SKIN_MODIFIER {\n"
    "\t\t*SKIN_INIT_TM {\n"
    "\t\t\t*TM_ROW0 1 0 0\n"
    "\t\t\t*TM_ROW1 0 1 0\n"
    "\t\t\t*TM_ROW2 0 0 1\n"
    "\t\t\t*TM_ROW3 0 0 0\n"
    "\t\t}\n"
    "\t\t*SKIN_BONE {\n"
    "\t\t\t*BONE_NAME \"Bone01\"\n"
    "\t\t\t*BONE_INIT_TM {\n"
    "\t\t\t\t*TM_ROW0 1 0 0\n"
    "\t\t\t\t*TM_ROW1 0 1 0\n"
    "\t\t\t\t*TM_ROW2 0 0 1\n"
    "\t\t\t\t*TM_ROW3 0 0 0\n"
    "\t\t\t}\n"
    "\t\t\t*BONE_VERTICES {\n"
    "\t\t\t\t0 1\n"
    "\t\t\t\t1 1\n"
    "\t\t\t\t2 1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*CAMERAOBJECT {\n"
    "\t*CAMERA_TYPE Target\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Camera01\"\n"
    "\t\t*TM_POS 0 -100 0\n"
    "\t\t*TM_ROTAXIS 1 0 0\n"
    "\t\t*TM_ROTANGLE 1.5708\n"
    "\t}\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Camera01.Target\"\n"
    "\t\t*TM_POS 0 0 0\n"
    "\t\t*TM_ROTAXIS 0 0 1\n"
    "\t\t*TM_ROTANGLE 0\n"
    "\t}\n"
    "\t*CAMERA_SETTINGS {\n"
    "\t\t*CAMERA_START_FRAME 0\n"
    "\t\t*CAMERA_END_FRAME 9600\n"
    "\t}\n"
    "}\n"
    "*LIGHTOBJECT {\n"
    "\t*LIGHT_TYPE Omni\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"Omni 01\\\t\xFF\xC3\xA5\"\n"
    "\t\t*TM_POS 10 20 30\n"
    "\t}\n"
    "\t*LIGHT_SETTINGS {\n"
    "\t\t*LIGHT_COLOR 1 0.5 0\n"
    "\t}\n"
    "}\n"
    "*GROUP \"Props\" {\n"
    "*GEOMOBJECT {\n"
    "}\n";

// The light's name as the file spells it: a blank, a backslash, a tab, a
// byte that is not UTF-8 (read as Latin-1) and a UTF-8 letter.
const std::string kLightName = "Omni 01\\\t\xC3\xBF\xC3\xA5";

std::string Tool() { return MAS_INFO_PATH; }

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void WritePng(const fs::path& path)
{
    ASSERT_TRUE(kel_test::WriteRgbaPng(path.string(), 8, 8, std::vector<uint32_t>(64, 0xFF808080u)));
}

// A demo-like layout: <root>/Data holds the scene file and, unless told
// otherwise, every image it and its fire need.
class SceneDir {
public:
    explicit SceneDir(const std::string& tag, bool images = true) : root(tag), data(root.path / "Data")
    {
        fs::create_directories(data);
        if (images)
            for (const char* name : {"dummy.png", "wall.png", "env.png", "firetexture.png"})
                WritePng(data / name);
    }
    std::string Write(const std::string& text, const std::string& name = "scene.mas") const
    {
        WriteFile(data / name, text);
        return (data / name).string();
    }

    kel_test::TempDir root;
    fs::path data;
};

ToolRun Inspect(const std::vector<std::string>& arguments) { return tool_test::RunProgram(Tool(), arguments); }

// Every run must end by itself, without a sanitizer's word.
void ExpectClean(const ToolRun& run)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_FALSE(run.SanitizerReport()) << run.err;
}

Json ReadJson(const ToolRun& run)
{
    try {
        return JsonReader::Read(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << run.out;
        return Json();
    }
}

std::vector<std::string> SortedKeys(const Json& object)
{
    std::vector<std::string> keys = object.Keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

const Json& NodeNamed(const Json& summary, const std::string& name)
{
    for (const Json& node : summary["node_list"].array)
        if (node["name"].string == name)
            return node;
    throw std::runtime_error("no node " + name);
}

TEST(MasInfo, TextSummaryCountsEveryKindAndListsTheNodesAfterLinking)
{
    SceneDir dir("masinfo-text");
    const ToolRun run = Inspect({dir.Write(kScene)});
    ExpectClean(run);
    ASSERT_EQ(run.status, 0) << run.err;
    // The importer's own lines come first, on stdout as the program prints
    // them.
    EXPECT_NE(run.out.find("Animation not yet implemented for parameter 'Opacity'\n"), std::string::npos);
    EXPECT_NE(run.out.find(">> unimplemented: ParseGroup.\n"), std::string::npos);
    const std::string summary =
        "length: 3 s\n"
        "nodes: 8 (mesh 5, camera 1, light 1, group 1)\n"
        "meshes: 5\n"
        "vertices: 12\n"
        "faces: 3\n"
        "materials: 3\n"
        "textures: 2\n"
        "keys: position 8, rotation 3, vertex 14\n"
        "bones: 1\n"
        "weights: 3\n"
        "hidden: 1\n"
        "mesh \"Mover\" parent - vertices 3 faces 1\n"
        "mesh \"Child\" parent \"Mover\" vertices 3 faces 1\n"
        "mesh \"Morph\" parent - vertices 2 faces 0\n"
        "mesh \"Bone01\" parent - vertices 1 faces 0\n"
        "mesh \"Skinned\" parent - vertices 3 faces 1\n"
        "camera \"Camera01.Target\" parent -\n"
        "light \"Omni 01\\\\\\t\\u00ffå\" parent -\n"
        "group \"\" parent -\n";
    ASSERT_GE(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
}

TEST(MasInfo, JsonHoldsExactlyTheSummaryKeysAndNothingElseOnStdout)
{
    SceneDir dir("masinfo-json");
    const ToolRun run = Inspect({"--json", dir.Write(kScene)});
    ExpectClean(run);
    ASSERT_EQ(run.status, 0) << run.err;
    // The importer's lines went to stderr.
    EXPECT_NE(run.err.find("Animation not yet implemented for parameter 'Opacity'"), std::string::npos);
    EXPECT_NE(run.err.find(">> unimplemented: ParseGroup."), std::string::npos);

    const Json s = ReadJson(run);
    ASSERT_EQ(s.kind, Json::kObject);
    EXPECT_EQ(SortedKeys(s), (std::vector<std::string>{"bones", "faces", "hidden", "length", "materials", "meshes",
                                                        "node_list", "nodes", "position_keys", "rotation_keys",
                                                        "textures", "vertex_keys", "vertices", "weights"}));
    EXPECT_EQ(SortedKeys(s["nodes"]), (std::vector<std::string>{"camera", "group", "light", "mesh"}));
    const std::vector<std::pair<std::string, double>> counts = {
        {"length", 3}, {"meshes", 5}, {"vertices", 12}, {"faces", 3}, {"materials", 3}, {"textures", 2},
        {"position_keys", 8}, {"rotation_keys", 3}, {"vertex_keys", 14}, {"bones", 1}, {"weights", 3}, {"hidden", 1}};
    for (const auto& [key, value] : counts)
        EXPECT_EQ(s[key].number, value) << key;
    EXPECT_EQ(s["nodes"]["mesh"].number, 5);
    EXPECT_EQ(s["nodes"]["camera"].number, 1);
    EXPECT_EQ(s["nodes"]["light"].number, 1);
    EXPECT_EQ(s["nodes"]["group"].number, 1);

    struct Expected {
        const char* kind;
        std::string name;
        const char* parent;  // null: none
        double vertices, faces;
    };
    const std::vector<Expected> nodes = {
        {"mesh", "Mover", nullptr, 3, 1},   {"mesh", "Child", "Mover", 3, 1},  {"mesh", "Morph", nullptr, 2, 0},
        {"mesh", "Bone01", nullptr, 1, 0},  {"mesh", "Skinned", nullptr, 3, 1},
        {"camera", "Camera01.Target", nullptr, 0, 0}, {"light", kLightName, nullptr, 0, 0},
        {"group", "", nullptr, 0, 0},
    };
    const std::vector<Json>& list = s["node_list"].array;
    ASSERT_EQ(list.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const Json& n = list[i];
        EXPECT_EQ(SortedKeys(n), (std::vector<std::string>{"faces", "kind", "name", "parent", "vertices"}));
        EXPECT_EQ(n["kind"].string, nodes[i].kind);
        EXPECT_EQ(n["name"].string, nodes[i].name);
        if (nodes[i].parent) {
            EXPECT_EQ(n["parent"].string, nodes[i].parent);
        } else {
            EXPECT_EQ(n["parent"].kind, Json::kNull);
        }
        EXPECT_EQ(n["vertices"].number, nodes[i].vertices);
        EXPECT_EQ(n["faces"].number, nodes[i].faces);
    }
}

TEST(MasInfo, AtATimeGivesWorldMatricesAndMorphedAndSkinnedPositions)
{
    SceneDir dir("masinfo-at");
    const std::string path = dir.Write(kScene);
    // x of the mover's translation, and the morph's two vertices' x: the
    // file's x negated. The frames are keys at 1 s and 2 s; before the
    // first the first holds, after the last the last.
    struct Case {
        const char* at;
        double moverX;
        double morph0, morph1;
    };
    const Case cases[] = {{"0", 0, -2, -3}, {"1", -10, -2, -3}, {"2", -10, -4, -5}, {"3", -10, -4, -5}};
    std::vector<std::vector<double>> skinned;  // per case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const ToolRun run = Inspect({"--json", std::string("--at=") + c.at, path});
        ExpectClean(run);
        ASSERT_EQ(run.status, 0) << run.err;
        const Json s = ReadJson(run);
        for (const Json& n : s["node_list"].array) {
            // Every node with a render object has its world; the group has
            // none. Mesh nodes have their positions, three per vertex.
            EXPECT_EQ(n.Has("world"), n["kind"].string != "group") << n["name"].string;
            if (n.Has("world")) {
                EXPECT_EQ(n["world"].array.size(), 16u);
            }
            EXPECT_EQ(n.Has("positions"), n["kind"].string == "mesh") << n["name"].string;
            if (n.Has("positions")) {
                EXPECT_EQ(n["positions"].array.size(), 3 * static_cast<std::size_t>(n["vertices"].number));
            }
        }
        const auto world = [&](const std::string& name, int i) { return NodeNamed(s, name)["world"].array.at(i).number; };
        EXPECT_NEAR(world("Mover", 12), c.moverX, 1e-4);
        EXPECT_NEAR(world("Mover", 13), 0, 1e-4);
        // The child follows its parent, 5 above it.
        EXPECT_NEAR(world("Child", 12), c.moverX, 1e-4);
        EXPECT_NEAR(world("Child", 13), 5, 1e-4);
        // The light stands still at its converted position.
        EXPECT_NEAR(world(kLightName, 12), -10, 1e-4);
        EXPECT_NEAR(world(kLightName, 13), 20, 1e-4);
        EXPECT_NEAR(world(kLightName, 14), -30, 1e-4);
        const std::vector<Json>& morph = NodeNamed(s, "Morph")["positions"].array;
        ASSERT_EQ(morph.size(), 6u);
        EXPECT_NEAR(morph[0].number, c.morph0, 1e-4);
        EXPECT_NEAR(morph[3].number, c.morph1, 1e-4);
        // The mover's mesh itself is not moved: positions are the mesh's.
        const std::vector<Json>& mover = NodeNamed(s, "Mover")["positions"].array;
        EXPECT_EQ(mover.at(0).number, -1);
        EXPECT_EQ(mover.at(1).number, 2);
        EXPECT_EQ(mover.at(2).number, -3);
        skinned.emplace_back();
        for (const Json& v : NodeNamed(s, "Skinned")["positions"].array)
            skinned.back().push_back(v.number);
    }
    // The skin follows its bone, which moves in the first second: its
    // vertices at 0 s and at 1 s differ.
    ASSERT_EQ(skinned.size(), 4u);
    ASSERT_EQ(skinned[0].size(), 9u);
    ASSERT_EQ(skinned[1].size(), 9u);
    double moved = 0;
    for (std::size_t i = 0; i < 9; ++i)
        moved += std::abs(skinned[1][i] - skinned[0][i]);
    EXPECT_GT(moved, 1.0);
}

TEST(MasInfo, NoTexturesReadsNoImageFile)
{
    // No image at all: not the dummy texture, not the materials' bitmaps,
    // not the fire's.
    SceneDir bare("masinfo-bare", false);
    const std::string path = bare.Write(kScene);
    const ToolRun run = Inspect({"--json", "--no-textures", path});
    ExpectClean(run);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json s = ReadJson(run);
    EXPECT_EQ(s["textures"].number, 2);
    EXPECT_EQ(s["materials"].number, 3);

    // With images read, the fire looks for its image in the Data directory
    // of the application, which lives above the scene file's directory.
    SceneDir noFire("masinfo-nofire");
    fs::remove(noFire.data / "firetexture.png");
    const ToolRun fire = Inspect({noFire.Write(kScene)});
    ExpectClean(fire);
    EXPECT_EQ(fire.status, 1);
    EXPECT_EQ(fire.LastErrorLine().rfind("error: Orv::NotFound: ", 0), 0u) << fire.err;
    EXPECT_NE(fire.LastErrorLine().find((noFire.data / "firetexture.png").string()), std::string::npos) << fire.err;
}

TEST(MasInfo, ErrorsPrintTheClassAndMessageAndExitWithOne)
{
    struct Case {
        const char* what;
        std::string text;
        std::string line;  // the start of the last line on stderr
    };
    const std::string header = "*3DSMAX_ASCIIEXPORT 330\n";
    const std::string skinWithoutBone =
        "*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n0 0 0\n}\n}\n*MESH_SKIN_MODIFIER {\n*SKIN_BONE {\n"
        "*BONE_NAME \"Nowhere\"\n}\n}\n}\n";
    const std::vector<Case> cases = {
        {"version", "*3DSMAX_ASCIIEXPORT\t200\n",
         "error: Orv::Error: MASLoader currently only supports MAS version 330"},
        {"handler", header + "*LIGHTOBJECT {\n*LIGHT_TYPE Target\n",
         "error: Orv::Error: Only omni lights supported at this moment in history."},
        // The link pass fails after a complete import.
        {"link", header + skinWithoutBone, "error: Orv::Error: No matching node for bone found!"},
        {"texture outside", header + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n"
                                      "*BITMAP \"../secret.png\"\n",
         "error: Orv::AccessDenied: "},
        {"texture missing", header + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n"
                                      "*BITMAP \"missing.png\"\n",
         "error: Orv::NotFound: "},
    };
    SceneDir dir("masinfo-errors");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* mode : {"--json", "--no-textures"}) {
            if (std::string(c.what) == "texture missing" && std::string(mode) == "--no-textures")
                continue;  // no file is looked for
            SCOPED_TRACE(mode);
            const ToolRun run = Inspect({mode, dir.Write(c.text)});
            ExpectClean(run);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.LastErrorLine().rfind(c.line, 0), 0u) << run.err;
            // One line, and (with --json) nothing on stdout.
            EXPECT_FALSE(run.err.size() >= 2 && run.err.compare(run.err.size() - 2, 2, "\n\n") == 0) << run.err;
            if (std::string(mode) == "--json") {
                EXPECT_EQ(run.out, "");
            }
        }
    }
    const ToolRun missing = Inspect({(dir.data / "absent.mas").string()});
    ExpectClean(missing);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.LastErrorLine().rfind("error: Orv::NotFound: ", 0), 0u) << missing.err;
}

TEST(MasInfo, ADirectoryOrAMissingDummyTextureIsSaidAsSuch)
{
    SceneDir dir("masinfo-nodummy", false);
    const std::string path = dir.Write(kScene);
    for (const std::string& folder : {dir.data.string(), dir.data.string() + "/"}) {
        const ToolRun run = Inspect({folder});
        ExpectClean(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "error: " + folder + " is a directory, not a scene file\n");
    }
    // Reading images, the first file every import opens is the engine's
    // dummy texture in the scene's directory.
    for (const char* mode : {"--json", "--at=1"}) {
        SCOPED_TRACE(mode);
        const ToolRun run = Inspect({mode, path});
        ExpectClean(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.LastErrorLine(), "error: Orv::NotFound: the scene's directory " + dir.data.string() +
                                           "/ lacks dummy.png, the engine's default texture that every import "
                                           "reads first; put one there, or run with --no-textures to read no image");
    }
}

// The number after "nodes: " in a text summary (-1 when there is none).
long NodeCount(const std::string& out)
{
    const std::size_t at = out.find("\nnodes: ");
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 8, nullptr, 10);
}

TEST(MasInfo, AFileCutShortOrOfAnotherKindIsSummarisedWithAWarningAndStatusThree)
{
    // The scene the demo plays, as the build generates it: whole, so read
    // without a warning.
    const std::string scene = ReadFile(MAS_DEMO_SCENE);
    ASSERT_GT(scene.size(), 10000u);
    ASSERT_EQ(scene.back(), '\n');
    const ToolRun whole = Inspect({"--no-textures", MAS_DEMO_SCENE});
    ExpectClean(whole);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.find("Warning: the file"), std::string::npos) << whole.out;
    const long nodes = NodeCount(whole.out);
    ASSERT_GT(nodes, 2);

    SceneDir dir("masinfo-partial", false);
    std::string noise(5000, ' ');
    uint32_t x = 2024;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const char elf[] = "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0";
    const auto notScene = [&](const std::string& path) {
        return "Warning: the file '" + path +
               "' is not a scene file of this format: no line begins with one of its top-level keywords.";
    };
    const std::string empty = dir.Write("", "empty.mas");
    const std::string random = dir.Write(noise, "noise.mas");
    const std::string binary = dir.Write(std::string(elf, sizeof elf - 1) + noise, "program");
    const std::string cut = dir.Write(scene.substr(0, scene.size() / 2), "cut.mas");
    struct Case {
        const char* what;
        std::string path;
        int status;
        std::string warning;  // the start of the warning line; "" for none
        long nodes;           // -1: some, but fewer than the whole scene's
    };
    const Case cases[] = {
        {"empty file", empty, 3, notScene(empty), 0},
        {"/dev/null", "/dev/null", 3, notScene("/dev/null"), 0},
        {"random bytes", random, 3, notScene(random), 0},
        {"a binary", binary, 3, notScene(binary), 0},
        {"cut in the middle", cut, 3, "Warning: the file '" + cut + "' ends inside an open *", -1},
        {"final brace without line break", dir.Write(scene.substr(0, scene.size() - 1), "brace.mas"), 0, "", nodes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Inspect({"--no-textures", c.path});
        ExpectClean(run);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The warning is one line of its own, before the summary.
        const std::size_t at = run.out.find("Warning: the file");
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.out;
        } else {
            ASSERT_NE(at, std::string::npos) << run.out;
            EXPECT_TRUE(at == 0 || run.out[at - 1] == '\n');
            EXPECT_EQ(run.out.compare(at, c.warning.size(), c.warning), 0) << run.out.substr(at, 200);
            EXPECT_EQ(run.out.find("Warning: the file", at + 1), std::string::npos);
            EXPECT_LT(run.out.find('\n', at), run.out.find("length: "));
        }
        if (c.nodes >= 0) {
            EXPECT_EQ(NodeCount(run.out), c.nodes);
        } else {
            EXPECT_GT(NodeCount(run.out), 0);
            EXPECT_LT(NodeCount(run.out), nodes);
        }
        // With --json the warning goes to stderr, beside a whole summary.
        const ToolRun json = Inspect({"--json", "--no-textures", c.path});
        ExpectClean(json);
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(ReadJson(json).kind, Json::kObject);
        EXPECT_EQ(json.err.find("Warning: the file") != std::string::npos, !c.warning.empty()) << json.err;
    }
}

TEST(MasInfo, BadCommandLinesExitWithTwo)
{
    SceneDir dir("masinfo-usage");
    const std::string path = dir.Write(kScene);
    const std::vector<std::vector<std::string>> lines = {
        {}, {"--at=", path}, {"--at=soon", path}, {"--at=1s", path}, {"--at=inf", path}, {"--colour", path},
        {path, path},
    };
    for (const auto& arguments : lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ToolRun run = Inspect(arguments);
        ExpectClean(run);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: mas-info"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}

// The real exports of the common dialect, read where they lie.
std::vector<fs::path> RealFiles()
{
    std::vector<fs::path> files;
    const fs::path dir = MAS_REAL_FILES;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".ase")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MasInfoRealFiles, EveryExportEndsWithTheVersionError)
{
    const std::vector<fs::path> files = RealFiles();
    if (files.empty())
        GTEST_SKIP() << "no real files in " << MAS_REAL_FILES;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // Their directory holds no images, so none is read.
        const ToolRun run = Inspect({"--no-textures", file.string()});
        ExpectClean(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.LastErrorLine(), "error: Orv::Error: MASLoader currently only supports MAS version 330");
    }
}

TEST(MasInfoRealFiles, WithoutTheVersionLineEveryExportImportsOrEndsWithAClearError)
{
    const std::vector<fs::path> files = RealFiles();
    if (files.empty())
        GTEST_SKIP() << "no real files in " << MAS_REAL_FILES;
    SceneDir dir("masinfo-real", false);
    WritePng(dir.data / "dummy.png");
    for (const fs::path& file : files) {
        std::string text = ReadFile(file);
        const std::size_t start = text.find("*3DSMAX_ASCIIEXPORT");
        ASSERT_NE(start, std::string::npos) << file;
        const std::size_t end = text.find('\n', start);
        text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        const std::string copy = dir.Write(text, file.filename().string());
        // As the demo would read it (its images are not there), and without
        // images, linked, advanced and written out whole.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--no-textures", "--json", "--at=1"}}) {
            SCOPED_TRACE(file.filename().string() + " " + testing::PrintToString(options));
            std::vector<std::string> arguments = options;
            arguments.push_back(copy);
            const ToolRun run = Inspect(arguments);
            ExpectClean(run);
            if (run.status == 0 && options.empty()) {
                EXPECT_NE(run.out.find("\nmeshes: "), std::string::npos);
            } else if (run.status == 0) {
                EXPECT_EQ(ReadJson(run).kind, Json::kObject);
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.LastErrorLine().rfind("error: Orv::", 0), 0u) << run.err;
            }
            std::printf("%s %s: %s\n", file.filename().string().c_str(), testing::PrintToString(options).c_str(),
                        run.status == 0 ? "imported" : run.LastErrorLine().c_str());
        }
    }
}

}  // namespace
