// Meshes: building them vertex by vertex and face by face, the interleaved
// buffer and when it is rebuilt, the base and reflection passes as the
// engine executes them, the flattened shadow, and one frame in graphics
// memory.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kel_Camera.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Orv_Error.h"
#include "kel_test_support.h"
#include "psp/gu.h"
#include "psp/gum.h"
#include "transforms.h"

namespace {

using test_support::Translation;

// Float texture coordinates, normal and position, in that order. This matches the fields of
// Kel_MeshVertex read later (u, v, then nx, then x).
constexpr int kMeshVertexType = GU_TEXTURE_32BITF | GU_NORMAL_32BITF | GU_VERTEX_32BITF;

// A quad in the plane z, corners (x0, y0) to (x1, y1), facing +z (the side
// the engine keeps when it culls), texture coordinates 0 to 1.
void AddQuad(Kel_Mesh& mesh, float x0, float y0, float x1, float y1, float z)
{
    // The four vertices get consecutive indices, so `i - a` picks each corner's row in `uv`. For
    // example, corner b (x1, y0) gets (1, 1).
    const uint16_t a = mesh.AddVertex(x0, y0, z);
    const uint16_t b = mesh.AddVertex(x1, y0, z);
    const uint16_t c = mesh.AddVertex(x1, y1, z);
    const uint16_t d = mesh.AddVertex(x0, y1, z);
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (uint16_t i : {a, b, c, d}) {
        mesh.GetTexCoord(i)[0] = uv[i - a][0];
        mesh.GetTexCoord(i)[1] = uv[i - a][1];
    }
    // Each face's normal is cross(first - second, third - second). For (b, a, d) that is cross((x1
    // - x0, 0, 0), (0, y1 - y0, 0)), which points along +z when x1 > x0 and y1 > y0.
    mesh.AddFace(b, a, d);
    mesh.AddFace(c, b, d);
}

void ExpectVector(const float* got, float x, float y, float z)
{
    // A tolerance of 1e-6 allows for rounding when normals are normalised.
    EXPECT_NEAR(got[0], x, 1e-6f);
    EXPECT_NEAR(got[1], y, 1e-6f);
    EXPECT_NEAR(got[2], z, 1e-6f);
}

// The engine's model matrix against `want` (its implied bottom row aside).
void ExpectModelMatrix(const psp::ge::State& state, const Orv::Matrix44& want)
{
    // The matrices are column-major, with element (r, c) at m[4c + r]. Only rows 0 to 2 are
    // compared, with a looser 1e-3 tolerance because the expected product is computed separately.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(state.world[4 * c + r], want.m[4 * c + r], 1e-3f) << "row " << r << " column " << c;
}

class MeshTest : public testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }

    void SetUp() override
    {
        // The camera draws through the fixture's context, and both textures are prepared for that
        // same context.
        camera.SetRenderContext(&context);
        // Uniform textures: these tests check which texture is bound, not what it looks like.
        diffuse.reset(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF2040C0u; }));
        reflection.reset(kel_test::MakeTexture(8, 8, [](int, int) { return 0xFF808080u; }));
        diffuse->Prepare(&context);
        reflection->Prepare(&context);
    }

    // Draws `mesh` under `parent` in a frame of its own; answers the draws.
    std::vector<kel_test::RecordedDraw> DrawFrame(Kel_Mesh& mesh, const Orv::Matrix44& parent = Orv::Matrix44())
    {
        // The recorder is created before the frame so it captures every draw the mesh issues. It
        // is returned as a list of draw calls, each with the register state at that call.
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        mesh.Draw(&camera, parent);
        kel_test::EndFrame();
        return recorder.draws;
    }

    std::vector<kel_test::RecordedDraw> ShadowFrame(Kel_Mesh& caster, Kel_Object& receiver)
    {
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        // The caster is placed with the identity as its parent.
        caster.DrawShadow(&camera, Orv::Matrix44(), &receiver);
        kel_test::EndFrame();
        return recorder.draws;
    }

    Kel_RenderContext context;
    Kel_Camera camera;
    std::unique_ptr<Kel_Texture> diffuse;
    std::unique_ptr<Kel_Texture> reflection;
};

// ---------------------------------------------------------------------------
// Building

