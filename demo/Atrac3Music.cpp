// The music player. The player thread decodes the current track into the
// decode buffer and copies it into three output buffers used in turn, which
// go to the audio channel with blocking output: one is played, one waits,
// one is filled. The control functions change the track only while the
// thread is parked: they raise stopRequest and wait until it is idle.
//
// The words shared by the caller and the player thread (stopRequest, idle,
// currentTrack, volume) are atomic. Everything else the control functions
// touch only while the player sleeps, and the hand-over through those words
// orders the accesses. The semaphore serialises decoding against re-setting
// a track's data (AT3Restart).

#include "Atrac3Music.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psp/atrac.h"
#include "psp/audio.h"
#include "psp/kernel.h"

namespace {

constexpr int kChannelSamples = 0xFFC0;
constexpr int kThreadPriority = 18;
constexpr int kThreadStackSize = 0x10000;
constexpr uint32_t kThreadUserMode = 0x80000000u;
constexpr int kFullVolume = 0x8000;

// Module-wide player state.
int gChannel = -1;
SceUID gSema = -1;
SceUID gThread = -1;
std::atomic<int> gIdle{1};  // no thread yet counts as parked
std::atomic<int> gStopRequest{0};
std::atomic<Atrac3Music*> gCurrentTrack{nullptr};
std::atomic<int> gVolume{kFullVolume};

int16_t* gOutput[3] = {nullptr, nullptr, nullptr};
int16_t* gCurrentOutput = nullptr;
int gFilled = 0;
int16_t* gDecode = nullptr;
int gPending = 0;
int gReadOffset = 0;

// 16-bit stereo samples: 4 bytes each.
std::size_t Bytes(int samples)
{
    return static_cast<std::size_t>(samples) * 4;
}

// Raises stopRequest and waits until the player thread sleeps.
void Park()
{
    gStopRequest = 1;
    while (gIdle == 0)
        sceKernelDelayThread(1);
}

void FreeOutputs()
{
    for (int16_t*& buffer : gOutput) {
        std::free(buffer);
        buffer = nullptr;
    }
    gCurrentOutput = nullptr;
}

void Sleep()
{
    gIdle = 1;
    sceKernelSleepThread();
    gIdle = 0;
}

// The player thread.
int PlayThread(SceSize, void*)
{
    Sleep();
    for (;;) {
        Atrac3Music* track = gCurrentTrack;
        if (gStopRequest != 0 || track == nullptr) {
            Sleep();
            continue;
        }
        const int max = track->maxSamples;
        int end = 0;
        while (gFilled < max) {
            if (gPending == 0) {
                int samples = 0;
                int remaining = 0;
                sceKernelWaitSemaCB(gSema, 1, nullptr);
                const int result = sceAtracDecodeData(track->atracId, gDecode, &samples, &end, &remaining);
                sceKernelSignalSema(gSema, 1);
                gReadOffset = 0;
                if (result < 0) {
                    std::memset(gDecode, 0, Bytes(max));
                    gPending = max;
                } else {
                    gPending = samples < max ? samples : max;
                }
            }
            if (gPending > 0) {
                const int n = gPending < max - gFilled ? gPending : max - gFilled;
                std::memcpy(gCurrentOutput + 2 * gFilled, gDecode + 2 * gReadOffset, Bytes(n));
                gFilled += n;
                gPending -= n;
                gReadOffset += n;
                // readOffset goes back to 0 with the next decode: until then
                // it marks where the delivered samples end.
            }
            if (end != 0) {
                if (track->loop != 0) {
                    AT3Restart(track);
                } else {
                    // The rest of the output is silence.
                    const int undelivered = gReadOffset + gPending;
                    std::memset(gDecode + 2 * undelivered, 0, Bytes(max - undelivered));
                    gPending = max - gReadOffset;
                }
            }
        }
        sceAudioOutputBlocking(gChannel, gVolume, gCurrentOutput);
        gCurrentOutput = gCurrentOutput == gOutput[0] ? gOutput[1] : gCurrentOutput == gOutput[1] ? gOutput[2] : gOutput[0];
        gFilled = 0;
        if (end != 0 && gPending == 0 && track->loop == 0)
            gStopRequest = 1;
    }
}

}  // namespace

