#pragma once
// Reading an ATRAC file's RIFF WAVE chunks.

#include <cstdint>
#include <string>
#include <vector>

namespace psp::detail {

enum class AtracCodec { kAtrac3, kAtrac3Plus };

inline const char* AtracCodecName(AtracCodec codec)
{
    return codec == AtracCodec::kAtrac3Plus ? "ATRAC3plus" : "ATRAC3";
}

// What the decoder needs of a file. Sample counts are in frames (one sample
// per channel); "playable" positions count from the first delivered frame.
struct AtracFile {
    AtracCodec codec = AtracCodec::kAtrac3Plus;
    int channels = 0;
    int sampleRate = 0;
    int blockAlign = 0;      // bytes per block: one packet for the codec
    int64_t bitRate = 0;
    int samplesPerBlock = 0;
    std::vector<uint8_t> extradata;  // the codec bytes of the format chunk
    uint32_t dataOffset = 0;  // of the first block in the file
    int blocks = 0;           // whole blocks present
    int64_t skip = 0;         // leading frames not delivered
    int64_t length = 0;       // playable frames
    bool hasLoop = false;
    int64_t loopStart = 0;    // playable positions; end exclusive
    int64_t loopEnd = 0;
};

// Reads the chunks of the file at data (size bytes). Returns 0 or one of the
// sceAtrac error codes: the file is not RIFF WAVE or holds another codec, a
// chunk is cut short or inconsistent, the format is one the decoder does not
// take, or nothing is left to play; then why says what was found, as one line
// without a newline. A data chunk cut short keeps its whole blocks; the
// playable length is the `fact` count after the skip, where the blocks hold
// that many frames.
int ParseAtracFile(const uint8_t* data, uint32_t size, AtracFile& file, std::string& why);

// Sets why to the formatted reason and returns code: `return Refuse(...)`.
int Refuse(std::string& why, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace psp::detail
