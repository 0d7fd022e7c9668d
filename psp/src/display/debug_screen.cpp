#include "psp/debug_screen.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "psp/display.h"
#include "psp/host/display.h"

namespace {

constexpr int kCellSize = 8;
constexpr int kRowPixels = 512;  // pixels per row of the buffer
constexpr int kVisibleWidth = kPspDebugScreenColumns * kCellSize;  // 480
constexpr int kVisibleHeight = kPspDebugScreenRows * kCellSize;    // 272
constexpr int kBytesPerPixel = 4;

static_assert(kVisibleWidth <= kRowPixels);
static_assert(kSceGeEdramSize >= kPspDebugScreenAreaSize);
static_assert(kPspDebugScreenAreaSize ==
              static_cast<uint32_t>(kRowPixels * kVisibleHeight * kBytesPerPixel));

// 0xAABBGGRR
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kPaper = 0xFF000000u;

// Formatted text up to this length is drawn from a buffer on the stack;
// longer text is formatted again into one of its exact size.
constexpr std::size_t kShortText = 1024;

struct Screen {
    std::mutex mutex;
    bool ready = false;  // false until the first Init: text is dropped
    int offset = 0;      // byte offset of the buffer in graphics memory
    int column = 0;
    int row = 0;
};

Screen gScreen;

// Hidden for viewing: the text is written, its pixels are not.
std::atomic<bool> gShown{true};

uint8_t* Buffer(const Screen& screen)
{
    return static_cast<uint8_t*>(sceGeEdramGetAddr()) + screen.offset;
}

// Pixels are stored byte by byte (red, green, blue, alpha) so that the layout
// in memory does not depend on the host's byte order.
void PutPixel(uint8_t* buffer, int x, int y, uint32_t colour)
{
    uint8_t* pixel = buffer + (static_cast<std::size_t>(y) * kRowPixels + x) * kBytesPerPixel;
    pixel[0] = static_cast<uint8_t>(colour);
    pixel[1] = static_cast<uint8_t>(colour >> 8);
    pixel[2] = static_cast<uint8_t>(colour >> 16);
    pixel[3] = static_cast<uint8_t>(colour >> 24);
}

void ClearLocked(Screen& screen)
{
    screen.column = 0;
    screen.row = 0;
    if (!screen.ready)
        return;
    uint8_t* buffer = Buffer(screen);
    for (int y = 0; y < kVisibleHeight; ++y)
        for (int x = 0; x < kVisibleWidth; ++x)
            PutPixel(buffer, x, y, kPaper);
}

void NextRow(Screen& screen)
{
    screen.column = 0;
    if (++screen.row >= kPspDebugScreenRows)
        screen.row = 0;
}

void DrawCell(Screen& screen, unsigned char code)
{
    if (gShown.load(std::memory_order_relaxed)) {
        const uint8_t* glyph = pspDebugScreenGetGlyph(code);
        uint8_t* buffer = Buffer(screen);
        const int left = screen.column * kCellSize;
        const int top = screen.row * kCellSize;
        for (int y = 0; y < kCellSize; ++y) {
            const uint8_t bits = glyph[y];
            for (int x = 0; x < kCellSize; ++x)
                PutPixel(buffer, left + x, top + y, (bits & (0x80u >> x)) != 0 ? kInk : kPaper);
        }
    }
    if (++screen.column >= kPspDebugScreenColumns)
        NextRow(screen);
}

void PutText(Screen& screen, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code == '\n')
            NextRow(screen);
        else if (code == '\r')
            screen.column = 0;
        else if (code >= 32)  // printable, or 127 and above: the placeholder
            DrawCell(screen, code);
        // any other control character is skipped
    }
}

} // namespace

void pspDebugScreenInit()
{
    std::lock_guard lock(gScreen.mutex);
    gScreen.ready = true;
    gScreen.offset = 0;
    ClearLocked(gScreen);
}

void pspDebugScreenClear()
{
    std::lock_guard lock(gScreen.mutex);
    ClearLocked(gScreen);
}

int pspDebugScreenSetOffset(int offsetBytes)
{
    constexpr long long kLastOffset = static_cast<long long>(kSceGeEdramSize) - kPspDebugScreenAreaSize;
    if (offsetBytes < 0 || offsetBytes > kLastOffset || offsetBytes % kBytesPerPixel != 0)
        return kPspDebugScreenErrorBadOffset;
    std::lock_guard lock(gScreen.mutex);
    gScreen.offset = offsetBytes;
    return 0;
}

void pspDebugScreenSetXY(int column, int row)
{
    std::lock_guard lock(gScreen.mutex);
    gScreen.column = std::clamp(column, 0, kPspDebugScreenColumns - 1);
    gScreen.row = std::clamp(row, 0, kPspDebugScreenRows - 1);
}

int pspDebugScreenGetX()
{
    std::lock_guard lock(gScreen.mutex);
    return gScreen.column;
}

int pspDebugScreenGetY()
{
    std::lock_guard lock(gScreen.mutex);
    return gScreen.row;
}

int pspDebugScreenPrintf(const char* format, ...)
{
    if (format == nullptr)
        return 0;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char shortText[kShortText];
    const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
    va_end(args);

    const char* text = shortText;
    std::vector<char> longText;
    if (length >= 0 && static_cast<std::size_t>(length) >= sizeof shortText) {
        longText.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longText.data(), longText.size(), format, again);
        text = longText.data();
    }
    va_end(again);
    if (length < 0)
        return length;

    std::lock_guard lock(gScreen.mutex);
    if (gScreen.ready)
        PutText(gScreen, text, static_cast<std::size_t>(length));
    return length;
}

namespace psp::host {

void SetDebugTextShown(bool shown)
{
    gShown.store(shown);
}

bool DebugTextShown()
{
    return gShown.load();
}

}  // namespace psp::host
