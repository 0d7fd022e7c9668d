#pragma once
// The animated scene: owns every animation node, material and texture of an
// import, advances the nodes in time and draws each frame through the camera
// whose active range holds the time.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Orv {
class Directory;
class File;
}  // namespace Orv
class Anx_CameraNode;
class Anx_LightNode;
class Anx_MeshNode;
class Anx_Node;
class Kel_Light;
class Kel_Material;
class Kel_Mesh;
class Kel_RenderContext;
class Kel_Scene;
class Kel_Texture;

// A named material; the record owns its material.
class Anx_MaterialRecord {
public:
    Anx_MaterialRecord(Kel_Material* material, const std::string& name) : material(material), name(name) {}
    ~Anx_MaterialRecord();
    Anx_MaterialRecord(const Anx_MaterialRecord&) = delete;
    Anx_MaterialRecord& operator=(const Anx_MaterialRecord&) = delete;

    Kel_Material* material;
    std::string name;
};

// How an import's text ended. Anything but kClean is also said in one
// warning line on the standard output; in every case the scene keeps what
// was read.
enum class Anx_ImportResult : unsigned char {
    kClean,          // nothing amiss: every block the file opened was closed
    kUnclosedBlock,  // the file ends inside open blocks (it was cut short)
    kNotSceneFile,   // none of the format's top-level keywords: no scene file
};

class Anx_Scene {
public:
    // Neither is owned.
    Anx_Scene(Kel_RenderContext* context, Kel_Scene* renderScene);
    // Deletes every node, then every material record with its material, then
    // every texture. Render objects and cameras are not deleted.
    ~Anx_Scene();

    Anx_Scene(const Anx_Scene&) = delete;
    Anx_Scene& operator=(const Anx_Scene&) = delete;

    void SetLength(float seconds) { mLength = seconds; }
    float GetLength() const { return mLength; }
    Kel_Scene* GetRenderScene() const { return mRenderScene; }
    Kel_RenderContext* GetRenderContext() const { return mRenderContext; }
    void SetLinkHierarchy(bool link) { mLinkHierarchy = link ? 1 : 0; }
    bool GetLinkHierarchy() const { return mLinkHierarchy != 0; }

    // Imports a scene file; textures come from directory. The answer tells
    // whether the file was a whole scene file (the program goes on with what
    // was read either way).
    Anx_ImportResult ImportMAS(Orv::File* file, const Orv::Directory& directory, Anx_Node* parent);

    // The frame: advance, choose the camera, set it up and draw through it.
    void Render(float time);
    // Every root's subtree to time, then the skinning of every mesh node.
    void Advance(float time);
    // The first camera node whose range holds time (both ends inclusive).
    Anx_CameraNode* CameraAt(float time);
    // The first camera node of all nodes.
    Anx_CameraNode* FirstCamera();
    // The first node named name; says so and answers null when there is none.
    Anx_Node* FindNode(const std::string& name);
    // After the import: parents by name, bone meshes hidden, nodes prepared,
    // bones bound, roots pruned.
    void LinkNodes();

    // Registration; the scene takes ownership of nodes, records and textures.
    Anx_Node* AddNode(Anx_Node* node, Anx_Node* parent);
    void AddMaterial(Anx_MaterialRecord* record);
    void AddTexture(Kel_Texture* texture);
    Anx_MeshNode* CreateMeshNode(Kel_Mesh* mesh, Anx_Node* parent);
    Anx_CameraNode* AddCameraNode(Anx_CameraNode* node, Anx_Node* parent);
    Anx_LightNode* CreateLightNode(Kel_Light* light, Anx_Node* parent);

    const std::vector<Anx_Node*>& GetNodes() const { return mNodes; }
    const std::vector<Anx_MeshNode*>& GetMeshNodes() const { return mMeshNodes; }
    const std::vector<Anx_CameraNode*>& GetCameraNodes() const { return mCameraNodes; }
    const std::vector<Anx_LightNode*>& GetLightNodes() const { return mLightNodes; }
    const std::vector<Anx_Node*>& GetRootNodes() const { return mRootNodes; }
    const std::vector<Anx_MaterialRecord*>& GetMaterials() const { return mMaterials; }
    const std::vector<Kel_Texture*>& GetTextures() const { return mTextures; }

private:
    float mLength = 0.0f;
    Kel_Scene* mRenderScene;
    Kel_RenderContext* mRenderContext;
    uint8_t mLinkHierarchy = 0;
    std::vector<Anx_Node*> mNodes;  // owned
    std::vector<Anx_MeshNode*> mMeshNodes;
    std::vector<Anx_CameraNode*> mCameraNodes;
    std::vector<Anx_LightNode*> mLightNodes;
    std::vector<Anx_Node*> mRootNodes;
    std::vector<Anx_MaterialRecord*> mMaterials;  // owned
    std::vector<Kel_Texture*> mTextures;          // owned
    // Every node, record, material and texture the scene owns, so that a
    // second registration of one is refused without a walk over the lists.
    std::unordered_set<const void*> mOwned;
};

// The scene being linked or advanced; every track evaluation reads its
// length. Null until a scene links or advances.
extern Anx_Scene* gCurrentScene;
