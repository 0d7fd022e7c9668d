// The process's entry: the system that loads the program module. It takes the
// host's options, sets up the clock, the display's presenter and the HOME
// button, hands the program its argument block through its start entry, and
// then serves the window (or waits) while the program runs on its own
// threads. The program ends the process.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "presenters.h"
#include "psp/heap.h"
#include "psp/host/audio.h"
#include "psp/host/display.h"
#include "psp/host/ge.h"
#include "psp/host/kernel.h"
#include "psp/host/options.h"
#include "psp/host/session.h"
#include "psp/module.h"
#include "record_presenter.h"
#include "sdl_audio_output.h"

namespace {

std::string ExecutableDirectory(const char* argv0)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

std::string BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How a device that cannot be opened is reported: "cannot open <device>"
// when it was asked for, else "no <missing> (...); running <instead>".
struct DeviceNames {
    const char* device;
    const char* missing;
    const char* instead;
};

// Opens a window or a sound device. One the options asked for must open:
// false when it cannot. One chosen by default is dropped with a note, and
// the run goes on without it.
template <class Device>
bool OpenDevice(std::unique_ptr<Device>& device, bool required, const std::string& program, const DeviceNames& names)
{
    std::string error;
    if (device->Open(error))
        return true;
    device.reset();
    if (required) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program.c_str(), names.device, error.c_str());
        return false;
    }
    std::fprintf(stderr, "%s: no %s (%s); running %s\n", program.c_str(), names.missing, error.c_str(),
                 names.instead);
    return true;
}

// Hands every frame to two presenters: the screenshots and the recording.
class PresenterPair : public psp::host::Presenter {
public:
    PresenterPair(psp::host::Presenter& first, psp::host::Presenter& second) : first(first), second(second) {}
    void Present(const psp::host::Frame& frame, uint64_t frameNumber, double displayTime) override
    {
        first.Present(frame, frameNumber, displayTime);
        second.Present(frame, frameNumber, displayTime);
    }

private:
    psp::host::Presenter& first;
    psp::host::Presenter& second;
};

// The recording, finished whichever way the program ends: through the kernel
// (its exit, the HOME button, a signal, an uncaught-error report) or through
// the C library's exit.
psp::detail::RecordPresenter* gRecorder = nullptr;

void FinishRecording()
{
    if (gRecorder != nullptr && !gRecorder->Finish() && psp::host::GetExitStatus() == 0)
        psp::host::SetExitStatus(1);
}

// The screenshots: a time the run never reached, or a file that could not be
// written, ends the run as failed.
psp::detail::ScreenshotPresenter* gScreenshots = nullptr;

void FinishScreenshots()
{
    psp::detail::ScreenshotPresenter* const screenshots = std::exchange(gScreenshots, nullptr);
    if (screenshots != nullptr && !screenshots->Finish() && psp::host::GetExitStatus() == 0)
        psp::host::SetExitStatus(1);
}

