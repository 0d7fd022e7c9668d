// Mesh blocks: the conversions of vertices, normals, texture vertices and
// faces, the per-vertex texture coordinates with their degree scaling, the
// placeholder vertex and face keys of a static mesh, the keys of mesh
// animation frames, the bounds checks on indices and every block keyword's
// error.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "mas_test_support.h"

namespace {

using mas_test::SceneFixture;

// Wraps the inner text in a *GEOMOBJECT and a *MESH block, each closed on a line of its own, so
// each import yields the first mesh node the tests read.
std::string Mesh(const std::string& inner) { return "*GEOMOBJECT {\n*MESH {\n" + inner + "}\n}\n"; }

// Three vertices, (1,2,3), (4,5,6) and (7,8,9), which the import turns into (-1,2,-3), (-4,5,-6)
// and (-7,8,-9).
const std::string kThreeVertices = "*MESH_VERTEX_LIST {\n1 2 3\n4 5 6\n7 8 9\n}\n";

// Each line of the face list names three vertex indices, e.g. "0 1 2\n".
std::string Faces(const std::string& lines) { return "*MESH_FACE_LIST {\n" + lines + "}\n"; }

std::string Mapping(const std::string& tverts, const std::string& tfaces)
{
    // Only mapping channel 1 is built here; texture vertex lines carry u, v and a third number,
    // and texture face lines carry three texture vertex indices.
    return "*MESH_MAPPINGCHANNEL 1 {\n*MESH_TVERTLIST {\n" + tverts + "}\n*MESH_TFACELIST {\n" + tfaces + "}\n}\n";
}

Orv::Vector2 TexCoord(Kel_Mesh* mesh, uint32_t vertex)
{
    // Reads the two floats the mesh keeps for a vertex's texture coordinate, after any degree
    // scaling.
    const float* uv = mesh->GetTexCoord(vertex);
    return Orv::Vector2(uv[0], uv[1]);
}

void ExpectUV(const Orv::Vector2& got, float u, float v, const std::string& where)
{
    // EXPECT_FLOAT_EQ allows a few ulps, so values produced by 1 - v and by division by 360
    // compare without exact equality; where names the failing check.
    EXPECT_FLOAT_EQ(got.x, u) << where;
    EXPECT_FLOAT_EQ(got.y, v) << where;
}

void ExpectXYZ(const Orv::Vector3& got, float x, float y, float z, const std::string& where)
{
    EXPECT_FLOAT_EQ(got.x, x) << where;
    EXPECT_FLOAT_EQ(got.y, y) << where;
    EXPECT_FLOAT_EQ(got.z, z) << where;
}

TEST(MasMesh, ListsAreConvertedIntoMeshAndPlaceholderKeys)
{
    SceneFixture f("mesh-convert");
    f.Import(Mesh(kThreeVertices + Faces("0 1 2\n") +
                  Mapping("0.25 0.75 0\n0.5 0.5 0\n1 0 0\n", "2 0 1\n") +
                  "*MESH_NORMALS {\n*MESH_FACENORMAL 0 9 9 9\n*MESH_VERTEXNORMAL 0 0 0 1\n"
                  "*MESH_VERTEXNORMAL 1 1 2 3\n*MESH_VERTEXNORMAL 2 0 1 0\n}\n"));
    // One *GEOMOBJECT with one *MESH gives the scene's first mesh node; its mesh and its vertex
    // and face tracks are checked below.
    Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
    Kel_Mesh* mesh = node->GetMesh();

    // Vertices (x, y, z) -> (-x, y, -z), each with a placeholder key.
    ASSERT_EQ(mesh->GetVertexCount(), 3u);
    // Each expected row is the converted form of a line of kThreeVertices, e.g. 1 2 3 -> -1 2 -3.
    const float expected[3][3] = {{-1, 2, -3}, {-4, 5, -6}, {-7, 8, -9}};
    const auto& tracks = node->GetVertexTracks().mTracks;
    ASSERT_EQ(tracks.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const float* p = mesh->GetPosition(i);
        ExpectXYZ(Orv::Vector3(p[0], p[1], p[2]), expected[i][0], expected[i][1], expected[i][2], "vertex");
        ASSERT_EQ(tracks[i].mKeys.size(), 1u);
        ExpectXYZ(tracks[i].mKeys[0].position, expected[i][0], expected[i][1], expected[i][2], "vertex key");
        // A time of -1 marks the placeholder key that a static mesh gives each vertex and each
        // face.
        EXPECT_EQ(tracks[i].mKeys[0].time, -1.0f);
    }
    // Placeholder keys alone leave the vertex tracks marked as not animated.
    EXPECT_FALSE(node->GetVertexTracks().mAnimated);

    // Face (a, b, c) -> (a, c, b), texture face alike.
    ASSERT_EQ(mesh->GetIndexCount(), 3u);
    // Face "0 1 2" is stored with its last two corners swapped: 0, 2, 1.
    EXPECT_EQ(mesh->GetIndices()[0], 0);
    EXPECT_EQ(mesh->GetIndices()[1], 2);
    EXPECT_EQ(mesh->GetIndices()[2], 1);
    Anx_FaceTracks& faces = node->GetFaceTracks();
    ASSERT_EQ(faces.mVertices.size(), 1u);
    // The face track keeps the same swapped order as the mesh indices.
    EXPECT_EQ(faces.mVertices[0], (std::array<int, 3>{0, 2, 1}));
    ASSERT_EQ(faces.mKeys.at(0).size(), 1u);
    const Anx_FaceKey& key = faces.mKeys[0][0];
    EXPECT_EQ(key.time, -1.0f);

    // Texture vertices (u, v) -> (u, 1 - v); the texture face pairs with the
    // face corner by corner (vertex 0 with 2, 1 with 0, 2 with 1).
    ExpectUV(key.texCoords[0], 1, 1, "corner 0: texture vertex 2");
    // Key slots follow the swapped order, so slot 1 is corner 2, whose texture vertex is 1: (0.5,
    // 0.5) -> (0.5, 1 - 0.5) = (0.5, 0.5).
    ExpectUV(key.texCoords[1], 0.5f, 0.5f, "corner 2: texture vertex 1");
    // Slot 2 is corner 1 with texture vertex 0: (0.25, 0.75) -> (0.25, 1 - 0.75) = (0.25, 0.25).
    ExpectUV(key.texCoords[2], 0.25f, 0.25f, "corner 1: texture vertex 0");
    // Per-vertex coordinates follow the vertex, not the key slot: vertex 1 takes texture vertex 0,
    // and vertex 2 takes texture vertex 1.
    ExpectUV(TexCoord(mesh, 0), 1, 1, "vertex 0");
    ExpectUV(TexCoord(mesh, 1), 0.25f, 0.25f, "vertex 1");
    ExpectUV(TexCoord(mesh, 2), 0.5f, 0.5f, "vertex 2");

    // Normals (x, y, z) -> (x, z, -y), by vertex.
    ExpectXYZ(key.normals[0], 0, 1, 0, "normal of vertex 0");
    // Vertex normal 0 is (0, 0, 1) -> (0, 1, 0), as slot 0 shows. Vertex 2 is (0, 1, 0) -> (0, 0,
    // -1) in slot 1. The face normal's 9 9 9 turns up in none of these values.
    ExpectXYZ(key.normals[1], 0, 0, -1, "normal of vertex 2");
    // Vertex 1's normal (1, 2, 3) -> (1, 3, -2), placed in slot 2 because of the swapped corner
    // order.
    ExpectXYZ(key.normals[2], 1, 3, -2, "normal of vertex 1");
}

TEST(MasMesh, TextureCoordinatesPerVertex)
{
    struct Case {
        const char* name;
        std::string tverts;
        std::string tfaces;
        std::vector<Orv::Vector2> uv;  // vertices 0, 1, 2
    };
    // Coordinates taken as degrees come out divided by 360 after the (u, 1 - v) flip. For example
    // 180 0 -> (180, 1) -> (180/360, 1/360).
    const float d = 1.0f / 360.0f;
    // In these cases the scaling turns on only when the first corner's u lies beyond ±10 (90 and
    // -90 do, 10 does not), and then all three vertices are scaled. A large u on another corner
    // scales nothing. A texture face with a negative index is dropped entirely, leaving zeros.
    // Texture faces past the single face are ignored; only an index beyond the texture vertices
    // throws, as the Errors test shows.
    const Case cases[] = {
        {"no texture vertices", "", "", {{0, 0}, {0, 0}, {0, 0}}},
        {"texture vertices without texture faces", "0.5 0.5 0\n", "", {{0, 0}, {0, 0}, {0, 0}}},
        {"a negative texture index", "0.5 0.5 0\n0.25 0 0\n", "0 -1 1\n", {{0, 0}, {0, 0}, {0, 0}}},
        {"degrees on the first corner", "90 0.5 0\n180 0 0\n3 0.75 0\n", "0 1 2\n",
         {{90 * d, 0.5f * d}, {180 * d, 1 * d}, {3 * d, 0.25f * d}}},
        {"negative degrees", "-90 0 0\n1 1 0\n2 1 0\n", "0 1 2\n", {{-90 * d, 1 * d}, {1 * d, 0}, {2 * d, 0}}},
        {"exactly 10 is no degree", "10 0 0\n180 0 0\n0 0 0\n", "0 1 2\n", {{10, 1}, {180, 1}, {0, 1}}},
        {"degrees on another corner only", "5 0 0\n180 0 0\n0 0 0\n", "0 1 2\n", {{5, 1}, {180, 1}, {0, 1}}},
        {"texture faces beyond the faces are ignored", "0.5 0 0\n0.25 0 0\n", "0 0 1\n1 1 1\n1 1 1\n",
         {{0.5f, 1}, {0.5f, 1}, {0.25f, 1}}},
    };
    for (const Case& c : cases) {
        SceneFixture f("mesh-uv");
        // With both lists empty no mapping channel is written at all, so the first case tests a
        // mesh without one.
        std::string mapping = c.tverts.empty() && c.tfaces.empty() ? "" : Mapping(c.tverts, c.tfaces);
        f.Import(Mesh(kThreeVertices + Faces("0 1 2\n") + mapping));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        for (uint32_t v = 0; v < 3; ++v) {
            ExpectUV(TexCoord(node->GetMesh(), v), c.uv[v].x, c.uv[v].y,
                     std::string(c.name) + ", vertex " + std::to_string(v));
        }
    }

    // The face key keeps the coordinates as read, before the scaling.
    SceneFixture f("mesh-uv-key");
    // The key holds (u, 1 - v), as the first test shows, but not the division by 360: 90 stays 90
    // rather than becoming 0.25.
    f.Import(Mesh(kThreeVertices + Faces("0 1 2\n") + Mapping("90 0.5 0\n180 0 0\n3 0.75 0\n", "0 1 2\n")));
    const Anx_FaceKey& key = f.scene->GetMeshNodes()[0]->GetFaceTracks().mKeys.at(0).at(0);
    ExpectUV(key.texCoords[0], 90, 0.5f, "unscaled key");

    // A vertex shared by two faces keeps the coordinates of the later face.
    SceneFixture g("mesh-uv-shared");
    // Face 1 (0 1 2) gives vertices 0, 1 and 2 the u values 0.1, 0.2 and 0.3. Face 2 (0 2 3) then
    // gives vertices 0, 2 and 3 the values 0.6, 0.7 and 0.2, overwriting vertices 0 and 2. Every v
    // is 1 - 0 = 1.
    g.Import(Mesh("*MESH_VERTEX_LIST {\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n}\n" + Faces("0 1 2\n0 2 3\n") +
                  Mapping("0.1 0 0\n0.2 0 0\n0.3 0 0\n0.6 0 0\n0.7 0 0\n", "0 1 2\n3 4 1\n")));
    Kel_Mesh* mesh = g.scene->GetMeshNodes()[0]->GetMesh();
    ExpectUV(TexCoord(mesh, 0), 0.6f, 1, "shared vertex 0");
    ExpectUV(TexCoord(mesh, 1), 0.2f, 1, "vertex 1");
    ExpectUV(TexCoord(mesh, 2), 0.7f, 1, "shared vertex 2");
    ExpectUV(TexCoord(mesh, 3), 0.2f, 1, "vertex 3");
}

// Everything the mesh blocks gave the first mesh node, as text: the mesh's
// vertices and indices, the vertex keys and the face entries.
std::string Built(Anx_Scene& scene)
{
    // at(0) throws if the import made no mesh node, instead of reading past the list.
    Anx_MeshNode* node = scene.GetMeshNodes().at(0);
    Kel_Mesh* mesh = node->GetMesh();
    std::ostringstream out;
    for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v) {
        const float* p = mesh->GetPosition(v);
        const float* n = mesh->GetNormal(v);
        const float* uv = mesh->GetTexCoord(v);
        out << "vertex " << p[0] << ' ' << p[1] << ' ' << p[2] << " normal " << n[0] << ' ' << n[1] << ' ' << n[2]
            << " uv " << uv[0] << ' ' << uv[1] << '\n';
    }
    // Indices are written three to a line, one line per triangle.
    for (uint32_t i = 0; i < mesh->GetIndexCount(); ++i)
        out << mesh->GetIndices()[i] << (i % 3 == 2 ? '\n' : ' ');
    // Each vertex track becomes one line of time:x,y,z keys, so both placeholder and frame keys
    // are compared.
    for (const Anx_VertexTrack& track : node->GetVertexTracks().mTracks) {
        out << "track";
        for (const Anx_PositionKey& key : track.mKeys)
            out << ' ' << key.time << ':' << key.position.x << ',' << key.position.y << ',' << key.position.z;
        out << '\n';
    }
    const Anx_FaceTracks& faces = node->GetFaceTracks();
    // The loop follows mKeys, while mVertices is read through at(), so a face list shorter than
    // its keys throws rather than reading past its end.
    for (std::size_t f = 0; f < faces.mKeys.size(); ++f) {
        out << "face " << faces.mVertices.at(f)[0] << ' ' << faces.mVertices[f][1] << ' ' << faces.mVertices[f][2];
        for (const Anx_FaceKey& key : faces.mKeys[f]) {
            out << ' ' << key.time;
            for (int k = 0; k < 3; ++k)
                out << ' ' << key.texCoords[k].x << ',' << key.texCoords[k].y << ',' << key.normals[k].x << ','
                    << key.normals[k].y << ',' << key.normals[k].z;
        }
        out << '\n';
    }
    return out.str();
}

