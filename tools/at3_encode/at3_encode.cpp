// at3-encode: an audio file in, an ATRAC3 music file (.at3) out.
//
//   at3-encode [--bitrate=132|105|66] [--loop] INPUT OUTPUT.at3
//
// Exit status: 0 done, 1 an input or output that failed (nothing is left at
// OUTPUT then), 2 a command line not understood.

extern "C" {
#include <libavutil/log.h>
}

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "at3_encoder.h"
#include "at3_file.h"
#include "psp/host/progress_bar.h"

namespace {

constexpr const char* kUsage = "usage: at3-encode [--bitrate=132|105|66] [--loop] INPUT OUTPUT.at3";

constexpr const char* kHelp =
    "Codes an audio file (WAV, FLAC, Ogg Vorbis, MP3, anything FFmpeg reads;\n"
    "INPUT '-' reads standard input) as ATRAC3 at 44.1 kHz stereo into a RIFF\n"
    "WAVE .at3 file, the demo's music format.\n"
    "\n"
    "  --bitrate=KBPS  132 (the default), 105 or 66 kbit/s (66: joint stereo)\n"
    "  --loop          mark the whole track as a loop (a 'smpl' chunk)\n"
    "  -h, --help      this text\n";

// The defaults are 132 kbit/s and no loop; Parse always fills in input and output.
struct Options {
    int bitrate = 132;
    bool loop = false;
    std::string input;
    std::string output;
};

// Prints the message and the usage line to stderr and ends the process with status 2.
[[noreturn]] void UsageError(const std::string& message)
{
    std::fprintf(stderr, "error: %s\n%s\n", message.c_str(), kUsage);
    std::exit(2);
}

Options Parse(int argc, char** argv)
{
    Options options;
    std::vector<std::string> names;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // '-' and an empty argument are taken as names, not options. After '--' every argument is
        // a name, so a file called '-x' can still be given.
        if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
            names.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "-h" || a == "--help") {
            std::printf("%s\n\n%s", kUsage, kHelp);
            std::exit(0);
        } else if (a == "--loop") {
            options.loop = true;
        } else if (a.rfind("--bitrate=", 0) == 0) {
            const std::string value = a.substr(std::strlen("--bitrate="));
            char* end = nullptr;
            const long kbps = std::strtol(value.c_str(), &end, 10);
            // The value must be entirely digits that strtol consumes, name a bitrate IsBitrate
            // accepts, and come through the narrowing to int unchanged. For example,
            // '--bitrate=132x' stops at 'x' and '--bitrate=' is empty, so both are refused.
            if (value.empty() || *end != '\0' || !at3::IsBitrate(static_cast<int>(kbps)) || kbps != static_cast<int>(kbps))
                UsageError("unknown bitrate '" + value + "' (132, 105 or 66 kbit/s)");
            options.bitrate = static_cast<int>(kbps);
        } else {
            UsageError("unknown option '" + a + "'");
        }
    }
    // Exactly two names are needed; too few and too many get different messages.
    if (names.size() != 2)
        UsageError(names.size() < 2 ? "an INPUT and an OUTPUT file are needed"
                                    : "one INPUT and one OUTPUT file, not " + std::to_string(names.size()) + " files");
    options.input = names[0];
    options.output = names[1];
    return options;
}

// An interrupted run leaves no temporary file behind.
void OnSignal(int number)
{
    // An empty name means no temporary file exists at the moment, so there is nothing to remove.
    const char* pending = at3_file::PendingTemporaryFile();
    if (pending[0] != '\0')
        unlink(pending);
    // Restoring the default action and raising the signal again ends the process as that signal
    // normally would, not with an exit status.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    // The handlers are installed after parsing, so the help and usage exits run without them.
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        signal(number, OnSignal);
    // Failures are said here, in one line, not in FFmpeg's own words.
    av_log_set_level(AV_LOG_QUIET);

    // Timing starts before the input is read, so the reported time and speed include decoding it.
    const auto start = std::chrono::steady_clock::now();
    try {
        // A file that cannot be written is said before the input is read.
        at3_file::CheckWritable(options.output);
        const at3_file::Audio audio = at3_file::ReadAudio(options.input);
        // The track length in seconds at the coder's sample rate.
        const double seconds = static_cast<double>(audio.Samples()) / at3::kSampleRate;

        std::optional<psp::host::ProgressBar> bar;
        // The bar is drawn only when stderr is a terminal, so redirected output gets only the
        // final summary line.
        if (isatty(STDERR_FILENO)) {
            bar.emplace("encoding", seconds, "s", "blocks/s");
            bar->Start();
        }
        // The callback turns blocks done into seconds of audio for the bar and marks the bar
        // finished when done equals total.
        at3_file::WriteAt3(options.output, audio, options.bitrate, options.loop, [&](int64_t done, int64_t total) {
            if (bar)
                bar->Show(seconds * static_cast<double>(done) / static_cast<double>(total), static_cast<double>(done),
                          static_cast<double>(total - done), done == total);
        });

        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A floor of 1 ms on the elapsed time keeps the speed finite for very short inputs.
        const double speed = seconds / std::max(elapsed, 1e-3);
        // The speed gets one decimal below 10x real time and none from 10x up.
        std::fprintf(stderr, "at3-encode: %s of audio at %d kbit/s written to %s in %.1f s (%.*fx real time)\n",
                     at3_file::FormatDuration(seconds).c_str(), options.bitrate, options.output.c_str(), elapsed, speed < 10 ? 1 : 0,
                     speed);
        return 0;
    } catch (const at3_file::Error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "error: out of memory reading %s\n", options.input.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    // Every caught failure has printed one line by now and ends here with status 1. The temporary
    // file has already been removed by its destructor during unwinding.
    return 1;
}