TEST(MeshBuildTest, VerticesStartFacingZWithZeroTexCoords)
{
    Kel_Mesh mesh;
    EXPECT_EQ(mesh.AddVertex(1, 2, 3), 0);
    EXPECT_EQ(mesh.AddVertex(4, 5, 6), 1);
    EXPECT_EQ(mesh.GetVertexCount(), 2u);
    ExpectVector(mesh.GetPosition(1), 4, 5, 6);
    // A new vertex's normal is +z and its texture coordinates are zero until a face or the caller
    // changes them.
    ExpectVector(mesh.GetNormal(1), 0, 0, 1);
    EXPECT_EQ(mesh.GetTexCoord(1)[0], 0.0f);
    EXPECT_EQ(mesh.GetTexCoord(1)[1], 0.0f);
    EXPECT_TRUE(mesh.IsMesh());
}

TEST(MeshBuildTest, FaceNormalsAreFlatAndTheLastFaceWins)
{
    // Two triangles folded along the shared edge 0-1 (the x axis).
    Kel_Mesh mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 0, 0);
    mesh.AddVertex(0, 1, 0);
    mesh.AddVertex(0, 0, 1);
    mesh.AddFace(1, 0, 2);  // cross((1,0,0), (0,1,0)) = +z
    // AddFace overwrites the normals of its three corners with its flat face normal.
    ExpectVector(mesh.GetNormal(0), 0, 0, 1);
    ExpectVector(mesh.GetNormal(1), 0, 0, 1);
    ExpectVector(mesh.GetNormal(2), 0, 0, 1);

    mesh.AddFace(0, 1, 3);  // cross((-1,0,0), (-1,0,1)) = +y
    // Vertices 0 and 1 are shared by both faces, so they take the second face's normal.
    ExpectVector(mesh.GetNormal(0), 0, 1, 0);
    ExpectVector(mesh.GetNormal(1), 0, 1, 0);
    ExpectVector(mesh.GetNormal(3), 0, 1, 0);
    ExpectVector(mesh.GetNormal(2), 0, 0, 1);  // only in the first face

    // The indices are stored exactly in the order the faces were added, three per face.
    ASSERT_EQ(mesh.GetIndexCount(), 6u);
    const std::vector<uint16_t> indices(mesh.GetIndices(), mesh.GetIndices() + 6);
    EXPECT_EQ(indices, (std::vector<uint16_t>{1, 0, 2, 0, 1, 3}));
}

TEST(MeshBuildTest, CollinearFaceGetsTheZeroNormal)
{
    Kel_Mesh mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 1, 1);
    mesh.AddVertex(3, 3, 3);
    // cross((0,0,0) - (1,1,1), (3,3,3) - (1,1,1)) = cross((-1,-1,-1), (2,2,2)) is the zero vector.
    // The corners get (0, 0, 0), not a normalised result.
    mesh.AddFace(0, 1, 2);
    for (uint32_t i = 0; i < 3; ++i)
        ExpectVector(mesh.GetNormal(i), 0, 0, 0);
}

TEST(MeshBuildTest, BadVertexIndicesAreNamed)
{
    Kel_Mesh mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 0, 0);
    mesh.AddVertex(0, 1, 0);

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string index;
    };
    // The errors must name both the bad index and the vertex count. The 4000000000 case shows the
    // reported index is not cut down to 16 bits.
    const Case cases[] = {
        {"AddFace, last corner", [&] { mesh.AddFace(0, 1, 3); }, "3"},
        {"AddFace, first corner", [&] { mesh.AddFace(65535, 1, 2); }, "65535"},
        {"GetNormal", [&] { mesh.GetNormal(3); }, "3"},
        {"GetTexCoord", [&] { mesh.GetTexCoord(7); }, "7"},
        {"GetTexCoord2", [&] { mesh.GetTexCoord2(4000000000u); }, "4000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const Orv::Error& e) {
            EXPECT_NE(e.message.find("index " + c.index), std::string::npos) << e.message;
            EXPECT_NE(e.message.find("count 3"), std::string::npos) << e.message;
        }
    }
    // The failing AddFace calls add no indices, even the one whose first two corners were valid.
    EXPECT_EQ(mesh.GetIndexCount(), 0u);  // refused faces leave nothing behind
}

