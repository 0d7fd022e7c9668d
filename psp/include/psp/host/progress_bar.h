#pragma once
// A progress bar on one terminal line, drawn over itself as the work goes on:
//
//   recording [###############...............]  60.1 of 120 s   240 frames/s  0:14 left
//
// for runs and tools that take a while. It writes to stderr (or the stream
// given), which should be a terminal: the line is redrawn with a carriage
// return, at most ten times a second.

#include <chrono>
#include <cstdio>
#include <string>

namespace psp::host {

class ProgressBar {
public:
    // label: what is being done ("recording"); total: the whole, in `unit`s
    // ("s"); rateUnit: what the rate counts ("frames/s").
    ProgressBar(std::string label, double total, std::string unit, std::string rateUnit, std::FILE* out = stderr);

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
};

}  // namespace psp::host
