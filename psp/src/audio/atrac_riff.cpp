#include "atrac_riff.h"

#include <algorithm>
#include <cstring>

#include "psp/atrac.h"

namespace psp::detail {

namespace {

constexpr uint16_t kTagAtrac3 = 0x0270;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int kExtensibleBytes = 22;  // valid bits, channel mask, sub-format
constexpr int kAtrac3CodecBytes = 14;
constexpr int kMaxBlockAlign = 0x4000;

// The sub-format of ATRAC3plus in an extensible format chunk.
constexpr uint8_t kAtrac3PlusGuid[16] = {0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44,
                                         0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

int ReadFormat(const uint8_t* p, uint32_t size, AtracFile& file)
{
    if (size < 16)
        return kSceAtracErrorBadHeader;
    const uint16_t tag = U16(p);
    file.channels = U16(p + 2);
    file.sampleRate = static_cast<int>(std::min<uint32_t>(U32(p + 4), 0x7FFFFFFF));
    file.bitRate = static_cast<int64_t>(U32(p + 8)) * 8;
    file.blockAlign = U16(p + 12);
    const uint32_t extra = size >= 18 ? U16(p + 16) : 0;
    if (18 + extra > size && extra > 0)
        return kSceAtracErrorBadHeader;
    const uint8_t* codecBytes = p + 18;
    uint32_t codecSize = extra;
    if (tag == kTagExtensible) {
        if (extra < kExtensibleBytes)
            return kSceAtracErrorBadHeader;
        if (std::memcmp(p + 24, kAtrac3PlusGuid, sizeof kAtrac3PlusGuid) != 0)
            return kSceAtracErrorNotAtrac;
        file.codec = AtracCodec::kAtrac3Plus;
        file.samplesPerBlock = 2048;
        codecBytes += kExtensibleBytes;
        codecSize -= kExtensibleBytes;
    } else if (tag == kTagAtrac3) {
        // The codec does not start without its 14 bytes (coding mode, joint stereo).
        if (extra != kAtrac3CodecBytes)
            return kSceAtracErrorBadHeader;
        file.codec = AtracCodec::kAtrac3;
        file.samplesPerBlock = 1024;
    } else {
        return kSceAtracErrorNotAtrac;
    }
    file.extradata.assign(codecBytes, codecBytes + codecSize);
    if (file.blockAlign == 0)
        return kSceAtracErrorBadHeader;
    if (file.channels < 1 || file.channels > 2 || file.sampleRate != 44100 || file.blockAlign > kMaxBlockAlign)
        return kSceAtracErrorUnsupported;
    return 0;
}

}  // namespace

int ParseAtracFile(const uint8_t* data, uint32_t size, AtracFile& file)
{
    file = AtracFile{};
    if (data == nullptr || size == 0)
        return kSceAtracErrorBadArgument;
    if ((size >= 4 && !Is(data, "RIFF")) || (size >= 12 && !Is(data + 8, "WAVE")))
        return kSceAtracErrorNotAtrac;
    if (size < 12)
        return kSceAtracErrorBadHeader;
    // The chunks end at the end of the RIFF chunk or of the file, whichever
    // comes first.
    const uint64_t end = std::min<uint64_t>(size, uint64_t{8} + U32(data + 4));

    bool haveFormat = false;
    bool haveData = false;
    bool haveFact = false;
    uint32_t factCount = 0;
    uint32_t dataSize = 0;
    bool haveLoop = false;
    uint32_t loopFirst = 0;
    uint32_t loopLast = 0;
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint8_t* chunk = data + at;
        const uint32_t chunkSize = U32(chunk + 4);
        const uint64_t body = at + 8;
        if (Is(chunk, "data")) {
            if (haveData)
                return kSceAtracErrorBadHeader;
            haveData = true;
            file.dataOffset = static_cast<uint32_t>(body);
            dataSize = static_cast<uint32_t>(std::min<uint64_t>(chunkSize, end - body));  // cut short: what is there
        } else if (body + chunkSize > end) {
            return kSceAtracErrorBadHeader;
        } else if (Is(chunk, "fmt ")) {
            if (haveFormat)
                return kSceAtracErrorBadHeader;
            haveFormat = true;
            if (const int error = ReadFormat(data + body, chunkSize, file))
                return error;
        } else if (Is(chunk, "fact")) {
            if (chunkSize < 4)
                return kSceAtracErrorBadHeader;
            haveFact = true;
            factCount = U32(data + body);
            file.skip = chunkSize >= 8 ? U32(data + body + 4) : 0;
        } else if (Is(chunk, "smpl")) {
            // 36 bytes of sampler data, then the loops, 24 bytes each; the first counts.
            if (chunkSize < 36)
                return kSceAtracErrorBadHeader;
            if (U32(data + body + 28) > 0) {
                if (chunkSize < 36 + 24)
                    return kSceAtracErrorBadHeader;
                haveLoop = true;
                loopFirst = U32(data + body + 36 + 8);
                loopLast = U32(data + body + 36 + 12);
            }
        }
        at = body + chunkSize + (chunkSize & 1u);
    }
    if (!haveFormat || !haveData)
        return kSceAtracErrorBadHeader;

    file.blocks = static_cast<int>(dataSize / static_cast<uint32_t>(file.blockAlign));
    const int64_t decodable = static_cast<int64_t>(file.blocks) * file.samplesPerBlock;
    file.length = decodable - file.skip;
    if (haveFact)
        file.length = std::min<int64_t>(file.length, factCount);
    if (file.length <= 0)
        return kSceAtracErrorNoData;
    // A loop counts only when it lies within what is played.
    if (haveLoop && loopFirst >= file.skip && loopLast >= loopFirst && loopFirst - file.skip < file.length) {
        file.hasLoop = true;
        file.loopStart = loopFirst - file.skip;
        file.loopEnd = std::min<int64_t>(static_cast<int64_t>(loopLast) - file.skip + 1, file.length);
    }
    return 0;
}

}  // namespace psp::detail