TEST(MeshBuildTest, FullAt65536Vertices)
{
    Kel_Mesh mesh;
    // Reserved: growing one vertex at a time costs minutes under the
    // sanitizers.
    mesh.PreallocVertices(65536);
    // Indices are 16-bit, so vertices 0 to 65535 fill the whole range. Each returned index equals
    // its position.
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(mesh.AddVertex(static_cast<float>(i), 0, 0), static_cast<uint16_t>(i));
    try {
        mesh.AddVertex(0, 0, 0);
        // The message for the rejected vertex names the limit.
        FAIL() << "a 65537th vertex was accepted";
    } catch (const Orv::Error& e) {
        EXPECT_NE(e.message.find("65536"), std::string::npos) << e.message;
    }
    // The rejected vertex is not stored, and the last accepted vertex keeps its position.
    EXPECT_EQ(mesh.GetVertexCount(), 65536u);
    EXPECT_EQ(mesh.GetPosition(65535)[0], 65535.0f);
}

TEST(MeshBuildTest, PreallocFacesOnlyOnce)
{
    Kel_Mesh mesh;
    testing::internal::CaptureStdout();
    // The first reservation is silent.
    mesh.PreallocFaces(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    AddQuad(mesh, 0, 0, 1, 1, 0);  // exactly the reservation
    // The second quad goes beyond the two reserved faces and is still accepted.
    AddQuad(mesh, 2, 0, 3, 1, 0);  // beyond it: grows one face at a time
    testing::internal::CaptureStdout();
    // A second reservation only prints a message; the faces already added stay.
    mesh.PreallocFaces(100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> Kel_Mesh::PreallocFaces cannot be called multiple times!\n");
    ASSERT_EQ(mesh.GetIndexCount(), 12u);
    // Index 11 is corner d of the second quad's second face (c, b, d). Its vertices are 4 to 7, so
    // d is 7.
    EXPECT_EQ(mesh.GetIndices()[11], 7);

    // A negative count throws.
    EXPECT_THROW(Kel_Mesh().PreallocFaces(-1), Orv::Error);
}

TEST(MeshBuildTest, PreallocVerticesOnlyOnceAndKeepsWhatIsThere)
{
    Kel_Mesh mesh;
    mesh.AddVertex(1, 2, 3);
    testing::internal::CaptureStdout();
    // Reserving after a vertex was added keeps that vertex.
    mesh.PreallocVertices(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ExpectVector(mesh.GetPosition(0), 1, 2, 3);
    mesh.AddVertex(4, 5, 6);
    mesh.AddVertex(7, 8, 9);  // beyond the reservation
    testing::internal::CaptureStdout();
    mesh.PreallocVertices(10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "> Kel_Mesh::bPreallocedVertices cannot be called multiple times!\n");
    EXPECT_EQ(mesh.GetVertexCount(), 3u);
    ExpectVector(mesh.GetPosition(2), 7, 8, 9);
    ExpectVector(mesh.GetNormal(2), 0, 0, 1);

    EXPECT_THROW(Kel_Mesh().PreallocVertices(-1), Orv::Error);
    // 65537 is past the 65536 vertices a 16-bit index can reach, so the reservation is refused.
    EXPECT_THROW(Kel_Mesh().PreallocVertices(65537), Orv::Error);
}

TEST(MeshBuildTest, BoundingSphereOfTheBoxIsCached)
{
    Kel_Mesh empty;
    // The sphere is computed on first request and kept, so the later vertex does not change it.
    EXPECT_EQ(empty.GetBoundingSphere().radius, 0.0f);
    empty.AddVertex(100, 0, 0);
    EXPECT_EQ(empty.GetBoundingSphere().radius, 0.0f);  // cached before the vertex came

    Kel_Mesh mesh;
    mesh.AddVertex(-1, 0, 0);
    mesh.AddVertex(3, 2, 0);
    mesh.AddVertex(1, -2, 4);
    const Kel_BoundingSphere sphere = mesh.GetBoundingSphere();
    // The box runs from (-1, -2, 0) to (3, 2, 4). Its centre is (1, 0, 2), and its half-diagonal
    // (2, 2, 2) has length sqrt(12).
    ExpectVector(&sphere.centre.x, 1, 0, 2);
    EXPECT_FLOAT_EQ(sphere.radius, static_cast<float>(std::sqrt(12.0)));

    // Marking the vertices changed does not refresh the cached sphere; the old radius remains.
    mesh.GetPosition(0)[0] = -100;
    mesh.MarkVerticesChanged();
    EXPECT_FLOAT_EQ(mesh.GetBoundingSphere().radius, sphere.radius);
}

TEST_F(MeshTest, ReflectionMapAndPrepareReachMaterialsAndChildMeshes)
{
    Kel_Material own, childs;
    Kel_Mesh parent, child, bare;
    Kel_Object plain;
    parent.SetMaterial(&own);
    child.SetMaterial(&childs);
    // A plain object among the children is passed over. `bare` has no material, but its own child
    // is still reached.
    parent.AddChild(&plain);
    parent.AddChild(&bare);
    bare.AddChild(&child);

    parent.SetReflectionMap(reflection.get());
    EXPECT_EQ(own.GetReflectionMap(), reflection.get());
    EXPECT_EQ(childs.GetReflectionMap(), reflection.get());  // through a mesh without material

    std::unique_ptr<Kel_Texture> map(kel_test::MakeTexture(8, 8, [](int, int) { return 0u; }));
    childs.SetDiffuseMap(map.get());
    Kel_RenderContext other;
    // Preparing the parent prepares every material's maps down the tree. The map only childs uses
    // is prepared for `other` alone, while the shared reflection map keeps `context` from SetUp.
    parent.Prepare(&other);
    EXPECT_EQ(map->GetContexts(), (std::vector<Kel_RenderContext*>{&other}));
    EXPECT_EQ(reflection->GetContexts(), (std::vector<Kel_RenderContext*>{&context, &other}));
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(MeshTest, BasePassThenAdditiveReflectionPass)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    material.SetReflectionMap(reflection.get());
    material.SetReflectionAmount(0.5f);
    Kel_Mesh mesh;
    AddQuad(mesh, -1, -1, 1, 1, 0);
    mesh.SetMaterial(&material);
    mesh.SetReceivesShadow(true);

    // A camera turned and moved, a scaling parent and a moved mesh: the
    // products only agree in the right order.
    Kel_Scene scene;
    // The camera is turned about y and moved, the parent scales x by 2, and the mesh is
    // translated. A model matrix multiplied in the wrong order would not match.
    camera.mTransform.Rotate(Orv::Vector3(0, 1, 0), 0.5f);
    camera.mTransform.m[12] = 3;
    camera.mTransform.m[14] = 10;
    camera.UpdateView(&scene);
    Orv::Matrix44 parent;
    parent.m[0] = 2;
    mesh.mTransform = Translation(1, 2, 0);
    // The expected engine model matrix is view x (parent x mesh).
    const Orv::Matrix44 model = camera.GetView() * (parent * mesh.mTransform);

    const auto draws = DrawFrame(mesh, parent);
    const psp::ge::State& after = psp::host::GeCurrentState();
    // A diffuse map and a reflection map give two draws: the base pass, then the reflection pass.
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& d : draws) {
        EXPECT_EQ(d.primitive, GU_TRIANGLES);
        EXPECT_EQ(d.vertexType, kMeshVertexType);
        // Two faces are drawn as six unrolled vertices from the mesh's own buffer.
        EXPECT_EQ(d.count, 6);
        EXPECT_EQ(d.vertices, mesh.GetVertexBuffer());
        ExpectModelMatrix(d.state, model);
        // Every pixel of a receiver marks the stencil 255.
        EXPECT_TRUE(d.state.Enabled(GU_STENCIL_TEST));
        EXPECT_EQ(d.state.stencilFunc, GU_ALWAYS);
        EXPECT_EQ(d.state.stencilRef, 255);
        EXPECT_EQ(d.state.stencilMask, 255);
        EXPECT_EQ(d.state.stencilZPass, GU_REPLACE);
        EXPECT_EQ(d.state.materialAmbient, 0xFFFFFFFFu);  // white replaces the material's colours
        EXPECT_EQ(d.state.materialDiffuse, 0xFFFFFFu);
    }

    const psp::ge::State& base = draws[0].state;
    EXPECT_TRUE(base.Enabled(GU_LIGHTING));
    EXPECT_FALSE(base.Enabled(GU_BLEND));
    // The base pass uses the diffuse texture with its own texture coordinates.
    EXPECT_EQ(base.texture, reinterpret_cast<const uint8_t*>(diffuse->GetPixels()));
    EXPECT_EQ(base.textureMapMode, GU_TEXTURE_COORDS);

    const psp::ge::State& shine = draws[1].state;
    // The reflection pass draws unlit and adds to what the base pass drew. The source is weighted
    // by the fixed reflection factor, and the destination is kept in full.
    EXPECT_FALSE(shine.Enabled(GU_LIGHTING));
    EXPECT_TRUE(shine.Enabled(GU_BLEND));
    EXPECT_EQ(shine.blendOp, GU_ADD);
    EXPECT_EQ(shine.blendSrc, GU_FIX);
    EXPECT_EQ(shine.blendDst, GU_FIX);
    EXPECT_EQ(shine.blendFixSrc, 0x7F7F7Fu);  // trunc(0.5 x 255) per channel
    EXPECT_EQ(shine.blendFixDst, 0xFFFFFFu);
    EXPECT_EQ(shine.texture, reinterpret_cast<const uint8_t*>(reflection->GetPixels()));
    EXPECT_EQ(shine.textureMapMode, GU_ENVIRONMENT_MAP);
    EXPECT_EQ(shine.textureProjMapMode, GU_NORMAL);
    // Environment mapping takes its U and V axes from the positions of lights 2 and 3, set here to
    // -x and -y. The lights themselves stay disabled, so they add nothing to the lighting.
    EXPECT_EQ(shine.textureMapLightU, 2);
    EXPECT_EQ(shine.textureMapLightV, 3);
    EXPECT_EQ(shine.lights[2].type, GU_DIRECTIONAL);
    ExpectVector(shine.lights[2].position, -1, 0, 0);
    EXPECT_EQ(shine.lights[3].type, GU_DIRECTIONAL);
    ExpectVector(shine.lights[3].position, 0, -1, 0);
    EXPECT_FALSE(shine.Enabled(GU_LIGHT2));
    EXPECT_FALSE(shine.Enabled(GU_LIGHT3));

    // Put back for whatever comes next.
    EXPECT_TRUE(after.Enabled(GU_LIGHTING));
    EXPECT_FALSE(after.Enabled(GU_BLEND));
    EXPECT_EQ(after.textureMapMode, GU_TEXTURE_COORDS);
    EXPECT_EQ(after.textureProjMapMode, GU_UV);
}

TEST_F(MeshTest, ReflectionFactorFromTheAmount)
{
    const struct {
        float amount;
        uint32_t fix;
    } cases[] = {{0.0f, 0x000000u}, {0.5f, 0x7F7F7Fu}, {0.9f, 0xE5E5E5u}, {1.0f, 0xFFFFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        Kel_Material material;
        material.SetReflectionMap(reflection.get());
        material.SetReflectionAmount(c.amount);
        Kel_Mesh mesh;
        AddQuad(mesh, -1, -1, 1, 1, 0);
        mesh.SetMaterial(&material);
        // With only a reflection map there is a single draw, and its factor is still set from the
        // amount.
        const auto draws = DrawFrame(mesh);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].state.blendFixSrc, c.fix);
    }
}

TEST_F(MeshTest, ReflectionAloneIsDrawnOpaque)
{
    Kel_Material material;
    material.SetReflectionMap(reflection.get());
    material.SetReflectionAmount(0.5f);
    Kel_Mesh mesh;
    AddQuad(mesh, -1, -1, 1, 1, 0);
    mesh.SetMaterial(&material);

    const auto draws = DrawFrame(mesh);
    ASSERT_EQ(draws.size(), 1u);
    // A reflection with no base pass under it is drawn without blending.
    EXPECT_FALSE(draws[0].state.Enabled(GU_BLEND));
    EXPECT_EQ(draws[0].state.textureMapMode, GU_ENVIRONMENT_MAP);
    // A mesh that does not receive shadows zeroes the stencil where it draws, instead of writing
    // 255.
    EXPECT_EQ(draws[0].state.stencilZPass, GU_ZERO);  // not a receiver
}

TEST_F(MeshTest, OnlyTheSkyboxIsUnlit)
{
    const struct {
        const char* name;
        bool lit;
    } cases[] = {{"skybox", false}, {"Skybox", true}, {"skybox01", true}, {"sky", true}, {"", true}};
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kel_Mesh mesh;
        AddQuad(mesh, -1, -1, 1, 1, 0);
        mesh.SetMaterial(&material);
        mesh.SetName(c.name);
        kel_test::DrawRecorder recorder;
        kel_test::BeginFrame();
        if (c.lit)  // the opposite of what the mesh must leave
            sceGuDisable(GU_LIGHTING);
        else
            sceGuEnable(GU_LIGHTING);
        mesh.Draw(&camera, Orv::Matrix44());
        kel_test::EndFrame();
        ASSERT_EQ(recorder.draws.size(), 1u);
        EXPECT_EQ(recorder.draws[0].state.Enabled(GU_LIGHTING), c.lit);
    }
}

