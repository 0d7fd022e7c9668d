/*
 * Turns the host's command line into an Options record and derives values from it. ParseOptions
 * walks the arguments once, sends each one after "--" or not starting with "--" to the program's
 * argument list, stops at the first bad option with a message in error, and then lets a recording
 * force headless output and the virtual clock. main runs ResolveHostPaths after a successful
 * parse, so relative paths resolve against the directory the process started in.
 * BuildArgumentBlock packs the program path and its arguments for the module's start entry.
 */
#include "psp/host/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string_view>
#include <utility>

namespace psp::host {
namespace {

// Fails on empty text, trailing characters ("2.5x"), overflow ("1e999") and infinity or NaN; the
// copy exists because strtod needs a terminated string and a substring view has none.
bool ParseNumber(std::string_view text, double& value)
{
    const std::string copy(text);
    if (copy.empty())
        return false;
    char* end = nullptr;
    // strtod only sets errno on failure, so a stale value would make a good number look out of
    // range.
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(value);
}

// Clears first, so a repeated --screenshot replaces the earlier list; duplicates are kept.
bool ParseTimes(std::string_view text, std::vector<double>& times)
{
    times.clear();
    while (true) {
        const std::size_t comma = text.find(',');
        double t = 0.0;
        // An empty piece, as in "1,,2" or a trailing comma, fails here, as does any negative time.
        if (!ParseNumber(text.substr(0, comma), t) || t < 0.0)
            return false;
        times.push_back(t);
        if (comma == std::string_view::npos)
            break;
        // On the last piece comma is npos, and substr(0, npos) above already took the whole rest.
        text.remove_prefix(comma + 1);
    }
    // "60,1,2.5" ends as {1, 2.5, 60}.
    std::sort(times.begin(), times.end());
    return true;
}

}  // namespace

// Options is not reset: each recognised option overwrites its field, so the last of a repeated
// option wins, and on failure the fields set so far remain.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    bool onlyArguments = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The short forms count only before "--"; after it they reach the program unchanged.
        if (!onlyArguments && arg == "-h")
            arg = "--help";
        else if (!onlyArguments && arg == "-V")
            arg = "--version";
        // "-", "-x" and plain words all go to the program; "--" itself passes this test and is
        // caught just below.
        if (onlyArguments || arg.substr(0, 2) != "--") {
            options.programArguments.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyArguments = true;
            continue;
        }
        // Only the first '=' splits, so "--out=a=b" gives the value "a=b"; without '=' the value
        // is empty, which each valued option then rejects.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const bool hasValue = equals != std::string_view::npos;
        const std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view();
        auto bad = [&](const char* why) {
            error = "invalid option '" + std::string(arg) + "': " + why;
            return false;
        };
        // Returns the result of bad, so "--help=1" stops the parse like any other error.
        auto flag = [&](bool& target) {
            if (hasValue)
                return bad("takes no value");
            target = true;
            return true;
        };
        if (name == "--help") {
            if (!flag(options.help))
                return false;
        } else if (name == "--version") {
            if (!flag(options.version))
                return false;
        } else if (name == "--stats") {
            if (!flag(options.stats))
                return false;
        } else if (name == "--hide-debug-text") {
            if (!flag(options.hideDebugText))
                return false;
        } else if (name == "--window" || name == "--headless") {
            if (hasValue)
                return bad("takes no value");
            options.presenter = name == "--window" ? PresenterKind::kWindow : PresenterKind::kHeadless;
        } else if (name == "--clock") {
            if (value == "real")
                options.virtualClock = false;
            else if (value == "virtual")
                options.virtualClock = true;
            else
                return bad("expected real or virtual");
        } else if (name == "--frame-step") {
            // The range is (0, 60]; zero stays the unset value, which main replaces with the
            // display period.
            if (!ParseNumber(value, options.frameStep) || options.frameStep <= 0.0 || options.frameStep > 60.0)
                return bad("expected seconds above 0 and at most 60");
        } else if (name == "--screenshot") {
            if (!ParseTimes(value, options.screenshotTimes))
                return bad("expected times in seconds, such as 1,2.5,60");
        } else if (name == "--out") {
            if (value.empty())
                return bad("expected a directory");
            options.outDirectory = value;
        } else if (name == "--app-dir") {
            if (value.empty())
                return bad("expected a directory");
            options.appDirectory = value;
        } else if (name == "--audio") {
            if (value == "auto")
                options.audio = AudioKind::kAuto;
            else if (value == "sdl")
                options.audio = AudioKind::kSdl;
            else if (value == "none")
                options.audio = AudioKind::kNone;
            else
                return bad("expected auto, sdl or none");
        } else if (name == "--heap-mb") {
            double mb = 0.0;
            // Parsed as a double so "2.0" is accepted as 2, while "2.5" fails the floor test; the
            // range 1 to 1024 matches the heap's own early read of this option.
            if (!ParseNumber(value, mb) || mb < 1.0 || mb > 1024.0 || mb != std::floor(mb))
                return bad("expected a whole number of MiB from 1 to 1024");
            options.heapMegabytes = static_cast<int>(mb);
        } else if (name == "--ge-threads") {
            // Only "1" or "2" pass, and '2' - '0' gives 2; zero means unset, and main then leaves
            // the thread count alone.
            if (value == "1" || value == "2")
                options.geThreads = value[0] - '0';
            else
                return bad("expected 1 or 2");
        } else if (name == "--record") {
            if (value.empty())
                return bad("expected a file name, such as demo.mp4");
            options.recordPath = value;
            // The container follows the extension, case ignored: "DEMO.MKV" gives "matroska".
            options.recordContainer = RecordContainerFor(options.recordPath);
            if (options.recordContainer == nullptr)
                return bad("the file name must end in .mp4, .mkv or .mov, which choose the container");
        } else if (name == "--duration" || name == "--record-length") {
            double seconds = 0.0;
            if (!ParseNumber(value, seconds) || seconds <= 0.0 || seconds > 86400.0)
                return bad("expected seconds above 0 and at most 86400");
            options.duration = seconds;
        } else {
            error = "unknown option '" + std::string(arg) + "' (see --help)";
            return false;
        }
    }
    // A recording plays one frame per display period, made as fast as the
    // program draws.
    if (!options.recordPath.empty()) {
        // Checked after the loop so the order of --record and the conflicting option does not
        // matter.
        const char* conflict = nullptr;
        if (options.presenter == PresenterKind::kWindow)
            conflict = "--window (a recording is made headless)";
        else if (options.virtualClock == false)
            conflict = "--clock=real (a recording follows the virtual clock)";
        else if (options.frameStep != 0.0)
            conflict = "--frame-step (a recording advances one display period per frame)";
        if (conflict != nullptr) {
            error = std::string("--record cannot be combined with ") + conflict;
            return false;
        }
        // Forcing these here means main never tries a window or the real clock for a recording,
        // even when a display exists.
        options.presenter = PresenterKind::kHeadless;
        options.virtualClock = true;
    }
    return true;
}

