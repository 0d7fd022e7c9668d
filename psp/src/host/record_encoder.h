#pragma once
// The recorder's file and its encoders: H.264 pictures (MPEG-4 Part 2
// where the host's FFmpeg has no H.264 encoder), one per display period,
// time base 1001/60000; AAC sound, 44.1 kHz stereo.

#include <cstdint>
#include <functional>
#include <string>

#include "record_yuv.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace psp::detail {

class RecordEncoder {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 272;

    RecordEncoder() = default;
    RecordEncoder(const RecordEncoder&) = delete;
    RecordEncoder& operator=(const RecordEncoder&) = delete;
    ~RecordEncoder();

    // Creates the file at filePath (absolute) in the container FFmpeg calls
    // `container` (mp4, matroska, mov) and writes its header; `name` is how
    // messages call it. False with a message when the file or an encoder
    // cannot be opened.
    bool Open(const std::string& filePath, const std::string& name, const char* container, std::string& error);

    // Whether Open has gone as far as creating the file's writer.
    bool Created() const { return format != nullptr; }

    // "H.264", or "MPEG-4 Part 2" when the host has no H.264 encoder.
    const char* VideoCodecName() const { return videoCodecName; }

    // Encodes a kWidth x kHeight picture at `pts`, in display periods.
    bool EncodePicture(const YuvPlanes& planes, int64_t pts, std::string& error);
    // Pictures sent to the encoder, and the last one's pts (-1: none).
    int64_t Pictures() const { return pictures; }
    int64_t LastPts() const { return lastPts; }

    // Fills `count` samples of each channel, the first being the
    // recording's sample `first`.
    using SoundSource = std::function<void(float* left, float* right, int64_t first, int count)>;
    // Encodes the sound up to the recording's sample `target` in whole
    // encoder frames; with `last`, the rest too, in a shorter frame.
    bool EncodeSoundTo(int64_t target, bool last, const SoundSource& source, std::string& error);

    // Encodes what the encoders still hold and finishes the file.
    bool Finish(std::string& error);
    // Closes the file as it is (an incomplete recording).
    void Abandon();
    // Closes the file and removes it.
    void Discard();

private:
    bool OpenVideo(const AVCodec* codec, bool h264, std::string& error);
    bool OpenAudio(std::string& error);
    bool Drain(AVCodecContext* codec, AVStream* stream, std::string& error);

    std::string filePath;
    std::string name;
    const char* videoCodecName = "H.264";

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;

    int64_t pictures = 0;
    int64_t lastPts = -1;
    int64_t soundSamples = 0;  // samples of the recording encoded so far
};

// Samples from the start of the recording to the start of picture `pts`.
int64_t RecordSamplesAt(int64_t pts);

}  // namespace psp::detail
