// Mesh animation and skin blocks of a geometry object: the frames of a
// *MESH_ANIMATION are read by the mesh handlers (this file only opens and
// closes them), the *MESH_SKIN_MODIFIER gives the mesh node its skin matrix,
// its bones with their initial matrices and the weights with which every
// bone moves the vertices.

#include <cstddef>
#include <string>
#include <vector>

#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Orv_Error.h"
#include "Orv_Matrix44.h"
#include "Orv_Vector.h"

namespace {

const char* const kSkinNoNode = "Inside ParseMeshSkinModifier, but there is no active node!";

// The skin blocks only ever open inside a geometry object, whose node is a
// mesh node; anything else on the node stack is a broken file.
Anx_MeshNode* AsMeshNode(Anx_Node* node, const char* handler)
{
    auto* mesh = dynamic_cast<Anx_MeshNode*>(node);
    if (!mesh)
        throw Orv::Error(std::string("Inside ") + handler + ", but the active node is not a mesh node!");
    return mesh;
}

// The bone the enclosing *SKIN_BONE created: the node's last one.
Anx_Bone* CurrentBone(Anx_MeshNode* node, const char* message)
{
    const auto& bones = node->GetBones();
    if (bones.empty())
        throw Orv::Error(message);
    return bones.back().get();
}

// The file's rows are the columns of the engine's matrix (transpose), and
// its coordinates are converted by negating x and z: a right-hand product
// with diag(-1, 1, -1, 1).
void ConvertRowMatrix(Orv::Matrix44& m)
{
    m.Transpose();
    Orv::Matrix44 d;
    d.m[0] = -1.0f;
    d.m[10] = -1.0f;
    m *= d;
}

}  // namespace

void Anx_MAS_Importer::ReadMatrixRow(Orv::Matrix44& m, const char* token)
{
    int row;
    if (KeywordEquals(token, "*TM_ROW0"))
        row = 0;
    else if (KeywordEquals(token, "*TM_ROW1"))
        row = 1;
    else if (KeywordEquals(token, "*TM_ROW2"))
        row = 2;
    else if (KeywordEquals(token, "*TM_ROW3"))
        row = 3;
    else
        return;

    // A short row is dropped whole; the row keeps what it had.
    float x, y, z;
    if (!ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
        return;
    m.SetRow(row, Orv::Vector4(x, y, z, row == 3 ? 1.0f : 0.0f));
}

void Anx_MAS_Importer::ParseMeshAnimation()
{
    ActiveNode("Inside ParseMeshAnimation, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*MESH")) {
        // mMeshAnimation stays set: the block is read as a frame.
        OpenBlock(kMASMesh, "Illegal *MESH command in file");
    } else if (KeywordEquals(token, "}")) {
        mMeshAnimation = false;
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseMeshSkinModifier()
{
    Anx_MeshNode* node = AsMeshNode(ActiveNode(kSkinNoNode), "ParseMeshSkinModifier");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*SKIN_INIT_TM")) {
        OpenBlock(kMASSkinInitTM, "Illegal *SKIN_INIT_TM command in file");
    } else if (KeywordEquals(token, "*SKIN_BONE")) {
        // The bone exists only once its block has opened.
        if (OpenBlock(kMASSkinBone, "Illegal *SKIN_BONE command in file"))
            node->AddBone(std::string());
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseSkinInitTM()
{
    Anx_MeshNode* node = AsMeshNode(ActiveNode(kSkinNoNode), "ParseSkinInitTM");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    Orv::Matrix44 m = node->GetSkinInitMatrix();
    if (KeywordEquals(token, "}")) {
        ConvertRowMatrix(m);
        node->SetSkinInitMatrix(m);
        // Only checked: a skin whose matrix has no inverse cannot be posed.
        Orv::Matrix44 inverse = m;
        inverse.Invert();
        mMASSection.pop_back();
        return;
    }
    ReadMatrixRow(m, token);
    node->SetSkinInitMatrix(m);
}

void Anx_MAS_Importer::ParseSkinBone()
{
    Anx_MeshNode* node = AsMeshNode(ActiveNode(kSkinNoNode), "ParseSkinBone");
    Anx_Bone* bone = CurrentBone(node, "Inside ParseSkinBone, but there is no active bone!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*BONE_NAME")) {
        char name[kTokenSize];
        if (ReadString(name))
            bone->mName = name;
    } else if (KeywordEquals(token, "*BONE_INIT_TM")) {
        OpenBlock(kMASBoneInitTM, "Illegal *BONE_INIT_TM command in file");
    } else if (KeywordEquals(token, "*BONE_VERTICES")) {
        OpenBlock(kMASBoneVertices, "Illegal *BONE_VERTICES command in file");
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseBoneInitTM()
{
    Anx_MeshNode* node =
        AsMeshNode(ActiveNode("Inside ParseBoneInitTM, but there is no active node!"), "ParseBoneInitTM");
    Anx_Bone* bone = CurrentBone(node, "Inside ParseBoneInitTM, but there is no active bone!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "}")) {
        ConvertRowMatrix(bone->mInitMatrix);
        bone->mInverseInitMatrix = bone->mInitMatrix;
        bone->mInverseInitMatrix.Invert();
        mMASSection.pop_back();
        return;
    }
    ReadMatrixRow(bone->mInitMatrix, token);
}

void Anx_MAS_Importer::ParseBoneVertices()
{
    Anx_MeshNode* node =
        AsMeshNode(ActiveNode("Inside ParseBoneVertices, but there is no active node!"), "ParseBoneVertices");
    Anx_Bone* bone = CurrentBone(node, "Inside ParseBoneVertices, but there is no active bone!");

    if (!BeginListLine())
        return;

    // No keyword: the first token is the vertex index ("7" or "7:"), read
    // again as an integer.
    int index;
    float weight;
    if (!ReadInt(index) || !ReadFloat(weight))
        return;

    std::vector<Anx_VertexTrack>& tracks = node->GetVertexTracks().mTracks;
    if (index < 0 || static_cast<std::size_t>(index) >= tracks.size()) {
        throw Orv::Error("Illegal vertex index " + std::to_string(index) + " in *BONE_VERTICES: the object has " +
                         std::to_string(tracks.size()) + " vertices");
    }
    Anx_BoneWeight w;
    w.weight = weight;
    w.bone = bone;
    tracks[static_cast<std::size_t>(index)].mWeights.push_back(w);
}
