#include "psp/host/progress_bar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace psp::host {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the terminal is gone: nothing to show it on
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool SameTerminal(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

// The standard output turned into a pipe that a thread empties onto the
// terminal, taking the bar off its line for each line that passes and
// drawing it again after.
struct ProgressBar::Sharing {
    std::mutex mutex;  // the terminal's line: the fields below and every write
    int terminal = -1;  // the standard output's own terminal
    int pipeRead = -1;
    std::thread reader;
    std::FILE* out = nullptr;
    std::string barText;    // the bar as last drawn, without its carriage return
    bool barOnLine = false;  // the bar stands on the terminal's last line
    bool midLine = false;    // a line of the output is still being written

    void Pass()
    {
        char buffer[4096];
        while (true) {
            const ssize_t n = read(pipeRead, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            std::lock_guard lock(mutex);
            if (barOnLine) {
                std::fflush(out);
                WriteAll(terminal, "\r\033[K");  // the line cleared: the text takes the bar's place
                barOnLine = false;
            }
            WriteAll(terminal, std::string_view(buffer, static_cast<std::size_t>(n)));
            midLine = buffer[n - 1] != '\n';
            if (!midLine && !barText.empty()) {
                WriteAll(terminal, "\r" + barText);
                barOnLine = true;
            }
        }
    }
};

ProgressBar::ProgressBar(ProgressBar&&) noexcept = default;

ProgressBar& ProgressBar::operator=(ProgressBar&& other) noexcept
{
    if (this != &other) {
        StopSharing();
        label = std::move(other.label);
        total = other.total;
        unit = std::move(other.unit);
        rateUnit = std::move(other.rateUnit);
        out = other.out;
        start = other.start;
        lastShown = other.lastShown;
        shown = other.shown;
        sharing = std::move(other.sharing);
    }
    return *this;
}

ProgressBar::~ProgressBar()
{
    StopSharing();
}

bool ProgressBar::ShareTerminalWithStdout()
{
    if (sharing != nullptr)
        return true;
    std::fflush(stdout);
    if (!SameTerminal(fileno(out), STDOUT_FILENO))
        return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const int terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        for (int fd : {ends[0], ends[1], terminal})
            if (fd >= 0)
                close(fd);
        return false;
    }
    close(ends[1]);
    // A pipe would make stdout wait for a full buffer: lines go at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    sharing = std::make_unique<Sharing>();
    sharing->terminal = terminal;
    sharing->pipeRead = ends[0];
    sharing->out = out;
    sharing->reader = std::thread([s = sharing.get()] { s->Pass(); });
    return true;
}

void ProgressBar::StopSharing()
{
    if (sharing == nullptr)
        return;
    // The pipe's only writing end is stdout: put back, the reader sees the
    // pipe's end once it has passed on what was in it.
    std::fflush(stdout);
    dup2(sharing->terminal, STDOUT_FILENO);
    sharing->reader.join();
    if (sharing->midLine)
        WriteAll(sharing->terminal, "\n");
    shown = sharing->barOnLine;
    close(sharing->terminal);
    close(sharing->pipeRead);
    sharing.reset();
}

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
    if (last)
        StopSharing();  // everything printed before comes before the bar's last drawing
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
    char text[256];
    std::snprintf(text, sizeof text, "%s [%s] %5.1f of %.0f %s  %4.0f %s  %ld:%02ld left ", label.c_str(), bar, done,
                  total, unit.c_str(), rate, rateUnit.c_str(), leftSeconds / 60, leftSeconds % 60);
    std::unique_lock<std::mutex> lock;
    if (sharing != nullptr) {
        lock = std::unique_lock(sharing->mutex);
        if (sharing->midLine)
            return;  // drawn once the line is finished
        sharing->barText = text;
        sharing->barOnLine = true;
    }
    std::fprintf(out, "\r%s", text);
    if (last)
        std::fputc('\n', out);
    std::fflush(out);
}

void ProgressBar::Break()
{
    std::unique_lock<std::mutex> lock;
    if (sharing != nullptr) {
        lock = std::unique_lock(sharing->mutex);
        shown = sharing->barOnLine;
        sharing->barText.clear();
        sharing->barOnLine = false;
    }
    if (shown)
        std::fputc('\n', out);
    std::fflush(out);
    shown = false;
}

}  // namespace psp::host
