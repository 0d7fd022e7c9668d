// Recording a run to MP4: the option, and the files the fixture program's
// runs leave, read back with FFmpeg's libraries.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "psp/host/options.h"
#include "recording_reader.h"

namespace {

using test_support::ReadRecording;
using test_support::Recording;

constexpr double kPeriod = 1001.0 / 60000.0;

// A run of the fixture program, its standard output and error read through
// pipes.
class FixtureRun {
public:
    // fileSizeLimit: the largest file the program may write, 0 for no limit.
    FixtureRun(const std::string& mode, std::vector<std::string> arguments, long fileSizeLimit = 0)
    {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            setenv("RECORD_FIXTURE", mode.c_str(), 1);
            if (fileSizeLimit > 0) {
                // Writing past it fails with EFBIG instead of ending the process.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::string path = RECORD_FIXTURE_PATH;
            std::vector<char*> argv{path.data()};
            for (std::string& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }
    ~FixtureRun()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outFd >= 0)
            close(outFd);
        if (errFd >= 0)
            close(errFd);
    }

    // Reads standard output until it holds `text`; false if it ends first.
    bool WaitForOutput(const std::string& text)
    {
        while (out.find(text) == std::string::npos)
            if (!ReadSome(outFd, out))
                return false;
        return true;
    }

    void Signal(int number) { kill(pid, number); }

    // Reads both pipes to their end and returns the exit status (1000 and
    // the signal's number when a signal ended the process).
    int Wait()
    {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        bool open[2] = {true, true};
        while (open[0] || open[1]) {
            for (int i = 0; i < 2; ++i)
                fds[i].fd = open[i] ? (i == 0 ? outFd : errFd) : -1;
            if (poll(fds, 2, -1) < 0)
                break;
            if (open[0] && fds[0].revents != 0)
                open[0] = ReadSome(outFd, out);
            if (open[1] && fds[1].revents != 0)
                open[1] = ReadSome(errFd, err);
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
        return status;
    }

    std::string out;
    std::string err;

private:
    static bool ReadSome(int fd, std::string& into)
    {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int status = -1;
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

TEST(RecordOptionsTest, RecordImpliesHeadlessAndTheVirtualClockAndRefusesWhatContradictsIt)
{
    const char* argv[] = {"psp-demo", "--record=run.mp4", "--record-length=30", "--headless", "-x"};
    psp::host::Options options;
    std::string error;
    ASSERT_TRUE(psp::host::ParseOptions(5, argv, options, error)) << error;
    EXPECT_EQ(options.recordPath, "run.mp4");
    EXPECT_EQ(options.recordSeconds, 30.0);
    EXPECT_EQ(options.presenter, psp::host::PresenterKind::kHeadless);
    EXPECT_EQ(options.virtualClock, true);
    EXPECT_EQ(options.programArguments, (std::vector<std::string>{"-x"}));

    const char* plain[] = {"psp-demo"};
    psp::host::Options defaults;
    ASSERT_TRUE(psp::host::ParseOptions(1, plain, defaults, error));
    EXPECT_TRUE(defaults.recordPath.empty());
    EXPECT_EQ(defaults.recordSeconds, 120.0);

    struct Case {
        std::vector<const char*> args;
        const char* named;  // the message names it
    };
    const Case bad[] = {
        {{"--record="}, "--record="},
        {{"--record"}, "--record"},
        {{"--record=a.mp4", "--record-length=0"}, "--record-length=0"},
        {{"--record=a.mp4", "--record-length=abc"}, "--record-length=abc"},
        {{"--record-length=60"}, "--record-length"},
        {{"--record=a.mp4", "--window"}, "--window"},
        {{"--clock=real", "--record=a.mp4"}, "--clock=real"},
        {{"--record=a.mp4", "--frame-step=0.5"}, "--frame-step"},
    };
    for (const Case& c : bad) {
        std::vector<const char*> args{"psp-demo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        psp::host::Options o;
        error.clear();
        EXPECT_FALSE(psp::host::ParseOptions(static_cast<int>(args.size()), args.data(), o, error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    EXPECT_NE(psp::host::OptionsHelp("psp-demo").find("--record=FILE.mp4"), std::string::npos);
}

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
        ASSERT_EQ(run.Wait(), c.status) << run.err;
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
        EXPECT_EQ(run.Wait(), c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (c.status == 1) {
            EXPECT_NE(run.err.find(c.path + " is incomplete"), std::string::npos) << run.err;
        }
        EXPECT_EQ(Exists(c.path), c.fileLeft);
    }
}

}  // namespace
