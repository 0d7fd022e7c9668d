// The host's command line: the platform's options (recording among them) and
// the program's own arguments.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "psp/host/options.h"

namespace {

// A single command line exercises three things: how host options are separated from program
// arguments, that every malformed option is refused with the offending text quoted, and how the
// argument block is laid out.
TEST(HostOptionsTest, ParsesPlatformOptionsAndKeepsTheRestForTheProgram)
{
    // "-w" is not a host option and passes through to the program. The screenshot times are given
    // out of order. Everything after "--" goes to the program, even "--window", which the host
    // would otherwise take as its own.
    const char* argv[] = {"psp-demo", "--headless", "--clock=virtual", "--frame-step=0.5",
                          "--screenshot=3,1.5", "--out=/tmp", "-w", "--heap-mb=4", "--", "--window"};
    psp::host::Options options;
    std::string error;
    // The count of 10 must match the array's length, because the parser reads exactly that many
    // entries.
    ASSERT_TRUE(psp::host::ParseOptions(10, argv, options, error)) << error;
    EXPECT_EQ(options.presenter, psp::host::PresenterKind::kHeadless);
    EXPECT_EQ(options.virtualClock, true);
    EXPECT_EQ(options.frameStep, 0.5);
    // The screenshot times come back sorted ascending: "3,1.5" becomes {1.5, 3.0}.
    EXPECT_EQ(options.screenshotTimes, (std::vector<double>{1.5, 3.0}));
    EXPECT_EQ(options.outDirectory, "/tmp");
    EXPECT_EQ(options.heapMegabytes, 4);
    // Program arguments keep their command-line order, with the "--" separator itself dropped.
    EXPECT_EQ(options.programArguments, (std::vector<std::string>{"-w", "--window"}));

    // Each entry is parsed alone and must fail. The cases are a zero step, a non-number, an empty
    // list item, a negative time, a zero or fractional heap, an unknown audio value, a value on a
    // flag, and an unknown long option. Unlike the "-w" above, an unknown "--" option is an error.
    const char* bad[] = {"--frame-step=0", "--frame-step=abc", "--screenshot=1,,2", "--screenshot=-1",
                         "--heap-mb=0",    "--heap-mb=1.5",    "--audio=loud",      "--help=1", "--nope"};
    for (const char* b : bad) {
        const char* args[] = {"psp-demo", b};
        psp::host::Options o;
        EXPECT_FALSE(psp::host::ParseOptions(2, args, o, error)) << b;
        // The message must quote the rejected argument verbatim.
        EXPECT_NE(error.find(b), std::string::npos) << error;
    }

    // The path and each argument are each followed by a NUL, so the empty argument contributes
    // only its terminator.
    const std::vector<char> block = psp::host::BuildArgumentBlock("/app/psp-demo", {"a", ""});
    // The length must be given explicitly: 13 bytes of path plus a NUL, then "a" plus a NUL, then
    // one more NUL, makes 17. A plain C string would stop at the first NUL.
    EXPECT_EQ(std::string(block.begin(), block.end()), std::string("/app/psp-demo\0a\0\0", 17));
}

// The program changes its current directory when it starts: the host's
// paths are made absolute against the caller's directory first.
TEST(HostOptionsTest, PathOptionsAreResolvedAgainstTheCallersDirectory)
{
    const std::string here = std::filesystem::current_path().lexically_normal().string();
    // The parent's text is not normalized, so the "../app" case expects resolution to collapse
    // ".." against it.
    const std::string parent = std::filesystem::current_path().parent_path().string();
    struct Case {
        const char* option;
        // This pointer to member lets one loop check a different path field for each case.
        std::string psp::host::Options::*field;
        std::string expected;
    };
    // Relative paths join the current directory. A trailing slash is dropped, "." becomes the
    // directory itself, ".." is collapsed textually, and "/" stays "/".
    const Case cases[] = {
        {"--out=shots", &psp::host::Options::outDirectory, here + "/shots"},
        {"--out=shots/", &psp::host::Options::outDirectory, here + "/shots"},
        {"--out=.", &psp::host::Options::outDirectory, here},
        {"--out=/tmp/x/../y", &psp::host::Options::outDirectory, "/tmp/y"},
        {"--out=/", &psp::host::Options::outDirectory, "/"},
        {"--app-dir=../app", &psp::host::Options::appDirectory, parent + "/app"},
        {"--record=clips/run.mp4", &psp::host::Options::recordPath, here + "/clips/run.mp4"},
    };
    for (const Case& c : cases) {
        const char* argv[] = {"psp-demo", c.option};
        psp::host::Options options;
        std::string error;
        ASSERT_TRUE(psp::host::ParseOptions(2, argv, options, error)) << error;
        // Parsing keeps the text as given (the record test sees "run.mp4" unchanged), so
        // resolution is a separate step that must follow it.
        ASSERT_TRUE(psp::host::ResolveHostPaths(options, error)) << error;
        EXPECT_EQ(options.*c.field, c.expected) << c.option;
    }

    // Without the options: the screenshots go to the caller's directory, the
    // application directory stays the executable's, nothing is recorded.
    psp::host::Options defaults;
    std::string error;
    // Resolving with no path options fills in only the output directory.
    ASSERT_TRUE(psp::host::ResolveHostPaths(defaults, error)) << error;
    EXPECT_EQ(defaults.outDirectory, here);
    EXPECT_TRUE(defaults.appDirectory.empty());
    EXPECT_TRUE(defaults.recordPath.empty());
}

// Recording forces headless presentation and the virtual clock. Options that agree with this are
// accepted; options that contradict it are refused.
TEST(RecordOptionsTest, RecordImpliesHeadlessAndTheVirtualClockAndRefusesWhatContradictsIt)
{
    const char* argv[] = {"psp-demo", "--record=run.mp4", "--record-length=30", "--headless", "-x"};
    psp::host::Options options;
    std::string error;
    ASSERT_TRUE(psp::host::ParseOptions(5, argv, options, error)) << error;
    EXPECT_EQ(options.recordPath, "run.mp4");
    // The container name is derived from the file's extension.
    EXPECT_STREQ(options.recordContainer, "mp4");
    EXPECT_EQ(options.duration, 30.0);
    // "--record-length" sets the same duration field as "--duration", and the expected length
    // reads it.
    EXPECT_EQ(psp::host::ExpectedRecordSeconds(options), 30.0);
    EXPECT_EQ(options.presenter, psp::host::PresenterKind::kHeadless);
    EXPECT_EQ(options.virtualClock, true);
    EXPECT_EQ(options.programArguments, (std::vector<std::string>{"-x"}));

    const char* plain[] = {"psp-demo"};
    psp::host::Options defaults;
    ASSERT_TRUE(psp::host::ParseOptions(1, plain, defaults, error));
    EXPECT_TRUE(defaults.recordPath.empty());
    EXPECT_FALSE(defaults.duration.has_value());
    // With no duration set, the expected length falls back to 120 seconds.
    EXPECT_EQ(psp::host::ExpectedRecordSeconds(defaults), 120.0);

    struct Case {
        std::vector<const char*> args;
        const char* named;  // the message names it
    };
    // The cases cover a missing or empty path, a zero or non-numeric length, and a negative
    // duration even without recording. They also cover an unsupported extension, where the message
    // lists the accepted ones instead of quoting the argument, a missing or trailing extension,
    // and "--window", "--clock=real" (in either order) or "--frame-step" alongside a recording.
    const Case bad[] = {
        {{"--record="}, "--record="},
        {{"--record"}, "--record"},
        {{"--record=a.mp4", "--record-length=0"}, "--record-length=0"},
        {{"--record=a.mp4", "--record-length=abc"}, "--record-length=abc"},
        {{"--duration=-1"}, "--duration=-1"},
        {{"--record=clip.avi"}, ".mp4, .mkv or .mov"},
        {{"--record=clip"}, "--record=clip"},
        {{"--record=clip.mp4.part"}, "--record=clip.mp4.part"},
        {{"--record=a.mp4", "--window"}, "--window"},
        {{"--clock=real", "--record=a.mp4"}, "--clock=real"},
        {{"--record=a.mp4", "--frame-step=0.5"}, "--frame-step"},
    };
    for (const Case& c : bad) {
        std::vector<const char*> args{"psp-demo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        psp::host::Options o;
        // Clearing the message ensures each search sees only this case's error.
        error.clear();
        EXPECT_FALSE(psp::host::ParseOptions(static_cast<int>(args.size()), args.data(), o, error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    EXPECT_NE(psp::host::OptionsHelp("psp-demo").find("--record=FILE.mp4"), std::string::npos);
}

// The container follows the file name's extension, whatever its case.
TEST(RecordOptionsTest, TheExtensionChoosesTheContainer)
{
    // Matching ignores case and looks only at the file name, so the dot in "dir.x" is ignored. An
    // extension with no stem, a bare "mp4" or a trailing slash gives no container, and "mkv" maps
    // to "matroska".
    const std::pair<const char*, const char*> cases[] = {
        {"a.mp4", "mp4"}, {"dir.x/a.MKV", "matroska"}, {"a.Mov", "mov"},
        {"a.avi", nullptr}, {"mp4", nullptr}, {"a.mp4/", nullptr}, {".mkv", nullptr},
    };
    for (const auto& [path, container] : cases) {
        const char* got = psp::host::RecordContainerFor(path);
        // Null is mapped to "none" because a std::string cannot be built from a null pointer.
        EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got),
                  container == nullptr ? std::string("none") : std::string(container))
            << path;
    }
}

// The short forms, the run's length with or without a recording, and the
// debug text hidden.
TEST(HostOptionsTest, ShortFormsDurationAndHiddenDebugText)
{
    // The "-h" after "--" belongs to the program, so it must not also count as the host's help
    // flag.
    const char* argv[] = {"psp-demo", "-h", "-V", "--duration=12.5", "--hide-debug-text", "--", "-h"};
    psp::host::Options options;
    std::string error;
    ASSERT_TRUE(psp::host::ParseOptions(7, argv, options, error)) << error;
    EXPECT_TRUE(options.help);
    EXPECT_TRUE(options.version);
    EXPECT_EQ(options.duration, 12.5);
    EXPECT_TRUE(options.hideDebugText);
    EXPECT_EQ(options.programArguments, (std::vector<std::string>{"-h"}));

    const char* later[] = {"psp-demo", "--record-length=3", "--duration=4"};
    psp::host::Options o;
    ASSERT_TRUE(psp::host::ParseOptions(3, later, o, error)) << error;
    EXPECT_EQ(o.duration, 4.0) << "the later of the two synonyms holds";
    const std::string help = psp::host::OptionsHelp("psp-demo");
    // The help text must list the short forms, the duration option and the keys the host handles.
    for (const char* listed : {"-h, --help", "-V, --version", "--duration=", "--hide-debug-text", "Space", "F11",
                               "Alt+Enter", "Tab", "F12", "Escape"})
        EXPECT_NE(help.find(listed), std::string::npos) << listed;
}

}  // namespace
