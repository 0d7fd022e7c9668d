/*
 * Parses a RIFF WAVE file holding ATRAC3 or ATRAC3plus into an AtracFile: the format, where the
 * data blocks begin, how many whole blocks there are, the leading frames to skip, the playable
 * length and an optional loop. ParseAtracFile walks the chunks once, passing the 'fmt ' body to
 * ReadFormat and reading 'fact' and 'smpl' itself. It then derives the playable length from the
 * blocks, the skip and the fact count. Every refusal goes through Refuse, which writes a reason
 * into why and returns the code, so the first problem found is the one reported.
 */
#include "atrac_riff.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "psp/atrac.h"

namespace psp::detail {

namespace {

constexpr uint16_t kTagAtrac3 = 0x0270;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int kExtensibleBytes = 22;  // valid bits, channel mask, sub-format
constexpr int kAtrac3CodecBytes = 14;
// Block sizes above this are refused as unsupported, not as a broken header.
constexpr int kMaxBlockAlign = 0x4000;

// The sub-format of ATRAC3plus in an extensible format chunk.
constexpr uint8_t kAtrac3PlusGuid[16] = {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44,
                                         0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62};

// RIFF stores every integer little-endian, whatever the host's byte order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Exactly four bytes are compared, so ids such as "fmt " carry their trailing space.
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A chunk's id as text, for messages: bytes that are not printable as '?'.
std::string Id(const uint8_t* p)
{
    std::string id(p, p + 4);
    for (char& c : id)
        c = std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return id;
}

int ShortChunk(std::string& why, const char* id, uint32_t size, int least)
{
    return Refuse(why, kSceAtracErrorBadHeader, "'%s' chunk of %" PRIu32 " bytes (%d at least)", id, size, least);
}

// The fields sit in WAVEFORMATEX order: tag at 0, channels at 2, sample rate at 4, average bytes
// per second at 8, block align at 12 and extension size at 16.
int ReadFormat(const uint8_t* p, uint32_t size, AtracFile& file, std::string& why)
{
    if (size < 16)
        return ShortChunk(why, "fmt ", size, 16);
    const uint16_t tag = U16(p);
    file.channels = U16(p + 2);
    // The rate is held to the int maximum, so a huge value stays positive and fails the 44100
    // check below instead of wrapping.
    file.sampleRate = static_cast<int>(std::min<uint32_t>(U32(p + 4), 0x7FFFFFFF));
    // Bytes per second times 8 gives the bit rate.
    file.bitRate = static_cast<int64_t>(U32(p + 8)) * 8;
    file.blockAlign = U16(p + 12);
    // A 16- or 17-byte chunk has no extension-size field and counts as having no extension.
    const uint32_t extra = size >= 18 ? U16(p + 16) : 0;
    // A 20-byte chunk declaring 14 extension bytes needs 18 + 14 = 32, so it is refused.
    if (18 + extra > size && extra > 0)
        return Refuse(why, kSceAtracErrorBadHeader, "'fmt ' chunk of %" PRIu32 " bytes cannot hold its %" PRIu32
                      " extension bytes", size, extra);
    const uint8_t* codecBytes = p + 18;
    uint32_t codecSize = extra;
    if (tag == kTagExtensible) {
        if (extra < kExtensibleBytes)
            return Refuse(why, kSceAtracErrorBadHeader, "extensible 'fmt ' chunk has %" PRIu32
                          " extension bytes (%d at least)", extra, kExtensibleBytes);
        // The sub-format follows the extension size, the 2 valid-bits bytes and the 4 channel-mask
        // bytes: 18 + 6 = 24.
        const uint8_t* g = p + 24;
        if (std::memcmp(g, kAtrac3PlusGuid, sizeof kAtrac3PlusGuid) != 0)
            return Refuse(why, kSceAtracErrorNotAtrac,
                          "format tag 0xFFFE with sub-format %08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                          " is not ATRAC3plus", U32(g), U16(g + 4), U16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13],
                          g[14], g[15]);
        file.codec = AtracCodec::kAtrac3Plus;
        file.samplesPerBlock = 2048;
        // Only the bytes after the 22 extensible ones reach the codec as extradata. ATRAC3 passes
        // its 14 bytes unchanged.
        codecBytes += kExtensibleBytes;
        codecSize -= kExtensibleBytes;
    } else if (tag == kTagAtrac3) {
        // The codec does not start without its 14 bytes (coding mode, joint stereo).
        if (extra != kAtrac3CodecBytes)
            return Refuse(why, kSceAtracErrorBadHeader,
                          "ATRAC3 'fmt ' chunk has %" PRIu32 " extension bytes (%d expected)", extra, kAtrac3CodecBytes);
        file.codec = AtracCodec::kAtrac3;
        file.samplesPerBlock = 1024;
    } else {
        return Refuse(why, kSceAtracErrorNotAtrac, "format tag 0x%04X is not ATRAC3 (0x%04X) or ATRAC3plus (0x%04X)",
                      tag, kTagAtrac3, kTagExtensible);
    }
    file.extradata.assign(codecBytes, codecBytes + codecSize);
    // No block size is a broken header; one too large, a format not taken.
    auto badBlockSize = [&](int code) {
        return Refuse(why, code, "block size %d not valid for %s (1 to %d bytes)", file.blockAlign,
                      AtracCodecName(file.codec), kMaxBlockAlign);
    };
    // The checks run in this order, so a file with several faults reports the first of them.
    if (file.blockAlign == 0)
        return badBlockSize(kSceAtracErrorBadHeader);
    if (file.channels < 1 || file.channels > 2)
        return Refuse(why, kSceAtracErrorUnsupported, "%d channel(s) (1 or 2 expected)", file.channels);
    if (file.sampleRate != 44100)
        return Refuse(why, kSceAtracErrorUnsupported, "sample rate %d Hz (44100 expected)", file.sampleRate);
    if (file.blockAlign > kMaxBlockAlign)
        return badBlockSize(kSceAtracErrorUnsupported);
    return 0;
}

}  // namespace

// Messages longer than 255 characters are cut by vsnprintf. The code is always returned, so
// callers can write return Refuse(...).
int Refuse(std::string& why, int code, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    why = line;
    return code;
}

int ParseAtracFile(const uint8_t* data, uint32_t size, AtracFile& file, std::string& why)
{
    // Reset first, so fields a file leaves unset (skip, loop) do not keep values from an earlier
    // parse.
    file = AtracFile{};
    if (data == nullptr)
        return Refuse(why, kSceAtracErrorBadArgument, "no file (null pointer)");
    if (size == 0)
        return Refuse(why, kSceAtracErrorBadArgument, "empty file (0 bytes)");
    // The magic is checked against whatever bytes exist before the size check, so a short file
    // with the wrong magic counts as not RIFF rather than truncated.
    if ((size >= 4 && !Is(data, "RIFF")) || (size >= 12 && !Is(data + 8, "WAVE")))
        return Refuse(why, kSceAtracErrorNotAtrac, "not a RIFF WAVE file");
    if (size < 12)
        return Refuse(why, kSceAtracErrorBadHeader, "file truncated: %" PRIu32 " bytes, a RIFF WAVE header takes 12",
                      size);
    // The chunks end at the end of the RIFF chunk or of the file, whichever
    // comes first.
    const uint64_t end = std::min<uint64_t>(size, uint64_t{8} + U32(data + 4));
    // A chunk that claims more than there is: the file is cut, or its RIFF
    // chunk says it ends sooner.
    auto cut = [&](int code, const uint8_t* chunk, uint64_t present) {
        return Refuse(why, code, "%s: '%s' chunk claims %" PRIu32 " bytes, %" PRIu64 " present",
                      end < size ? "RIFF chunk too short" : "file truncated", Id(chunk).c_str(), U32(chunk + 4),
                      present);
    };

    bool haveFormat = false;
    bool haveData = false;
    bool haveFact = false;
    uint32_t factCount = 0;
    const uint8_t* dataChunk = nullptr;
    uint32_t dataSize = 0;
    bool haveLoop = false;
    uint32_t loopFirst = 0;
    uint32_t loopLast = 0;
    // The walk stops once fewer than 8 bytes remain for a chunk header; any such tail is ignored.
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint8_t* chunk = data + at;
        const uint32_t chunkSize = U32(chunk + 4);
        const uint64_t body = at + 8;
        if ((Is(chunk, "data") && haveData) || (Is(chunk, "fmt ") && haveFormat))
            return Refuse(why, kSceAtracErrorBadHeader, "second '%s' chunk", Id(chunk).c_str());
        // Only the data chunk may be cut short: a chunk claiming 10000 bytes with 6000 present
        // gets dataSize 6000. Its claimed size moves at past end, which stops the walk.
        if (Is(chunk, "data")) {
            haveData = true;
            dataChunk = chunk;
            file.dataOffset = static_cast<uint32_t>(body);
            dataSize = static_cast<uint32_t>(std::min<uint64_t>(chunkSize, end - body));  // cut short: what is there
        } else if (body + chunkSize > end) {
            return cut(kSceAtracErrorBadHeader, chunk, end - body);
        } else if (Is(chunk, "fmt ")) {
            haveFormat = true;
            if (const int error = ReadFormat(data + body, chunkSize, file, why))
                return error;
        } else if (Is(chunk, "fact")) {
            if (chunkSize < 4)
                return ShortChunk(why, "fact", chunkSize, 4);
            haveFact = true;
            factCount = U32(data + body);
            // The skip field is optional; a 4-byte 'fact' chunk skips nothing.
            file.skip = chunkSize >= 8 ? U32(data + body + 4) : 0;
        } else if (Is(chunk, "smpl")) {
            // 36 bytes of sampler data, then the loops, 24 bytes each; the first counts.
            if (chunkSize < 36)
                return ShortChunk(why, "smpl", chunkSize, 36);
            // The loop count is at offset 28. The first loop's start and end are at offsets 8 and
            // 12 within its 24-byte record.
            if (U32(data + body + 28) > 0) {
                if (chunkSize < 36 + 24)
                    return ShortChunk(why, "smpl", chunkSize, 36 + 24);
                haveLoop = true;
                loopFirst = U32(data + body + 36 + 8);
                loopLast = U32(data + body + 36 + 12);
            }
        }
        // Odd-sized chunks are followed by a pad byte that is not counted in their size.
        at = body + chunkSize + (chunkSize & 1u);
    }
    // When both chunks are missing, the message names 'fmt '.
    if (!haveFormat || !haveData)
        return Refuse(why, kSceAtracErrorBadHeader, "no '%s' chunk", haveFormat ? "data" : "fmt ");

