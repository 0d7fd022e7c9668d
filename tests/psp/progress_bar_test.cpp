// The terminal progress bar: what one drawing writes, and when it draws.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace
