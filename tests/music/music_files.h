#pragma once
// The real ATRAC files the music tests use (made elsewhere, kept beside the
// repository), and decoding one completely through the decoder's calls.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "psp/atrac.h"

namespace music_test {

struct RealFile {
    const char* name;
    int maxSamples;
    int64_t length;        // the file's own: its fact count after the skip, as far as its data goes
    int64_t skip;          // leading frames the file says to drop
    int64_t codecFrames;   // what the codec puts out for all its blocks
};

inline const RealFile kRealFiles[] = {
    {"pspautotests-sample.at3", 2048, 247501, 2048, 123 * 2048},  // ATRAC3plus
    {"methane-snd0.at3", 1024, 2386944, 0, 2331 * 1024},           // ATRAC3, fact after data, claims more
    {"awaker-snd0.at3", 1024, 640904, 1075, 627 * 1024},           // ATRAC3, with a loop chunk
};

inline std::string DataPath(const std::string& name)
{
    return std::string(MUSIC_AUDIO_DATA) + "/" + name;
}

inline bool HaveData()
{
    struct stat st {};
    return stat(MUSIC_AUDIO_DATA, &st) == 0 && S_ISDIR(st.st_mode);
}

#define SKIP_WITHOUT_AUDIO_DATA()                                                     \
    do {                                                                              \
        if (!music_test::HaveData())                                                  \
            GTEST_SKIP() << "no audio files at " MUSIC_AUDIO_DATA;                    \
    } while (0)

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes until the end flag: the samples (stereo) and the number of calls.
// Every call but the last delivers the maximum; only the last says end; a
// call after it is refused with nothing delivered.
inline std::vector<int16_t> DecodeAll(int id, int* calls = nullptr, int limit = 1 << 20)
{
    int max = 0;
    EXPECT_EQ(sceAtracGetMaxSample(id, &max), 0);
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(static_cast<std::size_t>(max) * 2);
    int n = 0;
    for (int end = 0; end == 0 && n < limit; ++n) {
        int samples = -1;
        int remaining = -1;
        const int result = sceAtracDecodeData(id, buffer.data(), &samples, &end, &remaining);
        EXPECT_TRUE(result == 0 || result == kSceAtracErrorBadFrame) << std::hex << result;
        EXPECT_GE(remaining, 0);
        if (end == 0) {
            EXPECT_EQ(samples, max) << "call " << n;
        }
        EXPECT_GE(samples, 0);
        EXPECT_LE(samples, max);
        if (samples < 0 || samples > max)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * samples);
    }
    if (calls != nullptr)
        *calls = n;
    int samples = -1;
    int end = 0;
    int remaining = 0;
    EXPECT_EQ(sceAtracDecodeData(id, buffer.data(), &samples, &end, &remaining), kSceAtracErrorAllDecoded);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(end, 1);
    return all;
}

}  // namespace music_test
