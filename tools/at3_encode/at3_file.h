#pragma once
// The pieces of at3-encode that its tests and other tools share: reading any
// audio file FFmpeg reads as 44.1 kHz stereo, and writing it as an ATRAC3
// music file (RIFF WAVE) the way the handheld's own files are laid out:
//
//   RIFF WAVE
//     fmt   32 bytes: tag 0x0270, 2 channels, 44100 Hz, average bytes per
//           second, the block size, 0 bits per sample, then 14 codec bytes
//     fact  8 bytes: the track's length in samples (per channel), and the
//           leading samples a reader skips (the coder's delay)
//     smpl  60 bytes, with --loop only: one loop over the whole track
//     data  the blocks
//
// Every sample count here is per channel.

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace at3_file {

// A file that cannot be read or written: the message names it and says why,
// as one line without "error:".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Audio at 44.1 kHz, two channels, full scale +-1.0.
struct Audio {
    std::vector<float> left;
    std::vector<float> right;
    int sourceRate = 0;      // of the input, before resampling
    int sourceChannels = 0;  // mono is put on both channels

    int64_t Samples() const { return static_cast<int64_t>(left.size()); }
};

// Reads the file at path ("-": standard input) with libavformat and
// libavcodec, its first audio stream, converted with libswresample. Throws
// Error for a file that is missing, empty, not audio, damaged or cut short.
Audio ReadAudio(const std::string& path);
// The same for a file held in memory; name is for messages.
Audio ReadAudioBytes(std::vector<uint8_t> bytes, const std::string& name);

// What the header of a file says about its coding.
struct Format {
    int bitrate = 132;    // kbit/s
    int blockBytes = 384;
    int delaySamples = 0;  // leading samples a reader skips
    std::array<uint8_t, 14> codecData{};
};

// Blocks that hold the coder's delay and then `samples` samples.
int64_t BlockCount(const Format& format, int64_t samples);

// The file's bytes before its blocks, for `samples` samples of audio in
// BlockCount blocks; with loop, a `smpl` chunk looping over all of them.
// Throws Error when the track is too long for the file's 32-bit fields.
std::vector<uint8_t> Header(const Format& format, int64_t samples, bool loop);

// Called now and then while blocks are coded: blocks done of the total.
using Progress = std::function<void(int64_t done, int64_t total)>;

// Codes audio at bitrate (132, 105 or 66 kbit/s) into the file at path. The
// file is written under a temporary name in the same directory and renamed
// at the end, so that path holds either its old content or the whole new
// file; on failure the temporary file is removed and Error thrown. Returns
// the file's size in bytes.
int64_t WriteAt3(const std::string& path, const Audio& audio, int bitrate, bool loop,
                 const Progress& progress = nullptr);

// Checks, before any work, that a file can be created at path: it is not a
// directory and its directory takes a new file. Throws Error otherwise.
void CheckWritable(const std::string& path);

// "2:03.4", "1:02:03.4": a length of time for messages.
std::string FormatDuration(double seconds);

// The temporary file WriteAt3 is writing, or an empty string: an
// interrupted program removes it (unlink is safe in a signal handler).
const char* PendingTemporaryFile();

}  // namespace at3_file
