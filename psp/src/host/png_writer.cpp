#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "psp/host/display.h"

namespace psp::host {

namespace {

// Encodes the frame; false when the encoder failed. Nothing here is changed
// after the jump target is set, so nothing is clobbered by the jump.
bool Encode(png_structp png, png_infop info, FILE* file, const Frame& frame, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        const uint32_t* src = &frame.pixels[static_cast<std::size_t>(y) * frame.width];
        for (int x = 0; x < frame.width; ++x) {
            row[x * 3 + 0] = static_cast<png_byte>(src[x] & 0xFF);
            row[x * 3 + 1] = static_cast<png_byte>((src[x] >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<png_byte>((src[x] >> 16) & 0xFF);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool WritePng(const Frame& frame, const std::string& path, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Rows in RGB; the alpha byte of the display holds the stencil, not
    // transparency.
    std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3u);
    const bool encoded = info != nullptr && Encode(png, info, file, frame, row.data());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    const bool closed = std::fclose(file) == 0;
    if (!encoded) {
        error = path + ": PNG encoding failed";
        return false;
    }
    if (!closed) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace psp::host