TEST_F(MeshTest, WithoutMaterialOnlyTheChildrenDraw)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    Kel_Mesh parent, child;
    AddQuad(parent, -1, -1, 1, 1, 0);
    AddQuad(child, -1, -1, 1, 1, 0);
    child.SetMaterial(&material);
    parent.AddChild(&child);
    parent.mTransform = Translation(0, 5, 0);
    child.mTransform = Translation(1, 0, 0);

    auto draws = DrawFrame(parent);
    // The parent has no material, so it builds no buffer and issues no draw of its own. Its child
    // is placed by parent x child: translations (0, 5, 0) and (1, 0, 0) give (1, 5, 0).
    EXPECT_EQ(parent.GetVertexBuffer(), nullptr);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices, child.GetVertexBuffer());
    ExpectModelMatrix(draws[0].state, Translation(1, 5, 0));

    // Hidden: nothing of its own and none of its children.
    parent.Hide();
    // A hidden mesh draws nothing, and neither do its children.
    EXPECT_TRUE(DrawFrame(parent).empty());
    parent.Show();
    parent.SetCulled(true);
    // The same holds for a culled mesh.
    EXPECT_TRUE(DrawFrame(parent).empty());
}

TEST_F(MeshTest, NoFacesDrawZeroVertices)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    Kel_Mesh mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.SetMaterial(&material);
    const auto draws = DrawFrame(mesh);
    ASSERT_EQ(draws.size(), 1u);
    // A mesh with vertices but no faces still issues one draw, of zero vertices.
    EXPECT_EQ(draws[0].count, 0);
}

