/*
 * Owns the animation nodes, material records and textures registered with it, and drives them each
 * frame. Nodes enter through AddNode, AddCameraNode, CreateMeshNode or CreateLightNode, which list
 * them in mNodes, record them in mOwned so a second registration is refused, and hang them under a
 * parent or among the roots; mesh, camera and light nodes also join their own lists. LinkNodes
 * then turns parent names into links and prunes the roots. Render advances the roots, skins the
 * meshes and draws through the camera chosen for the time. Both Advance and LinkNodes set
 * gCurrentScene, from which track evaluation reads the scene's length.
 */
#include "Anx_Scene.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <unordered_set>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"

namespace {

// The projection every frame's camera gets: near and far planes, and the
// half-extents at the near plane (the screen's 480 : 272).
constexpr float kNear = 0.5f;
constexpr float kFar = 2500.0f;
constexpr float kHalfWidth = 0.5f;
// 0.5 × 272 / 480 = 0.28333.
constexpr float kHalfHeight = 0.28333333f;

// Whether making parent the parent of node would close a loop in the tree
// (the node itself, or one of its descendants, as its parent). The walk is
// bounded so that a loop made outside the link pass cannot hang it.
bool WouldCycle(Anx_Node* node, Anx_Node* parent, std::size_t nodeCount)
{
    std::size_t steps = 0;
    for (Anx_Node* p = parent; p && steps <= nodeCount; p = p->GetParent(), ++steps) {
        if (p == node)
            return true;
    }
    // Running nodeCount + 1 steps without reaching a null parent counts as a loop.
    return steps > nodeCount;
}

// Mesh nodes named "Bone" plus at least one more character stand for the
// bones of a skin and are not drawn.
bool IsBoneName(const std::string& name) { return name.size() >= 5 && name.compare(0, 4, "Bone") == 0; }

}  // namespace

// The record owns its material, which is why AddMaterial refuses a material that is already
// registered.
Anx_MaterialRecord::~Anx_MaterialRecord() { delete material; }

Anx_Scene::Anx_Scene(Kel_RenderContext* context, Kel_Scene* renderScene)
    : mRenderScene(renderScene), mRenderContext(context)
{
}

Anx_Scene::~Anx_Scene()
{
    for (Anx_Node* node : mNodes)
        delete node;
    for (Anx_MaterialRecord* record : mMaterials)
        delete record;
    for (Kel_Texture* texture : mTextures)
        delete texture;
    // A later track evaluation then reports that there is no current scene.
    if (gCurrentScene == this)
        gCurrentScene = nullptr;
}

void Anx_Scene::Render(float time)
{
    // Nodes are advanced first, so the render objects hold this frame's matrices when the scene is
    // drawn.
    Advance(time);

    // On overlapping time ranges, the earliest camera in mCameraNodes wins. The fallback searches
    // all of mNodes, so it also finds camera nodes added through AddNode.
    Anx_CameraNode* node = CameraAt(time);
    if (!node)
        node = FirstCamera();
    // The nodes have already been advanced, but nothing is drawn this frame.
    if (!node) {
        std::printf("\n\n----------\nNo active camera at time %f\n", static_cast<double>(time));
        return;
    }
    Kel_Camera* camera = node->GetCamera();
    if (!camera)
        throw Orv::Error("Camera node '" + node->GetName() + "' has no camera to draw through");

    camera->SetRenderContext(gRenderContext);
    // Arguments run near, far, left, right, top, bottom: x spans ±0.5 and y spans ±0.2833.
    camera->SetFrustum(kNear, kFar, -kHalfWidth, kHalfWidth, kHalfHeight, -kHalfHeight);
    camera->SetFarDistance(kFar);
    camera->UpdateView(mRenderScene);
    camera->RenderScene(mRenderScene);
    camera->RenderShadows(mRenderScene);
}

void Anx_Scene::Advance(float time)
{
    // Must come before the updates, because every track lookup reads the length through
    // gCurrentScene.
    gCurrentScene = this;
    for (Anx_Node* root : mRootNodes)
        root->Update(time);
    // Skinning reads the bones' final matrices of the frame.
    for (Anx_MeshNode* mesh : mMeshNodes)
        mesh->ApplyDeformation();
}

Anx_CameraNode* Anx_Scene::CameraAt(float time)
{
    for (Anx_CameraNode* node : mCameraNodes) {
        // Both ends are inclusive.
        if (node->GetStartTime() <= time && time <= node->GetEndTime())
            return node;
    }
    return nullptr;
}

Anx_CameraNode* Anx_Scene::FirstCamera()
{
    for (Anx_Node* node : mNodes) {
        if (auto* camera = dynamic_cast<Anx_CameraNode*>(node))
            return camera;
    }
    return nullptr;
}

Anx_Node* Anx_Scene::FindNode(const std::string& name)
{
    // A linear search in registration order, so with duplicate names the first node wins.
    for (Anx_Node* node : mNodes) {
        if (node && node->GetName() == name)
            return node;
    }
    std::printf("--> '%s' not found, returning NULL\n", name.c_str());
    return nullptr;
}