TEST(MasMesh, DeclaredCountsChangeNothingButTheRoomReserved)
{
    // An object with two mesh blocks and a mesh animation frame, each with
    // the declared counts of the case; without any, it is the reference.
    const auto object = [](const std::string& count) {
        // All three declared counts get the same value, and every *MESH block, including the
        // animation frame, carries them.
        const std::string declared = count.empty() ? ""
                                                   : "*MESH_NUMVERTEX " + count + "\n*MESH_NUMFACES " + count +
                                                         "\n*MESH_NUMTVERTEX " + count + "\n";
        const std::string normals = "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 1 0 0 1\n}\n";
        // The second *MESH adds to the same mesh, which is why the reference holds 6 vertices and
        // 9 indices. Its face "3 4 5" counts from the first block's vertices, so with 6 vertices
        // read it is in range.
        return "*GEOMOBJECT {\n*MESH {\n" + declared + kThreeVertices + Faces("0 1 2\n2 1 0\n") +
               Mapping("0 0 0\n1 1 0\n", "0 1 0\n") + normals + "}\n*MESH {\n" + declared +
               "*MESH_VERTEX_LIST {\n1 1 1\n2 2 2\n3 3 4\n}\n" + Faces("3 4 5\n") + "}\n*MESH_ANIMATION {\n*MESH {\n" +
               "*TIMEVALUE 160\n" + declared + "*MESH_VERTEX_LIST {\n5 5 5\n}\n" + Faces("0 1 2\n") + "}\n}\n}\n";
    };
    SceneFixture reference("mesh-counts-reference");
    reference.Import(object(""));
    const std::string expected = Built(*reference.scene);
    // The reference also pins the combined vertex and index counts, so an equal Built text cannot
    // come from two empty meshes.
    ASSERT_EQ(reference.scene->GetMeshNodes()[0]->GetMesh()->GetVertexCount(), 6u);
    ASSERT_EQ(reference.scene->GetMeshNodes()[0]->GetMesh()->GetIndexCount(), 9u);

    // Right, too small, too large, beyond a mesh's 65536 vertices, the
    // largest int, negative, no number.
    for (const char* count : {"3", "1", "1000", "70000", "2147483647", "-4", "x"}) {
        SCOPED_TRACE(count);
        SceneFixture f("mesh-counts");
        testing::internal::CaptureStdout();
        f.Import(object(count));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Built(*f.scene), expected);
    }
}

