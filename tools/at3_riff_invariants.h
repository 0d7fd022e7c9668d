#pragma once
// What the player's reader of ATRAC files (psp::detail::ParseAtracFile)
// promises about any bytes it is given, checked by its fuzz target and by
// the test that replays the fuzzer's inputs: a file it takes has whole blocks
// inside the bytes, something to play within them and a loop inside that; a
// file it refuses gets a decoder error code and a reason.

#include <cstdint>
#include <string>

#include "audio/atrac_riff.h"
#include "psp/atrac.h"

namespace at3_riff {

// Parses size bytes at data; returns what the parser got wrong, or an empty
// string when it kept its promises.
inline std::string Check(const uint8_t* data, uint32_t size)
{
    psp::detail::AtracFile f;
    std::string why;
    const int result = psp::detail::ParseAtracFile(data, size, f, why);
    if (result != 0) {
        if (result < kSceAtracErrorBadArgument || result > kSceAtracErrorNoData)
            return "refused with an unknown code " + std::to_string(result);
        if (why.empty() || why.find('\n') != std::string::npos)
            return "refused without a one-line reason: '" + why + "'";
        return "";
    }
    const int64_t decodable = int64_t{f.blocks} * f.samplesPerBlock;
    if (f.channels < 1 || f.channels > 2 || f.sampleRate != 44100)
        return "took " + std::to_string(f.channels) + " channels at " + std::to_string(f.sampleRate) + " Hz";
    if (f.blockAlign < 1 || f.blockAlign > 0x4000)
        return "took a block size of " + std::to_string(f.blockAlign);
    if (f.codec == psp::detail::AtracCodec::kAtrac3 ? f.samplesPerBlock != 1024 || f.extradata.size() != 14
                                                    : f.samplesPerBlock != 2048)
        return "took a codec with " + std::to_string(f.samplesPerBlock) + " samples per block and " +
               std::to_string(f.extradata.size()) + " codec bytes";
    if (f.blocks < 1 || uint64_t{f.dataOffset} + uint64_t(f.blocks) * uint64_t(f.blockAlign) > size)
        return std::to_string(f.blocks) + " blocks from byte " + std::to_string(f.dataOffset) + " in " +
               std::to_string(size) + " bytes";
    if (f.skip < 0 || f.length <= 0 || f.skip + f.length > decodable)
        return "skip " + std::to_string(f.skip) + " and length " + std::to_string(f.length) + " in " +
               std::to_string(decodable) + " decodable samples";
    if (f.hasLoop && (f.loopStart < 0 || f.loopStart >= f.loopEnd || f.loopEnd > f.length))
        return "loop " + std::to_string(f.loopStart) + " to " + std::to_string(f.loopEnd) + " in a length of " +
               std::to_string(f.length);
    return "";
}

}  // namespace at3_riff
