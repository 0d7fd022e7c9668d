#pragma once
// The scene file importer: reads a MAS file (a line-oriented text export of
// a modelling tool's scene) piece by piece, cuts it into lines and tokens,
// tracks the nesting of its blocks on a stack of section numbers and hands
// every line to the handler of the current section, which builds nodes,
// meshes, materials, textures, cameras and lights into an animated scene.
//
// The handlers are grouped by block family: the reading machinery in
// Anx_MAS_Reader.cpp, the root, scene settings and materials in
// Anx_MAS_Root.cpp, geometry objects and node transforms in
// Anx_MAS_Geometry.cpp, mesh blocks in Anx_MAS_Mesh.cpp, transform tracks in
// Anx_MAS_Tracks.cpp, mesh animation and skins in Anx_MAS_Skin.cpp, cameras
// and lights in Anx_MAS_CameraLight.cpp, and the set-up, texture loading and
// object creation in Anx_MAS_Building.cpp.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Orv_Directory.h"
#include "Orv_Matrix44.h"
#include "Orv_Vector.h"

namespace Orv {
class File;
}
class Anx_MaterialRecord;
class Anx_MeshNode;
class Anx_Node;
class Anx_Scene;
class Kel_Material;
class Kel_Mesh;
class Kel_Texture;
enum class Anx_ImportResult : unsigned char;

// One face of the mesh being read: vertex indices, then texture vertex
// indices (-1 until a texture face sets them).
struct Anx_MASFace {
    int a, b, c;
    int ta = -1, tb = -1, tc = -1;
};

// Section numbers: the values of the section stack.
enum Anx_MASSection {
    kMASRoot = 0,
    kMASGroup = 1,
    kMASGeomObject = 2,
    kMASNodeTM = 3,
    kMASMesh = 4,
    kMASMeshAnimation = 5,
    kMASMeshVertexList = 6,
    kMASMeshFaceList = 7,
    kMASMeshTVertList = 8,
    kMASMeshTFaceList = 9,
    kMASMeshNormals = 10,
    kMASMeshMappingChannel = 11,
    kMASScene = 12,
    kMASMaterialList = 13,
    kMASMapDiffuse = 14,
    kMASMapReflect = 15,
    kMASCameraObject = 16,
    kMASCameraSettings = 17,
    kMASTMAnimation = 18,
    kMASControlPosBezier = 19,
    kMASControlPosTrack = 20,
    kMASControlPosSamples = 21,
    kMASControlRotTrack = 22,
    kMASControlRotSamples = 23,
    kMASControlFloatTrack = 24,
    kMASControlFloatSamples = 25,
    kMASControlRotTCB = 26,
    kMASLightObject = 27,
    kMASLightSettings = 28,
    kMASMeshSkinModifier = 29,
    kMASSkinInitTM = 30,
    kMASSkinBone = 31,
    kMASBoneInitTM = 32,
    kMASBoneVertices = 33,
    kMASParameterAnimation = 34,
    kMASUnknown = 35,
    kMASSectionCount = 36
};

class Anx_MAS_Importer {
public:
    // Every token buffer handed to the readers holds this many bytes.
    static constexpr int kTokenSize = 1024;
    static constexpr int kPieceSize = 8192;

    // parent only draws a warning: every node is created without one.
    Anx_MAS_Importer(Anx_Scene* scene, Anx_Node* parent);
    // Releases the lists, the directory handle and the line buffer; what
    // the lists point to belongs to the scene.
    ~Anx_MAS_Importer();

    Anx_MAS_Importer(const Anx_MAS_Importer&) = delete;
    Anx_MAS_Importer& operator=(const Anx_MAS_Importer&) = delete;

    // Imports one file; textures are opened in directory: Begin, then the
    // file read in pieces through Feed, then Finish.
    Anx_ImportResult Import(Orv::File* file, const Orv::Directory& directory);
    // The set-up before the reading: default material and its record, the
    // dummy texture on the first import, the reading state reset and the
    // root section opened. Feed may follow directly (tests, tools).
    void Begin(const Orv::Directory& directory);
    // Appends raw file bytes and dispatches every completed line.
    void Feed(const char* data, unsigned int length);
    // Hands one line to the handler of the current section.
    void ParseLine(char* line);
    // After the last piece: judges the text fed since Begin as a whole. A
    // text in which no line begins with a top-level keyword of the format,
    // or one that leaves blocks open, is said in one warning line naming
    // fileName (and the innermost open block). The unfinished last line is
    // never dispatched, but it counts: a final "}" without line break closes
    // its block here.
    Anx_ImportResult Finish(const std::string& fileName);

    // Token readers at the cursor; each answers whether a token was read.
    bool ReadWord(char* token);
    bool ReadString(char* text);
    bool ReadInt(int& value);
    bool ReadFloat(float& value);

    static bool KeywordEquals(const char* token, const char* keyword);
    static char FoldCase(char c);

    // The texture of an image file of the import's directory, loaded once
    // per import. A name that would reach outside the directory is refused
    // with Orv::AccessDenied.
    Kel_Texture* ImportTexture(const std::string& name);

    // Section handlers, each working on the line at the cursor.
    void ParseRoot();
    void ParseGroup();
    void ParseGeomObject();
    void ParseNodeTM();
    void ParseMesh();
    void ParseMeshAnimation();
    void ParseMeshVertexList();
    void ParseMeshFaceList();
    void ParseMeshTVertList();
    void ParseMeshTFaceList();
    void ParseMeshNormals();
    void ParseMeshMappingChannel();
    void ParseScene();
    void ParseMaterialList();
    void ParseMapDiffuse();
    void ParseMapReflect();
    void ParseCameraObject();
    void ParseCameraSettings();
    void ParseTMAnimation();
    void ParseControlPosBezier();
    void ParseControlPosTrack();
    void ParseControlRotTrack();
    void ParseControlFloatTrack();
    void ParseControlRotTCB();
    void ParseLightObject();
    void ParseLightSettings();
    void ParseMeshSkinModifier();
    void ParseSkinInitTM();
    void ParseSkinBone();
    void ParseBoneInitTM();
    void ParseBoneVertices();
    void ParseParameterAnimation();
    void ParseUnknown();