TEST(MasMesh, ShortLinesAndStrayIndicesAreDropped)
{
    SceneFixture f("mesh-short");
    // Lines "4 5", "0 1", "0.5 0.5" and "0 0" are too short and are dropped. Normal 3 lies beyond
    // vertices 0..2, normal -1 is negative, and "0 0 0" lacks a number. That leaves three
    // vertices, one face, no texture face and no normals.
    f.Import(Mesh("*MESH_VERTEX_LIST {\n1 2 3\n4 5\n6 7 8\n9 10 11\n}\n" + Faces("0 1 2\n0 1\n") +
                  Mapping("0.5 0.5\n0.5 0.5 0\n", "0 0\n") +
                  "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 3 0 0 1\n*MESH_VERTEXNORMAL -1 0 0 1\n"
                  "*MESH_VERTEXNORMAL 0 0 0\n}\n"));
    Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
    EXPECT_EQ(node->GetMesh()->GetVertexCount(), 3u);
    EXPECT_EQ(node->GetMesh()->GetIndexCount(), 3u);
    const Anx_FaceKey& key = node->GetFaceTracks().mKeys.at(0).at(0);
    for (int k = 0; k < 3; ++k) {
        ExpectXYZ(key.normals[k], 0, 0, 0, "no normal was read");
        ExpectUV(key.texCoords[k], 0, 0, "no texture face was read");
    }
}

