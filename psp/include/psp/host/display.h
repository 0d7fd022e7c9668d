#pragma once
// Host-side controls of the clock and the display: which clock the program's
// time of day follows, and where displayed frames go (a window, or nowhere
// but screenshots).

#include <cstdint>
#include <string>
#include <vector>

namespace psp::host {

// Period of the handheld's display refresh, 59.94 Hz.
constexpr double kDisplayPeriod = 1001.0 / 60000.0;

enum class ClockKind {
    kReal,     // the system clock
    kVirtual,  // starts at the system time, advances only per vertical blank
};

// Chooses the clock; frameStep is the virtual advance per vertical blank.
void SetClock(ClockKind kind, double frameStep = kDisplayPeriod);
ClockKind GetClock();

// Seconds since the first displayed frame on the platform's clock (0 before).
double DisplayTime();

// Pauses the platform's time and goes on: while paused the clock stands
// still, vertical blanks are not given (a wait for one lasts until the
// pause ends) and audio output waits, so the program sees one continuous
// time line. Callable from any thread.
void SetPaused(bool paused);
bool Paused();

// Ends the run at the first vertical blank whose display time reaches
// `seconds`, as the HOME button ends it: the frames shown before that time
// are the run's. Zero or less: no end (the default).
void SetRunLength(double seconds);

// Whether the debug text screen's characters reach the pixels. Hidden, the
// program still writes its text (the cursor moves as ever), but what is
// under it stays as it was. Shown by default; callable from any thread.
void SetDebugTextShown(bool shown);
bool DebugTextShown();

// On the real clock: the vertical blanks waited for, and those that went by
// unseen because a frame took longer than a display period: between two
// waits with a new frame buffer set in between, while one was displayed. A
// gap with no new buffer, or the one in which the display is switched on
// (the program loading before its first frame), counts none, and a gap of
// more than half a second counts as a pause.
struct VblankCounters {
    uint64_t waits = 0;
    uint64_t missed = 0;
};
VblankCounters Vblanks();

// A frame as the display showed it: 480 x 272 pixels, 0xAABBGGRR words.
struct Frame {
    int width = 480;
    int height = 272;
    std::vector<uint32_t> pixels;
};

// Receives every frame the display shows, at its vertical blank.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Called on the thread that waits for the vertical blank.
    virtual void Present(const Frame& frame, uint64_t frameNumber, double displayTime) = 0;
};

// Sets the presenter (not owned; null: frames go nowhere).
void SetPresenter(Presenter* presenter);

// Copies the frame the display currently shows. False when no frame buffer
// has been chosen yet.
bool CaptureDisplay(Frame& frame);

// Writes a frame as an 8-bit RGB PNG. False (with errno-style message in
// `error`) when the file cannot be written.
bool WritePng(const Frame& frame, const std::string& path, std::string& error);

}  // namespace psp::host
