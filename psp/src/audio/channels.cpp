// The audio channels and their pacing.
//
// A channel keeps no samples: a buffer it takes is scaled by the channel's
// volumes and handed at once to the output and the recorder. What the
// channel keeps is where its buffers lie in time, so that the caller is held
// back to at most two buffers ahead of the clock.
//
// Audio time is in microseconds: with the real clock the steady system
// clock less the time spent paused; with the virtual clock the virtual time
// plus, once the virtual clock has stood still for longer than the stall
// release (a pause is no stall), the real time since then. The clock tells
// us of every virtual advance, of a pause's start and end, and of being
// chosen again (a new time base: the channels' timelines start afresh).

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "display/clock_internal.h"
#include "psp/audio.h"
#include "psp/heap.h"
#include "psp/host/audio.h"
#include "psp/host/display.h"

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr int64_t kLongAgo = INT64_MIN / 2;  // the end of a buffer that never was
constexpr int kVolumeLimit = 0xFFFF;

// With the virtual clock, a producer that comes back to a drained channel
// within this much real time of its previous buffer carries straight on: the
// clock jumped ahead in a whole frame step, the producer did not fall behind.
constexpr Steady::duration kStraightOn = std::chrono::milliseconds(100);

struct Channel {
    bool reserved = false;
    int sampleCount = 0;
    int format = PSP_AUDIO_FORMAT_STEREO;
    int left = PSP_AUDIO_VOLUME_MAX;
    int right = PSP_AUDIO_VOLUME_MAX;
    int64_t ends[2] = {kLongAgo, kLongAgo};  // audio time at which the last two buffers end, older first
    int64_t nextPosition = 0;                // timeline frame after the last buffer
    Steady::time_point lastReturn;           // when the last output call returned
    bool waiting = false;                    // an output call is blocked on the channel
    std::vector<int16_t> scaled;             // the buffer being handed on, stereo
};

struct Audio {
    std::mutex mutex;
    std::condition_variable changed;  // clock moved, clock chosen, stall release changed
    Channel channels[PSP_AUDIO_CHANNEL_MAX];
    psp::host::AudioOutput* output = nullptr;
    psp::host::AudioOutput* recorder = nullptr;
    uint64_t resets = 0;  // times the clock was chosen again
    bool timelineStarted = false;
    int64_t originAudio = 0;     // audio time of timeline frame 0
    int64_t originPlatform = 0;  // the platform's time of day then
    Steady::time_point lastAdvance = Steady::now();  // the virtual clock's last move
    Steady::duration stallRelease = std::chrono::milliseconds(250);
};

void OnClock(bool reset);

// Never destroyed: a player thread may still wait in it while the process ends.
Audio& State()
{
    static Audio* audio = [] {
        psp::host::PlatformScope platform;
        auto* a = new Audio;
        psp::detail::SetClockListener(OnClock);
        return a;
    }();
    return *audio;
}

void OnClock(bool reset)
{
    Audio& a = State();
    {
        std::lock_guard lock(a.mutex);
        a.lastAdvance = Steady::now();
        if (reset) {
            ++a.resets;
            a.timelineStarted = false;
            for (Channel& ch : a.channels) {
                ch.ends[0] = ch.ends[1] = kLongAgo;
                ch.nextPosition = 0;
            }
        }
    }
    a.changed.notify_all();
}

int64_t Micros(Steady::duration d)
{
    return std::chrono::duration_cast<microseconds>(d).count();
}

bool VirtualClock()
{
    return psp::host::GetClock() == psp::host::ClockKind::kVirtual;
}

// Audio time now. Lock held.
int64_t AudioNowLocked(const Audio& a, Steady::time_point steadyNow)
{
    if (!VirtualClock())
        return Micros((steadyNow - psp::detail::PausedTime(steadyNow)).time_since_epoch());
    // A pause is no stall: the clock tells us when it begins and ends.
    const Steady::duration stalled = psp::host::Paused() ? Steady::duration::zero()
                                                         : steadyNow - a.lastAdvance - a.stallRelease;
    return psp::detail::NowMicroseconds() + (stalled > Steady::duration::zero() ? Micros(stalled) : 0);
}

// The real time at which audio time reaches target. Lock held.
Steady::time_point DeadlineLocked(const Audio& a, Steady::time_point steadyNow, int64_t now, int64_t target)
{
    Steady::time_point from = steadyNow;
    if (VirtualClock())
        from = std::max(steadyNow, a.lastAdvance + a.stallRelease);  // before that, only the clock moves time
    return from + microseconds(target - now);
}

