/*
 * Keeps 8-bit RGB or RGBA pixels in one flat row-major buffer and writes them out as a PNG file
 * through libpng. Image checks both sides when constructed and allocates a zeroed buffer. Set and
 * Get go through Offset, which wraps the coordinates, so any int pair reaches a pixel. WritePng
 * opens the file and hands it to WriteRows, which drives libpng from header to end. It then closes
 * the file and reports any failure as an ImageError. Channel turns a 0..1 value into a byte.
 */
#include "png_writer.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace content {
namespace {

// A power of two has a single set bit, so n & (n - 1) is zero: 256 & 255 is 0, while 384 & 383 is
// not. The n >= 1 test keeps 0 out.
bool PowerOfTwoSide(int n) { return n >= 1 && n <= 512 && (n & (n - 1)) == 0; }

// libpng reports errors by a long jump back here: nothing with a destructor
// lives in this function.
bool WriteRows(std::FILE* file, const Image& image, const char*& problem)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        problem = "the PNG library could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        problem = "the PNG library could not start";
        return false;
    }
    // setjmp returns nonzero when libpng jumps back on an error; both structs are freed here, and
    // WritePng still closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        problem = "the PNG library failed while writing";
        return false;
    }
    png_init_io(png, file);
    // Fixed settings, so that the bytes depend on the pixels alone.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()), static_cast<png_uint_32>(image.Height()), 8,
                 image.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Bytes per row: an RGBA image 512 wide gives 2048, so row y starts at byte y * stride.
    const std::size_t stride = static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Channels());
    for (int y = 0; y < image.Height(); ++y)
        png_write_row(png, image.Pixels().data() + static_cast<std::size_t>(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Image::Image(int width, int height, bool alpha) : mWidth(width), mHeight(height), mAlpha(alpha)
{
    if (!PowerOfTwoSide(width) || !PowerOfTwoSide(height))
        throw ImageError("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels: each side must be a power of two from 1 to 512");
    mPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(Channels()),
                   0);
}

std::size_t Image::Offset(int x, int y) const
{
    // Masking by side - 1 wraps because each side is a power of two: with width 8, x = -1 becomes
    // 7 and x = 9 becomes 1.
    const int wx = x & (mWidth - 1);
    const int wy = y & (mHeight - 1);
    return (static_cast<std::size_t>(wy) * static_cast<std::size_t>(mWidth) + static_cast<std::size_t>(wx)) *
           static_cast<std::size_t>(Channels());
}

void Image::Set(int x, int y, Rgba c)
{
    uint8_t* p = mPixels.data() + Offset(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    if (mAlpha)
        p[3] = c.a;
}

Rgba Image::Get(int x, int y) const
{
    const uint8_t* p = mPixels.data() + Offset(x, y);
    // An image without alpha reports each pixel as opaque (255).
    return {p[0], p[1], p[2], mAlpha ? p[3] : uint8_t{255}};
}

uint8_t Channel(double v)
{
    // Written as !(v > 0.0) so that NaN also gives 0.
    if (!(v > 0.0))
        return 0;
    if (v >= 1.0)
        return 255;
    // For example, 0.5 * 255 = 127.5, which rounds to 128.
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

void WritePng(const std::string& path, const Image& image)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw ImageError(path + ": cannot be opened for writing");
    const char* problem = nullptr;
    const bool written = WriteRows(file, image, problem);
    // The file is closed even when writing failed; a write failure is reported before a close
    // failure.
    const bool closed = std::fclose(file) == 0;
    if (!written)
        throw ImageError(path + ": " + problem);
    if (!closed)
        throw ImageError(path + ": could not be written completely");
}

}  // namespace content