TEST(MasMesh, Errors)
{
    struct Case {
        std::string inner;
        const char* message;
    };
    // A face index equal to the vertex count (3 of 0..2) or a negative one throws. A face list
    // before any vertex list throws for the same reason. A block keyword followed by anything but
    // a lone "{" throws, and "{{" counts as a different token. The last case shows that keywords
    // with nothing after them are skipped.
    const Case cases[] = {
        {kThreeVertices + Faces("0 1 3\n"), "Illegal *MESH_FACE command"},
        {kThreeVertices + Faces("0 -1 2\n"), "Illegal *MESH_FACE command"},
        {Faces("0 1 2\n") + kThreeVertices, "Illegal *MESH_FACE command"},
        {kThreeVertices + Faces("0 1 2\n") + Mapping("0 0 0\n0 0 0\n0 0 0\n", "0 7 1\n"),
         "Texture face index 7 is beyond the 3 texture vertices of the mesh"},
        {"*MESH_VERTEX_LIST x\n", "Illegal *MESH_VERTEX_LIST command in file"},
        {"*MESH_FACE_LIST {{\n", "Illegal *MESH_FACE_LIST command in file"},
        {"*MESH_NORMALS }\n", "Illegal *MESH_NORMALS command in file"},
        {"*MESH_MAPPINGCHANNEL 1 x\n", "Illegal *MESH_MAPPINGCHANNEL command in file"},
        {"*MESH_MAPPINGCHANNEL 1 {\n*MESH_TVERTLIST x\n", "Illegal *MESH_TVERTLIST command in file"},
        {"*MESH_MAPPINGCHANNEL 1 {\n*MESH_TFACELIST x\n", "Illegal *MESH_TFACELIST command in file"},
        // Keywords at the end of their line are ignored.
        {"*MESH_VERTEX_LIST\n*MESH_FACE_LIST\n*MESH_NORMALS\n*MESH_MAPPINGCHANNEL 1\n*MESH_MAPPINGCHANNEL\n"
         "*MESH_MAPPINGCHANNEL 1 {\n*MESH_TVERTLIST\n*MESH_TFACELIST\n}\n",
         "(nothing thrown)"},
    };
    for (const Case& c : cases) {
        SceneFixture f("mesh-errors");
        // ImportError gives the thrown message, or "(nothing thrown)" when the import completes.
        EXPECT_EQ(f.ImportError(Mesh(c.inner)), c.message) << c.inner;
    }
}

