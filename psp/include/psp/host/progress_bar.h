#pragma once
// A progress bar on one terminal line, drawn over itself as the work goes on:
//
//   recording [###############...............]  60.1 of 120 s   240 frames/s  0:14 left
//
// for runs and tools that take a while. It writes to stderr (or the stream
// given), which should be a terminal: the line is redrawn with a carriage
// return, at most ten times a second.
//
// On a terminal that is also the standard output, lines others print there
// would land on the bar's line: ShareTerminalWithStdout routes them above it.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace psp::host {

class ProgressBar {
public:
    // label: what is being done ("recording"); total: the whole, in `unit`s
    // ("s"); rateUnit: what the rate counts ("frames/s").
    ProgressBar(std::string label, double total, std::string unit, std::string rateUnit, std::FILE* out = stderr);
    ProgressBar(ProgressBar&&) noexcept;
    ProgressBar& operator=(ProgressBar&&) noexcept;
    ~ProgressBar();  // stops sharing the terminal

    // Starts the clock the rate and the time left are measured by.
    void Start();

    // Draws `done` of the total; `items` is what has been handled since
    // Start, for the rate, and `itemsLeft` what is still to handle at that
    // rate, for the time left. Unless `last`, nothing is drawn within a tenth
    // of a second of the previous drawing; `last` ends the line.
    void Show(double done, double items, double itemsLeft, bool last);

    // Ends the bar's line if the bar stands on it, so that a message can be
    // printed on a line of its own; the next Show starts a new bar.
    void Break();

    // When the bar's stream and the standard output are the same terminal:
    // from now on the process's standard output passes through the bar, each
    // line printed in the bar's place and the bar drawn again below it (a
    // line still being written holds the bar back until it ends). Call
    // before anything is written to stdout. False, changing nothing, when
    // they are not one terminal.
    bool ShareTerminalWithStdout();
    // Gives stdout its terminal back, once everything written to it has
    // been printed. Show(last) and the destructor do this too.
    void StopSharing();

private:
    using Steady = std::chrono::steady_clock;

    std::string label;
    double total;
    std::string unit;
    std::string rateUnit;
    std::FILE* out;
    Steady::time_point start;
    Steady::time_point lastShown;
    bool shown = false;

    struct Sharing;
    std::unique_ptr<Sharing> sharing;  // null: stdout is left alone
};

}  // namespace psp::host