    // A trailing partial block is dropped: 10000 bytes with blocks of 384 give 26 blocks, and the
    // last 16 bytes go unused. ReadFormat has already ruled out a block size of 0.
    file.blocks = static_cast<int>(dataSize / static_cast<uint32_t>(file.blockAlign));
    const int64_t decodable = static_cast<int64_t>(file.blocks) * file.samplesPerBlock;
    // 26 ATRAC3 blocks of 1024 give 26624 frames. A skip of 1024 leaves 25600, and a fact count of
    // 25000 cuts this to 25000.
    file.length = decodable - file.skip;
    if (haveFact)
        file.length = std::min<int64_t>(file.length, factCount);
    // The most specific reason for having nothing playable is tried first.
    if (file.length <= 0) {
        if (haveFact && factCount == 0)
            return Refuse(why, kSceAtracErrorNoData, "'fact' chunk gives 0 frames to play");
        if (dataSize < U32(dataChunk + 4))
            return cut(kSceAtracErrorNoData, dataChunk, dataSize);
        if (file.blocks == 0)
            return Refuse(why, kSceAtracErrorNoData, "'data' chunk of %" PRIu32 " bytes holds no whole block of %d",
                          dataSize, file.blockAlign);
        return Refuse(why, kSceAtracErrorNoData, "'fact' chunk skips %" PRId64 " frames, the data holds %" PRId64,
                      file.skip, decodable);
    }
    // A loop counts only when it lies within what is played.
    if (haveLoop && loopFirst >= file.skip && loopLast >= loopFirst && loopFirst - file.skip < file.length) {
        // The smpl positions count decoded frames, so the skip is subtracted. loopEnd is
        // exclusive: with a skip of 1024 and a loop of 2048..10239, loopStart is 1024 and loopEnd
        // is 9216, held to length.
        file.hasLoop = true;
        file.loopStart = loopFirst - file.skip;
        file.loopEnd = std::min<int64_t>(static_cast<int64_t>(loopLast) - file.skip + 1, file.length);
    }
    return 0;
}

}  // namespace psp::detail