TEST(MasMesh, TimeValueUsesTheTimeBaseOfTheMoment)
{
    SceneFixture f("mesh-time");
    mas_test::FedImporter fed(f);
    // Before any *TIMEVALUE the mesh time is 0.
    EXPECT_EQ(fed.importer.GetMeshTime(), 0.0f);
    fed.Feed("*GEOMOBJECT {\n*MESH {\n*TIMEVALUE 4800\n");
    // The values fit seconds = ticks / (160 × frame speed): 4800 / (160 × 30) = 1 at the frame
    // speed used before any *SCENE_FRAMESPEED.
    EXPECT_FLOAT_EQ(fed.importer.GetMeshTime(), 1.0f);
    fed.Feed("*TIMEVALUE\n");
    // A *TIMEVALUE without a number leaves the last time in place.
    EXPECT_FLOAT_EQ(fed.importer.GetMeshTime(), 1.0f);
    fed.Feed("}\n}\n*SCENE {\n*SCENE_FRAMESPEED 25\n}\n*GEOMOBJECT {\n*MESH {\n*TIMEVALUE 4800\n");
    // After *SCENE_FRAMESPEED 25: 4800 / (160 × 25) = 1.2, so a later *TIMEVALUE uses the speed
    // read before it.
    EXPECT_FLOAT_EQ(fed.importer.GetMeshTime(), 1.2f);
    // The first object's blocks closed, so the stack again holds just root, object and mesh.
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject, kMASMesh}));
}