void AT3Init()
{
    gChannel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, kChannelSamples, PSP_AUDIO_FORMAT_STEREO);
    gSema = sceKernelCreateSema("AT3ActiveTrack", 0, 1, 1, nullptr);
    gThread = sceKernelCreateThread("AT3PlayThread", PlayThread, kThreadPriority, kThreadStackSize, kThreadUserMode,
                                    nullptr);
    sceKernelStartThread(gThread, 0, nullptr);
}

Atrac3Music* AT3Load(const char* path)
{
    auto* track = static_cast<Atrac3Music*>(std::malloc(sizeof(Atrac3Music)));
    if (track == nullptr)
        return nullptr;
    track->playing = 0;
    track->loop = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::free(track);
        return nullptr;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || size > INT_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        std::free(track);
        return nullptr;
    }
    track->size = static_cast<int>(size);
    track->data = std::malloc(static_cast<std::size_t>(size));
    if (track->data == nullptr) {
        std::fclose(file);
        std::free(track);
        return nullptr;
    }
    if (std::fread(track->data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
        std::fclose(file);
        std::free(track->data);
        std::free(track);
        return nullptr;
    }
    std::fclose(file);
    track->atracId = sceAtracSetDataAndGetID(track->data, static_cast<uint32_t>(track->size));
    if (track->atracId < 0) {
        std::free(track->data);
        std::free(track);
        return nullptr;
    }
    sceAtracGetMaxSample(track->atracId, &track->maxSamples);
    sceAtracSetLoopNum(track->atracId, 0);
    return track;
}

void AT3SetVolume(float volume)
{
    int value;
    if (volume > 1.0f)
        value = kFullVolume;
    else if (volume < 0.0f || std::isnan(volume))
        value = 0;
    else
        value = static_cast<int>(volume * 32768.0f);
    gVolume = value;
    sceAudioChangeChannelVolume(gChannel, value, value);
}

void AT3Play(Atrac3Music* track)
{
    if (track == nullptr)
        return;
    if (track->playing != 0 && gIdle == 0)
        return;
    Park();
    if (Atrac3Music* old = gCurrentTrack)
        old->playing = 0;
    track->playing = 1;
    gCurrentTrack = track;
    sceAudioSetChannelDataLen(gChannel, track->maxSamples);

    FreeOutputs();
    std::free(gDecode);
    for (int16_t*& buffer : gOutput)
        buffer = static_cast<int16_t*>(std::malloc(Bytes(track->maxSamples)));
    gDecode = static_cast<int16_t*>(std::malloc(Bytes(track->maxSamples)));
    if (gOutput[0] == nullptr || gOutput[1] == nullptr || gOutput[2] == nullptr || gDecode == nullptr) {
        FreeOutputs();
        std::free(gDecode);
        gDecode = nullptr;
        return;
    }
    gPending = 0;
    gCurrentOutput = gOutput[0];
    gReadOffset = 0;
    gFilled = 0;
    gStopRequest = 0;
    sceKernelWakeupThread(gThread);
}

void AT3Stop()
{
    Park();
}

void AT3Free(Atrac3Music* track)
{
    if (track == nullptr)
        return;
    if (track->playing != 0) {
        Park();
        gCurrentTrack = nullptr;
        FreeOutputs();
    }
    sceAtracReleaseAtracID(track->atracId);
    std::free(track->data);
    std::free(track);
}

void AT3Restart(Atrac3Music* track)
{
    if (track == nullptr)
        return;
    const bool playing = track->playing != 0;
    if (playing)
        sceKernelWaitSemaCB(gSema, 1, nullptr);
    sceAtracReleaseAtracID(track->atracId);
    track->atracId = sceAtracSetDataAndGetID(track->data, static_cast<uint32_t>(track->size));
    if (playing)
        sceKernelSignalSema(gSema, 1);
}

void AT3LoadCodecModules()
{
    SceKernelLMOption option{};
    option.size = sizeof option;
    option.textPartition = 1;
    option.dataPartition = 1;
    SceUID id = sceKernelLoadModule("flash0:/kd/audiocodec.prx", 0, &option);
    int status = 0;
    sceKernelStartModule(id, 0, nullptr, &status, nullptr);
    option.textPartition = 2;
    option.dataPartition = 2;
    id = sceKernelLoadModule("flash0:/kd/libatrac3plus.prx", 0, &option);
    sceKernelStartModule(id, 0, nullptr, &status, nullptr);
}

bool AT3PlayerIdle()
{
    return gIdle != 0;
}
