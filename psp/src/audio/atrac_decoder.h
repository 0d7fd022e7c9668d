#pragma once
// The host's ATRAC codec: one file's blocks decoded by libavcodec into 16-bit
// interleaved stereo.

#include <cstdint>
#include <string>

#include "atrac_riff.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace psp::detail {

class AtracBlockDecoder {
public:
    AtracBlockDecoder() = default;
    ~AtracBlockDecoder();
    AtracBlockDecoder(const AtracBlockDecoder&) = delete;
    AtracBlockDecoder& operator=(const AtracBlockDecoder&) = delete;

    // Starts the codec for the file's format (again, if it ran): as new.
    // False when the codec refuses the format; then why, if given, receives
    // the codec's own reason.
    bool Open(const AtracFile& file, std::string* why = nullptr);

    // Forgets the blocks decoded so far. The codec keeps some of its state:
    // the first two blocks decoded after it differ from a straight decode.
    void Flush();

    // Decodes one block into out: exactly samplesPerBlock frames, left and
    // right (mono on both). False when the block is damaged: then out holds
    // silence.
    bool Decode(const uint8_t* block, int16_t* out);

private:
    void Close();

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int blockAlign_ = 0;
    int samplesPerBlock_ = 0;
};

}  // namespace psp::detail
