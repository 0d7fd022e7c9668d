#pragma once
// The hierarchical profiler report and the system information line. A profile
// is a tree of nodes, each with the ticks spent in it; the owner creates the
// nodes and counts their ticks. gTicksPerSecond converts ticks to seconds and
// is set by CalibrateProfilerClock.

#include <cstdint>

namespace Orv {

struct ProfileNode {
    uint64_t ticks = 0;
    ProfileNode* next = nullptr;        // next sibling
    ProfileNode* firstChild = nullptr;
    const char* name = nullptr;
};

// ticks / gTicksPerSecond.
double GetSeconds(const ProfileNode& node);

// The seconds of node and all its following siblings; 0 for a null node.
double SumSeconds(const ProfileNode* node);

// Prints root and its following siblings, each with its children indented by
// four spaces a level, as percentages of root's own seconds, through the
// console at message level 3. A node whose children add up to some time also
// shows the share spent in itself. Nothing is printed for a null root.
void PrintProfile(const ProfileNode* root);

// Writes the processor and memory line through the console at message level 2.
void PrintSystemInformation();

// Measures the profiler clock's rate into gTicksPerSecond. This machine has no
// tick counter, so the rate is 0.
void CalibrateProfilerClock();

}  // namespace Orv

// The profiler clock's ticks per second.
extern uint64_t gTicksPerSecond;
