// The bundled demo recorded whole, as `--record` makes it: the pictures at
// the display's rate for the 120 seconds and the bundled music beside them,
// of the same length, heard throughout. A recording runs at one display
// period per frame, far too slow under the sanitizers: this test is built
// in the optimised build only, and scripts/test.sh runs it there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "recording_reader.h"

namespace {

using test_support::Child;
using test_support::DescribeStatus;
using test_support::ReadRecording;
using test_support::Recording;

constexpr double kDisplayPeriod = 1001.0 / 60000.0;
constexpr double kLength = 120.0;

TEST(DemoRecording, HoldsTheWholeRunWithTheMusicHeardThroughout)
{
    char pattern[] = "/tmp/psp-demo-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/demo.mp4";
    Child run(DEMO_PROGRAM, {"--record=" + file, "--app-dir=" DEMO_APP_DIR});
    const int status = run.Wait(540.0);
    ASSERT_FALSE(run.timedOut) << "the recording did not end";
    ASSERT_EQ(DescribeStatus(status), "exit 0") << run.err;
    EXPECT_NE(run.out.find("Atrac3Music addr. 0x"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nFPS: "), std::string::npos) << run.out;

    Recording r;
    const std::string error = ReadRecording(file, r);
    std::remove(file.c_str());
    rmdir(pattern);
    ASSERT_EQ(error, "");
    EXPECT_EQ(r.audioStreams, 1);
    EXPECT_NEAR(r.videoSeconds, kLength, 2 * kDisplayPeriod);
    EXPECT_NEAR(r.audioSeconds, r.videoSeconds, 2 * kDisplayPeriod);

    // Every five seconds but the last (where the music ends) has the music
    // in it: the quiet arrival is some 25 dB below full scale, silence far
    // under -50 dB. The levels are printed for a look.
    ASSERT_GT(r.audioRate, 0);
    const auto window = static_cast<std::size_t>(r.audioRate) * 5;
    ASSERT_GE(r.left.size(), window * 24);
    std::vector<double> levels;
    for (std::size_t w = 0; w + 1 < 24; ++w) {
        double power = 0.0;
        for (std::size_t i = w * window; i < (w + 1) * window; ++i)
            power += static_cast<double>(r.left[i]) * r.left[i];
        levels.push_back(10.0 * std::log10(power / static_cast<double>(window) + 1e-30));
        std::printf("%3zu s %6.1f dBFS\n", w * 5, levels.back());
        EXPECT_GT(levels.back(), -50.0) << "silent from " << w * 5 << " s";
    }
    // Quiet at the arrival, loud in the finale.
    EXPECT_GT(levels[22] - levels[0], 8.0);
}

}  // namespace
