// The MAS writer against the importer: a scene described in engine
// coordinates comes back from the importer as described (the writer undoes
// every conversion the importer makes), a skin built the documented way
// follows its bones under the engine's skinning, descriptions the importer
// would misread are refused, and the PNG writer's images load in the
// engine's image loader.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
#include "Orv_ImageLoader.h"
#include "Orv_PSPBuffer.h"
#include "mas_test_support.h"
#include "mas_writer.h"
#include "png_writer.h"

namespace {

using mas::Quat;
using mas::Vec2;
using mas::Vec3;
using mas_test::SceneFixture;

// One tolerance for every coordinate compared after the round trip: the description holds doubles,
// while the engine gives back floats.
constexpr float kClose = 1e-4f;

// Compares one component at a time so that a failure names the axis; `what` labels the value in
// the message.
void ExpectVec(const Orv::Vector3& got, const Vec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, kClose) << what;
    EXPECT_NEAR(got.y, want.y, kClose) << what;
    EXPECT_NEAR(got.z, want.z, kClose) << what;
}

// The rotation part of an engine matrix against a rotation of ours.
void ExpectRotation(const Orv::Matrix44& got, const Quat& want, const std::string& what)
{
    // The engine matrix is indexed as m[4 * column + row], so these loops compare only its
    // upper-left 3x3 block and leave the translation and the fourth row unchecked.
    const mas::Mat4 m = mas::Mat4::Rotation(want);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(got.m[4 * column + row], m(row, column), 1e-4) << what << " [" << row << "," << column << "]";
}

// The fire effect reads its texture from the application's Data directory.
class FireTextureApplication {
public:
    // Creates the directory and writes a 16x16 all-white RGBA texture as Data/firetexture.png
    // before the application is made on that directory, so the file is already there when the
    // application starts.
    FireTextureApplication() : dir("content-app")
    {
        std::filesystem::create_directories(dir.path / "Data");
        std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
        EXPECT_TRUE(kel_test::WriteRgbaPng((dir.path / "Data" / "firetexture.png").string(), 16, 16, white));
        application = std::make_unique<kel_test::TestApplication>(dir.Path());
    }

private:
    // Declared before `application`, so it is constructed first and destroyed last, and the
    // application never outlives its directory.
    kel_test::TempDir dir;
    std::unique_ptr<kel_test::TestApplication> application;
};