// An object with a static triangle and a mesh animation of the given frames.
std::string Animated(const std::string& frames)
{
    // The static texture vertex lines hold (0.5,0.5), (0.25,0.25) and (0,0), which become
    // (0.5,0.5), (0.25,0.75) and (0,1) after the flip.
    return "*GEOMOBJECT {\n*MESH {\n" + kThreeVertices + Faces("0 1 2\n") +
           Mapping("0.5 0.5 0\n0.25 0.25 0\n0 0 0\n", "0 1 2\n") + "}\n*MESH_ANIMATION {\n" + frames + "}\n}\n";
}

std::string Frame(const char* time, const std::string& vertices, const std::string& rest = "")
{
    // Each frame repeats face "0 1 2", so its keys fall on the single face of the static mesh.
    return std::string("*MESH {\n*TIMEVALUE ") + time + "\n*MESH_VERTEX_LIST {\n" + vertices + "}\n" +
           Faces("0 1 2\n") + rest + "}\n";
}

TEST(MasMesh, MeshAnimationFramesAddKeysOnly)
{
    // A frame at time 0 stands for the static mesh: no key at all.
    {
        SceneFixture f("mesh-anim-zero");
        f.Import(Animated(Frame("0", "10 20 30\n40 50 60\n70 80 90\n")));
        Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
        for (const Anx_VertexTrack& track : node->GetVertexTracks().mTracks) {
            ASSERT_EQ(track.mKeys.size(), 1u);
            // The frame at time 0 left the placeholder keys at -1 and did not add to them.
            EXPECT_EQ(track.mKeys[0].time, -1.0f);
        }
        ASSERT_EQ(node->GetFaceTracks().mKeys.at(0).size(), 1u);
        EXPECT_EQ(node->GetFaceTracks().mKeys[0][0].time, -1.0f);
    }

    // Frames at 160 and 320 ticks: keys at 1/30 s and 2/30 s; the mesh
    // itself keeps its geometry and texture coordinates.
    SceneFixture f("mesh-anim");
    f.Import(Animated(Frame("160", "10 20 30\n40 50 60\n70 80 90\n",
                            Mapping("1 1 0\n1 1 0\n1 1 0\n", "0 1 2\n") +
                                "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 1 0 0 1\n}\n") +
                      // A frame listing fewer vertices than the mesh.
                      Frame("320", "11 21 31\n")));
    Anx_MeshNode* node = f.scene->GetMeshNodes()[0];
    Kel_Mesh* mesh = node->GetMesh();
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    EXPECT_EQ(mesh->GetIndexCount(), 3u);
    // The static vertex 0 is still -1, the converted x of 1 2 3, not the frame's -10.
    EXPECT_EQ(mesh->GetPosition(0)[0], -1.0f);
    ExpectUV(TexCoord(mesh, 0), 0.5f, 0.5f, "static texture coordinates");

    const auto& tracks = node->GetVertexTracks().mTracks;
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_EQ(tracks[0].mKeys.size(), 2u);  // the placeholder was replaced
    ExpectXYZ(tracks[0].mKeys[0].position, -10, 20, -30, "frame 1, vertex 0");
    // 160 ticks / (160 × 30) = 1/30 s.
    EXPECT_FLOAT_EQ(tracks[0].mKeys[0].time, 1.0f / 30.0f);
    ExpectXYZ(tracks[0].mKeys[1].position, -11, 21, -31, "frame 2, vertex 0");
    EXPECT_FLOAT_EQ(tracks[0].mKeys[1].time, 2.0f / 30.0f);
    // The second frame lists only vertex 0, so vertex 2 gets the first frame's key alone.
    ASSERT_EQ(tracks[2].mKeys.size(), 1u);
    ExpectXYZ(tracks[2].mKeys[0].position, -70, 80, -90, "frame 1, vertex 2");
    EXPECT_TRUE(node->GetVertexTracks().mAnimated);

    const auto& keys = node->GetFaceTracks().mKeys.at(0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[0].time, 1.0f / 30.0f);
    // The frame's texture vertex (1, 1) flips to (1, 1 - 1) = (1, 0).
    ExpectUV(keys[0].texCoords[0], 1, 0, "frame texture coordinates");
    // Frame normal 1 (0, 0, 1) -> (0, 1, 0), in slot 2 for corner 1.
    ExpectXYZ(keys[0].normals[2], 0, 1, 0, "frame normal of vertex 1");
    // The later frame's normals stay on (they were read for this object),
    // but it listed no vertex 1 or 2: those corners get none.
    EXPECT_FLOAT_EQ(keys[1].time, 2.0f / 30.0f);
    ExpectXYZ(keys[1].normals[1], 0, 0, 0, "unlisted vertex 2");
    ExpectXYZ(keys[1].normals[2], 0, 0, 0, "unlisted vertex 1");
    // The second frame has no mapping channel, so its key's texture coordinates stay zero.
    ExpectUV(keys[1].texCoords[0], 0, 0, "frame without texture vertices");
    // Face keys from frames do not change the face's stored corner order.
    EXPECT_EQ(node->GetFaceTracks().mVertices.at(0), (std::array<int, 3>{0, 2, 1}));
}

}  // namespace
