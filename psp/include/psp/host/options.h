#pragma once
// The host's command line: options that belong to the platform (how the
// program is shown, clocked and recorded), and the program's own arguments.

#include <optional>
#include <string>
#include <vector>

namespace psp::host {

enum class PresenterKind { kAuto, kWindow, kHeadless };
enum class AudioKind { kAuto, kSdl, kNone };

struct Options {
    PresenterKind presenter = PresenterKind::kAuto;
    std::optional<bool> virtualClock;    // unset: virtual when headless
    double frameStep = 0.0;              // 0: one display period
    std::vector<double> screenshotTimes; // sorted
    std::string outDirectory = ".";
    std::string appDirectory;            // empty: the executable's directory
    AudioKind audio = AudioKind::kAuto;
    int heapMegabytes = 0;               // 0: the handheld's budget
    bool stats = false;
    int geThreads = 0;                   // 0: as many as the machine has, up to 2
    std::string recordPath;              // empty: no recording; else headless, virtual clock
    const char* recordContainer = nullptr;  // the recording's container, from its extension
    std::optional<double> duration;      // the run ends (HOME) at this display time
    bool hideDebugText = false;          // the debug text is written but not shown
    bool help = false;
    bool version = false;
    std::vector<std::string> programArguments;  // everything else, in order
};

// Parses argv[1..]. On a bad option returns false with a one-line message in
// `error`.
//
// Options start with "--"; "-h" and "-V" are --help and --version. Anything
// else, and everything after "--", is the program's.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Makes the host's path options (--out, --app-dir, --record) absolute against
// the caller's current directory. The program changes its current directory
// to the application directory when it starts, so a relative path would
// otherwise be read against another directory than the one the user meant.
// False with a message in `error` when the current directory is unknown.
bool ResolveHostPaths(Options& options, std::string& error);

// The container a recording is written in, named as FFmpeg names it, from
// the file name's extension (any case): .mp4, .mkv, .mov. Null for any other.
const char* RecordContainerFor(const std::string& path);

// The length a recording expects, for its progress bar: the run's duration
// when one is set, otherwise the demo's two minutes.
double ExpectedRecordSeconds(const Options& options);

// The text of --help.
std::string OptionsHelp(const std::string& programName);

// The argument block the program's start entry receives: the program path
// and the program's arguments, each NUL-terminated, one after another.
std::vector<char> BuildArgumentBlock(const std::string& programPath, const std::vector<std::string>& arguments);

}  // namespace psp::host
