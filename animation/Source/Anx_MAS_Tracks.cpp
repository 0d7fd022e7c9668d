// Transform animation tracks: the position and rotation samples of a
// *TM_ANIMATION block become keys of the active node's tracks; float tracks
// are read and dropped.

#include <cmath>
#include <cstring>

#include "Anx_CameraNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_Node.h"
#include "Anx_Tracks.h"
#include "Orv_Error.h"
#include "Orv_Matrix44.h"
#include "Orv_Quaternion.h"

namespace {

// Rotation axes whose components are all this small or smaller stand for no
// axis at all.
constexpr double kAxisTolerance = 0.0001;

}  // namespace

void Anx_MAS_Importer::ParseTMAnimation()
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    ActiveNode("Inside ParseTMAnimation, but there is no active node!");

    if (KeywordEquals(token, "*NODE_NAME")) {
        // The samples of a camera target's block add no keys; the node's
        // own name does not change.
        if (ReadString(token))
            mTargetAnimation = IsTargetName(token, std::strlen(token));
    } else if (KeywordEquals(token, "*CONTROL_POS_TRACK")) {
        if (!OpenBlock(kMASControlPosTrack,
                       "Incorrect *CONTROL_POS_TRACK command in Varn_MASLoader::ParseTMAnimation")) {
            throw Orv::Error("Incorrect *CONTROL_POS_TRACK command in Varn_MASLoader::ParseTMAnimation");
        }
    } else if (KeywordEquals(token, "*CONTROL_ROT_TRACK")) {
        if (!OpenBlock(kMASControlRotTrack, "Incorrect *CONTROL_ROT_TRACK command in ParseTMAnimation"))
            throw Orv::Error("Incorrect *CONTROL_ROT_TRACK command in ParseTMAnimation");
    } else if (KeywordEquals(token, "*CONTROL_FLOAT_SAMPLE")) {
        if (ReadString(token))
            OpenBlock(kMASControlFloatTrack, "Incorrect *CONTROL_FLOAT_SAMPLE command in ParseTMAnimation");
    } else if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
    }
}

void Anx_MAS_Importer::ParseControlPosTrack()
{
    Anx_Node* node = ActiveNode("Inside ParseControlPosTrack, but there is no active node!");

    char* const start = mCursor;
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
        return;
    }

    if (mMASSection.back() == kMASControlPosTrack) {
        if (KeywordEquals(token, "*SAMPLES")) {
            OpenBlock(kMASControlPosSamples, "Invalid *SAMPLES command in MAS file");
        } else if (KeywordEquals(token, "*CONTROL_POS_SAMPLE")) {
            // This notation gives the position as the engine sees it: no
            // conversion. A sample at tick 0 leaves the rest pose alone.
            int tick;
            float x;
            float y;
            float z;
            if (!ReadInt(tick) || !ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z))
                return;
            if (tick != 0 && !mTargetAnimation) {
                node->GetTracks().AddPositionKey(
                    Anx_PositionKey(Orv::Vector3(x, y, z), TicksToSeconds(static_cast<float>(tick))));
            }
        }
        return;
    }

    // A samples line: tick x y z without keyword.
    mCursor = start;
    int tick;
    float x;
    float y;
    float z;
    if (!ReadInt(tick) || !ReadFloat(x) || !ReadFloat(y) || !ReadFloat(z) || mTargetAnimation)
        return;
    const Orv::Vector3 p(-x, y, -z);
    if (tick != 0)
        node->GetTracks().AddPositionKey(Anx_PositionKey(p, TicksToSeconds(static_cast<float>(tick))));
    else
        node->GetTracks().ReplaceFirstPositionKey(Anx_PositionKey(p, 0.0f));  // the rest pose
}

void Anx_MAS_Importer::ParseControlRotTrack()
{
    Anx_Node* node = ActiveNode("Inside ParseControlPosTrack, but there is no active node!");

    char* const start = mCursor;
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "}")) {
        mMASSection.pop_back();
        return;
    }

    if (mMASSection.back() == kMASControlRotTrack) {
        // Only the samples block counts; single sample lines are ignored.
        if (KeywordEquals(token, "*SAMPLES"))
            OpenBlock(kMASControlRotSamples, "Illegal *SAMPLES command in MAS file");
        return;
    }

    // A samples line: tick, axis and angle without keyword; the node's
    // whole rotation at that tick.
    mCursor = start;
    int tick;
    float ax;
    float ay;
    float az;
    float angle;
    if (!ReadInt(tick) || !ReadFloat(ax) || !ReadFloat(ay) || !ReadFloat(az) || !ReadFloat(angle) ||
        mTargetAnimation) {
        return;
    }
    const float time = TicksToSeconds(static_cast<float>(tick));
    Orv::Vector3 axis;
    if (std::fabs(static_cast<double>(ax)) > kAxisTolerance || std::fabs(static_cast<double>(ay)) > kAxisTolerance ||
        std::fabs(static_cast<double>(az)) > kAxisTolerance) {
        axis = Orv::Vector3(ax, -ay, az);
    }
    Orv::Matrix44 m{Orv::Quaternion(axis, angle)};
    if (dynamic_cast<Anx_CameraNode*>(node))
        m *= CameraCorrection();
    if (tick != 0)
        node->GetTracks().AddRotationKey(Anx_RotationKey(m, time));
    else
        node->GetTracks().ReplaceFirstRotationKey(Anx_RotationKey(m, 0.0f));  // the rest pose
}

void Anx_MAS_Importer::ParseControlFloatTrack()
{
    // Float tracks are skipped: only their blocks are followed.
    char token[kTokenSize];
    if (!ReadWord(token))
        return;
    if (KeywordEquals(token, "}"))
        mMASSection.pop_back();
    else if (mMASSection.back() == kMASControlFloatTrack && KeywordEquals(token, "*SAMPLES"))
        OpenBlock(kMASControlFloatSamples, "Invalid *SAMPLES command in MAS file");
}