TEST_F(MeshTest, MoreThan21845TrianglesGoInTwoDraws)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    Kel_Mesh mesh;
    mesh.AddVertex(0, 0, 0);
    mesh.AddVertex(1, 0, 0);
    mesh.AddVertex(0, 1, 0);
    // 21846 faces make 65538 indices. One draw takes at most 65535 vertices (21845 triangles), so
    // the last 3 vertices go in a second draw that starts 65535 vertices into the buffer.
    const int faces = 21846;
    mesh.PreallocFaces(faces);
    for (int i = 0; i < faces; ++i)
        mesh.AddFace(1, 0, 2);
    mesh.SetMaterial(&material);

    const auto draws = DrawFrame(mesh);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 65535);
    EXPECT_EQ(draws[0].vertices, mesh.GetVertexBuffer());
    EXPECT_EQ(draws[1].count, 3);
    EXPECT_EQ(draws[1].vertices, mesh.GetVertexBuffer() + 65535);
}

TEST_F(MeshTest, BufferIsRebuiltOnlyAfterVerticesChanged)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    Kel_Mesh mesh;
    AddQuad(mesh, -1, -1, 1, 1, -2);
    mesh.SetMaterial(&material);
    // No buffer exists until the mesh is first drawn.
    EXPECT_EQ(mesh.GetVertexBuffer(), nullptr);

    // The first draw builds it: one vertex per face corner.
    DrawFrame(mesh);
    const Kel_MeshVertex* buffer = mesh.GetVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    // The buffer holds one interleaved vertex per index, in index order, copied from the texture
    // coordinates, normal and position of the vertex that index names.
    for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i) {
        SCOPED_TRACE(i);
        const uint16_t k = mesh.GetIndices()[i];
        EXPECT_EQ(buffer[i].u, mesh.GetTexCoord(k)[0]);
        EXPECT_EQ(buffer[i].v, mesh.GetTexCoord(k)[1]);
        ExpectVector(&buffer[i].nx, mesh.GetNormal(k)[0], mesh.GetNormal(k)[1], mesh.GetNormal(k)[2]);
        ExpectVector(&buffer[i].x, mesh.GetPosition(k)[0], mesh.GetPosition(k)[1], mesh.GetPosition(k)[2]);
    }

    // Written but not marked: the next draw uses the old copy.
    const uint16_t first = mesh.GetIndices()[0];
    mesh.GetPosition(first)[0] = 42;
    auto draws = DrawFrame(mesh);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices, buffer);
    EXPECT_EQ(buffer[0].x, 1.0f);

    // Marked: rebuilt in place.
    mesh.MarkVerticesChanged();
    draws = DrawFrame(mesh);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(mesh.GetVertexBuffer(), buffer);
    EXPECT_EQ(draws[0].vertices, buffer);
    EXPECT_EQ(buffer[0].x, 42.0f);
}

