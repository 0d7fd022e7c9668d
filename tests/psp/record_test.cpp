// Recording a run to MP4: the files the fixture program's runs leave, read
// back with FFmpeg's libraries.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "child_process.h"
#include "recording_reader.h"

namespace {

using test_support::DescribeStatus;
using test_support::ReadRecording;
using test_support::Recording;

constexpr double kPeriod = 1001.0 / 60000.0;

// A run of the fixture program in the given mode.
class FixtureRun : public test_support::Child {
public:
    FixtureRun(const std::string& mode, std::vector<std::string> arguments, long fileSizeLimit = 0)
        : test_support::Child(RECORD_FIXTURE_PATH, std::move(arguments), {{"RECORD_FIXTURE", mode}}, fileSizeLimit)
    {
    }
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class RecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/record-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

// However the run ends, the file is a finished MP4 of one H.264 and one AAC
// stream of the length of the run, the pictures are the program's, and the
// tone starts with the frame it was started on.
TEST_F(RecordTest, EveryWayARunEndsLeavesAFinishedRecordingInStep)
{
    struct Case {
        const char* mode;
        int status;
        int frames;  // 0: as many as were shown before the signal
    };
    const Case cases[] = {{"exit", 0, 120}, {"error", 1, 90}, {"signal", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string file = dir + "/" + c.mode + ".mp4";
        const std::string shots = dir + "/" + c.mode;
        ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
        FixtureRun run(c.mode, {"--record=" + file, "--screenshot=0.5", "--out=" + shots});
        if (c.frames == 0) {
            ASSERT_TRUE(run.WaitForOutput("drawing\n"));
            run.Signal(SIGINT);
        }
        ASSERT_EQ(DescribeStatus(run.Wait()), "exit " + std::to_string(c.status)) << run.err;
        EXPECT_NE(run.err.find("written to " + file), std::string::npos) << run.err;
        // The screenshots are taken alongside.
        EXPECT_TRUE(Exists(shots + "/frame-000031.png"));

        Recording r;
        ASSERT_EQ(ReadRecording(file, r), "");
        EXPECT_EQ(r.videoStreams, 1);
        EXPECT_EQ(r.audioStreams, 1);
        EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(r.audioCodec, AV_CODEC_ID_AAC);
        EXPECT_EQ(r.audioRate, 44100);
        EXPECT_EQ(r.audioChannels, 2);

        // One picture per display period from 0, none missing.
        ASSERT_GE(r.frameTimes.size(), 90u);
        if (c.frames > 0) {
            EXPECT_EQ(r.frameTimes.size(), static_cast<std::size_t>(c.frames));
        }
        for (std::size_t i = 0; i < r.frameTimes.size(); ++i)
            ASSERT_NEAR(r.frameTimes[i], static_cast<double>(i) * kPeriod, 1e-3) << i;
        // Both streams last as long as the pictures shown; the sound's
        // decoded length is that and the encoder's last frame.
        const double seconds = static_cast<double>(r.frameTimes.size()) * kPeriod;
        EXPECT_NEAR(r.videoSeconds, seconds, 1e-3);
        EXPECT_NEAR(r.audioSeconds, seconds, 1e-3);
        EXPECT_NEAR(r.audioStart, 0.0, 1e-3);
        EXPECT_NEAR(static_cast<double>(r.left.size()) / 44100.0, seconds, 0.05);

        // The colours: R 0x30, G 0x60, B 0xC0 first, R 0xE0, G 0x80, B 0x20
        // from frame 60.
        const std::array<int, 3> before{0x30, 0x60, 0xC0};
        const std::array<int, 3> after{0xE0, 0x80, 0x20};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r.frameColours.front()[k], before[k], 6) << k;
            EXPECT_NEAR(r.frameColours.back()[k], after[k], 6) << k;
        }
        const auto switched = std::find_if(r.frameColours.begin(), r.frameColours.end(),
                                           [](const std::array<int, 3>& rgb) { return rgb[0] > 0x88; });
        ASSERT_EQ(switched - r.frameColours.begin(), 60);

        // Silence, then the tone from the switch on (within a frame).
        const auto onset = std::find_if(r.left.begin(), r.left.end(), [](float v) { return std::fabs(v) > 0.2f; });
        ASSERT_NE(onset, r.left.end());
        const double onsetSeconds = static_cast<double>(onset - r.left.begin()) / 44100.0;
        EXPECT_NEAR(onsetSeconds, 60 * kPeriod, kPeriod);
        float before60 = 0.0f;
        for (auto it = r.left.begin(); it < r.left.begin() + 40000; ++it)
            before60 = std::max(before60, std::fabs(*it));
        EXPECT_LT(before60, 0.01f);
        // and it plays on to the end, at its level (0.49 peak, 0.35 RMS).
        double power = 0.0;
        const std::size_t from = static_cast<std::size_t>(1.1 * 44100);
        const std::size_t to = r.left.size() - 2048;
        for (std::size_t i = from; i < to; ++i)
            power += static_cast<double>(r.left[i]) * r.left[i];
        EXPECT_NEAR(std::sqrt(power / static_cast<double>(to - from)), 0.345, 0.03);
    }
}

// Where no recording can be made the run says so: before the program starts
// (status 2), when writing fails on the way (status 1, the run otherwise
// succeeding), or when nothing was displayed (no file).
TEST_F(RecordTest, WhatCannotBeRecordedIsSaid)
{
    struct Case {
        const char* mode;
        std::string path;
        long fileSizeLimit;  // 0: none
        int status;
        std::string said;
        bool fileLeft;
    };
    const Case cases[] = {
        {"exit", dir + "/missing/run.mp4", 0, 2, "cannot record to '" + dir + "/missing/run.mp4'", false},
        {"exit", dir + "/pipe.mp4", 0, 2, "cannot record to '" + dir + "/pipe.mp4': not a regular file", true},
        {"exit", dir + "/small.mp4", 8192, 1, "recording failed: ", true},
        {"none", dir + "/none.mp4", 0, 0, "no frame was displayed", false},
    };
    ASSERT_EQ(mkfifo((dir + "/pipe.mp4").c_str(), 0644), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FixtureRun run(c.mode, {"--record=" + c.path}, c.fileSizeLimit);
        EXPECT_EQ(DescribeStatus(run.Wait()), "exit " + std::to_string(c.status)) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (c.status == 1) {
            EXPECT_NE(run.err.find(c.path + " is incomplete"), std::string::npos) << run.err;
        }
        EXPECT_EQ(Exists(c.path), c.fileLeft);
    }
}

}  // namespace