// A linear search that returns the first node with that name; when none matches it records a
// non-fatal failure and returns null.
Anx_Node* Find(Anx_Scene& scene, const std::string& name)
{
    for (Anx_Node* node : scene.GetNodes())
        if (node->GetName() == name)
            return node;
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

// ----- one scene through the importer -----

TEST(WriterRoundTrip, SceneComesBackAsDescribed)
{
    // Constructed first and kept alive through the import and the checks, because the fire effect
    // given to Base below reads its texture through this application.
    FireTextureApplication application;
    SceneFixture f("content-roundtrip");
    // Both maps named by the materials below are written into the fixture before the import.
    f.WriteTexture("tiles.png", 8, 8, 0xFF808080u);
    f.WriteTexture("env.png", 8, 8, 0xFFFFFFFFu);

    mas::Scene s;
    s.SetLength(4.0);
    mas::Material tiles;
    tiles.name = "Tiles";
    tiles.transparency = 0.5;
    // Checked after the import as u scale 3, v scale 2, u offset 0.25 and v offset 0.5.
    tiles.diffuseMap = mas::DiffuseMap{"tiles.png", 3.0, 2.0, 0.25, 0.5};
    const int tilesIndex = s.AddMaterial(tiles);
    mas::Material glow;
    glow.name = "Glow";
    glow.lightBeam = true;
    glow.reflectionMap = mas::ReflectionMap{"env.png", 0.6};
    const int glowIndex = s.AddMaterial(glow);

    // A quad that is not symmetric in any axis, so that a wrong sign, a
    // swapped component or a flipped winding shows.
    mas::Mesh quad;
    quad.AddVertex(Vec3(0.0, 0.0, 0.0), Vec2{0.0, 0.0});
    quad.AddVertex(Vec3(2.0, 0.5, 0.0), Vec2{1.0, 0.0});
    quad.AddVertex(Vec3(2.0, 1.0, 3.0), Vec2{1.0, 0.75});
    quad.AddVertex(Vec3(0.0, 1.5, 3.0), Vec2{0.25, 1.0});
    quad.AddFace(0, 1, 2);
    quad.AddFace(0, 2, 3);
    // These +y normals are not what comes back: vertex 3 lies only on face (0, 2, 3), and its
    // imported normal is that face's, cross(v0 - v2, v3 - v2) = cross((-2, -1, -3), (-2, 0.5, 0))
    // = (1.5, 6, -3), normalised.
    quad.normals = {Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)};

    // The axes are not unit length, and the angles are arbitrary. `rest` serves both as the
    // placement's rotation and as the rotation key at time 0.
    const Quat rest = Quat::AxisAngle(Vec3(1.0, 2.0, 3.0), 0.7);
    const Quat turned = Quat::AxisAngle(Vec3(-0.5, 1.0, 0.2), 2.1);
    mas::GeomObject& base = s.AddObject("Base");
    base.transform = {Vec3(1.0, 2.0, 3.0), rest, Vec3(2.0, 3.0, 4.0)};
    base.mesh = quad;
    base.material = tilesIndex;
    // A mode rather than a flag: 2 comes back as GetShadowMode() == 2 with CastsShadow() true,
    // while Child's 0 gives CastsShadow() false.
    base.castShadow = 2;
    base.receiveShadow = true;
    base.fire = mas::Fire{1.5, 0.8, 30};
    base.lightBeam = true;
    // There is no position key at time 0, so the imported track holds three keys: the rest
    // position (1, 2, 3) first, then 0.5 and 1.25.
    base.motion.positions = {{0.5, Vec3(4.0, 5.0, 6.0)}, {1.25, Vec3(-1.0, 0.0, 2.0)}};
    // Here a key sits at time 0, so it takes the rest rotation's place and only two rotation keys
    // come back.
    base.motion.rotations = {{0.0, rest}, {1.0, turned}};

    mas::GeomObject& child = s.AddObject("Child");
    // A parent must name an object or light in the scene; "Nobody" and a loop of parents are
    // refused in WriterChecks.
    child.parent = "Base";
    child.material = glowIndex;
    child.castShadow = 0;

    const Vec3 eye(10.0, 4.0, -6.0);
    const Quat look = mas::LookRotation(eye, Vec3(0.0, 1.0, 0.0));
    mas::Camera& camera = s.AddCamera("Cam");
    camera.transform.position = eye;
    camera.transform.rotation = look;
    camera.startTime = 1.0;
    camera.endTime = 2.5;
    // A single key at 0.5 comes back as two keys, the rest orientation first; both the rest and
    // key [1] must read as `look`.
    camera.motion.rotations = {{0.5, look}};

    mas::Light& light = s.AddLight("Lamp");
    light.position = Vec3(-3.0, 7.0, 1.0);
    light.color = Vec3(1.0, 0.5, 0.25);
    // The key at time 0 stands in for the rest position, so the light's track holds two keys.
    light.positions = {{0.0, Vec3(-3.0, 7.0, 1.0)}, {2.0, Vec3(5.0, 7.0, -1.0)}};

    // ToString both checks the description, throwing mas::WriteError on a bad one, and produces
    // the text. A second call giving the same text shows that the first left nothing changed that
    // the output depends on.
    const std::string text = s.ToString();
    EXPECT_EQ(text, s.ToString()) << "the same description gives the same text";
    f.Import(text);
    Anx_Scene& scene = *f.scene;
    EXPECT_FLOAT_EQ(scene.GetLength(), 4.0f);

    // Geometry: positions, faces in the given order (their normals follow
    // the winding), texture coordinates as the engine samples them.
    auto* node = dynamic_cast<Anx_MeshNode*>(Find(scene, "Base"));
    ASSERT_NE(node, nullptr);
    Kel_Mesh* mesh = node->GetMesh();
    // Four vertices: the importer keeps the shared vertices rather than splitting them per face.
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    ASSERT_EQ(mesh->GetIndexCount(), 6u);
    const uint16_t expectedIndices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh->GetIndices()[i], expectedIndices[i]) << "index " << i;
    for (uint32_t i = 0; i < 4; ++i) {
        const float* p = mesh->GetPosition(i);
        ExpectVec(Orv::Vector3(p[0], p[1], p[2]), quad.vertices[i], "vertex " + std::to_string(i));
        // u and v are compared straight against the description, so the writer must undo any
        // change the importer makes to texture coordinates.
        EXPECT_NEAR(mesh->GetTexCoord(i)[0], quad.texVertices[i].u, kClose) << "u of vertex " << i;
        EXPECT_NEAR(mesh->GetTexCoord(i)[1], quad.texVertices[i].v, kClose) << "v of vertex " << i;
    }
    const Vec3 lastFaceNormal =
        mas::Normalize(mas::Cross(quad.vertices[0] - quad.vertices[2], quad.vertices[3] - quad.vertices[2]));
    const float* n = mesh->GetNormal(3);
    ExpectVec(Orv::Vector3(n[0], n[1], n[2]), lastFaceNormal, "normal of the last face");

    // Placement and motion: the rest pose is replaced by the key at time 0.
    const Anx_TransformTracks& tracks = node->GetTracks();
    ASSERT_EQ(tracks.GetPositionKeys().size(), 3u);
    ExpectVec(tracks.GetPositionKeys()[0].position, Vec3(1.0, 2.0, 3.0), "rest position");
    EXPECT_FLOAT_EQ(tracks.GetPositionKeys()[1].time, 0.5f);
    ExpectVec(tracks.GetPositionKeys()[1].position, Vec3(4.0, 5.0, 6.0), "position key");
    EXPECT_FLOAT_EQ(tracks.GetPositionKeys()[2].time, 1.25f);
    ASSERT_EQ(tracks.GetRotationKeys().size(), 2u);
    ExpectRotation(tracks.GetRotationKeys()[0].matrix, rest, "rest rotation");
    EXPECT_FLOAT_EQ(tracks.GetRotationKeys()[1].time, 1.0f);
    ExpectRotation(tracks.GetRotationKeys()[1].matrix, turned, "rotation key");
    // The scale is kept apart from the tracks as a matrix; m[0], m[5] and m[10] are its diagonal.
    const Orv::Matrix44& scale = node->GetScaleMatrix();
    EXPECT_FLOAT_EQ(scale.m[0], 2.0f);
    EXPECT_FLOAT_EQ(scale.m[5], 3.0f);
    EXPECT_FLOAT_EQ(scale.m[10], 4.0f);
    EXPECT_EQ(Find(scene, "Child")->GetParentName(), "Base");

    // Shadows, effects, materials.
    EXPECT_TRUE(mesh->ReceivesShadow());
    EXPECT_TRUE(mesh->CastsShadow());
    EXPECT_EQ(mesh->GetShadowMode(), 2);
    EXPECT_FALSE(dynamic_cast<Anx_MeshNode*>(Find(scene, "Child"))->GetMesh()->CastsShadow());
    int fires = 0, beams = 0;
    // The fire and the light beam become child objects of the mesh; counting them by type checks
    // that each appears exactly once.
    for (Kel_Object* c : mesh->GetChildren()) {
        if (auto* fire = dynamic_cast<Kel_ObjFire*>(c)) {
            ++fires;
            EXPECT_EQ(fire->GetCount(), 30u);
        }
        beams += dynamic_cast<Kel_ObjLightBeam*>(c) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(beams, 1);
    Kel_Material* m = mesh->GetMaterial();
    ASSERT_NE(m->GetDiffuseMap(), nullptr);
    EXPECT_FLOAT_EQ(m->GetDiffuseMap()->GetUScale(), 3.0f);
    EXPECT_FLOAT_EQ(m->GetDiffuseMap()->GetVScale(), 2.0f);
    EXPECT_FLOAT_EQ(m->GetDiffuseMap()->GetUOffset(), 0.25f);
    EXPECT_FLOAT_EQ(m->GetDiffuseMap()->GetVOffset(), 0.5f);
    EXPECT_FLOAT_EQ(m->GetTransparency(), 0.5f);
    Kel_Material* g = dynamic_cast<Anx_MeshNode*>(Find(scene, "Child"))->GetMesh()->GetMaterial();
    EXPECT_TRUE(g->IsLightBeam());
    ASSERT_NE(g->GetReflectionMap(), nullptr);
    // The amount comes from ReflectionMap{"env.png", 0.6} on the Glow material.
    EXPECT_FLOAT_EQ(g->GetReflectionAmount(), 0.6f);

    // The camera: its range, and the orientation it was given (the writer
    // adds the turn the importer takes off).
    ASSERT_EQ(scene.GetCameraNodes().size(), 1u);
    Anx_CameraNode* cam = scene.GetCameraNodes().front();
    EXPECT_FLOAT_EQ(cam->GetStartTime(), 1.0f);
    EXPECT_FLOAT_EQ(cam->GetEndTime(), 2.5f);
    // The rest orientation is read from the camera's own transform, not from its tracks.
    ExpectRotation(cam->GetCamera()->GetTransform(), look, "camera at rest");
    ASSERT_EQ(cam->GetTracks().GetRotationKeys().size(), 2u);
    ExpectRotation(cam->GetTracks().GetRotationKeys()[1].matrix, look, "camera key");
    // The camera has no position motion, so its only position key is the rest position `eye`.
    ExpectVec(cam->GetTracks().GetPositionKeys()[0].position, eye, "camera position");

    // The light: colour and path.
    ASSERT_EQ(scene.GetLightNodes().size(), 1u);
    Anx_LightNode* lamp = scene.GetLightNodes().front();
    // Only green and blue are compared; the red set in the description is 1.0.
    EXPECT_FLOAT_EQ(lamp->GetLight()->GetDiffuse().GetGreen(), 0.5f);
    EXPECT_FLOAT_EQ(lamp->GetLight()->GetDiffuse().GetBlue(), 0.25f);
    ASSERT_EQ(lamp->GetTracks().GetPositionKeys().size(), 2u);
    ExpectVec(lamp->GetTracks().GetPositionKeys()[1].position, Vec3(5.0, 7.0, -1.0), "light key");
    EXPECT_FLOAT_EQ(lamp->GetTracks().GetPositionKeys()[1].time, 2.0f);
}

