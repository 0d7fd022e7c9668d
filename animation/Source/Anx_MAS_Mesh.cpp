// Mesh blocks: the vertex, face, texture and normal lists of a *MESH block,
// and the faces, texture coordinates and face keys they give the object's
// mesh and mesh node when the block closes. The same handlers read the
// frames of a mesh animation, which add keys instead of geometry.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Kel_Mesh.h"
#include "Orv_Error.h"

namespace {

// Texture coordinates written in degrees (|u| above this on a face's first
// corner) are brought back to turns.
constexpr float kDegreeThreshold = 10.0f;
constexpr float kDegreesToTurns = 0.0027777778f;

// Vertex indices are 16 bits wide: no mesh holds more vertices.
constexpr int kMaxMeshVertices = 65536;
// The most list entries a declared count reserves room for up front; a
// larger (or false) count only means that the lists grow as they are read.
constexpr int kMaxReservedEntries = 1 << 20;

// The room to reserve for a count a file declares: 0 for none.
std::size_t Reservation(int declared, int limit)
{
    return declared > 0 ? static_cast<std::size_t>(std::min(declared, limit)) : 0;
}

}  // namespace

Anx_MeshNode* Anx_MAS_Importer::ActiveMeshNode(const char* message)
{
    Anx_Node* node = ActiveNode(message);
    if (node != mMeshNodeOf) {
        mMeshNodeOf = node;
        mMeshNode = dynamic_cast<Anx_MeshNode*>(node);
    }
    if (!mMeshNode)
        throw Orv::Error("A *MESH block belongs to an object that is not a geometry object");
    return mMeshNode;
}