// ---------------------------------------------------------------------------
// Shadows

TEST_F(MeshTest, ShadowIsFlattenedOntoTheReceiverInAGreyFromTheHeight)
{
    const struct {
        float height;  // of the caster above the receiver
        // The existing per-case comments give the grey level derived from the height for each
        // mode.
        int mode;
        uint32_t color;
    } cases[] = {
        {15, 0, 0xFF333333u},   // e = 0.2: 51
        {15, 2, 0xFF242424u},   // e = 0.143: 36
        {0, 0, 0xFF191919u},    // level with it, e = 0.1: 25
        {-16, 0, 0xFF000000u},  // below: black
        {200, 0, 0xFFFFFFFFu},  // far above: white
        {200, 2, 0xFFABABABu},  // the long fade, e = 0.671: 171
    };
    Kel_Material material;
    Kel_Mesh receiver;
    receiver.SetReceivesShadow(true);
    receiver.mTransform = Translation(0, 5, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " mode " << c.mode);
        Kel_Mesh caster;
        AddQuad(caster, -1, -1, 1, 1, 0);
        caster.SetMaterial(&material);
        caster.SetShadowMode(c.mode);
        // The caster sits at the given height above the receiver's y = 5.
        caster.mTransform = Translation(2, 5 + c.height, 3);
        // Scaling y by 3 would lift the caster off the plane if the shadow kept it.
        caster.mTransform.m[5] = 3;  // a tall caster still ends up flat
        // The caster is drawn once first: a shadow is drawn from the buffer built by the caster's
        // last draw.
        DrawFrame(caster);

        const auto draws = ShadowFrame(caster, receiver);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].count, 6);
        EXPECT_EQ(draws[0].vertices, caster.GetVertexBuffer());
        EXPECT_EQ(draws[0].state.materialAmbient, c.color);
        // The shadow keeps the caster's x and z but moves to the receiver's height, y = 5, and
        // zeroes the y scale, flattening the caster onto that plane.
        Orv::Matrix44 flat = Translation(2, 5, 3);
        flat.m[5] = 0;
        ExpectModelMatrix(draws[0].state, flat);
    }
}