// ----- a skin and a morph, imported, linked and advanced -----

TEST(WriterRoundTrip, SkinFollowsItsBonesAndFramesMorphTheMesh)
{
    SceneFixture f("content-skin");
    mas::Scene s;
    // A length of 10 seconds covers every time the test advances to, from 0 to 2.
    s.SetLength(10.0);

    // Two bones standing up from (5, 0, -2); the second bends by 90 degrees
    // about z at 1 second.
    const Vec3 root(5.0, 0.0, -2.0);
    mas::GeomObject& bone1 = s.AddObject("Bone01");
    bone1.transform.position = root;
    mas::GeomObject& bone2 = s.AddObject("Bone02");
    bone2.parent = "Bone01";
    bone2.transform.position = Vec3(0.0, 4.0, 0.0);
    // Bone02's position is relative to Bone01, so the joint sits at root + (0, 4, 0) = (5, 4, -2).
    // Its rotation is the identity at 0 and 90 degrees about z at 1 second.
    bone2.motion.rotations = {{0.0, Quat()}, {1.0, Quat::AxisAngle(Vec3(0.0, 0.0, 1.0), mas::kPi / 2.0)}};

    // A strip up the bones, in the hall's coordinates, its node at the
    // origin: the upper vertices follow the second bone, the middle ones
    // both halves each.
    mas::Mesh strip;
    // Vertices 0 and 1 lie at height 0, vertices 2 and 3 at the joint height 4, and vertices 4 and
    // 5 at 8; in each pair x is -0.5 then +0.5.
    const double heights[3] = {0.0, 4.0, 8.0};
    for (const double h : heights)
        for (const double x : {-0.5, 0.5})
            strip.AddVertex(root + Vec3(x, h, 0.0), Vec2{0.0, 0.0});
    strip.AddFace(0, 1, 3);
    strip.AddFace(0, 3, 2);
    strip.AddFace(2, 3, 5);
    strip.AddFace(2, 5, 4);
    mas::Skin skin;
    // Each bone gives its name, its world placement at bind time (Bone01 at root, Bone02 at root +
    // (0, 4, 0)), and (vertex, weight) pairs. Every vertex's weights sum to 1.
    skin.bones.push_back({"Bone01", mas::Mat4::Translation(root), {{0, 1.0}, {1, 1.0}, {2, 0.5}, {3, 0.5}}});
    skin.bones.push_back(
        {"Bone02", mas::Mat4::Translation(root + Vec3(0.0, 4.0, 0.0)), {{2, 0.5}, {3, 0.5}, {4, 1.0}, {5, 1.0}}});
    mas::GeomObject& body = s.AddObject("Body");
    body.mesh = strip;
    body.skin = skin;

    // A triangle whose frames move its first vertex up.
    mas::GeomObject& morph = s.AddObject("Morph");
    mas::Mesh tri;
    tri.vertices = {Vec3(0.0, 0.0, 0.0), Vec3(1.0, 0.0, 0.0), Vec3(0.0, 0.0, 1.0)};
    tri.faces = {{0, 1, 2}};
    morph.mesh = tri;
    // Frames at 1, 2 and 3 seconds set vertex 0 to (0, k, 0); the other two vertices stay where
    // they are.
    for (int k = 1; k <= 3; ++k)
        morph.morphFrames.push_back(
            {static_cast<double>(k), {Vec3(0.0, k, 0.0), Vec3(1.0, 0.0, 0.0), Vec3(0.0, 0.0, 1.0)}});

    f.Import(s.ToString());
    Anx_Scene& scene = *f.scene;
    // Parent and bone names are resolved here, before any Advance.
    scene.LinkNodes();
    // A bone without a mesh is still imported as a mesh node, but one that is not drawn.
    EXPECT_FALSE(dynamic_cast<Anx_MeshNode*>(Find(scene, "Bone01"))->GetMesh()->IsVisible());

    Kel_Mesh* mesh = dynamic_cast<Anx_MeshNode*>(Find(scene, "Body"))->GetMesh();
    const auto position = [&](uint32_t i) {
        const float* p = mesh->GetPosition(i);
        return Orv::Vector3(p[0], p[1], p[2]);
    };
    // At time 0 the bend is the identity, so every skinned vertex is at its bind position.
    scene.Advance(0.0f);
    for (uint32_t i = 0; i < 6; ++i)
        ExpectVec(position(i), strip.vertices[i], "rest vertex " + std::to_string(i));

    // Bent: the tip turns about the joint at root + (0, 4, 0), the base stays.
    scene.Advance(1.0f);
    const Vec3 joint = root + Vec3(0.0, 4.0, 0.0);
    const Quat bend = Quat::AxisAngle(Vec3(0.0, 0.0, 1.0), mas::kPi / 2.0);
    ExpectVec(position(0), strip.vertices[0], "base vertex");
    // Vertex 5 is (5.5, 8, -2), an offset of (0.5, 4, 0) from the joint. Turned 90 degrees about z
    // that offset becomes (-4, 0.5, 0), so the expected position is (1, 4.5, -2).
    ExpectVec(position(5), joint + bend.Rotate(strip.vertices[5] - joint), "tip vertex");
    // Vertex 3 is (5.5, 4, -2); bent, it moves to (5, 4.5, -2), and blending half and half with
    // the unmoved position gives (5.25, 4.25, -2). The positions are blended, not the rotations.
    const Vec3 middle = (strip.vertices[3] + joint + bend.Rotate(strip.vertices[3] - joint)) * 0.5;
    ExpectVec(position(3), middle, "blended vertex");

    Kel_Mesh* tri2 = dynamic_cast<Anx_MeshNode*>(Find(scene, "Morph"))->GetMesh();
    // At 2 seconds exactly frame 2 applies, putting vertex 0 at y = 2.
    scene.Advance(2.0f);
    EXPECT_NEAR(tri2->GetPosition(0)[1], 2.0f, kClose);
    // Going back to 0.5 s, before the first frame at 1 s, the mesh shows frame 1 (y = 1) rather
    // than the undeformed y = 0.
    scene.Advance(0.5f);
    EXPECT_NEAR(tri2->GetPosition(0)[1], 1.0f, kClose) << "before the first frame the mesh holds it";
}