void Anx_Scene::LinkNodes()
{
    gCurrentScene = this;
    for (Anx_Node* node : mNodes) {
        if (!node)
            continue;
        const std::string name = node->GetName();
        // An unknown parent name leaves the node a root.
        if (mLinkHierarchy && !node->GetParentName().empty()) {
            if (Anx_Node* parent = FindNode(node->GetParentName())) {
                // Checked before SetParent, so a rejected link leaves the tree unchanged.
                if (WouldCycle(node, parent, mNodes.size()))
                    throw Orv::Error("Node '" + name + "' cannot take '" + node->GetParentName() +
                                     "' as its parent: the hierarchy would form a loop");
                node->SetParent(parent);
                parent->AddChild(node);
            }
        }
        if (auto* meshNode = dynamic_cast<Anx_MeshNode*>(node)) {
            // For example, "Bone10" is hidden, while a mesh named just "Bone" is drawn.
            if (IsBoneName(name) && meshNode->GetMesh())
                meshNode->GetMesh()->Hide();
        }
        node->Prepare();
        if (Kel_Object* object = node->GetRenderObject())
            object->SetName(name);
    }
    if (mLinkHierarchy) {
        // Runs after the pass, once every node has been linked and prepared.
        for (Anx_MeshNode* meshNode : mMeshNodes)
            meshNode->BindBones();
    }
    // Update recurses into children, so a linked node left among the roots would be updated twice
    // per frame.
    std::erase_if(mRootNodes, [](Anx_Node* node) { return node->GetParent() != nullptr; });
}

namespace {

// Appends item to a list that takes it over and records it (and `also`,
// an object it owns) among the scene's objects; when either cannot grow the
// item is deleted before the error goes on, so that nothing leaks.
template <typename T>
void AppendOwned(std::vector<T*>& list, T* item, std::unordered_set<const void*>& owned,
                 const void* also = nullptr)
{
    // Any insert or the push_back may throw; the catch undoes the records and deletes item.
    try {
        owned.insert(item);
        if (also)
            owned.insert(also);
        list.push_back(item);
    } catch (...) {
        owned.erase(item);
        if (also)
            owned.erase(also);
        delete item;
        throw;
    }
}

}  // namespace

Anx_Node* Anx_Scene::AddNode(Anx_Node* node, Anx_Node* parent)
{
    // A null node is ignored here, whereas the other registration methods throw.
    if (!node)
        return nullptr;
    // A rejected node is not taken over; it stays the caller's.
    if (mOwned.count(node))
        throw Orv::Error("Node '" + node->GetName() + "' is already registered with the scene");
    if (parent == node)
        throw Orv::Error("Node '" + node->GetName() + "' cannot be its own parent");
    AppendOwned(mNodes, node, mOwned);
    // The link is only the parent's child list; the node's own parent stays as it was constructed.
    if (parent)
        parent->AddChild(node);
    else
        mRootNodes.push_back(node);
    return node;
}

void Anx_Scene::AddMaterial(Anx_MaterialRecord* record)
{
    if (!record)
        throw Orv::Error("Material cannot be NULL");
    // A material shared by two records would be deleted twice.
    if (mOwned.count(record) || (record->material && mOwned.count(record->material)))
        throw Orv::Error("Material '" + record->name + "' is already registered with the scene");
    AppendOwned(mMaterials, record, mOwned, record->material);
}

void Anx_Scene::AddTexture(Kel_Texture* texture)
{
    if (!texture)
        throw Orv::Error("Texture cannot be NULL");
    if (mOwned.count(texture))
        throw Orv::Error("Texture is already registered with the scene");
    AppendOwned(mTextures, texture, mOwned);
}

Anx_MeshNode* Anx_Scene::CreateMeshNode(Kel_Mesh* mesh, Anx_Node* parent)
{
    if (!mesh)
        throw Orv::NullPointer("Anx_Scene::CreateMeshNode: no mesh");
    if (!mRenderScene)
        throw Orv::NullPointer("Anx_Scene::CreateMeshNode: no render scene to draw the mesh");
    auto* node = new (std::nothrow) Anx_MeshNode(mesh, parent);
    // Allocation failure is turned into the engine's own error.
    if (!node)
        throw Orv::OutOfMemory("Couldn't create new MeshNode in animation system");
    AppendOwned(mNodes, static_cast<Anx_Node*>(node), mOwned);
    // Added only after the node is owned, so a failed append never leaves the mesh in the render
    // scene without a node.
    mRenderScene->AddObject(mesh);
    if (parent)
        parent->AddChild(node);
    else
        mRootNodes.push_back(node);
    // Mesh nodes in this list are skinned by Advance after each update pass.
    mMeshNodes.push_back(node);
    return node;
}

Anx_CameraNode* Anx_Scene::AddCameraNode(Anx_CameraNode* node, Anx_Node* parent)
{
    // A null node is reported as an out-of-memory failure.
    if (!node)
        throw Orv::OutOfMemory("Couldn't create new CameraNode in animation system");
    if (mOwned.count(node))
        throw Orv::Error("Camera node '" + node->GetName() + "' is already registered with the scene");
    if (parent == node)
        throw Orv::Error("Camera node '" + node->GetName() + "' cannot be its own parent");
    AppendOwned(mNodes, static_cast<Anx_Node*>(node), mOwned);
    if (parent)
        parent->AddChild(node);
    else
        mRootNodes.push_back(node);
    // This order decides which camera CameraAt picks.
    mCameraNodes.push_back(node);
    return node;
}

Anx_LightNode* Anx_Scene::CreateLightNode(Kel_Light* light, Anx_Node* parent)
{
    if (!light)
        throw Orv::NullPointer("Anx_Scene::CreateLightNode: no light");
    if (!mRenderScene)
        throw Orv::NullPointer("Anx_Scene::CreateLightNode: no render scene to hold the light");
    auto* node = new (std::nothrow) Anx_LightNode(light, parent);
    if (!node)
        throw Orv::OutOfMemory("Couldn't create new LightNode in animation system");
    AppendOwned(mNodes, static_cast<Anx_Node*>(node), mOwned);
    if (parent)
        parent->AddChild(node);
    else
        mRootNodes.push_back(node);
    mLightNodes.push_back(node);
    // The light is added last, after the node is owned and linked.
    mRenderScene->AddLight(light);
    return node;
}
