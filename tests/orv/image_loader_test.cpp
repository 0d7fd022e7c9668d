/*
 * Checks that ImageLoader turns PNG files into 32-bit RGBA PSPBuffers laid out in blocks of 4
 * pixels by 8 rows, and that it fails in a defined way on bad input. Each test writes its fixtures
 * with libpng into a fresh temporary directory. The fixtures are PngImage values built from row
 * functions, and the loader gets a File that only reports its directory and name. The Texel
 * helpers undo the block layout, so every loaded pixel can be compared with the function that
 * produced it. Parameterized suites cover each colour type and bit depth, and each kind of
 * unreadable file.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Orv_Directory.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_ImageLoader.h"
#include "Orv_PSPBuffer.h"
#include "Orv_PSPDirectory.h"
#include "Orv_Resolution.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RowFunction = std::function<Bytes(uint32_t y)>;

// The defaulted equality and the stream operator below let ASSERT_EQ compare texels and print
// their components as numbers rather than characters.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& p)
{
    return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

// What a PNG fixture holds: rows as libpng's writer takes them (packed
// samples, 16-bit samples big-endian).
struct PngImage {
    // The defaults describe an 8 x 8, 8-bit, non-interlaced RGB image, which the helpers below
    // override.
    uint32_t width = 8;
    uint32_t height = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    Bytes transparentIndices;           // tRNS for palette images
    bool hasTransparentKey = false;     // tRNS for grey and RGB images
    png_color_16 transparentKey = {};
    // Called once for each y from 0 to height - 1 to produce that row's bytes.
    RowFunction row;
};

PngImage Image(uint32_t width, uint32_t height, int colorType, int bitDepth, RowFunction row)
{
    // Fills the fields every fixture needs. Interlacing, palettes and transparency come from the
    // wrappers below, which take and return the image by value so they can be chained.
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    image.row = std::move(row);
    return image;
}

PngImage Interlaced(PngImage image)
{
    image.interlaced = true;
    return image;
}

PngImage WithPalette(PngImage image, std::vector<png_color> palette, Bytes transparentIndices = {})
{
    image.palette = std::move(palette);
    image.transparentIndices = std::move(transparentIndices);
    return image;
}

PngImage WithTransparentKey(PngImage image, uint8_t red, uint8_t green, uint8_t blue, uint8_t grey)
{
    // libpng reads only the key fields that match the colour type: gray for grey images, and red,
    // green and blue for RGB images.
    image.hasTransparentKey = true;
    image.transparentKey.red = red;
    image.transparentKey.green = green;
    image.transparentKey.blue = blue;
    image.transparentKey.gray = grey;
    return image;
}

void WritePng(const std::string& path, const PngImage& image)
{
    FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_TRUE(png != nullptr && info != nullptr);
    // All rows are built before writing and kept alive in rows, because png_write_image reads them
    // through the pointer array.
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < image.height; ++y)
        rows.push_back(image.row(y));
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    // libpng reports errors by jumping back to this setjmp with a nonzero result. Either way, the
    // structures are destroyed and the stream is closed afterwards.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, stream);
        png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                     image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!image.palette.empty())
            png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
        // Palette transparency gives one alpha for each leading index, and indices past the list
        // stay opaque.
        if (!image.transparentIndices.empty())
            png_set_tRNS(png, info, image.transparentIndices.data(), static_cast<int>(image.transparentIndices.size()),
                         nullptr);
        // A transparent key makes every pixel equal to that colour fully transparent.
        if (image.hasTransparentKey)
            png_set_tRNS(png, info, nullptr, 0, &image.transparentKey);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    } else {
        ADD_FAILURE() << "libpng could not write " << path;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(stream);
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file, and a file that cannot be opened yields an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    // The temporary ofstream closes at the end of the statement, so the bytes are on disk before
    // the caller goes on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// 8-bit RGB rows of pixel(x, y).
RowFunction RgbRows(uint32_t width, std::function<Rgba(uint32_t, uint32_t)> pixel)
{
    // Each row is width x 3 bytes of red, green and blue; the pixel's alpha is dropped.
    return [width, pixel](uint32_t y) {
        Bytes row;
        for (uint32_t x = 0; x < width; ++x) {
            Rgba p = pixel(x, y);
            row.insert(row.end(), {p.r, p.g, p.b});
        }
        return row;
    };
}

// The fixture's RGB pattern: every pixel of a 64 x 32 image differs.
Rgba Pattern(uint32_t x, uint32_t y)
{
    // Within 64 x 32, red and green alone identify the pixel, and blue mixes the two.
    return {uint8_t(x), uint8_t(y), uint8_t(x * 3 + y * 5), 255};
}

// An 8-bit RGB image of Pattern.
PngImage PatternImage(uint32_t width, uint32_t height)
{
    return Image(width, height, PNG_COLOR_TYPE_RGB, 8, RgbRows(width, Pattern));
}

// A file that only knows where it is: the loader asks nothing else.
class PathOnlyFile : public Orv::File {
public:
    PathOnlyFile(std::string directoryPath, std::string name)
        : directoryPath(std::move(directoryPath)), name(std::move(name)) {}
    // A loader that read through this object instead of using its path would fail the test here.
    void SetPosition(int64_t) override { ADD_FAILURE() << "unexpected SetPosition"; }
    int64_t GetPosition() override { return 0; }
    uint64_t Read(void*, uint64_t) override { ADD_FAILURE() << "unexpected Read"; return 0; }
    uint64_t Write(const void*, uint64_t) override { ADD_FAILURE() << "unexpected Write"; return 0; }
    int64_t GetSize() override { return 0; }
    void Flush() override {}
    bool IsVisible() const override { return true; }
    std::string GetName() const override { return name; }
    std::string GetDirectoryPath() const override { return directoryPath; }
    Orv::Directory GetDirectory() const override { return Orv::Directory(); }

private:
    std::string directoryPath;
    std::string name;
};

// The texel at (x, y) of a loaded buffer, found through the block layout:
// blocks of 16 bytes (4 pixels) by 8 rows, 128 bytes each, row of blocks by
// row of blocks.
Rgba Texel(Orv::PSPBuffer& buffer, uint32_t x, uint32_t y)
{
    const uint32_t rowBytes = buffer.GetResolution().GetBytesPerRow();
    // For 64 pixels of 4 bytes, rowBytes / 16 gives 16 blocks per band. The pixel (22, 19) lies in
    // band 2, block 5, row 3, pixel 2, so its offset is (2 x 16 + 5) x 128 + 3 x 16 + 2 x 4 =
    // 4792.
    const uint32_t offset = ((y / 8) * (rowBytes / 16) + x / 4) * 128 + (y % 8) * 16 + (x % 4) * 4;
    const auto* p = static_cast<const uint8_t*>(buffer.GetPixels()) + offset;
    return {p[0], p[1], p[2], p[3]};
}

Rgba TexelAt(Orv::PSPBuffer& buffer, uint32_t offset)
{
    // Reads four bytes at a raw offset, for offsets worked out by hand.
    const auto* p = static_cast<const uint8_t*>(buffer.GetPixels()) + offset;
    return {p[0], p[1], p[2], p[3]};
}

// A fresh temporary directory of fixtures per test.
class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orv_image_loader_test_XXXXXX";
        // mkdtemp replaces the trailing Xs in place, so pattern then names the directory it
        // created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = std::string(pattern) + "/";
    }
    // Removes the directory and every fixture written into it.
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Writes image as name and loads it into target (a new buffer when null).
    std::unique_ptr<Orv::PSPBuffer> WriteAndLoad(const std::string& name, const PngImage& image)
    {
        WritePng(directory + name, image);
        PathOnlyFile file(directory, name);
        // With a null target the loader makes the buffer itself. unique_ptr takes ownership, so
        // the buffer is freed even when an assertion ends the test early.
        return std::unique_ptr<Orv::PSPBuffer>(loader->Load(0, &file, nullptr));
    }

    std::string directory;
    // Each test gets its own loader from the factory.
    std::unique_ptr<Orv::ImageLoader> loader{Orv::ImageLoader::Create()};
};

TEST_F(ImageLoaderTest, RgbImageBecomesOpaqueSwizzledTexture)
{
    WritePng(directory + "wall.png", PatternImage(64, 32));
    // Opened the way the demo opens its textures.
    std::unique_ptr<Orv::File> file(Orv::PSPDirectory(directory).OpenFile("wall.png", Orv::kFileRead));
    std::unique_ptr<Orv::PSPBuffer> buffer(loader->Load(0, file.get(), nullptr));

    ASSERT_NE(buffer, nullptr);
    const Orv::Resolution& resolution = buffer->GetResolution();
    EXPECT_EQ(resolution.GetWidth(), 64);
    EXPECT_EQ(resolution.GetHeight(), 32);
    EXPECT_EQ(resolution.GetBitsPerPixel(), 32);
    // 64 pixels x 4 bytes give 256 bytes per row, and the loader leaves the buffer unlocked.
    EXPECT_EQ(resolution.GetBytesPerRow(), 256);
    EXPECT_EQ(buffer->GetLockCount(), 0);

    // Worked out by hand: 16 blocks per band; (5, 0) is in block 1 at row 0,
    // pixel 1; (63, 7) ends block 15; (0, 8) starts band 1; (22, 19) is in
    // band 2, block 5, row 3, pixel 2.
    EXPECT_EQ(TexelAt(*buffer, 1 * 128 + 4), Pattern(5, 0));
    EXPECT_EQ(TexelAt(*buffer, 15 * 128 + 7 * 16 + 12), Pattern(63, 7));
    EXPECT_EQ(TexelAt(*buffer, 16 * 128), Pattern(0, 8));
    EXPECT_EQ(TexelAt(*buffer, (32 + 5) * 128 + 3 * 16 + 8), Pattern(22, 19));
    // After the hand-worked offsets, every pixel is checked through Texel.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(Texel(*buffer, x, y), Pattern(x, y)) << "at " << x << ", " << y;
}

TEST_F(ImageLoaderTest, SecondBlockOfEightByEightHoldsRightHalfOfEveryRow)
{
    // An 8 x 8 image has two blocks per band. Block 0 holds columns 0 to 3 of all 8 rows, and
    // block 1, from byte 128, holds columns 4 to 7.
    auto buffer = WriteAndLoad("small.png", PatternImage(8, 8));
    const auto* pixels = static_cast<const uint8_t*>(buffer->GetPixels());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 4; x < 8; ++x) {
            const uint8_t* p = pixels + 128 + y * 16 + (x - 4) * 4;
            ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), Pattern(x, y)) << "at " << x << ", " << y;
        }
}

TEST_F(ImageLoaderTest, LoadsIntoCallersTarget)
{
    Orv::PSPBuffer target;
    // The target starts at a different size. Load must return the same object, resized to the
    // image and unlocked.
    target.SetResolution(Orv::Resolution(4, 4, 32));
    WritePng(directory + "t.png", PatternImage(8, 8));
    PathOnlyFile file(directory, "t.png");

    EXPECT_EQ(loader->Load(0, &file, &target), &target);
    EXPECT_EQ(target.GetResolution().GetWidth(), 8);
    // 8 pixels x 4 bytes give 32 bytes per row.
    EXPECT_EQ(target.GetResolution().GetBytesPerRow(), 32);
    EXPECT_EQ(target.GetLockCount(), 0);
    EXPECT_EQ(Texel(target, 6, 5), Pattern(6, 5));
}

struct ConversionCase {
    const char* name;
    PngImage image;
    // Gives the RGBA that the loader should store at each pixel.
    std::function<Rgba(uint32_t x, uint32_t y)> expected;
};

// Prints the case name in failure messages.
std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << c.name; }

// Index rows pick entry (x + y) % 4, so every entry appears in every row.
const std::vector<png_color> kPalette = {{10, 20, 30}, {200, 100, 0}, {0, 0, 255}, {90, 80, 70}};

std::vector<ConversionCase> ConversionCases()
{
    // x x 30 + y is distinct for every pixel of 8 x 8 and equals 61 only at (2, 1), which is the
    // grey used as the transparent key.
    auto grey = [](uint32_t x, uint32_t y) { return uint8_t(x * 30 + y); };
    auto paletteColor = [](uint32_t x, uint32_t y, uint8_t alpha) {
        png_color c = kPalette[(x + y) % 4];
        return Rgba{c.red, c.green, c.blue, alpha};
    };
    auto greyRows = [=](uint32_t y) {
        Bytes row;
        for (uint32_t x = 0; x < 8; ++x)
            row.push_back(grey(x, y));
        return row;
    };
    auto indexRows = [](uint32_t y) {
        Bytes row;
        for (uint32_t x = 0; x < 8; ++x)
            row.push_back(uint8_t((x + y) % 4));
        return row;
    };
    return {
        {"RgbaKeepsAlpha",
         Image(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8,
               [](uint32_t y) {
                   Bytes row;
                   for (uint32_t x = 0; x < 8; ++x)
                       row.insert(row.end(), {uint8_t(x), uint8_t(y), 7, uint8_t(x * 32 + y)});
                   return row;
               }),
         [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x), uint8_t(y), 7, uint8_t(x * 32 + y)}; }},
        {"Palette",
         WithPalette(Image(8, 8, PNG_COLOR_TYPE_PALETTE, 8, indexRows), kPalette),
         [=](uint32_t x, uint32_t y) { return paletteColor(x, y, 255); }},
        {"PaletteWithTransparency",
         WithPalette(Image(8, 8, PNG_COLOR_TYPE_PALETTE, 8, indexRows), kPalette, {0, 128}),
         [=](uint32_t x, uint32_t y) {
             // The tRNS chunk lists alphas for indices 0 and 1 only, so indices 2 and 3 stay
             // opaque.
             const uint8_t alphas[] = {0, 128, 255, 255};
             return paletteColor(x, y, alphas[(x + y) % 4]);
         }},
        {"Grey",
         Image(8, 8, PNG_COLOR_TYPE_GRAY, 8, greyRows),
         [=](uint32_t x, uint32_t y) { return Rgba{grey(x, y), grey(x, y), grey(x, y), 255}; }},
        {"GreyWithTransparentKey",
         WithTransparentKey(Image(8, 8, PNG_COLOR_TYPE_GRAY, 8, greyRows), 0, 0, 0, 61),
         [=](uint32_t x, uint32_t y) {
             uint8_t g = grey(x, y);
             return Rgba{g, g, g, uint8_t(g == 61 ? 0 : 255)};
         }},
        {"GreyAlpha",
         Image(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8,
               [=](uint32_t y) {
                   Bytes row;
                   for (uint32_t x = 0; x < 8; ++x)
                       row.insert(row.end(), {grey(x, y), uint8_t(255 - grey(x, y))});
                   return row;
               }),
         [=](uint32_t x, uint32_t y) { return Rgba{grey(x, y), grey(x, y), grey(x, y), uint8_t(255 - grey(x, y))}; }},
        {"RgbWithTransparentKey",
         WithTransparentKey(PatternImage(8, 8), 3, 2, 19, 0),
         [](uint32_t x, uint32_t y) {
             Rgba p = Pattern(x, y);
             // The key 3, 2, 19 matches only Pattern(3, 2): red 3, green 2, blue 3 x 3 + 2 x 5 =
             // 19.
             p.a = (x == 3 && y == 2) ? 0 : 255;
             return p;
         }},
        {"SixteenBitRgbaKeepsHighBytes",
         Image(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 16,
               [](uint32_t y) {
                   Bytes row;
                   for (uint32_t x = 0; x < 8; ++x)
                       row.insert(row.end(), {uint8_t(x), 0xAB, uint8_t(y), 0xCD, 0x80, 0x7F, uint8_t(x * 16), 0xFF});
                   return row;
               }),
         [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x), uint8_t(y), 0x80, uint8_t(x * 16)}; }},
        {"OneBitGrey",
         Image(8, 8, PNG_COLOR_TYPE_GRAY, 1,
               [](uint32_t y) { return Bytes{uint8_t(y % 2 == 0 ? 0b10110000 : 0b01001111)}; }),
         [](uint32_t x, uint32_t y) {
             // One byte holds all 8 one-bit samples, most significant bit first, and a set bit
             // becomes 255.
             const uint8_t bits = y % 2 == 0 ? 0b10110000 : 0b01001111;
             const uint8_t v = (bits >> (7 - x)) & 1 ? 255 : 0;
             return Rgba{v, v, v, 255};
         }},
        {"InterlacedRgb",
         Interlaced(PatternImage(16, 16)),
         Pattern},
    };
}

// Combines the temporary-directory fixture with a ConversionCase parameter.
class ImageLoaderConversionTest : public ImageLoaderTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ImageLoaderConversionTest, ConvertsToEightBitRgba)
{
    const ConversionCase& c = GetParam();
    auto buffer = WriteAndLoad("image.png", c.image);
    ASSERT_EQ(buffer->GetResolution().GetWidth(), c.image.width);
    ASSERT_EQ(buffer->GetResolution().GetHeight(), c.image.height);
    // Every format comes out at 4 bytes per pixel.
    ASSERT_EQ(buffer->GetResolution().GetBytesPerRow(), c.image.width * 4);
    for (uint32_t y = 0; y < c.image.height; ++y)
        for (uint32_t x = 0; x < c.image.width; ++x)
            ASSERT_EQ(Texel(*buffer, x, y), c.expected(x, y)) << "at " << x << ", " << y;
}

// Instances are named after the case's name field.
INSTANTIATE_TEST_SUITE_P(Formats, ImageLoaderConversionTest, ::testing::ValuesIn(ConversionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only whole blocks of 4 pixels by 8 rows are stored; images too small for
// one come out zero rather than with whatever the heap held.
TEST_F(ImageLoaderTest, ImagesSmallerThanABlockComeOutZero)
{
    struct Size {
        uint32_t width, height;
    };
    // Each size is narrower than 4 or shorter than 8, so no whole block fits. 1 x 512 shows that
    // height alone is not enough.
    for (Size size : {Size{1, 1}, Size{2, 8}, Size{8, 4}, Size{1, 512}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        auto buffer = WriteAndLoad("tiny.png", PatternImage(size.width, size.height));
        ASSERT_EQ(buffer->GetResolution().GetWidth(), size.width);
        ASSERT_EQ(buffer->GetResolution().GetHeight(), size.height);
        const auto* p = static_cast<const uint8_t*>(buffer->GetPixels());
        // Covers width x 4 x height bytes, the whole size that the resolution describes.
        const Bytes pixels(p, p + size.width * 4 * size.height);
        EXPECT_EQ(pixels, Bytes(pixels.size(), 0));
    }
    // One block exactly, and the largest side, are whole.
    auto block = WriteAndLoad("block.png", PatternImage(4, 8));
    // (3, 7) is the last pixel of the only block.
    EXPECT_EQ(Texel(*block, 3, 7), Pattern(3, 7));
    auto wide = WriteAndLoad("wide.png", PatternImage(512, 8));
    // (511, 7) is the last pixel of the last of 128 blocks in the only band.
    EXPECT_EQ(Texel(*wide, 511, 7), Pattern(511, 7));
}

struct FailureCase {
    const char* name;
    std::function<void(const std::string& path)> make;  // null: no file at all
    std::string printed;  // standard output, %s standing for the file's name
    std::string messagePart;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// A 64 x 64 image of noise, so that its compressed data spans many bytes.
PngImage NoiseImage()
{
    return Image(64, 64, PNG_COLOR_TYPE_RGB, 8, [](uint32_t y) {
                Bytes row;
                // Each row starts from a seed mixed with y and runs shift-and-xor steps, so rows
                // differ and compress poorly.
                uint32_t state = 2463534242u ^ y;
                for (int i = 0; i < 64 * 3; ++i) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    row.push_back(uint8_t(state));
                }
                return row;
            });
}

// Writes image with its compressed data spoiled: a loader that decodes it
// fails while reading the pixels.
void WriteWithSpoiledData(const std::string& path, const PngImage& image)
{
    WritePng(path, image);
    Bytes bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The first occurrence of the chunk type IDAT locates the image data, and the 8 bytes after
    // the type are flipped by XOR.
    const std::size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    for (std::size_t i = idat + 4; i < idat + 12; ++i)
        bytes[i] ^= 0x5A;
    WriteBytes(path, bytes);
}

std::vector<FailureCase> FailureCases()
{
    return {
        {"MissingFile", nullptr, "\tFile %s could not be opened for reading\n", "could not be opened for reading"},
        {"NotAPng", [](const std::string& path) { WriteBytes(path, Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}); },
         "\tFile %s is not recognized as a PNG file\n", "is not recognized as a PNG file"},
        {"EmptyFile", [](const std::string& path) { WriteBytes(path, {}); },
         "\tFile %s is not recognized as a PNG file\n", "is not recognized as a PNG file"},
        {"TruncatedHeader",
         [](const std::string& path) {
             WritePng(path, NoiseImage());
             Bytes bytes = ReadBytes(path);
             bytes.resize(20);  // signature and part of the header chunk
             WriteBytes(path, bytes);
         },
         "\tError during init_io\n", "PNG header"},
        {"TruncatedImageData",
         [](const std::string& path) {
             WritePng(path, NoiseImage());
             Bytes bytes = ReadBytes(path);
             // Half the file cuts into the compressed data of the 64 x 64 noise, so the header
             // still reads but decoding fails.
             bytes.resize(bytes.size() / 2);
             WriteBytes(path, bytes);
         },
         "\tError during read_image\n", "PNG image data"},
        {"SpoiledImageData", [](const std::string& path) { WriteWithSpoiledData(path, NoiseImage()); },
         "\tError during read_image\n", "PNG image data"},
        // The sizes are refused before the (spoiled) data is touched: nothing
        // is printed.
        {"WidthNotPowerOfTwo",
         [](const std::string& path) {
             // 100 is not a power of two.
             WriteWithSpoiledData(path, PatternImage(100, 64));
         },
         "", "Image size 100 x 64 of 'bad.png' is not a power of two up to 512"},
        {"HeightNotPowerOfTwo",
         [](const std::string& path) {
             WriteWithSpoiledData(path, PatternImage(8, 12));
         },
         "", "Image size 8 x 12 of 'bad.png' is not a power of two up to 512"},
        {"TooWide",
         [](const std::string& path) {
             // 1024 is a power of two but larger than 512.
             WriteWithSpoiledData(path, PatternImage(1024, 8));
         },
         "", "Image size 1024 x 8 of 'bad.png' is not a power of two up to 512"},
    };
}

class ImageLoaderFailureTest : public ImageLoaderTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Loads bad.png into target, expecting a ReadError naming it; returns the
    // standard output of the attempt.
    std::string ExpectReadError(Orv::PSPBuffer* target)
    {
        // The file object names bad.png whether or not make created it, so MissingFile reaches the
        // open failure.
        PathOnlyFile file(directory, "bad.png");
        ::testing::internal::CaptureStdout();
        // Standard output is captured around the whole attempt and returned even when nothing is
        // thrown, so the print and the exception are both checked.
        try {
            loader->Load(0, &file, target);
            ADD_FAILURE() << "nothing thrown";
        } catch (const Orv::ReadError& e) {
            EXPECT_EQ(e.GetFileName(), "bad.png");
            EXPECT_NE(e.message.find(GetParam().messagePart), std::string::npos) << e.message;
            EXPECT_NE(e.message.find("bad.png"), std::string::npos) << e.message;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    std::string Printed() const
    {
        std::string text = GetParam().printed;
        // Only the first %s is replaced by the file name.
        if (std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, "bad.png");
        return text;
    }
};

TEST_P(ImageLoaderFailureTest, PrintsAndThrowsLeavingCallersTargetAlone)
{
    // MissingFile has no make function, so bad.png is never written.
    if (GetParam().make)
        GetParam().make(directory + "bad.png");
    Orv::PSPBuffer target;
    EXPECT_EQ(ExpectReadError(&target), Printed());
    // After a failed load, the caller's buffer must still have no pixels, zero width and no locks.
    EXPECT_EQ(target.GetPixels(), nullptr);
    EXPECT_EQ(target.GetResolution().GetWidth(), 0);
    EXPECT_EQ(target.GetLockCount(), 0);
}

// The buffer made for a null target goes with the failure: the leak checker
// of the sanitized build reports it otherwise.
TEST_P(ImageLoaderFailureTest, ReleasesWhatItMadeWithoutTarget)
{
    if (GetParam().make)
        GetParam().make(directory + "bad.png");
    EXPECT_EQ(ExpectReadError(nullptr), Printed());
}

// Instances are named after the case's name field.
INSTANTIATE_TEST_SUITE_P(BadFiles, ImageLoaderFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
