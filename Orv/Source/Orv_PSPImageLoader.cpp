#include "Orv_ImageLoader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_PSPBuffer.h"
#include "Orv_Resolution.h"

namespace Orv {

namespace {

// The largest texture side the graphics engine samples.
constexpr png_uint_32 kMaximumSide = 512;

// Everything a decode holds, as plain data: libpng leaves a failed call by
// longjmp, which skips destructors, so nothing here may need one. Whatever is
// non-null is released by ReleaseDecoder.
struct Decoder {
    FILE* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* pixels = nullptr;  // height rows of width x 4 bytes, RGBA
    png_bytep* rows = nullptr;        // height pointers into pixels
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    char detail[200] = {};  // libpng's text of the error that stopped it
};

enum class Outcome {
    kDecoded,
    kNotPng,
    kReadStructFailed,
    kInfoStructFailed,
    kHeaderFailed,  // a libpng error while reading the header
    kImageFailed,   // a libpng error while reading the pixels
    kBadSize,       // width or height not a power of two up to kMaximumSide
    kOutOfMemory,
};

void ReleaseDecoder(Decoder& decoder)
{
    if (decoder.png != nullptr)
        png_destroy_read_struct(&decoder.png, decoder.info != nullptr ? &decoder.info : nullptr, nullptr);
    decoder.png = nullptr;
    decoder.info = nullptr;
    std::free(decoder.rows);
    decoder.rows = nullptr;
    std::free(decoder.pixels);
    decoder.pixels = nullptr;
    if (decoder.stream != nullptr)
        std::fclose(decoder.stream);
    decoder.stream = nullptr;
}

// libpng's error hook: keeps the text for the thrown error and returns to the
// error point set in DecodePng instead of printing on stderr.
void OnPngError(png_structp png, png_const_charp text)
{
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    std::snprintf(decoder->detail, sizeof decoder->detail, "%s", text != nullptr ? text : "unknown error");
    png_longjmp(png, 1);
}

// Warnings (unknown profiles, benign chunk problems) change nothing here.
void OnPngWarning(png_structp, png_const_charp) {}

bool IsAcceptedSide(png_uint_32 side)
{
    return side != 0 && side <= kMaximumSide && (side & (side - 1)) == 0;
}

// Decodes the PNG stream decoder.stream (already open) into decoder.pixels as
// 8-bit RGBA. Holds no object with a destructor: libpng's longjmp lands in
// this frame.
Outcome DecodePng(Decoder& decoder)
{
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, decoder.stream) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return Outcome::kNotPng;

    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, OnPngError, OnPngWarning);
    if (decoder.png == nullptr)
        return Outcome::kReadStructFailed;
    decoder.info = png_create_info_struct(decoder.png);
    if (decoder.info == nullptr)
        return Outcome::kInfoStructFailed;

    if (setjmp(png_jmpbuf(decoder.png)) != 0)
        return Outcome::kHeaderFailed;

    png_init_io(decoder.png, decoder.stream);
    png_set_sig_bytes(decoder.png, sizeof signature);
    png_read_info(decoder.png, decoder.info);

    decoder.width = png_get_image_width(decoder.png, decoder.info);
    decoder.height = png_get_image_height(decoder.png, decoder.info);
    // Refused before any pixel is decoded.
    if (!IsAcceptedSide(decoder.width) || !IsAcceptedSide(decoder.height))
        return Outcome::kBadSize;