[[noreturn]] void WaitForever()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    while (true)
        never.wait(lock);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace psp::host;
    // This thread serves the platform from here on: its allocations are not
    // the program's.
    EnterPlatformThread();
    // Before any other thread exists: every thread inherits the blocked
    // exit signals, which only the layer's signal thread takes.
    InstallExitSignals();
    const std::string program = BaseName(argv[0]);

    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }
    if (!ResolveHostPaths(options, error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(OptionsHelp(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        // The module's name is written with its quotes.
        std::string module(module_info.name, strnlen(module_info.name, sizeof module_info.name));
        if (module.size() >= 2 && module.front() == '"' && module.back() == '"')
            module = module.substr(1, module.size() - 2);
        std::printf("%s %d.%d (module %s)\n", program.c_str(), module_info.versionMajor, module_info.versionMinor,
                    module.c_str());
        return 0;
    }

    std::string appDirectory = options.appDirectory.empty() ? ExecutableDirectory(argv[0]) : options.appDirectory;
    if (!IsDirectory(appDirectory)) {
        std::fprintf(stderr, "%s: the application directory '%s' does not exist\n", program.c_str(),
                     appDirectory.c_str());
        return 2;
    }
    if (!options.screenshotTimes.empty() && !IsDirectory(options.outDirectory)) {
        struct stat st {};
        std::fprintf(stderr, "%s: the screenshot directory '%s' %s\n", program.c_str(), options.outDirectory.c_str(),
                     stat(options.outDirectory.c_str(), &st) == 0 ? "is not a directory" : "does not exist");
        return 2;
    }
    // The heap took its budget from --heap-mb before the program's static
    // initialisers ran; a build without the handheld's heap has none.
    if (options.heapMegabytes > 0 && HeapBudget() != static_cast<std::size_t>(options.heapMegabytes) << 20)
        std::fprintf(stderr, "%s: --heap-mb has no effect in this build (no fixed heap)\n", program.c_str());

    std::unique_ptr<psp::detail::WindowPresenter> window;
    if (options.presenter != PresenterKind::kHeadless) {
        window = std::make_unique<psp::detail::WindowPresenter>(options.outDirectory);
        if (!OpenDevice(window, options.presenter == PresenterKind::kWindow, program,
                        {"a window", "display", "headless"}))
            return 2;
    }
    const bool headless = window == nullptr;
    SetInteractive(!headless);
    SetClock(options.virtualClock.value_or(headless) ? ClockKind::kVirtual : ClockKind::kReal,
             options.frameStep > 0.0 ? options.frameStep : kDisplayPeriod);

    // Sound: the device by default in a window, none headless (the channels
    // are paced all the same).
    std::unique_ptr<psp::detail::SdlAudioOutput> sound;
    if (options.audio == AudioKind::kSdl || (options.audio == AudioKind::kAuto && !headless)) {
        sound = std::make_unique<psp::detail::SdlAudioOutput>();
        if (!OpenDevice(sound, options.audio == AudioKind::kSdl, program,
                        {"the sound device", "sound device", "silent"}))
            return 2;
    }
    SetAudioOutput(sound.get());
    if (window != nullptr)
        window->SetSound(sound.get());

    // A recording implies headless: the options saw to that.
    std::unique_ptr<psp::detail::RecordPresenter> recorder;
    if (!options.recordPath.empty()) {
        recorder = std::make_unique<psp::detail::RecordPresenter>();
        psp::detail::RecordPresenter::Settings settings;
        settings.path = options.recordPath;
        settings.container = options.recordContainer;
        settings.expectedSeconds = ExpectedRecordSeconds(options);
        settings.progress = isatty(STDERR_FILENO) != 0;
        if (!recorder->Open(settings, error)) {
            std::fprintf(stderr, "%s: cannot record to '%s': %s\n", program.c_str(), options.recordPath.c_str(),
                         error.c_str());
            return 2;
        }
        gRecorder = recorder.get();
        AtProcessEnd(FinishRecording);
        std::atexit(FinishRecording);
        SetAudioRecorder(recorder.get());
    }

    std::unique_ptr<psp::detail::ScreenshotPresenter> screenshots;
    std::unique_ptr<PresenterPair> both;
    if (headless) {
        if (!options.screenshotTimes.empty()) {
            screenshots = std::make_unique<psp::detail::ScreenshotPresenter>(options.screenshotTimes,
                                                                            options.outDirectory);
            gScreenshots = screenshots.get();
            AtProcessEnd(FinishScreenshots);
            std::atexit(FinishScreenshots);
        }
        if (screenshots != nullptr && recorder != nullptr) {
            both = std::make_unique<PresenterPair>(*screenshots, *recorder);
            SetPresenter(both.get());
        } else if (screenshots != nullptr) {
            SetPresenter(screenshots.get());
        } else if (recorder != nullptr) {
            SetPresenter(recorder.get());
        }
    } else {
        SetPresenter(window.get());
    }

    if (options.duration)
        SetRunLength(*options.duration);
    if (options.hideDebugText)
        SetDebugTextShown(false);
    if (options.stats)
        AtProcessEnd(PrintGeStatistics);
    if (options.geThreads != 0)
        SetGeThreads(options.geThreads);

    // The program path lies in the application directory, so the program's
    // start-up makes that its current directory.
    std::vector<char> block = BuildArgumentBlock(appDirectory + "/" + program, options.programArguments);
    module_start(static_cast<SceSize>(block.size()), block.data());

    if (window != nullptr)
        window->Run();
    WaitForever();
}
