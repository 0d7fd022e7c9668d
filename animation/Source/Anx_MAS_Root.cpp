// The top level of a scene file and its global blocks: the version line,
// the object blocks opening (with the objects they make), the scene's time
// base, and the material list with its diffuse and reflection maps.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Light.h"
#include "Kel_Material.h"
#include "Kel_Mesh.h"
#include "Kel_Object.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Color.h"
#include "Orv_Error.h"

namespace {

// More materials than any scene holds; a larger count is a broken file, not
// a request to fill the memory.
constexpr int kMaxMaterialCount = 65536;

bool IsToken(const char* token, char c) { return token[0] == c && token[1] == '\0'; }

// The file name of a bitmap path: the text after its last backslash.
const char* BitmapFileName(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

template <typename T>
bool Holds(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void Anx_MAS_Importer::ParseRoot()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;

    // The block keywords need their brace; their objects are made only once
    // it has been found.
    auto requireBrace = [this](const char* message) {
        char brace[kTokenSize];
        if (!ReadWord(brace) || !IsToken(brace, '{'))
            throw Orv::Error(message);
    };

    if (KeywordEquals(token, "*3DSMAX_ASCIIEXPORT")) {
        int version = 0;
        if (ReadInt(version) && version != 330)
            throw Orv::Error("MASLoader currently only supports MAS version 330");
    } else if (KeywordEquals(token, "*COMMENT")) {
        ReadString(token);
    } else if (KeywordEquals(token, "*SCENE")) {
        requireBrace("Incorrect *SCENE command in Varn_MASLoader::ParseRoot");
        mMASSection.push_back(kMASScene);
    } else if (KeywordEquals(token, "*MATERIAL_LIST")) {
        requireBrace("Incorrect *MATERIAL_LIST command in Varn_MASLoader::ParseRoot");
        mMASSection.push_back(kMASMaterialList);
    } else if (KeywordEquals(token, "*GROUP")) {
        constexpr const char* kMessage = "Incorrect *GROUP command in Varn_MASLoader::ParseRoot";
        if (!ReadString(token))
            throw Orv::Error(kMessage);
        requireBrace(kMessage);
        // The group's name is not used.
        Anx_Node* node = new (std::nothrow) Anx_Node(nullptr);
        if (!node)
            throw Orv::OutOfMemory("Out of memory while creating node.");
        mScene->AddNode(node, nullptr);  // the scene owns it, also when it fails
        mNodeStack.push_back(node);
        mMASSection.push_back(kMASGroup);
    } else if (KeywordEquals(token, "*GEOMOBJECT")) {
        requireBrace("Incorrect *GEOMOBJECT command in Varn_MASLoader::ParseRoot");
        Kel_Mesh* mesh = new Kel_Mesh();
        Anx_MeshNode* node = nullptr;
        try {
            mesh->SetMaterial(mDefaultMaterial);
            node = mScene->CreateMeshNode(mesh, nullptr);
        } catch (...) {
            // The render scene owns the mesh once it holds it.
            Kel_Scene* render = mScene->GetRenderScene();
            if (!render || !Holds(render->GetObjects(), static_cast<const Kel_Object*>(mesh)))
                delete mesh;
            throw;
        }
        mHasNormals = false;
        mMeshes.push_back(mesh);
        mNodeStack.push_back(node);
        mMASSection.push_back(kMASGeomObject);
    } else if (KeywordEquals(token, "*CAMERAOBJECT")) {
        requireBrace("Incorrect *CAMERAOBJECT command in Varn_MASLoader::ParseRoot");
        // The camera and its plain object belong to nobody once the node
        // holds them; until then they are released here.
        auto node = std::make_unique<Anx_CameraNode>(nullptr);
        auto object = std::make_unique<Kel_Object>();
        auto camera = std::make_unique<Kel_Camera>();
        camera->SetRenderContext(mScene->GetRenderContext());
        node->SetRenderObject(object.get());
        node->SetCamera(camera.get());
        Anx_CameraNode* added = node.get();
        try {
            mScene->AddCameraNode(node.release(), nullptr);  // the scene owns it, also when it fails
        } catch (...) {
            if (Holds(mScene->GetCameraNodes(), static_cast<const Anx_CameraNode*>(added))) {
                object.release();
                camera.release();
            } else if (Holds(mScene->GetNodes(), static_cast<const Anx_Node*>(added))) {
                // Kept by the scene, but not as a camera: nothing releases
                // its camera later, so it loses it now.
                added->SetRenderObject(nullptr);
                added->SetCamera(nullptr);
            }
            throw;
        }
        object.release();
        camera.release();
        mNodeStack.push_back(added);
        mMASSection.push_back(kMASCameraObject);
    } else if (KeywordEquals(token, "*LIGHTOBJECT")) {
        requireBrace("Incorrect *LIGHTOBJECT command in Varn_MASLoader::ParseRoot");
        Kel_Light* light = new Kel_Light();
        Anx_LightNode* node = nullptr;
        try {
            node = mScene->CreateLightNode(light, nullptr);
        } catch (...) {
            Kel_Scene* render = mScene->GetRenderScene();
            if (!render || !Holds(render->GetLights(), static_cast<const Kel_Light*>(light)))
                delete light;
            throw;
        }
        mNodeStack.push_back(node);
        mMASSection.push_back(kMASLightObject);
    }
    // Anything else, a stray "}" included, is ignored at the top level.
}

void Anx_MAS_Importer::ParseScene()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    float value = 0.0f;
    if (KeywordEquals(token, "*SCENE_FRAMESPEED")) {
        if (!ReadFloat(value))
            return;
        // Every time of the file is divided by it.
        if (value == 0.0f || !std::isfinite(value))
            throw Orv::Error("The scene's *SCENE_FRAMESPEED must be a finite number other than 0");
        mFrameSpeed = value;
    } else if (KeywordEquals(token, "*SCENE_TICKSPERFRAME")) {
        if (!ReadFloat(value))
            return;
        if (value == 0.0f || !std::isfinite(value))
            throw Orv::Error("The scene's *SCENE_TICKSPERFRAME must be a finite number other than 0");
        mTicksPerFrame = value;
    } else if (KeywordEquals(token, "*SCENE_LASTFRAME")) {
        if (ReadFloat(value))
            mLastFrame = value;
    } else if (IsToken(token, '}')) {
        mScene->SetLength(mLastFrame / mFrameSpeed);
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseMaterialList()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    Anx_MaterialRecord* const record = CurrentRecord();
    Kel_Material* const material = record ? record->material : nullptr;

    // The three components of a colour, all of them or none.
    auto readColor = [this](float alpha, Orv::Color& color) {
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (!ReadFloat(r) || !ReadFloat(g) || !ReadFloat(b))
            return false;
        color = Orv::Color(r, g, b, alpha);
        return true;
    };
    Orv::Color color;
    float value = 0.0f;
    int number = 0;

    if (KeywordEquals(token, "*MATERIAL_COUNT")) {
        if (!ReadInt(number))
            return;
        // The limit holds for the whole import, so that many lists cannot add
        // up to more than a scene can hold either.
        if (number > kMaxMaterialCount - static_cast<int>(mMaterialRecords.size()))
            throw Orv::Error("*MATERIAL_COUNT " + std::to_string(number) + " is more materials than a scene can hold");
        mMaterialCount = number;
        for (int i = 0; i < number; ++i) {
            Kel_Material* created = new (std::nothrow) Kel_Material();
            if (!created)
                throw Orv::OutOfMemory("Out of memory while allocating material");
            auto* made = new (std::nothrow) Anx_MaterialRecord(created, std::string());
            if (!made) {
                delete created;
                throw Orv::OutOfMemory("Out of memory while allocating material");
            }
            mScene->AddMaterial(made);  // the scene owns it, also when it fails
            mMaterialRecords.push_back(made);
        }
    } else if (KeywordEquals(token, "*MATERIAL")) {
        if (!ReadInt(number))
            return;
        mCurrentMaterial = number;
        if (ReadWord(token) && !IsToken(token, '{')) {
            std::printf("Warning: Incorrect *MATERIAL cmmand");
        }
    } else if (KeywordEquals(token, "*MATERIAL_NAME")) {
        ReadString(token);
    } else if (KeywordEquals(token, "*MATERIAL_AMBIENT")) {
        if (readColor(1.0f, color) && material)
            material->SetAmbient(color);
    } else if (KeywordEquals(token, "*MATERIAL_DIFFUSE")) {
        if (readColor(1.0f, color) && material)
            material->SetDiffuse(color);
    } else if (KeywordEquals(token, "*MATERIAL_SPECULAR")) {
        if (readColor(1.0f, color) && material)
            material->SetSpecular(color);
    } else if (KeywordEquals(token, "*MATERIAL_EMISSION")) {
        if (readColor(0.0f, color) && material)
            material->SetEmission(color);
    } else if (KeywordEquals(token, "*MATERIAL_SHINE")) {
        if (ReadFloat(value) && material)
            material->SetShininess(value);
    } else if (KeywordEquals(token, "*MATERIAL_TRANSPARENCY")) {
        if (ReadFloat(value) && material) {
            material->SetTransparency(value);
            if (value > 0.0f)
                material->SetHasTransparency(1);
        }
    } else if (KeywordEquals(token, "*MATERIAL_LIGHTBEAM")) {
        if (ReadInt(number) && material && number != 0)
            material->SetLightBeam(true);
    } else if (KeywordEquals(token, "*MAP_DIFFUSE")) {
        mMASSection.push_back(kMASMapDiffuse);
    } else if (KeywordEquals(token, "*MAP_REFLECT")) {
        mMASSection.push_back(kMASMapReflect);
    } else if (KeywordEquals(token, "*PARAMETER_ANIMATION")) {
        if (!ReadWord(token))
            return;
        mMASSection.push_back(kMASParameterAnimation);
        if (!IsToken(token, '{'))
            std::printf("Warning: Incorrect *PARAMETER_ANIMATION command!\n");
    } else if (IsToken(token, '}')) {
        if (mCurrentMaterial >= 0) {
            mCurrentMaterial = -1;
        } else {
            mMASSection.pop_back();
            const int64_t base = static_cast<int64_t>(mMaterialBase) + mMaterialCount;
            mMaterialBase = static_cast<int>(std::clamp<int64_t>(base, INT_MIN, INT_MAX));
        }
    }
}

void Anx_MAS_Importer::ParseMapDiffuse()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    Anx_MaterialRecord* const record = CurrentRecord();
    Kel_Material* const material = record ? record->material : nullptr;
    // Placement goes to the texture the material has when the line is read
    // (shared textures share it); a material without one takes none.
    Kel_Texture* const map = material ? material->GetDiffuseMap() : nullptr;
    float value = 0.0f;

    if (KeywordEquals(token, "*BITMAP")) {
        if (!ReadString(token) || !record)
            return;
        const char* name = BitmapFileName(token);
        record->name = name;
        material->SetDiffuseMap(ImportTexture(name));
    } else if (KeywordEquals(token, "*UVW_U_OFFSET")) {
        if (ReadFloat(value) && map)
            map->SetUOffset(value);
    } else if (KeywordEquals(token, "*UVW_V_OFFSET")) {
        if (ReadFloat(value) && map)
            map->SetVOffset(value);
    } else if (KeywordEquals(token, "*UVW_U_TILING")) {
        if (ReadFloat(value) && map)
            map->SetUScale(value);
    } else if (KeywordEquals(token, "*UVW_V_TILING")) {
        if (ReadFloat(value) && map)
            map->SetVScale(value);
    } else if (IsToken(token, '}')) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseMapReflect()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    Anx_MaterialRecord* const record = CurrentRecord();

    if (KeywordEquals(token, "*MAP_AMOUNT")) {
        if (ReadString(token) && record)
            record->material->SetReflectionAmount(TextToFloat(token));
    } else if (KeywordEquals(token, "*BITMAP")) {
        if (!ReadString(token) || !record)
            return;
        const char* name = BitmapFileName(token);
        record->name = name;
        record->material->SetReflectionMap(ImportTexture(name));
    } else if (IsToken(token, '}')) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseParameterAnimation()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*PARAMETER")) {
        if (ReadString(token))
            std::printf("Animation not yet implemented for parameter '%s'\n", token);
    } else if (KeywordEquals(token, "*CONTROL_FLOAT_SAMPLE")) {
        // The float track's lines are read and dropped by its own handler.
        if (ReadString(token))
            OpenBlock(kMASControlFloatTrack, "Incorrect *CONTROL_FLOAT_SAMPLE command in ParseTMAnimation");
    } else if (IsToken(token, '}')) {
        mMASSection.pop_back();
    }
}
