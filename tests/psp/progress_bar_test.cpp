// The terminal progress bar: what one drawing writes, and when it draws.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "psp/host/progress_bar.h"

namespace {

// A progress bar that draws into memory.
class ProgressBarTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(out = open_memstream(&text, &size), nullptr); }
    void TearDown() override
    {
        std::fclose(out);
        std::free(text);
    }
    std::string Written()
    {
        std::fflush(out);
        return std::string(text, size);
    }

    std::FILE* out = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

TEST_F(ProgressBarTest, DrawsTheShareDoneOverItselfAndEndsTheLineLast)
{
    struct Case {
        double done;
        const char* bar;
        const char* amounts;
    };
    const Case cases[] = {
        {0.0, "..............................", "  0.0 of 120 s"},
        {60.1, "###############...............", " 60.1 of 120 s"},
        {119.9, "#############################.", "119.9 of 120 s"},
        {130.0, "##############################", "130.0 of 120 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        psp::host::ProgressBar bar("recording", 120.0, "s", "frames/s", out);
        bar.Start();
        const std::size_t from = Written().size();
        bar.Show(c.done, 100.0, 50.0, true);
        const std::string line = Written().substr(from);
        const std::string head = std::string("\rrecording [") + c.bar + "] " + c.amounts + "  ";
        ASSERT_EQ(line.substr(0, head.size()), head);
        // The rate and the time left follow the clock: 100 items in the time
        // since Start, and 50 more at that rate.
        long rate = -1;
        long minutes = -1;
        long seconds = -1;
        int end = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%ld frames/s  %ld:%2ld left%n", &rate, &minutes, &seconds,
                              &end),
                  3)
            << line;
        EXPECT_EQ(line.substr(head.size() + static_cast<std::size_t>(end)), " \n");
        EXPECT_GE(rate, 0);
        EXPECT_TRUE(minutes >= 0 && seconds >= 0 && seconds < 60) << line;
    }
}

TEST_F(ProgressBarTest, RedrawsAtMostTenTimesASecondButAlwaysLast)
{
    psp::host::ProgressBar bar("converting", 10.0, "files", "files/s", out);
    bar.Start();
    bar.Show(1.0, 1.0, 9.0, false);
    bar.Show(2.0, 2.0, 8.0, false);  // too soon: not drawn
    bar.Show(3.0, 3.0, 7.0, true);
    const std::string written = Written();
    EXPECT_NE(written.find("  1.0 of 10 files"), std::string::npos) << written;
    EXPECT_EQ(written.find("  2.0 of 10 files"), std::string::npos) << written;
    EXPECT_NE(written.find("  3.0 of 10 files"), std::string::npos) << written;
    EXPECT_EQ(written.back(), '\n');
}

TEST_F(ProgressBarTest, BreakEndsTheBarsLineOnlyWhenTheBarIsOnIt)
{
    psp::host::ProgressBar bar("recording", 120.0, "s", "frames/s", out);
    bar.Break();
    EXPECT_EQ(Written(), "");
    bar.Start();
    bar.Show(1.0, 60.0, 7000.0, false);
    bar.Break();
    bar.Break();
    const std::string written = Written();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.substr(written.size() - 2), " \n");
    EXPECT_EQ(written.find('\n'), written.size() - 1);
    // Drawn again at once after a break, on the new line.
    bar.Show(2.0, 120.0, 6940.0, false);
    EXPECT_EQ(Written().substr(written.size(), 11), "\rrecording ");
}

// What a terminal shows after `text`: its lines, with carriage returns,
// the erase-line sequence and characters written over others as a terminal
// takes them.
std::vector<std::string> ScreenLines(const std::string& text)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string& line = lines.back();
        if (text.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else if (text[i] == '\r') {
            column = 0;
        } else if (text[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            if (column < line.size())
                line[column] = text[i];
            else
                line.push_back(text[i]);
            ++column;
        }
    }
    return lines;
}

// On a terminal that is also stdout, lines printed to stdout take the bar's
// place and the bar is drawn again below them; a line being written holds
// the bar back; the bar's last drawing follows everything printed before it.
// The program runs in a child on a pseudo-terminal.
TEST(ProgressBarTerminalTest, StdoutLinesGoAboveTheBar)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int terminal = open(slave.c_str(), O_RDWR);
        const int null = open("/dev/null", O_WRONLY);
        if (terminal < 0 || null < 0 || dup2(terminal, STDERR_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(10);
        psp::host::ProgressBar bar("work", 10.0, "s", "items/s");
        // stdout elsewhere: nothing to share.
        if (bar.ShareTerminalWithStdout())
            _exit(11);
        dup2(terminal, STDOUT_FILENO);
        if (!bar.ShareTerminalWithStdout())
            _exit(12);
        bar.Start();
        bar.Show(1.0, 1.0, 9.0, false);
        std::printf("first line\n");
        std::printf("part ");
        std::fflush(stdout);
        usleep(150000);
        bar.Show(2.0, 2.0, 8.0, false);
        std::printf("two\n");
        bar.Show(10.0, 10.0, 0.0, true);
        std::printf("after\n");
        std::fflush(stdout);
        _exit(0);
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the child has closed the terminal
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    const std::vector<std::string> lines = ScreenLines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "first line");
    EXPECT_EQ(lines[1], "part two");
    EXPECT_EQ(lines[2].rfind("work [##############################]  10.0 of 10 s", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "after");
}

}  // namespace
