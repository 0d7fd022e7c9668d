#pragma once
// A display or pixel-buffer format: size, row stride, depth and refresh rate.

#include <cstdint>

namespace Orv {

class Resolution {
public:
    // Everything 0.
    Resolution() = default;
    // The given size and depth; bytes per row = width x bitsPerPixel / 8
    // (integer division), everything else 0.
    Resolution(uint16_t width, uint16_t height, uint8_t bitsPerPixel);
    Resolution(const Resolution&) = default;
    Resolution& operator=(const Resolution&) = default;
    virtual ~Resolution();

    uint8_t GetFormat() const { return format; }
    void SetFormat(uint8_t value) { format = value; }
    uint16_t GetWidth() const { return width; }
    void SetWidth(uint16_t value) { width = value; }
    uint16_t GetHeight() const { return height; }
    void SetHeight(uint16_t value) { height = value; }
    uint16_t GetBytesPerRow() const { return bytesPerRow; }
    void SetBytesPerRow(uint16_t value) { bytesPerRow = value; }
    uint8_t GetBitsPerPixel() const { return bitsPerPixel; }
    void SetBitsPerPixel(uint8_t value) { bitsPerPixel = value; }
    uint8_t GetFlags1() const { return flags1; }
    void SetFlags1(uint8_t value) { flags1 = value; }
    uint8_t GetFlags2() const { return flags2; }
    void SetFlags2(uint8_t value) { flags2 = value; }
    // Hz; 0 when the platform does not report it.
    float GetRefreshRate() const { return refreshRate; }
    void SetRefreshRate(float value) { refreshRate = value; }

private:
    uint8_t format = 0;  // format tag; always 0 on the handheld
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytesPerRow = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t flags1 = 0;
    uint8_t flags2 = 0;
    float refreshRate = 0.0f;
};

}  // namespace Orv
