#pragma once
// Host-side controls of the audio channels: where their sound goes (nowhere,
// a sound device, a capture, a recorder) and how long the virtual clock may
// stand still before blocked output stops waiting for it.
//
// Pacing. Every buffer a channel takes is placed on the audio timeline, in
// sample frames at 44.1 kHz; buffers of one channel follow each other without
// gaps while their producer keeps up, and a producer that comes back after
// its channel ran dry starts where the clock then is. A channel takes a new
// buffer once at most one of its buffers is still to be played by the clock:
// with the real clock in real time, with the virtual clock in virtual time,
// so that what a recorder receives stays in step with the frames displayed.
// The virtual clock moves only at vertical blanks; when it stands still for
// longer than the stall release (a run ending, a program no longer drawing),
// blocked output goes on in real time from there, so nothing waits for ever.

#include <cstdint>
#include <mutex>
#include <vector>

namespace psp::host {

constexpr int kAudioSampleRate = 44100;

// One buffer a channel took.
struct AudioBlock {
    int channel = 0;
    const int16_t* samples = nullptr;  // frames x 2 values: left, right; volumes applied
    int frames = 0;
    int64_t position = 0;  // its first frame on the audio timeline
};

// Receives the buffers the channels take.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Called as a channel takes a buffer, on the thread whose output call it
    // was, with the channels' lock held: it must not block nor call the
    // audio services. The samples are valid during the call only.
    virtual void Play(const AudioBlock& block) = 0;
};

// The device the sound goes to (not owned; null: none, the channels are
// still paced).
void SetAudioOutput(AudioOutput* output);

// A second receiver, for recording what is played (not owned; null: none).
void SetAudioRecorder(AudioOutput* recorder);

// The platform time (microseconds, as the time of day reads) of frame 0 of
// the audio timeline: the moment the first buffer was taken after the clock
// was chosen. 0 before.
int64_t AudioTimelineOrigin();

// With the virtual clock: how long, in real seconds, the clock may stand
// still before blocked output follows real time instead (default 0.25).
void SetAudioStallRelease(double seconds);

// What a channel is doing.
struct AudioChannelState {
    bool reserved = false;
    int sampleCount = 0;
    int format = 0;
    int leftVolume = 0;
    int rightVolume = 0;
    int queued = 0;         // buffers the clock has not finished playing (0 to 2)
    bool outputWaiting = false;  // an output call waits on the channel for the clock to move
};

// Returns false for a channel number outside 0..7.
bool GetAudioChannelState(int channel, AudioChannelState& state);

// An output that keeps every block it is given, for tests and tools.
class AudioCapture : public AudioOutput {
public:
    struct Block {
        int channel = 0;
        int64_t position = 0;
        std::vector<int16_t> samples;  // interleaved stereo
    };

    void Play(const AudioBlock& block) override;

    // Copies of what has arrived so far.
    std::vector<Block> Blocks() const;
    int64_t Frames() const;  // frames received so far, all channels
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    int64_t frames_ = 0;
};

}  // namespace psp::host
