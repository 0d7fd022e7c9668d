// Geometry objects and node transforms: the object level of a *GEOMOBJECT
// block (parent, shadows, material, attached effects) and the *NODE_TM block
// shared by geometry, camera and light objects.

#include <cstdio>
#include <memory>
#include <string>

#include "Anx_CameraNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Mesh.h"
#include "Kel_ObjFire.h"
#include "Kel_ObjLightBeam.h"
#include "Orv_Error.h"
#include "Orv_Matrix44.h"
#include "Orv_Quaternion.h"

namespace {

// The light beam every *NODE_LIGHTBEAM hangs under its object.
constexpr float kBeamLength = 150.0f;
constexpr float kBeamStartRadius = 0.45f;
constexpr float kBeamEndRadius = 5.0f;

// A camera's placement is the file's rotation followed by a quarter turn
// about X, turned the way Matrix44::Rotate turns.
constexpr float kCameraQuarterTurn = 1.5707963705062866f;

// The object a node places. Every object block's node has one; a node
// without (a group) never reaches the handlers that ask.
Kel_Object* RenderObjectOf(Anx_Node* node, const char* handler)
{
    Kel_Object* object = node->GetRenderObject();
    if (!object)
        throw Orv::Error(std::string("Inside ") + handler + ", but the active node has no render object!");
    return object;
}

}  // namespace

const Orv::Matrix44& Anx_MAS_Importer::CameraCorrection()
{
    static const Orv::Matrix44 correction = [] {
        Orv::Matrix44 r;
        r.Rotate(Orv::Vector3(1.0f, 0.0f, 0.0f), kCameraQuarterTurn);
        return r;
    }();
    return correction;
}

bool Anx_MAS_Importer::IsTargetName(const char* name, std::size_t length)
{
    static constexpr std::size_t kSuffixLength = 7;  // ".Target"
    return length > kSuffixLength && KeywordEquals(name + length - kSuffixLength, ".Target");
}

