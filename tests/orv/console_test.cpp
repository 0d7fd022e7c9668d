/*
 * Checks Orv::ConsoleIo and the plain Orv::BaseIo sink: level selection, buffer growth, number
 * formatting, flushing to standard output, cutting in Print, reading from the standard input, and
 * the process exits on copying or on reading from the sink. ConsoleInput points std::cin at a
 * string stream and puts the old buffer back in TearDown, so Feed must run before any read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "Orv_BaseIo.h"
#include "Orv_ConsoleIo.h"

namespace {

// Feeds the standard input from a string for one test.
class ConsoleInput : public ::testing::Test {
protected:
    void Feed(const std::string& data)
    {
        // Resetting the string stream's state lets it be fed afresh; rdbuf hands back the buffer
        // std::cin had, kept for TearDown, and clearing std::cin drops any eof or fail flag left
        // by an earlier test.
        input.str(data);
        input.clear();
        saved = std::cin.rdbuf(input.rdbuf());
        std::cin.clear();
    }
    void TearDown() override
    {
        // Only tests that called Feed have a buffer to restore; the flags are cleared anyway
        // because reading to the end of the fed text leaves std::cin at eof, which would fail
        // reads in later tests.
        if (saved != nullptr)
            std::cin.rdbuf(saved);
        std::cin.clear();
    }

    Orv::ConsoleIo console;
    std::istringstream input;
    std::streambuf* saved = nullptr;
};

// Levels are clamped to 0..5, and Get(n) returns the console only when n is at least the level,
// otherwise gNullIo: with level 1, Get(0) is the sink and Get(1) the console.
TEST(ConsoleTest, LevelSelectsTheNullSinkBelowIt)
{
    Orv::ConsoleIo console;
    EXPECT_EQ(console.GetLevel(), 1);
    EXPECT_EQ(&console.Get(0), &gNullIo);
    EXPECT_EQ(&console.Get(1), &console);
    EXPECT_EQ(&console.Get(2), &console);
    console.SetLevel(-3);
    EXPECT_EQ(console.GetLevel(), 0);
    console.SetLevel(9);
    EXPECT_EQ(console.GetLevel(), 5);
    EXPECT_EQ(&console.Get(4), &gNullIo);
}

TEST(ConsoleTest, WriteGrowsByTheNeedPlus500)
{
    Orv::ConsoleIo console;
    console.Write(std::string(600, 'a').c_str());
    // Growth makes room for the text, its terminator and 500 more: 600 characters need 601, giving
    // 1101; adding 500 needs 1101, which fits; one more needs 1102, giving 1602.
    EXPECT_EQ(console.GetCapacity(), 1101);
    EXPECT_EQ(console.GetLength(), 600);
    console.Write(std::string(500, 'b').c_str());  // 1101 needed: still fits
    EXPECT_EQ(console.GetCapacity(), 1101);
    console.Write("c");
    EXPECT_EQ(console.GetCapacity(), 1602);
    const std::string text = console.GetText();
    EXPECT_EQ(text.size(), 1101u);
    EXPECT_EQ(text.front(), 'a');
    EXPECT_EQ(text.substr(600, 500), std::string(500, 'b'));
    EXPECT_EQ(text.back(), 'c');
}

TEST(ConsoleTest, StreamWritesFormatEachType)
{
    Orv::ConsoleIo console;
    console << "n=" << -12 << " " << 4000000000u << Orv::kEndLine << 0.5 << " "
            << static_cast<uint64_t>(0) << " " << UINT64_MAX;
    EXPECT_STREQ(console.GetText(), "n=-12 4000000000\n0.500000 0 18446744073709551615");
}

TEST(ConsoleTest, FlushWritesTheTextToStandardOutputAndEmptiesIt)
{
    Orv::ConsoleIo console;
    testing::internal::CaptureStdout();
    console << "hello" << Orv::kEndLine << Orv::kFlush;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
    EXPECT_EQ(console.GetLength(), 0);
    EXPECT_STREQ(console.GetText(), "");
}

TEST(ConsoleTest, NullSinkDiscardsEverything)
{
    Orv::BaseIo sink;
    sink << "text" << 5 << Orv::kEndLine;
    Orv::Print(sink, "%d", 7);
    EXPECT_EQ(sink.GetLength(), 0);
    EXPECT_FALSE(sink.HasInput());
}

TEST(ConsoleTest, PrintCutsOutputLongerThanItsBuffer)
{
    Orv::ConsoleIo console;
    const std::string longText(5000, 'x');
    Orv::Print(console, "%s|%d", longText.c_str(), 42);
    // The 5000 characters and the '|42' after them are cut to 2003 characters, and the next Print
    // appends right after them.
    EXPECT_EQ(console.GetLength(), 2003);
    Orv::Print(console, "%s=%d", "v", 3);
    EXPECT_EQ(std::string(console.GetText()).substr(2003), "v=3");
}

TEST_F(ConsoleInput, ReadLineTrimsTrailingBlanksButNeverTheFirstCharacter)
{
    // Trailing spaces, tabs and the carriage return are trimmed, but a line of only blanks keeps
    // its first character: ' \n' gives ' ' and '\t\t\n' gives '\t'.
    Feed("abc  \t\n \n\t\t\nlast\r\n");
    char line[32];
    const char* expected[] = {"abc", " ", "\t", "last"};
    for (const char* e : expected) {
        console.ReadLine(line, sizeof line);
        EXPECT_STREQ(line, e);
    }
}

TEST_F(ConsoleInput, ReadsNumbersAndWordsAndRecoversFromBadInput)
{
    Feed("12 word toolongword\nnotanumber 7");
    int value = -1;
    console.ReadInt(value);
    EXPECT_EQ(value, 12);
    char word[5];
    console.ReadWord(word, sizeof word);
    EXPECT_STREQ(word, "word");
    console.ReadWord(word, sizeof word);
    EXPECT_STREQ(word, "tool");  // cut to the buffer
    console.ReadInt(value);      // "notanumber" fails the stream
    EXPECT_EQ(value, 0);
    EXPECT_EQ(console.GetLength(), 0);
    console.ReadWord(word, sizeof word);  // cleared first, with a warning
    EXPECT_STREQ(console.GetText(), "Warning: input data line cleared!\n");
    // The rest of a cut word is dropped: after 'tool' the failed ReadInt met 'notanumber', and
    // after 'nota' the next ReadInt finds 7.
    EXPECT_STREQ(word, "nota");
    console.ReadInt(value);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(console.HasInput() || std::cin.eof());
    console.ReadInt(value);
    EXPECT_FALSE(console.HasInput());
}

using ConsoleDeathTest = ::testing::Test;

// Death tests match the child's standard error, so each child first points its standard output
// there; exit code 255 and the message name the source file and line of the copy.
TEST(ConsoleDeathTest, CopyingIsUnimplemented)
{
    Orv::BaseIo base;
    Orv::ConsoleIo console;
    // The report goes to the standard output; send it where the check reads.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Orv::BaseIo copy(base);
        },
        ::testing::ExitedWithCode(255), "Unimplemented Orv/Source/Orv_BaseIo:42!");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Orv::ConsoleIo copy(console);
        },
        ::testing::ExitedWithCode(255), "Unimplemented Orv/Source/Orv_ConsoleIo:39!");
}

TEST(ConsoleDeathTest, ReadingFromTheNullSinkFailsAnAssertion)
{
    Orv::BaseIo sink;
    int value = 0;
    char buffer[8];
    EXPECT_DEATH(sink.ReadInt(value), "\"false\" failed: file \"Orv/Source/Orv_BaseIo\", line 91");
    EXPECT_DEATH(sink.ReadWord(buffer, 8), "line 97");
    EXPECT_DEATH(sink.ReadLine(buffer, 8), "line 103");
}

}  // namespace
