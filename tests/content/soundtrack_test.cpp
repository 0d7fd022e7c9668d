// The demo's music as make-content writes it (the build's Data/tunza.at3),
// decoded by FFmpeg's own decoder: its format and length, and its levels as
// published music has them (integrated loudness, true peak, no DC, no silent
// stretch), with the loudness rising from the quiet arrival to the finale;
// and the master's limiter and DC filter on small signals. That two runs
// write the same bytes is the generator test's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "at3_file.h"
#include "loudness.h"
#include "soundtrack.h"
#include "synth.h"

namespace {

constexpr int kRate = 44100;
constexpr double kLength = 120.0;

uint32_t U32(const std::string& bytes, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return v;
}

// The file's bytes, and its samples with the coder's delay taken off.
class Soundtrack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(DEMO_MUSIC, std::ios::binary);
        bytes = new std::string(std::istreambuf_iterator<char>(in), {});
        music = new at3_file::Audio(at3_file::ReadAudio(DEMO_MUSIC));
        // The 'fact' chunk's second field: the leading samples a player
        // skips.
        const std::size_t fact = bytes->find("fact");
        ASSERT_NE(fact, std::string::npos);
        const uint32_t delay = U32(*bytes, fact + 12);
        ASSERT_LT(delay, music->left.size());
        music->left.erase(music->left.begin(), music->left.begin() + delay);
        music->right.erase(music->right.begin(), music->right.begin() + delay);
        const auto samples = static_cast<std::size_t>(kLength * kRate);
        if (music->left.size() > samples) {
            music->left.resize(samples);
            music->right.resize(samples);
        }
    }
    static void TearDownTestSuite()
    {
        delete bytes;
        delete music;
        bytes = nullptr;
        music = nullptr;
    }

    static std::string* bytes;
    static at3_file::Audio* music;
};

std::string* Soundtrack::bytes = nullptr;
at3_file::Audio* Soundtrack::music = nullptr;

TEST_F(Soundtrack, IsTheDemosLengthAt132Kbps)
{
    ASSERT_GT(bytes->size(), 60u);
    // fmt: ATRAC3, two channels, 44.1 kHz, 384-byte blocks (132 kbit/s).
    const std::size_t fmt = bytes->find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    EXPECT_EQ(U32(*bytes, fmt + 8) & 0xFFFF, 0x0270u);
    EXPECT_EQ(U32(*bytes, fmt + 8) >> 16, 2u);
    EXPECT_EQ(U32(*bytes, fmt + 12), 44100u);
    EXPECT_EQ(U32(*bytes, fmt + 20) & 0xFFFF, 384u);
    // fact: the track is exactly as long as the demo, and all of it decodes.
    const std::size_t fact = bytes->find("fact");
    EXPECT_EQ(U32(*bytes, fact + 8), static_cast<uint32_t>(kLength * kRate));
    EXPECT_EQ(music->left.size(), static_cast<std::size_t>(kLength * kRate));
    // The file is read whole into the program's heap: about 2 MB.
    EXPECT_LT(bytes->size(), 2100000u);
}

TEST_F(Soundtrack, LevelsAreAsPublishedMusicHasThem)
{
    const double integrated = loudness::Integrated(music->left, music->right, kRate);
    const double truePeak = loudness::TruePeak(music->left, music->right, kRate);
    std::printf("integrated loudness %.1f LUFS, true peak %.1f dBFS\n", integrated, truePeak);
    EXPECT_GE(integrated, -18.0);
    EXPECT_LE(integrated, -12.0);
    EXPECT_LT(truePeak, -1.0);
    // No DC: each channel's mean well under a thousandth of full scale.
    for (const std::vector<float>* channel : {&music->left, &music->right}) {
        double sum = 0.0;
        for (const float x : *channel)
            sum += x;
        const double mean = sum / static_cast<double>(channel->size());
        std::printf("DC %.6f\n", mean);
        EXPECT_LT(std::fabs(mean), 1e-3);
    }
}