// ----- descriptions the writer refuses -----

TEST(WriterChecks, RefusesWhatTheImporterWouldMisread)
{
    // Each case has a label, a function that spoils a valid scene, and a fragment that the
    // WriteError message must contain.
    struct Case {
        const char* what;
        void (*spoil)(mas::Scene&);
        const char* message;
    };
    // A valid base scene. Box also serves as the bone in the skin cases, so those fail only for
    // the reason they name.
    const auto base = [](mas::Scene& s) {
        mas::GeomObject& o = s.AddObject("Box");
        mas::Mesh mesh;
        for (int i = 0; i < 3; ++i)
            mesh.AddVertex(Vec3(i, 0.0, 0.0), Vec2{0.0, 0.0});
        mesh.AddFace(0, 1, 2);
        o.mesh = mesh;
    };
    const Case cases[] = {
        {"face outside the mesh",
         [](mas::Scene& s) { s.AddObject("Bad").mesh = mas::Mesh{{Vec3()}, {{0, 0, 1}}, {}, {}, {}}; },
         "uses the vertex 1"},
        {"two keys on one tick",
         [](mas::Scene& s) { s.AddObject("Bad").motion.positions = {{1.0, Vec3()}, {1.0 + 1e-5, Vec3()}}; },
         "not later than the one before"},
        {"parent names nothing", [](mas::Scene& s) { s.AddObject("Bad").parent = "Nobody"; },
         "names no object or light"},
        {"parents in a loop",
         [](mas::Scene& s) {
             s.AddObject("A").parent = "B";
             s.AddObject("B").parent = "A";
         },
         "loop"},
        {"quote in a name", [](mas::Scene& s) { s.AddObject("Bad \"one\""); }, "quote"},
        {"two nodes of one name",
         [](mas::Scene& s) {
             s.AddObject("Twin");
             s.AddLight("Twin");
         },
         "also the name of"},
        {"u beyond 10",
         [](mas::Scene& s) {
             s.AddObject("Bad").mesh = mas::Mesh{{Vec3()}, {{0, 0, 0}}, {{11.0, 0.0}}, {{0, 0, 0}}, {}};
         },
         "above 10"},
        {"texture faces short",
         [](mas::Scene& s) {
             s.AddObject("Bad").mesh =
                 mas::Mesh{{Vec3(), Vec3(), Vec3()}, {{0, 1, 2}, {0, 2, 1}}, {{0.0, 0.0}}, {{0, 0, 0}}, {}};
         },
         "1 texture faces for 2 faces"},
        {"frame of the wrong size",
         [](mas::Scene& s) {
             mas::GeomObject& o = s.AddObject("Bad");
             o.mesh = mas::Mesh{{Vec3(), Vec3(), Vec3()}, {{0, 1, 2}}, {}, {}, {}};
             o.morphFrames = {{1.0, {Vec3()}}};
         },
         "has 1 vertices for a mesh of 3"},
        {"frame at time 0",
         [](mas::Scene& s) {
             mas::GeomObject& o = s.AddObject("Bad");
             o.mesh = mas::Mesh{{Vec3()}, {}, {}, {}, {}};
             o.morphFrames = {{0.0, {Vec3()}}};
         },
         "above 0"},
        {"bone names nothing",
         [](mas::Scene& s) {
             mas::GeomObject& o = s.AddObject("Bad");
             o.mesh = mas::Mesh{{Vec3()}, {}, {}, {}, {}};
             o.skin = mas::Skin{mas::Mat4(), {{"Nobody", mas::Mat4(), {}}}};
         },
         "names no object or light"},
        {"singular bone matrix",
         [](mas::Scene& s) {
             mas::GeomObject& o = s.AddObject("Bad");
             o.mesh = mas::Mesh{{Vec3()}, {}, {}, {}, {}};
             o.skin = mas::Skin{mas::Mat4(), {{"Box", mas::Mat4::Scale(Vec3(1.0, 0.0, 1.0)), {}}}};
         },
         "cannot be inverted"},
        {"weight on a missing vertex",
         [](mas::Scene& s) {
             mas::GeomObject& o = s.AddObject("Bad");
             o.mesh = mas::Mesh{{Vec3()}, {}, {}, {}, {}};
             o.skin = mas::Skin{mas::Mat4(), {{"Box", mas::Mat4(), {{1, 1.0}}}}};
         },
         "weighs the vertex 1"},
        {"camera named like a target", [](mas::Scene& s) { s.AddCamera("Cam.target"); }, "must not end in"},
        {"camera range backwards",
         [](mas::Scene& s) {
             mas::Camera& c = s.AddCamera("Cam");
             c.startTime = 2.0;
             c.endTime = 1.0;
         },
         "starts after it ends"},
        {"material out of range", [](mas::Scene& s) { s.AddObject("Bad").material = 0; }, "not one of the scene's 0"},
        {"fire without particles", [](mas::Scene& s) { s.AddObject("Bad").fire = mas::Fire{1.0, 1.0, 0}; },
         "particle count"},
        {"not a number", [](mas::Scene& s) { s.AddLight("Bad").position = Vec3(std::nan(""), 0.0, 0.0); },
         "not finite"},
    };
    // Each case starts from a fresh scene: the base, then the spoiling. An exception of any type
    // other than WriteError escapes the loop and fails the whole test.
    for (const Case& c : cases) {
        mas::Scene s;
        base(s);
        c.spoil(s);
        try {
            (void)s.ToString();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const mas::WriteError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": the message was: " << e.what();
        }
    }
}