    // Everything becomes 8-bit RGBA.
    const png_byte colorType = png_get_color_type(decoder.png, decoder.info);
    const png_byte bitDepth = png_get_bit_depth(decoder.png, decoder.info);
    const bool hasTransparency = png_get_valid(decoder.png, decoder.info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(decoder.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(decoder.png);
    if (hasTransparency)
        png_set_tRNS_to_alpha(decoder.png);
    if (bitDepth == 16)
        png_set_strip_16(decoder.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(decoder.png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(decoder.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(decoder.png);
    png_read_update_info(decoder.png, decoder.info);

    const std::size_t rowBytes = static_cast<std::size_t>(decoder.width) * 4;
    if (png_get_rowbytes(decoder.png, decoder.info) != rowBytes) {
        std::snprintf(decoder.detail, sizeof decoder.detail, "rows of %zu bytes after conversion, expected %zu",
                      static_cast<std::size_t>(png_get_rowbytes(decoder.png, decoder.info)), rowBytes);
        return Outcome::kHeaderFailed;
    }

    decoder.pixels = static_cast<unsigned char*>(std::malloc(rowBytes * decoder.height));
    decoder.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * decoder.height));
    if (decoder.pixels == nullptr || decoder.rows == nullptr)
        return Outcome::kOutOfMemory;
    for (png_uint_32 y = 0; y < decoder.height; ++y)
        decoder.rows[y] = decoder.pixels + y * rowBytes;

    if (setjmp(png_jmpbuf(decoder.png)) != 0)
        return Outcome::kImageFailed;
    png_read_image(decoder.png, decoder.rows);
    return Outcome::kDecoded;
}

// Releases the decoder however the scope is left.
struct DecoderGuard {
    Decoder& decoder;
    ~DecoderGuard() { ReleaseDecoder(decoder); }
};

void Say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SayAboutFile(const char* format, const std::string& name)
{
    std::printf(format, name.c_str());
    std::fflush(stdout);
}

// Writes rows (rowBytes x height, unswizzled) to out in the graphics engine's
// texture layout: blocks of 16 bytes by 8 rows, 128 bytes each, row of blocks
// by row of blocks. Only whole blocks of whole bands are moved; the bytes
// after them are zeroed.
void Swizzle(const unsigned char* rows, std::size_t rowBytes, std::size_t height, unsigned char* out)
{
    const std::size_t blocksAcross = rowBytes / 16;
    const std::size_t bands = height / 8;
    unsigned char* p = out;
    for (std::size_t band = 0; band < bands; ++band) {
        const unsigned char* bandStart = rows + band * 8 * rowBytes;
        for (std::size_t block = 0; block < blocksAcross; ++block) {
            const unsigned char* piece = bandStart + block * 16;
            for (int row = 0; row < 8; ++row) {
                std::memcpy(p, piece, 16);
                piece += rowBytes;
                p += 16;
            }
        }
    }
    std::memset(p, 0, rowBytes * height - static_cast<std::size_t>(p - out));
}

}  // namespace

ImageLoader* ImageLoader::Create() { return new PSPImageLoader(); }

PSPBuffer* PSPImageLoader::Load(int, File* file, PSPBuffer* target)
{
    if (file == nullptr)
        throw NullPointer("PSPImageLoader::Load given no file");

    // A buffer made here is the caller's only once loading has succeeded.
    std::unique_ptr<PSPBuffer> created;
    if (target == nullptr) {
        created = std::make_unique<PSPBuffer>();
        target = created.get();
    }

    const std::string name = file->GetName();
    const std::string path = file->GetDirectoryPath() + name;
    const std::string quoted = "'" + name + "'";

    Decoder decoder;
    DecoderGuard guard{decoder};
    decoder.stream = std::fopen(path.c_str(), "rb");
    if (decoder.stream == nullptr) {
        SayAboutFile("\tFile %s could not be opened for reading\n", name);
        throw ReadError("File " + quoted + " could not be opened for reading", name);
    }

    switch (DecodePng(decoder)) {
    case Outcome::kDecoded:
        break;
    case Outcome::kNotPng:
        SayAboutFile("\tFile %s is not recognized as a PNG file\n", name);
        throw ReadError("File " + quoted + " is not recognized as a PNG file", name);
    case Outcome::kReadStructFailed:
        Say("\tpng_create_read_struct failed!\n");
        throw ReadError("No PNG reader could be made for " + quoted, name);
    case Outcome::kInfoStructFailed:
        Say("\tpng_create_info_struct failed\n");
        throw ReadError("No PNG header record could be made for " + quoted, name);
    case Outcome::kHeaderFailed:
        Say("\tError during init_io\n");
        throw ReadError("Error reading the PNG header of " + quoted + ": " + decoder.detail, name);
    case Outcome::kImageFailed:
        Say("\tError during read_image\n");
        throw ReadError("Error reading the PNG image data of " + quoted + ": " + decoder.detail, name);
    case Outcome::kBadSize:
        throw ReadError("Image size " + std::to_string(decoder.width) + " x " + std::to_string(decoder.height) +
                            " of " + quoted + " is not a power of two up to " + std::to_string(kMaximumSide),
                        name);
    case Outcome::kOutOfMemory:
        throw OutOfMemory("Out of memory decoding " + quoted);
    }

    // Sides are powers of two up to 512: they fit the resolution's fields.
    target->SetResolution(Resolution(static_cast<uint16_t>(decoder.width), static_cast<uint16_t>(decoder.height), 32));
    auto* out = static_cast<unsigned char*>(target->GetPixels());
    target->Lock();
    Swizzle(decoder.pixels, static_cast<std::size_t>(decoder.width) * 4, decoder.height, out);
    target->Unlock();

    created.release();
    return target;
}

}  // namespace Orv