void Anx_MAS_Importer::ParseGeomObject()
{
    Anx_Node* node = ActiveNode("Inside ParseGeomObject, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    if (KeywordEquals(token, "*NODE_TM")) {
        OpenBlock(kMASNodeTM, "Illegal *NODE_TM command in file");
    } else if (KeywordEquals(token, "*MESH")) {
        OpenBlock(kMASMesh, "Illegal *MESH command in file");
    } else if (KeywordEquals(token, "*TM_ANIMATION")) {
        OpenBlock(kMASTMAnimation, "Illegal *TM_ANIMATION command in file");
    } else if (KeywordEquals(token, "*MESH_ANIMATION")) {
        if (OpenBlock(kMASMeshAnimation, "Illegal *MESH_ANIMATION command in file"))
            mMeshAnimation = true;
    } else if (KeywordEquals(token, "*MESH_SKIN_MODIFIER")) {
        OpenBlock(kMASMeshSkinModifier, "Illegal *MESH_SKIN_MODIFIER command in file");
    } else if (KeywordEquals(token, "*NODE_PARENT")) {
        if (ReadString(token))
            node->SetParentName(token);
    } else if (KeywordEquals(token, "*PROP_CASTSHADOW")) {
        int value;
        if (ReadInt(value)) {
            Kel_Object* object = RenderObjectOf(node, "ParseGeomObject");
            object->SetShadowMode(value);
            object->SetCastsShadow(value != 0);
        }
    } else if (KeywordEquals(token, "*PROP_RECVSHADOW")) {
        int value;
        if (ReadInt(value))
            RenderObjectOf(node, "ParseGeomObject")->SetReceivesShadow(value != 0);
    } else if (KeywordEquals(token, "*MATERIAL_REF")) {
        int index;
        if (!ReadInt(index) || mMeshes.empty())
            return;
        Kel_Mesh* mesh = mMeshes.back();
        // The index counts from the first record of the file; one that names
        // no record falls back on the first.
        if (index >= 0 && static_cast<std::size_t>(index) < mMaterialRecords.size())
            mesh->SetMaterial(mMaterialRecords[static_cast<std::size_t>(index)]->material);
        else if (mMaterialRecords.empty())
            std::puts("Warning: Object has no material!");
        else
            mesh->SetMaterial(mMaterialRecords.front()->material);
    } else if (KeywordEquals(token, "*NODE_LIGHTBEAM")) {
        int value;
        if (ReadInt(value) && value != 0) {
            Kel_Object* object = RenderObjectOf(node, "ParseGeomObject");
            auto beam = std::make_unique<Kel_ObjLightBeam>(kBeamLength, kBeamStartRadius, kBeamEndRadius);
            object->AddChild(beam.get());
            beam.release();  // the object's child from now on, owned by nobody
        }
    } else if (KeywordEquals(token, "*NODE_FIRE")) {
        float size;
        float lifetime;
        int count;
        if (ReadFloat(size) && ReadFloat(lifetime) && ReadInt(count) && size > 0.0f) {
            Kel_Object* object = RenderObjectOf(node, "ParseGeomObject");
            // A negative count becomes a huge one, which the fire refuses.
            auto fire = std::make_unique<Kel_ObjFire>(size, lifetime, static_cast<unsigned int>(count));
            object->AddChild(fire.get());
            fire.release();  // the object's child from now on, owned by nobody
        }
    } else if (KeywordEquals(token, "}")) {
        mNodeStack.pop_back();
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseNodeTM()
{
    Anx_Node* node = ActiveNode("Inside ParseNodeTM, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    // The lines after a *NODE_NAME ending in ".Target" inside a camera object
    // describe the camera's target: their rest pose goes to the target keys
    // and leaves the camera alone.
    const auto targetCamera = [&]() -> Anx_CameraNode* {
        const std::size_t depth = mMASSection.size();
        if (depth < 2 || mMASSection[depth - 2] != kMASCameraObject)
            return nullptr;
        const std::string name = node->GetName();
        if (!IsTargetName(name.c_str(), name.size()))
            return nullptr;
        return dynamic_cast<Anx_CameraNode*>(node);
    };

    if (KeywordEquals(token, "*NODE_NAME")) {
        if (ReadString(token)) {
            node->SetName(token);
            RenderObjectOf(node, "ParseNodeTM")->SetName(token);
        }
    } else if (KeywordEquals(token, "*TM_POS")) {
        float x;
        float y;
        float z;
        if (!ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
            return;
        const Orv::Vector3 p(-x, y, -z);
        if (Anx_CameraNode* camera = targetCamera()) {
            camera->GetTargetTracks().AddPositionKey(Anx_PositionKey(p, 0.0f));
            return;
        }
        RenderObjectOf(node, "ParseNodeTM")->mTransform.SetColumn(3, Orv::Vector4(p.x, p.y, p.z, 1.0f));
        node->GetTracks().AddPositionKey(Anx_PositionKey(p, 0.0f));
    } else if (KeywordEquals(token, "*TM_ROTAXIS")) {
        float x;
        float y;
        float z;
        if (ReadFloat(x) && ReadFloat(y) && ReadFloat(z))
            mRotationAxis = Orv::Vector3(x, y, z);
    } else if (KeywordEquals(token, "*TM_ROTANGLE")) {
        float angle;
        if (!ReadFloat(angle))
            return;
        const Orv::Vector3 axis(mRotationAxis.x, -mRotationAxis.y, mRotationAxis.z);
        Orv::Matrix44 m{Orv::Quaternion(axis, angle)};
        if (Anx_CameraNode* target = targetCamera()) {
            target->GetTargetTracks().AddRotationKey(Anx_RotationKey(m, 0.0f));
            return;
        }
        if (auto* camera = dynamic_cast<Anx_CameraNode*>(node)) {
            m *= CameraCorrection();
            if (Kel_Camera* view = camera->GetCamera())
                view->SetTransform(m);
        } else {
            // The whole matrix: a translation set by *TM_POS is replaced.
            RenderObjectOf(node, "ParseNodeTM")->mTransform = m;
        }
        node->GetTracks().AddRotationKey(Anx_RotationKey(m, 0.0f));
    } else if (KeywordEquals(token, "*TM_SCALE")) {
        float x;
        float y;
        float z;
        if (!ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
            return;
        Orv::Matrix44 scale;
        scale.m[0] = x;
        scale.m[5] = y;
        scale.m[10] = z;
        node->SetScaleMatrix(scale);
    } else if (KeywordEquals(token, "}")) {
        Kel_Object* object = RenderObjectOf(node, "ParseNodeTM");
        Orv::Matrix44 inverse = object->mTransform;
        inverse.Invert();  // a singular placement ends the import
        object->mBindInverse = inverse;
        mMASSection.pop_back();
    }
}