TEST_F(Soundtrack, NeverSilentForMoreThanTwoSecondsBeforeTheLast)
{
    // Silent: a 50 ms stretch whose RMS is under -60 dBFS on both channels.
    const std::size_t window = kRate / 20;
    const std::size_t end = static_cast<std::size_t>((kLength - 1.0) * kRate);
    double longest = 0.0;
    double from = 0.0;
    double run = 0.0;
    for (std::size_t at = 0; at + window <= end; at += window) {
        double power = 0.0;
        for (std::size_t i = at; i < at + window; ++i)
            power += (music->left[i] * music->left[i] + music->right[i] * music->right[i]) / 2.0;
        const bool silent = std::sqrt(power / static_cast<double>(window)) < 1e-3;
        run = silent ? run + 0.05 : 0.0;
        if (run > longest) {
            longest = run;
            from = static_cast<double>(at) / kRate + 0.05 - run;
        }
    }
    std::printf("longest silence %.2f s\n", longest);
    EXPECT_LE(longest, 2.0) << "silent for " << longest << " s from " << from << " s";
}

// One section per shot, each louder than the one before: the arrival quiet,
// the finale the loudest.
TEST_F(Soundtrack, RisesFromTheArrivalToTheFinale)
{
    const std::vector<double> power = loudness::WeightedPower(music->left, music->right, kRate);
    std::vector<double> levels;
    int bar = 0;
    for (const demo::SectionLength& section : demo::SoundtrackSections()) {
        const auto from = static_cast<std::size_t>(bar * demo::kBarSeconds * kRate);
        bar += section.bars;
        const auto to = static_cast<std::size_t>(bar * demo::kBarSeconds * kRate);
        levels.push_back(loudness::Stretch(power, from, to));
        std::printf("%-10s %5.1f LUFS\n", section.shot, levels.back());
    }
    ASSERT_EQ(levels.size(), 7u);
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_GT(levels[i], levels[i - 1] + 0.5) << "section " << i;
    EXPECT_GE(levels.back() - levels.front(), 10.0) << "from the arrival to the finale";
}

// The limiter: nothing leaves above the ceiling, a peak pulls the gain down
// only around it, and sound below the ceiling passes untouched.
TEST(Synth, LimiterHoldsTheCeilingAndLeavesTheRestAlone)
{
    constexpr double kCeiling = 0.7;
    struct Case {
        const char* what;
        double (*sample)(std::size_t i);
        double untouchedFrom;  // seconds after which the input passes (as good as) as it was
    };
    const Case cases[] = {
        {"a quiet sine", [](std::size_t i) { return 0.5 * std::sin(0.05 * static_cast<double>(i)); }, 0.0},
        {"one spike in a quiet sine",
         [](std::size_t i) { return i == 4410 ? 3.0 : 0.1 * std::sin(0.05 * static_cast<double>(i)); }, 0.5},
        {"a loud sine", [](std::size_t i) { return 2.0 * std::sin(0.05 * static_cast<double>(i)); }, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth::Stereo s(synth::kRate);
        for (std::size_t i = 0; i < s.Size(); ++i)
            s.left[i] = s.right[i] = c.sample(i);
        synth::Limit(s, kCeiling, 0.004, 0.05);
        double peak = 0.0;
        for (std::size_t i = 0; i < s.Size(); ++i) {
            peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
            if (static_cast<double>(i) / synth::kRate >= c.untouchedFrom) {
                ASSERT_NEAR(s.left[i], c.sample(i), 1e-4) << "sample " << i;
            }
        }
        EXPECT_LE(peak, kCeiling + 1e-9);
        // The loud sine comes out at the ceiling, not crushed below it.
        EXPECT_GT(peak, 0.45);
    }
}

// A constant offset is gone within a second; a tone passes.
TEST(Synth, DcFilterRemovesAnOffsetAndKeepsATone)
{
    synth::Stereo s(2 * synth::kRate);
    for (std::size_t i = 0; i < s.Size(); ++i) {
        s.left[i] = 0.25;
        s.right[i] = std::sin(2.0 * synth::kPi * 440.0 * static_cast<double>(i) / synth::kRate);
    }
    synth::BlockDc(s);
    double left = 0.0;
    double right = 0.0;
    for (std::size_t i = synth::kRate; i < s.Size(); ++i) {
        left = std::max(left, std::fabs(s.left[i]));
        right = std::max(right, std::fabs(s.right[i]));
    }
    EXPECT_LT(left, 1e-4);
    EXPECT_NEAR(right, 1.0, 0.01);
}

}  // namespace