void Anx_MAS_Importer::ParseMesh()
{
    ActiveNode("Inside ParseNodeTM, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    if (KeywordEquals(token, "*TIMEVALUE")) {
        float ticks;
        if (ReadFloat(ticks))
            mMeshTime = TicksToSeconds(ticks);
    } else if (KeywordEquals(token, "*MESH_NUMVERTEX")) {
        int count;
        if (ReadInt(count))
            ReserveVertices(Reservation(count, kMaxMeshVertices));
    } else if (KeywordEquals(token, "*MESH_NUMFACES")) {
        int count;
        if (ReadInt(count))
            mFaces.reserve(Reservation(count, kMaxReservedEntries));
    } else if (KeywordEquals(token, "*MESH_NUMTVERTEX")) {
        int count;
        if (ReadInt(count))
            mTexCoords.reserve(Reservation(count, kMaxReservedEntries));
    } else if (KeywordEquals(token, "*MESH_VERTEX_LIST")) {
        if (OpenBlock(kMASMeshVertexList, "Illegal *MESH_VERTEX_LIST command in file"))
            mVertexIndex = 0;
    } else if (KeywordEquals(token, "*MESH_FACE_LIST")) {
        OpenBlock(kMASMeshFaceList, "Illegal *MESH_FACE_LIST command in file");
    } else if (KeywordEquals(token, "*MESH_NORMALS")) {
        OpenBlock(kMASMeshNormals, "Illegal *MESH_NORMALS command in file");
    } else if (KeywordEquals(token, "*MESH_MAPPINGCHANNEL")) {
        // Every channel writes the same lists; its number is not used.
        int channel;
        if (ReadInt(channel))
            OpenBlock(kMASMeshMappingChannel, "Illegal *MESH_MAPPINGCHANNEL command in file");
    } else if (KeywordEquals(token, "}")) {
        FinishMesh();
        mFaces.clear();
        mTexCoords.clear();
        mNormals.clear();
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ReserveVertices(std::size_t count)
{
    mNormals.reserve(count);
    // Frames of a mesh animation add keys to the tracks the mesh made.
    if (mMeshAnimation || count == 0)
        return;
    auto* node = dynamic_cast<Anx_MeshNode*>(mNodeStack.back());
    Kel_Mesh* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh)
        return;
    node->GetVertexTracks().mTracks.reserve(count);
    // A mesh reserves its arrays once: the first list of an object does.
    if (mesh != mVerticesReserved && mesh->GetVertexCount() == 0) {
        mesh->PreallocVertices(static_cast<int>(count));
        mVerticesReserved = mesh;
    }
}

void Anx_MAS_Importer::FinishMesh()
{
    if (mFaces.empty())
        return;
    Anx_MeshNode* node = ActiveMeshNode("Inside ParseNodeTM, but there is no active node!");
    Kel_Mesh* mesh = node->GetMesh();
    Anx_FaceTracks& faceTracks = node->GetFaceTracks();

    // Every face of the block gets its entry: room for all of them at once.
    faceTracks.mKeys.reserve(mFaces.size());
    faceTracks.mVertices.reserve(mFaces.size());
    if (!mMeshAnimation && mesh != mFacesReserved && mesh->GetIndexCount() == 0 &&
        mFaces.size() <= static_cast<std::size_t>(INT_MAX)) {
        mesh->PreallocFaces(static_cast<int>(mFaces.size()));
        mFacesReserved = mesh;
    }

    // A frame of a mesh animation may list fewer vertices than the mesh has:
    // a corner without a normal of its own gets none.
    const auto normalOf = [this](int vertex) {
        if (!mHasNormals || static_cast<std::size_t>(vertex) >= mNormals.size())
            return Orv::Vector3();
        return mNormals[static_cast<std::size_t>(vertex)];
    };
    const auto texCoordOf = [this](int index) {
        if (static_cast<std::size_t>(index) >= mTexCoords.size()) {
            throw Orv::Error("Texture face index " + std::to_string(index) + " is beyond the " +
                             std::to_string(mTexCoords.size()) + " texture vertices of the mesh");
        }
        return mTexCoords[static_cast<std::size_t>(index)];
    };

    for (std::size_t i = 0; i < mFaces.size(); ++i) {
        const Anx_MASFace& face = mFaces[i];
        const unsigned int faceIndex = static_cast<unsigned int>(i);
        // Face lines were checked against the mesh's vertices when read.
        if (!mMeshAnimation) {
            mesh->AddFace(static_cast<uint16_t>(face.a), static_cast<uint16_t>(face.b),
                          static_cast<uint16_t>(face.c));
        }

        Anx_FaceKey key;
        key.normals[0] = normalOf(face.a);
        key.normals[1] = normalOf(face.b);
        key.normals[2] = normalOf(face.c);
        if (!mTexCoords.empty() && face.ta >= 0 && face.tb >= 0 && face.tc >= 0) {
            key.texCoords[0] = texCoordOf(face.ta);
            key.texCoords[1] = texCoordOf(face.tb);
            key.texCoords[2] = texCoordOf(face.tc);
        }

        if (mMeshAnimation) {
            // A frame at time 0 is the object's own mesh: it adds nothing.
            if (mMeshTime != 0.0f) {
                key.time = mMeshTime;
                faceTracks.AddFaceKey(key, faceIndex);
            }
            continue;
        }
        faceTracks.AddFaceKey(key, faceIndex);  // the key keeps the coordinates as read
        faceTracks.SetFaceVertices(faceIndex, face.a, face.b, face.c);

        Orv::Vector2 t[3] = {key.texCoords[0], key.texCoords[1], key.texCoords[2]};
        if (std::fabs(t[0].x) > kDegreeThreshold) {
            for (Orv::Vector2& corner : t) {
                corner.x *= kDegreesToTurns;
                corner.y *= kDegreesToTurns;
            }
        }
        // Per vertex, not per corner: a vertex shared by faces keeps the
        // coordinates of the last face that uses it.
        const int corners[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            float* uv = mesh->GetTexCoord(static_cast<uint32_t>(corners[k]));
            uv[0] = t[k].x;
            uv[1] = t[k].y;
        }
    }
    mesh->MarkVerticesChanged();
}

void Anx_MAS_Importer::ParseMeshVertexList()
{
    ActiveNode("Inside ParseMeshVertexList, but there is no active node!");

    // A line is a closing brace or a vertex x y z without keyword: the first
    // word is read again as a number when it is no brace.
    if (!BeginListLine())
        return;
    float x;
    float y;
    float z;
    if (!ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
        return;

    const Orv::Vector3 p(-x, y, -z);
    Anx_MeshNode* node = ActiveMeshNode("Inside ParseMeshVertexList, but there is no active node!");
    if (!mMeshAnimation) {
        node->GetMesh()->AddVertex(p.x, p.y, p.z);
        node->GetVertexTracks().AddVertexKey(Anx_PositionKey(p, -1.0f), static_cast<unsigned int>(mVertexIndex));
    } else if (mMeshTime != 0.0f) {
        node->GetVertexTracks().AddVertexKey(Anx_PositionKey(p, mMeshTime), static_cast<unsigned int>(mVertexIndex));
    }
    ++mVertexIndex;
    mNormals.emplace_back();
}

void Anx_MAS_Importer::ParseMeshFaceList()
{
    ActiveNode("Inside ParseMeshFaceList, but there is no active node!");

    if (!BeginListLine())
        return;
    int a;
    int b;
    int c;
    if (!ReadInt(a) || !ReadInt(b) || !ReadInt(c))
        return;

    // In a frame of a mesh animation the count is that of the object's own
    // mesh: frames add no vertices.
    const uint32_t vertexCount =
        ActiveMeshNode("Inside ParseMeshFaceList, but there is no active node!")->GetMesh()->GetVertexCount();
    for (int index : {a, b, c}) {
        if (index < 0 || static_cast<uint32_t>(index) >= vertexCount)
            throw Orv::Error("Illegal *MESH_FACE command");
    }
    mFaces.push_back(Anx_MASFace{a, c, b});
}

void Anx_MAS_Importer::ParseMeshMappingChannel()
{
    ActiveNode("Inside ParseNodeTM, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    if (KeywordEquals(token, "*MESH_TVERTLIST")) {
        OpenBlock(kMASMeshTVertList, "Illegal *MESH_TVERTLIST command in file");
    } else if (KeywordEquals(token, "*MESH_TFACELIST")) {
        if (OpenBlock(kMASMeshTFaceList, "Illegal *MESH_TFACELIST command in file"))
            mTexFaceIndex = 0;
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseMeshTVertList()
{
    if (!BeginListLine())
        return;
    float u;
    float v;
    float w;
    if (ReadFloat(u) && ReadFloat(v) && ReadFloat(w))
        mTexCoords.emplace_back(u, 1.0f - v);
}

void Anx_MAS_Importer::ParseMeshTFaceList()
{
    if (!BeginListLine())
        return;
    int a;
    int b;
    int c;
    if (!ReadInt(a) || !ReadInt(b) || !ReadInt(c))
        return;
    // Texture faces pair with the faces by order; extra ones are ignored.
    if (mTexFaceIndex >= 0 && static_cast<std::size_t>(mTexFaceIndex) < mFaces.size()) {
        Anx_MASFace& face = mFaces[static_cast<std::size_t>(mTexFaceIndex)];
        face.ta = a;
        face.tb = c;
        face.tc = b;
        ++mTexFaceIndex;
    }
}

void Anx_MAS_Importer::ParseMeshNormals()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    if (KeywordEquals(token, "*MESH_VERTEXNORMAL")) {
        int index;
        float x;
        float y;
        float z;
        if (!ReadInt(index) || !ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
            return;
        // One entry per vertex read in this mesh; other indices are ignored.
        if (index < 0 || static_cast<std::size_t>(index) >= mNormals.size())
            return;
        mNormals[static_cast<std::size_t>(index)] = Orv::Vector3(x, z, -y);
        mHasNormals = true;
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}