int64_t PositionAt(const Audio& a, int64_t audioTime)
{
    const int64_t t = audioTime - a.originAudio;
    return t >= 0 ? t * psp::host::kAudioSampleRate / 1000000 : -((-t * psp::host::kAudioSampleRate + 999999) / 1000000);
}

int64_t TimeOf(const Audio& a, int64_t position)
{
    return a.originAudio + (position * 1000000 + psp::host::kAudioSampleRate - 1) / psp::host::kAudioSampleRate;
}

bool ValidSize(int sampleCount)
{
    return sampleCount >= PSP_AUDIO_SAMPLE_MIN && sampleCount <= PSP_AUDIO_SAMPLE_MAX && sampleCount % 64 == 0;
}

// Makes room for a buffer of sampleCount samples. Lock held.
void SizeChannel(Channel& ch, int sampleCount)
{
    const std::size_t values = static_cast<std::size_t>(sampleCount) * 2;
    if (ch.scaled.size() < values) {
        psp::host::PlatformScope platform;
        ch.scaled.resize(values);
    }
    ch.sampleCount = sampleCount;
}

// Checks the channel number and that it is reserved; 0 or an error.
int CheckChannel(const Audio& a, int channel)
{
    if (channel < 0 || channel >= PSP_AUDIO_CHANNEL_MAX)
        return kSceAudioErrorInvalidChannel;
    return a.channels[channel].reserved ? 0 : kSceAudioErrorNotReserved;
}

int16_t Scale(int16_t sample, int volume)
{
    const int v = (static_cast<int>(sample) * volume) >> 15;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

void ScaleInto(Channel& ch, const int16_t* in, int n, int format)
{
    int16_t* out = ch.scaled.data();
    if (format == PSP_AUDIO_FORMAT_MONO) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = Scale(in[i], ch.left);
            out[2 * i + 1] = Scale(in[i], ch.right);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = Scale(in[2 * i], ch.left);
            out[2 * i + 1] = Scale(in[2 * i + 1], ch.right);
        }
    }
}

}  // namespace

int sceAudioChReserve(int channel, int sampleCount, int format)
{
    if (channel != PSP_AUDIO_NEXT_CHANNEL && (channel < 0 || channel >= PSP_AUDIO_CHANNEL_MAX))
        return kSceAudioErrorInvalidChannel;
    if (!ValidSize(sampleCount))
        return kSceAudioErrorInvalidSize;
    if (format != PSP_AUDIO_FORMAT_STEREO && format != PSP_AUDIO_FORMAT_MONO)
        return kSceAudioErrorInvalidFormat;
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    if (channel == PSP_AUDIO_NEXT_CHANNEL) {
        for (int i = 0; i < PSP_AUDIO_CHANNEL_MAX && channel < 0; ++i)
            if (!a.channels[i].reserved)
                channel = i;
        if (channel < 0)
            return kSceAudioErrorNoFreeChannel;
    } else if (a.channels[channel].reserved) {
        return kSceAudioErrorInvalidChannel;
    }
    Channel& ch = a.channels[channel];
    SizeChannel(ch, sampleCount);
    ch.reserved = true;
    ch.format = format;
    ch.left = ch.right = PSP_AUDIO_VOLUME_MAX;
    ch.ends[0] = ch.ends[1] = kLongAgo;
    ch.nextPosition = 0;
    return channel;
}

int sceAudioChRelease(int channel)
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    if (const int error = CheckChannel(a, channel))
        return error;
    Channel& ch = a.channels[channel];
    if (ch.waiting)
        return kSceAudioErrorOutputBusy;
    ch.reserved = false;
    return 0;
}

int sceAudioSetChannelDataLen(int channel, int sampleCount)
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    if (const int error = CheckChannel(a, channel))
        return error;
    if (!ValidSize(sampleCount))
        return kSceAudioErrorInvalidSize;
    SizeChannel(a.channels[channel], sampleCount);
    return 0;
}

int sceAudioChangeChannelVolume(int channel, int left, int right)
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    if (const int error = CheckChannel(a, channel))
        return error;
    if (left < 0 || left > kVolumeLimit || right < 0 || right > kVolumeLimit)
        return kSceAudioErrorInvalidVolume;
    a.channels[channel].left = left;
    a.channels[channel].right = right;
    return 0;
}

