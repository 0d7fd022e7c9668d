// Camera and light objects: their block structure, the camera's active time
// range and the light's colour. Their placement blocks (*NODE_TM) and
// animation blocks (*TM_ANIMATION) are read by the handlers every object
// shares.

#include <string>

#include "Anx_CameraNode.h"
#include "Anx_LightNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_Node.h"
#include "Kel_Light.h"
#include "Orv_Color.h"
#include "Orv_Error.h"

namespace {

// The settings blocks only open inside their own kind of object; another
// node on the stack is a broken file.
template <typename Node>
Node* AsNodeOf(Anx_Node* node, const char* handler, const char* kind)
{
    auto* typed = dynamic_cast<Node*>(node);
    if (!typed)
        throw Orv::Error(std::string("Inside ") + handler + ", but the active node is not a " + kind + " node!");
    return typed;
}

}  // namespace

void Anx_MAS_Importer::ParseCameraObject()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*CAMERA_TYPE")) {
        char type[kTokenSize];
        ReadString(type);
    } else if (KeywordEquals(token, "*NODE_TM")) {
        OpenBlock(kMASNodeTM, "Illegal *NODE_TM command in file");
    } else if (KeywordEquals(token, "*CAMERA_SETTINGS")) {
        // The settings blocks report a broken opening line with the
        // placement block's message; files and tools expect that text.
        OpenBlock(kMASCameraSettings, "Illegal *NODE_TM command in file");
    } else if (KeywordEquals(token, "*TM_ANIMATION")) {
        OpenBlock(kMASTMAnimation, "Illegal *TM_ANIMATION command in file");
    } else if (KeywordEquals(token, "}")) {
        if (!mNodeStack.empty())
            mNodeStack.pop_back();
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseCameraSettings()
{
    auto* node = AsNodeOf<Anx_CameraNode>(ActiveNode("Inside ParseCameraSettings, but there is no active node!"),
                                          "ParseCameraSettings", "camera");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    // Both "frames" are tick counts, whatever their names say.
    int value;
    if (KeywordEquals(token, "*CAMERA_START_FRAME")) {
        if (ReadInt(value))
            node->SetStartTime(TicksToSeconds(static_cast<float>(value)));
    } else if (KeywordEquals(token, "*CAMERA_END_FRAME")) {
        if (ReadInt(value))
            node->SetEndTime(TicksToSeconds(static_cast<float>(value)));
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseLightObject()
{
    ActiveNode("Inside ParseLightObject, but there is no active node!");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*LIGHT_TYPE")) {
        char type[kTokenSize];
        if (ReadWord(type) && !KeywordEquals(type, "Omni"))
            throw Orv::Error("Only omni lights supported at this moment in history.");
    } else if (KeywordEquals(token, "*NODE_TM")) {
        OpenBlock(kMASNodeTM, "Illegal *NODE_TM command in file");
    } else if (KeywordEquals(token, "*LIGHT_SETTINGS")) {
        // The same message as *NODE_TM, as for the camera's settings.
        OpenBlock(kMASLightSettings, "Illegal *NODE_TM command in file");
    } else if (KeywordEquals(token, "*TM_ANIMATION")) {
        OpenBlock(kMASTMAnimation, "Illegal *TM_ANIMATION command in file");
    } else if (KeywordEquals(token, "}")) {
        mNodeStack.pop_back();
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseLightSettings()
{
    auto* node = AsNodeOf<Anx_LightNode>(ActiveNode("Inside ParseLightSettings, but there is no active node!"),
                                         "ParseLightSettings", "light");

    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "*LIGHT_COLOR")) {
        float r, g, b;
        if (!ReadFloat(r) || !ReadFloat(g) || !ReadFloat(b))
            return;
        Kel_Light* light = node->GetLight();
        if (!light)
            throw Orv::Error("Inside ParseLightSettings, but the active light node has no light!");
        light->SetAmbient(Orv::Color(0.0f, 0.0f, 0.0f, 0.0f));
        light->SetDiffuse(Orv::Color(r, g, b, 1.0f));
        light->SetSpecular(Orv::Color(r, g, b, 1.0f));
    } else if (KeywordEquals(token, "*LIGHT_INTENS")) {
        float intensity;
        ReadFloat(intensity);
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}
