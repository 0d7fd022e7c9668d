#pragma once
// The host's presenters: where displayed frames go.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psp/host/display.h"

union SDL_Event;

namespace psp::detail {

class SdlAudioOutput;

// Writes the frames shown at or after each of the given display times as
// PNG files "frame-NNNNNN.png" (the frame number) into a directory.
class ScreenshotPresenter : public host::Presenter {
public:
    ScreenshotPresenter(std::vector<double> times, std::string directory);
    void Present(const host::Frame& frame, uint64_t frameNumber, double displayTime) override;

    // At the run's end: writes a line on stderr for each time the run never
    // reached, and answers whether every screenshot was taken and written.
    bool Finish();

private:
    std::vector<double> times;  // sorted
    std::size_t next = 0;
    std::string directory;
    double lastTime = 0.0;  // the display time of the last frame shown
    int failures = 0;       // files that could not be written
};

// A window showing the display scaled by a whole factor. Open() fails when
// no display can be opened; Run() serves the window on the calling thread
// until the process ends.
//
// The viewer's keys: Escape (or closing the window, or the window vanishing)
// is the HOME button; Space pauses the platform (the clock, the display and
// the sound) and goes on; F11 or Alt+Enter toggles fullscreen; Tab hides or
// shows the debug text; F12 saves the shown frame as a PNG.
class WindowPresenter : public host::Presenter {
public:
    explicit WindowPresenter(std::string screenshotDirectory);
    ~WindowPresenter() override;
    bool Open(std::string& error);
    // The sound device paused along with the platform (not owned; may be null).
    void SetSound(SdlAudioOutput* sound);
    void Present(const host::Frame& frame, uint64_t frameNumber, double displayTime) override;
    [[noreturn]] void Run();

private:
    struct State;
    std::unique_ptr<State> state;

    static bool WindowGone(const SDL_Event& event);
    void Pause(bool paused);
    void SaveScreenshot(const host::Frame& frame, uint64_t frameNumber);
    void Draw(const host::Frame& frame);
};

}  // namespace psp::detail