TEST_F(MeshTest, WhoCastsAShadow)
{
    Kel_Material material;
    Kel_Mesh receiver, caster, child;
    receiver.SetReceivesShadow(true);
    AddQuad(receiver, -1, -1, 1, 1, 0);
    AddQuad(caster, -1, -1, 1, 1, 0);
    AddQuad(child, -1, -1, 1, 1, 0);
    // Each mesh is drawn once so that it has a buffer to cast from.
    for (Kel_Mesh* m : {&receiver, &caster, &child}) {
        m->SetMaterial(&material);
        DrawFrame(*m);
    }
    // The child is added only after all three were drawn, so its buffer already exists.
    caster.AddChild(&child);

    // Neither the receiver onto itself nor any receiver casts.
    EXPECT_TRUE(ShadowFrame(receiver, receiver).empty());
    Kel_Mesh other;
    other.SetReceivesShadow(true);
    EXPECT_TRUE(ShadowFrame(receiver, other).empty());

    // A caster and its child.
    auto draws = ShadowFrame(caster, receiver);
    // The caster casts first, then its child.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].vertices, child.GetVertexBuffer());

    // A hidden caster still casts, from the buffer of its last draw.
    caster.Hide();
    draws = ShadowFrame(caster, receiver);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertices, caster.GetVertexBuffer());

    // Not casting: neither it nor its children.
    caster.SetCastsShadow(false);
    // Turning casting off also stops the children from casting.
    EXPECT_TRUE(ShadowFrame(caster, receiver).empty());

    // Never drawn: no geometry to cast, but its children still cast.
    Kel_Mesh unbuilt;
    AddQuad(unbuilt, -1, -1, 1, 1, 0);
    unbuilt.SetMaterial(&material);
    unbuilt.AddChild(&child);
    // A mesh that was never drawn has no buffer and casts nothing itself, but its child, which was
    // drawn, still casts.
    draws = ShadowFrame(unbuilt, receiver);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices, child.GetVertexBuffer());
}

