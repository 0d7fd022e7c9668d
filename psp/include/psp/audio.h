#pragma once
// The audio channels: eight output channels of 16-bit samples at 44.1 kHz.
// A program reserves a channel with a buffer size, then hands it one buffer
// at a time with sceAudioOutputBlocking, which returns once the channel can
// take the buffer (at most two buffers are queued on a channel: one playing,
// one waiting). Where the sound goes and how the waiting is paced is the
// host's choice (psp/host/audio.h).

#include <cstdint>

constexpr int PSP_AUDIO_CHANNEL_MAX = 8;
constexpr int PSP_AUDIO_NEXT_CHANNEL = -1;  // reserve: any free channel
constexpr int PSP_AUDIO_SAMPLE_MIN = 64;
constexpr int PSP_AUDIO_SAMPLE_MAX = 65472;  // 0xFFC0
constexpr int PSP_AUDIO_FORMAT_STEREO = 0x00;
constexpr int PSP_AUDIO_FORMAT_MONO = 0x10;
constexpr int PSP_AUDIO_VOLUME_MAX = 0x8000;  // full scale: samples pass unchanged

// Buffer sizes are whole multiples of 64 samples.
constexpr int PspAudioSampleAlign(int samples) { return (samples + 63) & ~63; }

// Error codes of the audio calls (negative as int).
constexpr int kSceAudioErrorNotReserved = static_cast<int>(0x80260001u);     // channel not reserved
constexpr int kSceAudioErrorOutputBusy = static_cast<int>(0x80260002u);      // another output waits on the channel
constexpr int kSceAudioErrorInvalidChannel = static_cast<int>(0x80260003u);  // outside 0..7 (or taken, on reserve)
constexpr int kSceAudioErrorNoFreeChannel = static_cast<int>(0x80260004u);
constexpr int kSceAudioErrorInvalidSize = static_cast<int>(0x80260005u);     // not 64..65472 in steps of 64
constexpr int kSceAudioErrorInvalidFormat = static_cast<int>(0x80260006u);
constexpr int kSceAudioErrorInvalidVolume = static_cast<int>(0x80260007u);   // outside 0..0xFFFF
constexpr int kSceAudioErrorInvalidAddress = static_cast<int>(0x80260008u);  // null sample buffer

// Reserves a channel (PSP_AUDIO_NEXT_CHANNEL: the lowest free one) for
// buffers of sampleCount samples in the given format. Its volumes start at
// full scale. Returns the channel, or kSceAudioErrorInvalidChannel,
// kSceAudioErrorNoFreeChannel, kSceAudioErrorInvalidSize,
// kSceAudioErrorInvalidFormat.
int sceAudioChReserve(int channel, int sampleCount, int format);

// Gives a reserved channel back. Returns 0, kSceAudioErrorInvalidChannel,
// kSceAudioErrorNotReserved or kSceAudioErrorOutputBusy (an output call is
// waiting on it).
int sceAudioChRelease(int channel);

// Changes the size of the channel's buffers; buffers already queued keep
// their own size. Returns 0 or an error as above.
int sceAudioSetChannelDataLen(int channel, int sampleCount);

// Sets the channel's left and right volumes, 0 to 0xFFFF: a sample s comes
// out as (s x volume) >> 15, held within 16 bits, so 0x8000 passes samples
// unchanged and 0 silences them. Returns 0 or an error as above.
int sceAudioChangeChannelVolume(int channel, int left, int right);

// Sets both volumes of the channel to `volume`, then waits until the channel
// can take another buffer and queues one buffer of the channel's size from
// `buffer` (left, right interleaved for stereo). The samples are taken at
// once: the buffer may be reused as soon as the call returns. Returns the
// number of samples queued, or an error as above.
int sceAudioOutputBlocking(int channel, int volume, const void* buffer);
