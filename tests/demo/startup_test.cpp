/*
 * Runs the start-up fixture as a child process in one demo mode at a time and checks how the real
 * start-up ends each run: the exit status, the framed error report on stderr, option handling and
 * headless screenshots. The fixture prints "returned" only when its demo sequence runs to its end,
 * so finding or missing that word tells whether start-up reached the program at all.
 * SplitArguments and InitializeRuntime are called directly in this process. The out-of-memory test
 * is compiled only when ORV_FIXED_HEAP is set.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Startup.h"
#include "child_process.h"

namespace {

using test_support::Lines;

// A child process running the start-up fixture in the given mode.
class Child : public test_support::Child {
public:
    // The mode reaches the demo only through STARTUP_FIXTURE in the environment, so the argument
    // list stays free for host options.
    Child(const std::string& mode, std::vector<std::string> arguments)
        : test_support::Child(STARTUP_FIXTURE_PATH, std::move(arguments), {{"STARTUP_FIXTURE", mode}})
    {
    }
};

TEST(StartupTest, UncaughtErrorIsReportedAndEndsHeadlessRunWithStatus1)
{
    Child child("throw", {"--headless"});
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The report's frame line is a '+' followed by 78 dashes, 79 characters in all.
    const std::string rule = "+" + std::string(78, '-');
    const std::vector<std::string> expected = {
        rule,
        "| Application error: Uncaught exception",
        "| Orv::NullPointer: There is no instance of the singleton class Orv::Application",
        "| The above exception was not caught by the application. Please report this",
        "| entire message to the author of the application you are running.",
        rule,
    };
    const std::vector<std::string> lines = Lines(child.err);
    auto first = std::find(lines.begin(), lines.end(), rule);
    ASSERT_NE(first, lines.end()) << child.err;
    // Guarantees that first + 6 stays inside lines before the six report lines are copied out and
    // compared.
    ASSERT_GE(lines.end() - first, 6) << child.err;
    EXPECT_EQ(std::vector<std::string>(first, first + 6), expected);
}

TEST(StartupTest, NormalEndIsStatus0)
{
    Child child("return", {"--headless"});
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.err;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.out.find("returned"), std::string::npos);
}

TEST(StartupTest, InterruptEndsARunPromptlyThroughTheExitCallback)
{
    for (int sig : {SIGINT, SIGTERM}) {
        Child child("loop", {"--headless"});
        // Waiting for "running" makes the signal land while the demo loop is under way rather than
        // during start-up; the expected status 0 means the run ended normally, not by the signal.
        ASSERT_TRUE(child.WaitForOutput("running")) << child.out;
        kill(child.pid, sig);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << ": " << child.err;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(StartupTest, HostOptionsAreCheckedBeforeTheProgramStarts)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* out;
        const char* err;
        // Set for the child; a device that cannot open is said in one line.
        std::vector<std::pair<std::string, std::string>> environment = {};
    };
    // An empty out or err expectation checks nothing, because find("") is 0 on any string;
    // "--help" only checks stdout, for example.
    const Case cases[] = {
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"--clock=sundial"}, 2, "", "expected real or virtual"},
        {{"--help"}, 0, "--screenshot=T1,T2", ""},
        {{"-h"}, 0, "--screenshot=T1,T2", ""},
        {{"--version"}, 0, "startup_fixture 1.1 (module Orv_Application)\n", ""},
        {{"-V"}, 0, "startup_fixture 1.1 (module Orv_Application)\n", ""},
        {{"--record=clip.avi"}, 2, "", "must end in .mp4, .mkv or .mov"},
        // A display nobody serves is named; a sound device that is not
        // there is said once, without the sound libraries' own lines.
        {{"--window"}, 2, "", "startup_fixture: cannot open a window: cannot reach the X display ':97' (DISPLAY)",
         {{"DISPLAY", ":97"}}},
        {{"--audio=sdl", "--headless"}, 2, "", "startup_fixture: cannot open the sound device: ",
         {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99,0"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> environment = c.environment;
        // Every case runs the "return" demo, so a "returned" line on stdout would show the program
        // started despite the option.
        environment.emplace_back("STARTUP_FIXTURE", "return");
        test_support::Child child(STARTUP_FIXTURE_PATH, c.arguments, environment);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments[0];
        EXPECT_NE(child.out.find(c.out), std::string::npos) << child.out;
        EXPECT_NE(child.err.find(c.err), std::string::npos) << child.err;
        EXPECT_EQ(child.out.find("returned"), std::string::npos) << c.arguments[0];
        // Only the device cases set an environment, and for them the whole of stderr must be the
        // single error line.
        if (!c.environment.empty()) {
            EXPECT_EQ(Lines(child.err).size(), 1u) << child.err;
        }
    }
}

TEST(SplitArgumentsTest, SplitsAtMost19StringsAndClosesWithNull)
{
    // Holds kMaxArguments pointers plus one for the closing null.
    char* argv[kMaxArguments + 1];
    EXPECT_EQ(SplitArguments(0, nullptr, argv), 0);
    EXPECT_EQ(argv[0], nullptr);

    std::vector<char> block;
    // Builds 25 NUL-terminated strings "a0" to "a24" back to back; the test expects only the first
    // 19 to be kept.
    for (int i = 0; i < 25; ++i) {
        const std::string s = "a" + std::to_string(i);
        block.insert(block.end(), s.begin(), s.end());
        block.push_back('\0');
    }
    ASSERT_EQ(SplitArguments(static_cast<SceSize>(block.size()), block.data(), argv), 19);
    EXPECT_STREQ(argv[0], "a0");
    EXPECT_STREQ(argv[18], "a18");
    EXPECT_EQ(argv[19], nullptr);

    // The last string has no NUL; the expected "x" rather than "xy" shows its final byte is given
    // up so the string can end inside the block.
    char unterminated[] = {'p', '\0', 'x', 'y'};
    ASSERT_EQ(SplitArguments(sizeof unterminated, unterminated, argv), 2);
    EXPECT_STREQ(argv[0], "p");
    EXPECT_STREQ(argv[1], "x");  // cut at the block's end, never read past it
}

TEST(SplitArgumentsTest, CurrentDirectoryFollowsTheProgramPath)
{
    // InitializeRuntime changes the working directory of this process, so the original is saved
    // here and restored at the end.
    char original[4096];
    ASSERT_NE(getcwd(original, sizeof original), nullptr);
    char program[] = "program";
    char* plain[] = {program, nullptr};
    InitializeRuntime(1, plain);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, original);

    char inTmp[] = "/tmp/program";
    char* withPath[] = {inTmp, nullptr};
    InitializeRuntime(1, withPath);
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, "/tmp");

    char missing[] = "/no/such/dir/program";
    char* withMissing[] = {missing, nullptr};
    // The directory does not exist, so the working directory stays at /tmp from the call before.
    InitializeRuntime(1, withMissing);
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, "/tmp");
    // Restores the directory so later tests in this process do not run from /tmp.
    ASSERT_EQ(chdir(original), 0);
}

}  // namespace

namespace {

TEST(StartupTest, HeadlessScreenshotsAreTakenAtTheirDisplayTimes)
{
    // mkdtemp replaces the XXXXXX in place with a fresh, unique directory name.
    char directory[] = "/tmp/psp-shots-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    Child child("frames", {"--headless", "--screenshot=0,0.5,1.0,99", std::string("--out=") + directory});
    const int status = child.Wait();
    // The virtual clock advances one display period per frame: frame 1 is
    // shown at 0, and 0.5 s and 1.0 s are reached at frames 31 and 61. The
    // run ends before 99 s, which it says, and so ends as failed.
    ASSERT_TRUE(WIFEXITED(status)) << child.err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << child.err;
    EXPECT_NE(child.err.find("screenshot at 99 s not taken"), std::string::npos) << child.err;
    std::vector<std::string> names;
    // Frame numbers are zero-padded to six digits.
    for (const char* name : {"frame-000001.png", "frame-000031.png", "frame-000061.png"}) {
        const std::string path = std::string(directory) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        unsigned char header[24] = {};
        EXPECT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
        std::fclose(file);
        // Byte 0 of the PNG signature is not a letter; bytes 1 to 3 spell "PNG".
        EXPECT_EQ(std::memcmp(header + 1, "PNG", 3), 0);
        // Width and height from the header chunk, big-endian.
        EXPECT_EQ((header[18] << 8) | header[19], 480);
        EXPECT_EQ((header[22] << 8) | header[23], 272);
        std::remove(path.c_str());
    }
    // rmdir fails on a directory that is not empty, so it succeeds only if the three removed files
    // were the only screenshots written.
    EXPECT_EQ(rmdir(directory), 0) << "unexpected further screenshots";
}

}  // namespace

#if ORV_FIXED_HEAP
namespace {

// Only where the program has the handheld's fixed heap (not under the
// sanitizers, which bring their own allocator).
TEST(StartupTest, FixedHeapOutOfMemoryEndsInTheReport)
{
    // Through the framework's allocator, and inside the standard library.
    const struct {
        const char* mode;
        const char* line;
    } cases[] = {{"oom", "| Orv::OutOfMemory: Out of memory in Orv::AllocateMemory\n"},
                 {"grow", "| std::bad_alloc: Out of memory\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A 1 MB heap runs out quickly: at 10240 bytes per block, the "oom" mode fails after about
        // 100 allocations.
        Child child(c.mode, {"--headless", "--heap-mb=1"});
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << child.err;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(child.err.find(c.line), std::string::npos) << child.err;
    }
}

}  // namespace
#endif