// ----- images -----

TEST(PngWriter, WritesWhatTheImageLoaderReads)
{
    kel_test::TempDir dir("content-png");
    // One opaque 8x8 image and two with alpha, 16x8 and 4x32. The sizes refused at the end are 3
    // wide, 1024 high and 0 wide.
    struct Case {
        int width, height;
        bool alpha;
    };
    for (const Case c : {Case{8, 8, false}, Case{16, 8, true}, Case{4, 32, true}}) {
        content::Image image(c.width, c.height, c.alpha);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.Set(x, y, {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(x ^ y),
                                 static_cast<uint8_t>(255 - x - y)});
        const std::string name = "image" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        content::WritePng((dir.path / name).string(), image);

        // The file is read back through the engine's own file and loader path.
        Orv::PSPDirectory directory(dir.Path());
        std::unique_ptr<Orv::File> file(directory.OpenFile(name, Orv::kFileRead));
        std::unique_ptr<Orv::ImageLoader> loader(Orv::ImageLoader::Create());
        std::unique_ptr<Orv::PSPBuffer> buffer(loader->Load(0, file.get(), nullptr));
        ASSERT_NE(buffer, nullptr);
        buffer->Lock();
        // The pixels must be locked before this read and unlocked after. They are four bytes each
        // in a swizzled layout, so a pixel's address comes from SwizzledOffset rather than from y
        // * width + x.
        const auto* bytes = static_cast<const uint8_t*>(buffer->GetPixels());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = bytes + kel_test::SwizzledOffset(x, y, c.width);
                const content::Rgba want = image.Get(x, y);
                ASSERT_EQ(p[0], want.r) << name << " at " << x << "," << y;
                ASSERT_EQ(p[1], want.g) << name << " at " << x << "," << y;
                ASSERT_EQ(p[2], want.b) << name << " at " << x << "," << y;
                // Without alpha the loader gives 255, whatever the image's fourth channel holds.
                ASSERT_EQ(p[3], c.alpha ? want.a : 255) << name << " at " << x << "," << y;
            }
        buffer->Unlock();
    }

    for (const auto& [w, h] : {std::pair{3, 8}, std::pair{8, 1024}, std::pair{0, 8}})
        EXPECT_THROW(content::Image(w, h, false), content::ImageError) << w << " x " << h;
    // A directory that does not exist is not created: the write throws ImageError.
    EXPECT_THROW(content::WritePng((dir.path / "missing" / "x.png").string(), content::Image(8, 8, false)),
                 content::ImageError);
}

}  // namespace
