#pragma once
// Texture images: any image format FFmpeg decodes (PNG, JPEG, TGA, BMP,
// ...) or assimp's raw texels, resized with a Lanczos filter to the powers
// of two the engine samples, as 8-bit RGBA.

#include <cstdint>
#include <string>
#include <vector>

#include "png_writer.h"

struct aiTexel;

namespace mas_convert {

// The side a texture of source pixels gets: the power of two nearest to it
// (on a log scale), from 1 to largest.
int TextureSide(int source, int largest);

// Decodes an image file's bytes; name (a path or a format hint such as
// "x.jpg") helps when the content alone does not tell the format. Throws
// ConvertError saying why it cannot.
content::Image DecodeTexture(const std::vector<uint8_t>& bytes, const std::string& name, int largest);

// An image of assimp's uncompressed texels (BGRA, rows from the top).
content::Image TexelTexture(const aiTexel* texels, int width, int height, int largest);

}  // namespace mas_convert
