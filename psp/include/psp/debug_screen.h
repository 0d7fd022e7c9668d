#pragma once
// The debug text screen: 8 x 8 character cells drawn straight into graphics
// memory, white on black, in 32-bit pixels (bytes red, green, blue, alpha) on
// rows of 512 pixels. The visible area is 480 x 272 pixels: 60 columns by 34
// rows of characters.
//
// Text written before the first pspDebugScreenInit is dropped: nothing touches
// graphics memory until then. All functions may be called from any thread.

#include <cstdint>

constexpr int kPspDebugScreenColumns = 60;
constexpr int kPspDebugScreenRows = 34;

// Size in bytes of the area the text screen draws into: 512 x 272 pixels of
// 4 bytes. An offset is valid when this whole area lies in graphics memory.
constexpr uint32_t kPspDebugScreenAreaSize = 512u * 272u * 4u;

// Returned by pspDebugScreenSetOffset for an offset it refuses.
constexpr int kPspDebugScreenErrorBadOffset = static_cast<int>(0x800200D2);

// Sets the text screen up at the start of graphics memory (offset 0), clears
// the visible area to black and puts the cursor at column 0, row 0.
void pspDebugScreenInit();

// Clears the visible area at the current offset to black and puts the cursor
// at column 0, row 0. Does nothing to memory before the first Init.
void pspDebugScreenClear();

// Draws text from now on at offsetBytes into graphics memory. Returns 0, or
// kPspDebugScreenErrorBadOffset (the old offset stays) when the offset is
// negative, not a multiple of 4, or puts the area past the end of graphics
// memory. Init sets the offset back to 0.
int pspDebugScreenSetOffset(int offsetBytes);

// Moves the cursor to a character cell; values out of range are clamped to
// the nearest cell.
void pspDebugScreenSetXY(int column, int row);
int pspDebugScreenGetX();
int pspDebugScreenGetY();

// Formats like printf and draws the result at the cursor. Characters 32 to
// 126 draw their glyph (the whole 8 x 8 cell, background included); '\n'
// moves to column 0 of the next row, '\r' to column 0; other control
// characters are skipped; bytes 127 and above draw a placeholder box. Past the
// last column the cursor wraps to the next row, past the last row to row 0.
// Returns the length of the formatted text (also before Init, when nothing is
// drawn), or a negative value when formatting fails.
int pspDebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The font: 8 bytes, one per pixel row from the top, the most significant bit
// being the leftmost pixel. Codes outside 32 to 126 give the placeholder box.
const uint8_t* pspDebugScreenGetGlyph(unsigned char code);
