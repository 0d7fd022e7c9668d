/*
 * Prints a tree of profile nodes as shares of the root's time, indented four spaces per level, and
 * a fixed description of the machine. Node times are tick counts divided by gTicksPerSecond, the
 * rate CalibrateProfilerClock stores.
 */
#include "Orv_Profiler.h"

#include <cmath>
#include <memory>

#include "Orv_BaseIo.h"
#include "Orv_Time.h"

uint64_t gTicksPerSecond = 0;

namespace Orv {
namespace {

constexpr int kProfileLevel = 3;
constexpr int kSystemInformationLevel = 2;

// What the machine reports about itself.
constexpr const char* kProcessorVendor = "PSP";
constexpr const char* kProcessorModel = "PSP";
constexpr unsigned kProcessorCount = 1;
constexpr uint64_t kPhysicalMemoryBytes = 24000000;
constexpr uint64_t kVirtualMemoryBytes = 0;

// Prints each node of a sibling list and, below those with timed children, the list of children;
// total is the 100% base, so a 2 s node whose children take 1.5 s of a 4 s total prints 50% and
// 12.5% in self.
void PrintSiblings(BaseIo& io, const ProfileNode* node, int depth, double total)
{
    for (; node != nullptr; node = node->next) {
        const double seconds = GetSeconds(*node);
        const double childSeconds = SumSeconds(node->firstChild);
        for (int i = 0; i < depth; ++i)
            io.Write("    ");
        Print(io, "%s: %f%%", node->name, seconds * 100.0 / total);
        if (childSeconds == 0.0) {
            io.Write("\n");
            continue;
        }
        Print(io, " (%f%% in self)\n", (seconds - childSeconds) * 100.0 / total);
        PrintSiblings(io, node->firstChild, depth + 1, total);
    }
}

}  // namespace

double GetSeconds(const ProfileNode& node)
{
    return static_cast<double>(node.ticks) / static_cast<double>(gTicksPerSecond);
}

double SumSeconds(const ProfileNode* node)
{
    double sum = 0.0;
    for (; node != nullptr; node = node->next)
        sum += GetSeconds(*node);
    return sum;
}

void PrintProfile(const ProfileNode* root)
{
    if (root == nullptr)
        return;
    // The root's own time is the base, so the root prints as 100%.
    PrintSiblings(gConsole->Get(kProfileLevel), root, 0, GetSeconds(*root));
}

void PrintSystemInformation()
{
    // Memory is shown in binary megabytes: 24000000 >> 20 gives 22.
    Print(gConsole->Get(kSystemInformationLevel),
          "%s: %u x %s @ %f Ghz, PhysMem: %u MB, VirtMem: %u MB.\n", kProcessorVendor,
          kProcessorCount, kProcessorModel, static_cast<double>(gTicksPerSecond) * 0x1p-30,
          static_cast<unsigned>(kPhysicalMemoryBytes >> 20),
          static_cast<unsigned>(kVirtualMemoryBytes >> 20));
}

void CalibrateProfilerClock()
{
    // The timer measures a 0.2 s sleep.
    const std::unique_ptr<Time> timer(Time::Create());
    timer->Set(0.0);
    Sleep(0.2);
    const double elapsed = timer->Get();
    // No tick counter: no ticks pass during the measurement.
    const double ticks = 0.0;
    // A clock that has not moved gives no rate rather than a division by 0.
    gTicksPerSecond = (std::isfinite(elapsed) && elapsed > 0.0)
                          ? static_cast<uint64_t>(ticks / elapsed)
                          : 0;
}

}  // namespace Orv
