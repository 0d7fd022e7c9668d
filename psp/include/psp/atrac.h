#pragma once
// The ATRAC decoder: a whole ATRAC3plus or ATRAC3 file (RIFF WAVE) held in
// memory, decoded call by call into 16-bit stereo samples at 44.1 kHz.
//
// A file is set up under an id (at most kSceAtracMaxIds at a time). Each
// decode call delivers the next sceAtracGetMaxSample samples of the track,
// the last one fewer: the file's leading samples (its `fact` chunk's second
// word) and the padding after its stated length are not delivered. Mono is
// delivered on both channels. A file may loop over the loop of its `smpl`
// chunk (sceAtracSetLoopNum).

#include <cstdint>

constexpr int kSceAtracMaxIds = 6;

// Error codes of the decoder calls (negative as int).
constexpr int kSceAtracErrorBadArgument = static_cast<int>(0x80630001u);   // null pointer, size 0
constexpr int kSceAtracErrorNotAtrac = static_cast<int>(0x80630002u);      // not RIFF WAVE, or another codec
constexpr int kSceAtracErrorBadHeader = static_cast<int>(0x80630003u);     // truncated or inconsistent chunks
constexpr int kSceAtracErrorUnsupported = static_cast<int>(0x80630004u);   // channels, rate or block size
constexpr int kSceAtracErrorNoData = static_cast<int>(0x80630005u);        // nothing to play
constexpr int kSceAtracErrorNoFreeId = static_cast<int>(0x80630006u);
constexpr int kSceAtracErrorBadId = static_cast<int>(0x80630007u);         // no file set up under the id
constexpr int kSceAtracErrorNoLoop = static_cast<int>(0x80630008u);        // looping asked of a file without a loop
constexpr int kSceAtracErrorAllDecoded = static_cast<int>(0x80630009u);    // decode call after the end
constexpr int kSceAtracErrorBadFrame = static_cast<int>(0x8063000Au);      // a damaged block in the call's samples
constexpr int kSceAtracErrorCodec = static_cast<int>(0x8063000Bu);         // the host's decoder could not start

// Sets up a decoder for the file at data (size bytes). The file is copied:
// the caller's buffer may go once the call returns. Returns the id (0 to
// kSceAtracMaxIds - 1) or an error.
int sceAtracSetDataAndGetID(const void* data, uint32_t size);

// The most samples one decode call delivers: 2048 for ATRAC3plus, 1024 for
// ATRAC3. Returns 0, kSceAtracErrorBadId or kSceAtracErrorBadArgument.
int sceAtracGetMaxSample(int atracId, int* maxSamples);

// How many more times the track loops over its loop when it reaches the
// loop's end: 0 none (the start), -1 for ever. Returns 0,
// kSceAtracErrorBadId, kSceAtracErrorBadArgument (below -1) or
// kSceAtracErrorNoLoop (a count other than 0 for a file without a loop).
int sceAtracSetLoopNum(int atracId, int loops);

// Delivers the next samples into out (room for the maximum, stereo):
// *samples receives their number, *end 1 when they are the track's last, and
// *remainingFrames the file's blocks not yet decoded. After the end the call
// returns kSceAtracErrorAllDecoded with 0 samples and *end 1. A call whose
// samples include a damaged block returns kSceAtracErrorBadFrame, with the
// block's samples silent and everything else delivered as usual. Other
// errors (kSceAtracErrorBadId, kSceAtracErrorBadArgument) write nothing.
int sceAtracDecodeData(int atracId, int16_t* out, int* samples, int* end, int* remainingFrames);

// Frees the id. Returns 0 or kSceAtracErrorBadId.
int sceAtracReleaseAtracID(int atracId);