    // State, for tests and tools.
    const std::vector<int>& GetSections() const { return mMASSection; }
    const std::vector<Anx_Node*>& GetNodeStack() const { return mNodeStack; }
    const std::vector<Kel_Mesh*>& GetMeshes() const { return mMeshes; }
    const std::vector<Anx_MaterialRecord*>& GetMaterialRecords() const { return mMaterialRecords; }
    Kel_Material* GetDefaultMaterial() const { return mDefaultMaterial; }
    float GetFrameSpeed() const { return mFrameSpeed; }
    float GetTicksPerFrame() const { return mTicksPerFrame; }
    float GetMeshTime() const { return mMeshTime; }
    void SetCursor(char* cursor) { mCursor = cursor; }
    char* GetCursor() const { return mCursor; }

private:
    // The current material record, or null.
    Anx_MaterialRecord* CurrentRecord() const;
    // Ticks of the file in seconds, with the time base of the moment.
    float TicksToSeconds(float ticks) const;
    // The top of the node stack, or Orv::Error with message when empty.
    Anx_Node* ActiveNode(const char* message) const;
    // Pushes a section after its keyword's "{" (throws message on another
    // token; false, nothing pushed, when the line ends first).
    bool OpenBlock(int section, const char* message);
    // Builds the faces of the mesh block that closes (mesh blocks).
    void FinishMesh();
    // Room for count vertices of the mesh block being read, in the lists
    // of the importer and, for the object's own mesh, in the mesh and its
    // vertex tracks (mesh blocks).
    void ReserveVertices(std::size_t count);
    // Reads a *TM_ROWk line into row k of m (skins).
    void ReadMatrixRow(Orv::Matrix44& m, const char* token);

    Anx_Scene* mScene;
    Anx_Node* mParent;
    char* mCursor = nullptr;
    char* mBuffer = nullptr;
    int mBufferSize = 0;
    std::vector<int> mMASSection;
    std::vector<Anx_Node*> mNodeStack;
    Orv::Directory mDirectory;
    std::vector<Anx_MASFace> mFaces;
    std::vector<Orv::Vector2> mTexCoords;
    std::vector<Orv::Vector3> mNormals;
    bool mHasNormals = false;
    Kel_Material* mDefaultMaterial = nullptr;
    Orv::Vector3 mRotationAxis;
    int mVertexIndex = 0;
    int mTexFaceIndex = 0;
    float mLastFrame = 0.0f;
    float mTicksPerFrame = 160.0f;
    float mFrameSpeed = 30.0f;
    float mMeshTime = 0.0f;
    bool mTargetAnimation = false;
    bool mMeshAnimation = false;
    int mCurrentMaterial = -1;
    int mMaterialBase = 0;
    int mMaterialCount = 0;
    std::vector<Anx_MaterialRecord*> mMaterialRecords;
    std::vector<Kel_Mesh*> mMeshes;
    std::unordered_map<std::string, Kel_Texture*> mTextureCache;  // by exact name

    // Reading machinery (Anx_MAS_Reader.cpp).
    // Length of the unfinished line kept at the start of mBuffer: it holds
    // no line break and no NUL, so a new piece is scanned from there only.
    int mTextLength = 0;
    // Some line fed since Begin begins with a top-level keyword of the
    // format (looked for until one is found).
    bool mFormatSeen = false;
    // The number conversion of ReadFloat applied to a whole text (leading
    // white space skipped, the numeric prefix counts, 0 without one).
    static float TextToFloat(const char* text);
    // The start of a line of a list without keywords (vertices, faces,
    // texture vertices and faces, bone weights): false when the line is
    // empty or is the closing brace (the section is then popped); otherwise
    // the cursor stays at the first number and the answer is true.
    bool BeginListLine();

    // Geometry objects, mesh blocks and transform tracks
    // (Anx_MAS_Geometry.cpp, Anx_MAS_Mesh.cpp, Anx_MAS_Tracks.cpp).
    // The mesh node on top of the node stack: Orv::Error with message when
    // the stack is empty, another Orv::Error when the node is no mesh node.
    Anx_MeshNode* ActiveMeshNode(const char* message);
    // The quarter turn about X that follows every rotation of a camera.
    static const Orv::Matrix44& CameraCorrection();
    // Whether a node name marks a camera target: longer than 7 characters
    // and ending in ".Target" in any case.
    static bool IsTargetName(const char* name, std::size_t length);
    // The last node ActiveMeshNode looked at and its mesh node (null when it
    // is none); nodes live as long as the scene, so the pair stays valid.
    Anx_Node* mMeshNodeOf = nullptr;
    Anx_MeshNode* mMeshNode = nullptr;
    // The last meshes whose vertex and index arrays were reserved (each
    // mesh reserves them once).
    Kel_Mesh* mVerticesReserved = nullptr;
    Kel_Mesh* mFacesReserved = nullptr;
};

// The texture of every import's default material, loaded from the image
// file kDummyTextureName of the import's directory by the first import and
// kept for the rest of the run.
extern Kel_Texture* gDummyTexture;
inline constexpr char kDummyTextureName[] = "dummy.png";
