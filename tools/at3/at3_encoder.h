#pragma once
// An ATRAC3 encoder: 44.1 kHz stereo PCM in, fixed-size blocks out, as the
// handheld's music files hold them and its decoder reads them.
//
// A block codes 1024 samples of each channel. The three bitrates:
//   132 kbit/s: 384-byte blocks, the two channels coded apart (192 bytes each)
//   105 kbit/s: 304-byte blocks, the two channels coded apart (152 bytes each)
//    66 kbit/s: 192-byte blocks, joint stereo (sum and difference, weighted)
// The decoder's output lags the input by DelaySamples(): a file's `fact`
// chunk tells a reader to skip that many samples, and the encoder must then
// be given DelaySamples() more samples (silence) after the input's end so
// that the last input sample reaches the output.

#include <array>
#include <cstdint>
#include <memory>

namespace at3 {

constexpr int kSampleRate = 44100;
constexpr int kFrameSamples = 1024;  // per channel, per block
// Samples (per channel) by which the decoded output lags the input.
constexpr int kDelaySamples = 1168;  // filter bank 144 + transform overlap 1024

// The bitrates there are, in kbit/s; false for any other.
bool IsBitrate(int kbps);

class Encoder {
public:
    // kbps: 132, 105 or 66 (throws std::invalid_argument otherwise).
    explicit Encoder(int kbps);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    int Bitrate() const;      // kbit/s
    int BlockBytes() const;   // 384, 304 or 192
    bool JointStereo() const;
    // Samples (per channel) by which the decoded output lags the input.
    int DelaySamples() const;
    // The 14 codec bytes of the file's format chunk after its 18-byte header.
    std::array<uint8_t, 14> CodecData() const;

    // Codes the next kFrameSamples samples of each channel (full scale is
    // +-1.0; louder samples are clipped) into one block of BlockBytes()
    // bytes. Allocates nothing.
    void Encode(const float* left, const float* right, uint8_t* block);

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace at3