// ---------------------------------------------------------------------------
// A frame in graphics memory

TEST_F(MeshTest, LitTexturedQuadsMarkTheStencilOfReceiversOnly)
{
    const uint32_t texel = 0xFF3060C0u;
    std::unique_ptr<Kel_Texture> texture(kel_test::MakeTexture(8, 8, [&](int, int) { return texel; }));
    Kel_Material material;
    material.SetDiffuseMap(texture.get());
    Kel_Mesh receiver, other;
    // Two quads at depth 5, one each side of the centre. Only the left one receives shadows.
    AddQuad(receiver, -2, -1, -0.5f, 1, -5);
    AddQuad(other, 0.5f, -1, 2, 1, -5);
    receiver.SetReceivesShadow(true);
    for (Kel_Mesh* m : {&receiver, &other}) {
        m->SetMaterial(&material);
        // The texture was made in this test, so preparing the meshes prepares it for `context`
        // before drawing.
        m->Prepare(&context);
    }

    kel_test::BeginFrame();
    // The background keeps the stencil value 0x80, so a pixel with no mesh on it can be told apart
    // from both meshes.
    sceGuClearStencil(0x80);  // the background keeps a mark of its own
    sceGuClear(GU_STENCIL_BUFFER_BIT);
    ge_test::RenderPassProjection();
    // One white light straight from the viewer: the texture comes out as it is.
    const ScePspFVector3 towardsViewer = {0, 0, 1};
    sceGuLight(0, GU_DIRECTIONAL, GU_DIFFUSE, &towardsViewer);
    sceGuLightColor(0, GU_DIFFUSE, 0xFFFFFFFFu);
    sceGuLightColor(0, GU_AMBIENT, 0);
    sceGuAmbient(0xFF000000u);
    sceGuEnable(GU_LIGHT0);
    sceGuDepthMask(0);
    receiver.Draw(&camera, Orv::Matrix44());
    other.Draw(&camera, Orv::Matrix44());
    sceGuDisable(GU_LIGHT0);
    // The stencil test is switched off before the frame ends.
    sceGuDisable(GU_STENCIL_TEST);
    kel_test::EndFrame();

    // Centres: x = -1.25 and 1.25 at depth 5 land 44 pixels either side of 240.
    const uint32_t onReceiver = ge_test::DrawPixel(196, 136);
    const uint32_t onOther = ge_test::DrawPixel(284, 136);
    // The expectations read each pixel's top byte as its stencil value. It is 255 on the receiver,
    // 0 on the other quad (which zeroes it), and 0x80 on the background between them.
    EXPECT_EQ(onReceiver >> 24, 255u);
    EXPECT_EQ(onOther >> 24, 0u);
    EXPECT_EQ(ge_test::DrawPixel(240, 136) >> 24, 0x80u);
    // With one white light along the normal and no ambient, each colour channel of both quads
    // should come out within 1 of the texel.
    for (const uint32_t pixel : {onReceiver, onOther}) {
        for (int shift : {0, 8, 16}) {
            const int got = static_cast<int>((pixel >> shift) & 0xFF);
            const int want = static_cast<int>((texel >> shift) & 0xFF);
            EXPECT_NEAR(got, want, 1) << std::hex << pixel;
        }
    }
}

}  // namespace