int sceAudioOutputBlocking(int channel, int volume, const void* buffer)
{
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % alignof(int16_t) != 0)
        return kSceAudioErrorInvalidAddress;
    if (volume < 0 || volume > kVolumeLimit)
        return kSceAudioErrorInvalidVolume;
    Audio& a = State();
    std::unique_lock lock(a.mutex);
    if (const int error = CheckChannel(a, channel))
        return error;
    Channel& ch = a.channels[channel];
    if (ch.waiting)
        return kSceAudioErrorOutputBusy;
    ch.left = ch.right = volume;
    // The buffer is as the channel was when the call came, whatever changes
    // while it waits.
    const int frames = ch.sampleCount;
    const int format = ch.format;

    const Steady::time_point arrivalSteady = Steady::now();
    int64_t arrival = AudioNowLocked(a, arrivalSteady);
    const bool straightOn = VirtualClock() && arrivalSteady - ch.lastReturn <= kStraightOn;
    const uint64_t resets = a.resets;
    ch.waiting = true;
    for (;;) {
        const Steady::time_point steadyNow = Steady::now();
        const int64_t now = AudioNowLocked(a, steadyNow);
        if (a.resets != resets)
            arrival = now;  // a new time base: the caller came now
        if (ch.ends[0] <= now)
            break;
        a.changed.wait_until(lock, DeadlineLocked(a, steadyNow, now, ch.ends[0]));
    }

    if (!a.timelineStarted) {
        a.timelineStarted = true;
        // On the virtual clock the timeline starts at the platform's time,
        // whatever allowance a stall before it gave: the allowance ends
        // with the stall, and a timeline counted from it would hold every
        // later buffer back by as much, behind the pictures.
        if (VirtualClock())
            arrival = psp::detail::NowMicroseconds();
        a.originAudio = arrival;
        a.originPlatform = psp::detail::NowMicroseconds();
        for (Channel& other : a.channels)
            other.nextPosition = 0;
    }
    // A buffer follows the previous one unless the channel had run dry
    // before the caller came with it.
    const int64_t start = straightOn && ch.ends[1] != kLongAgo ? ch.nextPosition
                                                              : std::max(PositionAt(a, arrival), ch.nextPosition);
    ch.nextPosition = start + frames;
    ch.ends[0] = ch.ends[1];
    ch.ends[1] = TimeOf(a, ch.nextPosition);

    ScaleInto(ch, static_cast<const int16_t*>(buffer), frames, format);
    const psp::host::AudioBlock block{channel, ch.scaled.data(), frames, start};
    {
        psp::host::PlatformScope platform;
        if (a.output != nullptr)
            a.output->Play(block);
        if (a.recorder != nullptr)
            a.recorder->Play(block);
    }
    ch.waiting = false;
    ch.lastReturn = Steady::now();
    return frames;
}

namespace psp::host {

void SetAudioOutput(AudioOutput* output)
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    a.output = output;
}

void SetAudioRecorder(AudioOutput* recorder)
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    a.recorder = recorder;
}

int64_t AudioTimelineOrigin()
{
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    return a.timelineStarted ? a.originPlatform : 0;
}

void SetAudioStallRelease(double seconds)
{
    Audio& a = State();
    {
        std::lock_guard lock(a.mutex);
        if (!std::isfinite(seconds) || seconds < 0.0)
            seconds = 0.25;
        seconds = std::min(seconds, 3600.0);
        a.stallRelease = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    }
    a.changed.notify_all();
}

bool GetAudioChannelState(int channel, AudioChannelState& state)
{
    if (channel < 0 || channel >= PSP_AUDIO_CHANNEL_MAX)
        return false;
    Audio& a = State();
    std::lock_guard lock(a.mutex);
    const Channel& ch = a.channels[channel];
    const int64_t now = AudioNowLocked(a, Steady::now());
    state.reserved = ch.reserved;
    state.sampleCount = ch.sampleCount;
    state.format = ch.format;
    state.leftVolume = ch.left;
    state.rightVolume = ch.right;
    state.queued = (ch.ends[0] > now ? 1 : 0) + (ch.ends[1] > now ? 1 : 0);
    state.outputWaiting = ch.waiting && ch.ends[0] > now;
    return true;
}

void AudioCapture::Play(const AudioBlock& block)
{
    std::lock_guard lock(mutex_);
    Block& b = blocks_.emplace_back();
    b.channel = block.channel;
    b.position = block.position;
    b.samples.assign(block.samples, block.samples + static_cast<std::size_t>(block.frames) * 2);
    frames_ += block.frames;
}

std::vector<AudioCapture::Block> AudioCapture::Blocks() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

int64_t AudioCapture::Frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

void AudioCapture::Clear()
{
    std::lock_guard lock(mutex_);
    blocks_.clear();
    frames_ = 0;
}

}  // namespace psp::host