// Returns the container name for the extension, or nullptr for any other, including a name with no
// extension such as "demo".
const char* RecordContainerFor(const std::string& path)
{
    static constexpr std::pair<std::string_view, const char*> kContainers[] = {
        {".mp4", "mp4"}, {".mkv", "matroska"}, {".mov", "mov"}};
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, container] : kContainers)
        if (extension == suffix)
            return container;
    return nullptr;
}

double ExpectedRecordSeconds(const Options& options)
{
    // 120 seconds when neither --duration nor --record-length was given; the recorder takes it as
    // the expected length for its progress display.
    return options.duration.value_or(120.0);
}

bool ResolveHostPaths(Options& options, std::string& error)
{
    // An empty path means the default and is left empty for main to fill in.
    for (std::string* path : {&options.outDirectory, &options.appDirectory, &options.recordPath}) {
        if (path->empty())
            continue;
        std::error_code failure;
        std::filesystem::path absolute = std::filesystem::absolute(*path, failure);
        if (failure) {
            error = "cannot resolve '" + *path + "' against the current directory: " + failure.message();
            return false;
        }
        // "out/../shots/" run from /home/u becomes "/home/u/shots/", whose filename is empty.
        absolute = absolute.lexically_normal();
        // That empty filename marks a trailing separator, which parent_path drops, giving
        // "/home/u/shots"; the root "/" has no filename either and is kept as it is.
        if (!absolute.has_filename() && absolute != absolute.root_path())
            absolute = absolute.parent_path();  // no trailing separator
        *path = absolute.string();
    }
    return true;
}

std::string OptionsHelp(const std::string& programName)
{
    return "usage: " + programName + " [options] [--] [program arguments]\n"
           "\n"
           "  --window               show the display in a window (default when a display can be opened)\n"
           "  --headless             no window\n"
           "  --clock=real|virtual   the program's clock: the system clock, or one that advances by one\n"
           "                         frame step per vertical blank (default: real in a window, virtual headless)\n"
           "  --frame-step=SECONDS   virtual clock advance per vertical blank (default 1/59.94)\n"
           "  --duration=SECONDS     end the run at this time, as the HOME button ends it\n"
           "  --screenshot=T1,T2,... write a PNG of the frame shown at or after each time T (seconds\n"
           "                         from the first displayed frame), named by frame number\n"
           "  --out=DIR              where screenshots go (default: the current directory)\n"
           "  --app-dir=DIR          the application directory, which holds Data (default: the\n"
           "                         executable's directory)\n"
           "  --audio=auto|sdl|none  sound output (default auto)\n"
           "  --hide-debug-text      the program's debug text line is written but not shown\n"
           "  --heap-mb=N            the program's heap in MiB (default: the handheld's, 22)\n"
           "  --stats                print the graphics engine's counters on exit\n"
           "  --ge-threads=1|2       threads drawing the display (default: 2 on a machine with two cores)\n"
           "  --record=FILE.mp4      record the displayed frames (H.264, 59.94 Hz) and the sound (AAC);\n"
           "                         the extension chooses the container: .mp4, .mkv or .mov;\n"
           "                         implies --headless and --clock=virtual\n"
           "  --record-length=SECONDS  the same as --duration (the progress bar's length; default 120)\n"
           "  -V, --version          print the program's name and version\n"
           "  -h, --help             print this text\n"
           "\n"
           "In a window:\n"
           "  Escape, or closing the window   the HOME button: the program ends\n"
           "  Space                           pause and go on (the clock and the music together)\n"
           "  F11, Alt+Enter                  fullscreen and back\n"
           "  Tab                             hide or show the debug text line\n"
           "  F12                             save a screenshot (into --out, else the current directory)\n";
}

// "/app/game" with {"-x"} gives "/app/game\0-x\0", 13 bytes; the count passed to module_start is
// the block's size, terminators included.
std::vector<char> BuildArgumentBlock(const std::string& programPath, const std::vector<std::string>& arguments)
{
    std::vector<char> block(programPath.begin(), programPath.end());
    block.push_back('\0');
    for (const std::string& a : arguments) {
        block.insert(block.end(), a.begin(), a.end());
        block.push_back('\0');
    }
    return block;
}

}  // namespace psp::host
