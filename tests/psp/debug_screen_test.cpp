#include "psp/debug_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "psp/display.h"
#include "psp/host/display.h"

namespace {

constexpr int kCell = 8;
constexpr int kRowPixels = 512;
constexpr int kVisibleWidth = 480;
constexpr int kVisibleHeight = 272;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kFill = 0x5A5A5A5Au;  // neither colour: shows untouched pixels
constexpr int kDrawOffset = 0x88000;       // a second buffer after the first

uint8_t* Edram()
{
    return static_cast<uint8_t*>(sceGeEdramGetAddr());
}

void FillEdram()
{
    std::memset(Edram(), 0x5A, kSceGeEdramSize);
}

// Pixel (x, y) of the buffer at offset, read as 0xAABBGGRR from bytes
// red, green, blue, alpha.
uint32_t Pixel(int offset, int x, int y)
{
    const uint8_t* p = Edram() + offset + (static_cast<std::size_t>(y) * kRowPixels + x) * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool GlyphBit(unsigned char code, int x, int y)
{
    return (pspDebugScreenGetGlyph(code)[y] & (0x80u >> x)) != 0;
}

// Whether character cell (column, row) of the buffer at offset shows code.
::testing::AssertionResult CellShows(int offset, int column, int row, unsigned char code)
{
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const uint32_t expected = GlyphBit(code, x, y) ? kWhite : kBlack;
            const uint32_t actual = Pixel(offset, column * kCell + x, row * kCell + y);
            if (actual != expected)
                return ::testing::AssertionFailure()
                       << "cell (" << column << ", " << row << ") pixel (" << x << ", " << y
                       << ") is 0x" << std::hex << actual << ", expected 0x" << expected
                       << " for code " << std::dec << int{code};
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CellUntouched(int offset, int column, int row)
{
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            if (Pixel(offset, column * kCell + x, row * kCell + y) != kFill)
                return ::testing::AssertionFailure()
                       << "cell (" << column << ", " << row << ") was written";
    return ::testing::AssertionSuccess();
}

// Every case starts from a freshly set-up screen whose memory is then filled
// with a pattern, so that each written pixel shows.
class DebugScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pspDebugScreenInit();
        FillEdram();
    }
};

// Runs in a process of its own (the set-up is process-wide and cannot be
// undone), so it holds whatever order the cases run in.
TEST(DebugScreenBeforeInitTest, DropsTextAndWritesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FillEdram();
            std::vector<uint8_t> before(Edram(), Edram() + kSceGeEdramSize);
            pspDebugScreenPrintf("Inside main()...\n");
            pspDebugScreenClear();
            pspDebugScreenSetXY(3, 4);
            pspDebugScreenPrintf("callbacks done.\n");
            const bool untouched = std::memcmp(before.data(), Edram(), kSceGeEdramSize) == 0;
            const bool cursorKept = pspDebugScreenGetX() == 3 && pspDebugScreenGetY() == 4;
            std::exit(untouched && cursorKept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DebugScreenTest, InitClearsTheVisibleAreaOnlyAndHomesTheCursor)
{
    pspDebugScreenSetXY(10, 10);
    ASSERT_EQ(pspDebugScreenSetOffset(kDrawOffset), 0);
    pspDebugScreenInit();

    EXPECT_EQ(pspDebugScreenGetX(), 0);
    EXPECT_EQ(pspDebugScreenGetY(), 0);
    int wrong = 0;
    for (int y = 0; y < kVisibleHeight; ++y) {
        for (int x = 0; x < kVisibleWidth; ++x)
            wrong += Pixel(0, x, y) != kBlack;
        for (int x = kVisibleWidth; x < kRowPixels; ++x)
            wrong += Pixel(0, x, y) != kFill;
    }
    EXPECT_EQ(wrong, 0);
    // Init went back to offset 0: the draw buffer set before is not cleared.
    EXPECT_EQ(Pixel(kDrawOffset, 0, 0), kFill);
    const uint8_t black[4] = {0x00, 0x00, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(Edram(), black, 4), 0) << "bytes are red, green, blue, alpha";
}

TEST_F(DebugScreenTest, CharacterFillsItsWholeCellWhiteOnBlack)
{
    EXPECT_EQ(pspDebugScreenPrintf("A"), 1);

    EXPECT_TRUE(CellShows(0, 0, 0, 'A'));
    // The apex of the A is set and the corner beside it is not.
    ASSERT_TRUE(GlyphBit('A', 3, 0));
    ASSERT_FALSE(GlyphBit('A', 0, 0));
    EXPECT_EQ(Pixel(0, 3, 0), kWhite);
    EXPECT_EQ(Pixel(0, 0, 0), kBlack);
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(Edram() + 3 * 4, white, 4), 0);
    // Nothing outside the cell.
    EXPECT_EQ(Pixel(0, 8, 0), kFill);
    EXPECT_EQ(Pixel(0, 0, 8), kFill);
    EXPECT_EQ(pspDebugScreenGetX(), 1);
    EXPECT_EQ(pspDebugScreenGetY(), 0);
}

// Hidden for viewing, the text is still written (the cursor moves) but no
// pixel changes; shown again, it is drawn as before.
TEST_F(DebugScreenTest, HiddenTextMovesTheCursorAndLeavesThePixels)
{
    psp::host::SetDebugTextShown(false);
    EXPECT_EQ(pspDebugScreenPrintf("AB\nC"), 4);
    psp::host::SetDebugTextShown(true);
    EXPECT_EQ(pspDebugScreenGetX(), 1);
    EXPECT_EQ(pspDebugScreenGetY(), 1);
    EXPECT_EQ(Pixel(0, 3, 0), kFill);
    EXPECT_EQ(Pixel(0, 8 + 3, 0), kFill);
    EXPECT_EQ(Pixel(0, 3, 8), kFill);
    EXPECT_EQ(pspDebugScreenPrintf("A"), 1);
    EXPECT_TRUE(CellShows(0, 1, 1, 'A'));
}

TEST_F(DebugScreenTest, SetOffsetMovesTheDrawingAndRefusesOffsetsOutsideMemory)
{
    ASSERT_EQ(pspDebugScreenSetOffset(kDrawOffset), 0);
    pspDebugScreenPrintf("Hi");
    EXPECT_TRUE(CellShows(kDrawOffset, 0, 0, 'H'));
    EXPECT_TRUE(CellShows(kDrawOffset, 1, 0, 'i'));
    EXPECT_TRUE(CellUntouched(0, 0, 0));

    const int lastValid = static_cast<int>(kSceGeEdramSize - kPspDebugScreenAreaSize);
    for (const int refused : {-4, 2, lastValid + 4, static_cast<int>(kSceGeEdramSize), 0x7FFFFFFC}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(pspDebugScreenSetOffset(refused), kPspDebugScreenErrorBadOffset);
    }
    pspDebugScreenPrintf("!");
    EXPECT_TRUE(CellShows(kDrawOffset, 2, 0, '!')) << "a refused offset keeps the old one";

    // The last valid offset: the bottom-right cell ends inside the memory.
    ASSERT_EQ(pspDebugScreenSetOffset(lastValid), 0);
    pspDebugScreenSetXY(59, 33);
    pspDebugScreenPrintf("Z");
    EXPECT_TRUE(CellShows(lastValid, 59, 33, 'Z'));
    pspDebugScreenClear();
    EXPECT_EQ(Pixel(lastValid, 479, 271), kBlack);
    EXPECT_EQ(Pixel(lastValid, 480, 271), kFill);
}

struct CursorCase {
    const char* name;
    int startColumn, startRow;
    std::string text;
    int column, row;  // cursor afterwards
};

TEST_F(DebugScreenTest, CursorMovesWrapsAndSkipsControlCharacters)
{
    const CursorCase cases[] = {
        {"plain text", 0, 0, "abc", 3, 0},
        {"newline", 5, 2, "ab\ncd", 2, 3},
        {"carriage return", 5, 2, "ab\rc", 1, 2},
        {"control characters skipped", 4, 0, "\t\x01\x1b\b", 4, 0},
        {"last column wraps", 0, 0, std::string(60, 'x'), 0, 1},
        {"past the last column", 0, 0, std::string(61, 'x'), 1, 1},
        {"newline on the last row", 7, 33, "\n", 0, 0},
        {"last cell wraps to the top", 59, 33, "x", 0, 0},
        {"bytes above 126 take a cell", 0, 0, "\x7f\x80\xff", 3, 0},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        pspDebugScreenSetXY(c.startColumn, c.startRow);
        pspDebugScreenPrintf("%s", c.text.c_str());
        EXPECT_EQ(pspDebugScreenGetX(), c.column);
        EXPECT_EQ(pspDebugScreenGetY(), c.row);
    }
}

TEST_F(DebugScreenTest, TextLandsInTheRightCells)
{
    // '\r' overwrites from column 0; the 61st character opens the next row;
    // past the last row drawing starts again at the top.
    pspDebugScreenPrintf("ab\rc");
    EXPECT_TRUE(CellShows(0, 0, 0, 'c'));
    EXPECT_TRUE(CellShows(0, 1, 0, 'b'));

    pspDebugScreenSetXY(0, 5);
    pspDebugScreenPrintf("%s", (std::string(60, 'x') + "y").c_str());
    EXPECT_TRUE(CellShows(0, 59, 5, 'x'));
    EXPECT_TRUE(CellShows(0, 0, 6, 'y'));
    EXPECT_TRUE(CellUntouched(0, 1, 6));

    pspDebugScreenSetXY(0, 33);
    pspDebugScreenPrintf("p\nq");
    EXPECT_TRUE(CellShows(0, 0, 33, 'p'));
    EXPECT_TRUE(CellShows(0, 0, 0, 'q'));

    // Control characters draw nothing; bytes above 126 draw the placeholder.
    pspDebugScreenSetXY(10, 10);
    pspDebugScreenPrintf("\t\x01\xff\x7f");
    EXPECT_TRUE(CellShows(0, 10, 10, 0xFF));
    EXPECT_TRUE(CellShows(0, 11, 10, 0x7F));
    EXPECT_TRUE(CellUntouched(0, 12, 10));
}

TEST_F(DebugScreenTest, SetXYClampsToTheScreen)
{
    const struct {
        int column, row, expectedColumn, expectedRow;
    } cases[] = {
        {12, 7, 12, 7}, {-1, -50, 0, 0}, {60, 34, 59, 33}, {1000, 2, 59, 2}, {3, 99, 3, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << ", " << c.row);
        pspDebugScreenSetXY(c.column, c.row);
        EXPECT_EQ(pspDebugScreenGetX(), c.expectedColumn);
        EXPECT_EQ(pspDebugScreenGetY(), c.expectedRow);
    }
    pspDebugScreenSetXY(100, 100);
    pspDebugScreenPrintf("k");
    EXPECT_TRUE(CellShows(0, 59, 33, 'k'));
}

TEST_F(DebugScreenTest, LongOutputIsDrawnWhole)
{
    // 3000 cells: one full screen of 2040, then 960 more, i.e. 16 rows.
    const std::string text(3000, 'w');
    EXPECT_EQ(pspDebugScreenPrintf("%s", text.c_str()), 3000);
    EXPECT_EQ(pspDebugScreenGetX(), 0);
    EXPECT_EQ(pspDebugScreenGetY(), 16);
    EXPECT_TRUE(CellShows(0, 59, 33, 'w'));
    EXPECT_EQ(pspDebugScreenPrintf("%d|%s|%.2f", 7, text.c_str(), 1.5), 3000 + 7);
}

TEST_F(DebugScreenTest, ConcurrentWritersKeepEveryCharacter)
{
    // Each call moves the cursor as a whole, so 4 x 500 calls of 10
    // characters end 20000 cells on: 9 full screens of 2040 cells, then 1640
    // more, i.e. row 27, column 20.
    auto writer = [] {
        for (int i = 0; i < 500; ++i)
            pspDebugScreenPrintf("%s", "0123456789");
    };
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back(writer);
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(pspDebugScreenGetY(), 27);
    EXPECT_EQ(pspDebugScreenGetX(), 20);
}

TEST(DebugScreenFontTest, PrintableGlyphsAreDistinctAndOnlySpaceIsBlank)
{
    std::set<std::string> seen;
    for (int code = 32; code <= 126; ++code) {
        SCOPED_TRACE(static_cast<char>(code));
        const uint8_t* glyph = pspDebugScreenGetGlyph(static_cast<unsigned char>(code));
        const std::string bits(reinterpret_cast<const char*>(glyph), 8);
        EXPECT_TRUE(seen.insert(bits).second) << "same picture as another character";
        EXPECT_EQ(bits == std::string(8, '\0'), code == ' ');
    }
    const std::string placeholder(reinterpret_cast<const char*>(pspDebugScreenGetGlyph(0x80)), 8);
    EXPECT_EQ(seen.count(placeholder), 0u);
    EXPECT_EQ(pspDebugScreenGetGlyph(0x00), pspDebugScreenGetGlyph(0xFF));
}

} // namespace
