#include "sdl_audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "psp/audio.h"
#include "psp/heap.h"
#include "quiet_stderr.h"

namespace psp::detail {

namespace {

constexpr int kQueueFrames = 1 << 17;  // about 3 seconds per channel
constexpr int kLeadFrames = 2048;      // silence before a queue that starts from empty
constexpr int kDeviceFrames = 1024;

// Frames of one channel waiting for the device; one 32-bit word per frame
// (left, right).
struct Queue {
    std::vector<uint32_t> frames;  // kQueueFrames once the channel is first heard
    int read = 0;
    int count = 0;

    void Push(const uint32_t* in, int n)
    {
        n = std::min(n, kQueueFrames - count);  // a device far behind loses the overflow
        for (int i = 0; i < n; ++i)
            frames[(read + count + i) & (kQueueFrames - 1)] = in != nullptr ? in[i] : 0u;
        count += n;
    }
};

}  // namespace

struct SdlAudioOutput::State {
    SDL_AudioDeviceID device = 0;
    std::mutex mutex;  // the queues: the producers push, the device's thread drains
    Queue queues[PSP_AUDIO_CHANNEL_MAX];

    void Fill(int16_t* out, int frames)
    {
        std::lock_guard lock(mutex);
        std::memset(out, 0, static_cast<std::size_t>(frames) * 4);
        for (Queue& q : queues) {
            const int n = std::min(frames, q.count);
            for (int i = 0; i < n; ++i) {
                const uint32_t word = q.frames[(q.read + i) & (kQueueFrames - 1)];
                int16_t pair[2];
                std::memcpy(pair, &word, sizeof pair);
                for (int c = 0; c < 2; ++c)
                    out[2 * i + c] = static_cast<int16_t>(std::clamp(out[2 * i + c] + pair[c], -32768, 32767));
            }
            q.read = (q.read + n) & (kQueueFrames - 1);
            q.count -= n;
        }
    }

    static void Callback(void* user, Uint8* stream, int bytes)
    {
        // SDL's thread: what it allocates is the platform's.
        static thread_local bool entered = false;
        if (!entered) {
            host::EnterPlatformThread();
            entered = true;
        }
        static_cast<State*>(user)->Fill(reinterpret_cast<int16_t*>(stream), bytes / 4);
    }
};

SdlAudioOutput::SdlAudioOutput() : state(std::make_unique<State>()) {}

SdlAudioOutput::~SdlAudioOutput()
{
    if (state->device != 0)
        SDL_CloseAudioDevice(state->device);
}

bool SdlAudioOutput::Open(std::string& error)
{
    const QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = host::kAudioSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = State::Callback;
    want.userdata = state.get();
    SDL_AudioSpec got{};
    // SDL converts to whatever the device wants.
    state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (state->device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(state->device, 0);
    return true;
}

void SdlAudioOutput::SetPaused(bool paused)
{
    if (state->device != 0)
        SDL_PauseAudioDevice(state->device, paused ? 1 : 0);
}

void SdlAudioOutput::Play(const host::AudioBlock& block)
{
    if (block.channel < 0 || block.channel >= PSP_AUDIO_CHANNEL_MAX || block.frames <= 0)
        return;
    State& s = *state;
    std::lock_guard lock(s.mutex);
    Queue& q = s.queues[block.channel];
    if (q.frames.empty())
        q.frames.resize(kQueueFrames);  // once per channel; we are in the platform's scope
    if (q.count == 0)
        q.Push(nullptr, kLeadFrames);
    // Frames are pushed as 32-bit words; the block's samples may not be aligned for that.
    uint32_t chunk[256];
    for (int done = 0; done < block.frames;) {
        const int n = std::min(block.frames - done, 256);
        std::memcpy(chunk, block.samples + 2 * done, static_cast<std::size_t>(n) * 4);
        q.Push(chunk, n);
        done += n;
    }
}

}  // namespace psp::detail
