#pragma once
// The host's presenters: where displayed frames go.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psp/host/display.h"

namespace psp::detail {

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
class WindowPresenter : public host::Presenter {
public:
    explicit WindowPresenter(std::string screenshotDirectory);
    ~WindowPresenter() override;
    bool Open(std::string& error);
    void Present(const host::Frame& frame, uint64_t frameNumber, double displayTime) override;
    [[noreturn]] void Run();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace psp::detail
