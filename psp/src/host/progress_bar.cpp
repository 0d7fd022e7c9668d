#include "psp/host/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace psp::host {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::string label, double total, std::string unit, std::string rateUnit, std::FILE* out)
    : label(std::move(label)), total(total), unit(std::move(unit)), rateUnit(std::move(rateUnit)), out(out)
{
}

void ProgressBar::Start()
{
    start = Steady::now();
}

void ProgressBar::Show(double done, double items, double itemsLeft, bool last)
{
    const Steady::time_point now = Steady::now();
    if (!last && shown && now - lastShown < kInterval)
        return;
    lastShown = now;
    shown = true;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const double rate = elapsed > 0.0 ? items / elapsed : 0.0;
    const double left = rate > 0.0 ? itemsLeft / rate : 0.0;
    // A total of nothing (or a count past it) draws an empty (or a full) bar.
    const double fraction = total > 0.0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    const long leftSeconds = std::lround(left);
    std::fprintf(out, "\r%s [%s] %5.1f of %.0f %s  %4.0f %s  %ld:%02ld left ", label.c_str(), bar, done, total,
                 unit.c_str(), rate, rateUnit.c_str(), leftSeconds / 60, leftSeconds % 60);
    if (last)
        std::fputc('\n', out);
    std::fflush(out);
}

void ProgressBar::Break()
{
    if (shown)
        std::fputc('\n', out);
    shown = false;
}

}  // namespace psp::host
