#pragma once
// Images for scene content: 8-bit RGB or RGBA pixels in memory, written as
// PNG files in the sizes the engine samples (powers of two, 1 to 512 pixels
// on a side). The same image always gives the same bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace content {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

class Image {
public:
    // A black (transparent black with alpha) image; throws ImageError when
    // a side is not a power of two from 1 to 512.
    Image(int width, int height, bool alpha);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    bool HasAlpha() const { return mAlpha; }
    int Channels() const { return mAlpha ? 4 : 3; }

    // Texel (x, y), x and y wrapped into the image (textures repeat).
    void Set(int x, int y, Rgba c);
    Rgba Get(int x, int y) const;

    // Rows from the top, Channels() bytes per pixel.
    const std::vector<uint8_t>& Pixels() const { return mPixels; }

private:
    std::size_t Offset(int x, int y) const;

    int mWidth;
    int mHeight;
    bool mAlpha;
    std::vector<uint8_t> mPixels;
};

// Writes image as a PNG file at path; throws ImageError when it cannot.
void WritePng(const std::string& path, const Image& image);

// A channel value from a float in 0..1 (clamped, rounded).
uint8_t Channel(double v);

}  // namespace content
