// The recorder's colour conversion: the display's words to 4:2:0 planes of
// the SD matrix in video range, against the matrix's own formula.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/record_yuv.h"

namespace {

using psp::detail::RgbaToYuv420;
using psp::detail::YuvPlanes;

constexpr uint8_t kUntouched = 0xEE;

// Planes with a margin right of each row, which the conversion must leave.
struct Planes {
    Planes(int width, int height)
        : yStride(width + 5),
          cStride(width / 2 + 3),
          y(static_cast<std::size_t>(yStride * height), kUntouched),
          u(static_cast<std::size_t>(cStride * height / 2), kUntouched),
          v(static_cast<std::size_t>(cStride * height / 2), kUntouched)
    {
    }
    YuvPlanes View() { return {y.data(), u.data(), v.data(), yStride, cStride, cStride}; }
    int yStride, cStride;
    std::vector<uint8_t> y, u, v;
};

struct Rgb {
    double r, g, b;
};
Rgb Channels(uint32_t word)
{
    return {static_cast<double>(word & 0xFF), static_cast<double>((word >> 8) & 0xFF),
            static_cast<double>((word >> 16) & 0xFF)};
}
double Luma(const Rgb& c)
{
    return 16.0 + 219.0 / 255.0 * (0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
}
double Cb(const Rgb& c)
{
    return 128.0 + 224.0 / 255.0 * (c.b - (0.299 * c.r + 0.587 * c.g + 0.114 * c.b)) / 1.772;
}
double Cr(const Rgb& c)
{
    return 128.0 + 224.0 / 255.0 * (c.r - (0.299 * c.r + 0.587 * c.g + 0.114 * c.b)) / 1.402;
}

// A picture wider than the eight pixels done at once plus a remainder, rows
// `stride` words apart; the alpha bytes are noise and must not matter.
constexpr int kWidth = 22;
constexpr int kHeight = 6;
constexpr int kStride = 25;

TEST(RecordYuvTest, PrimariesAndGreysHaveTheirVideoRangeValues)
{
    struct Case {
        uint32_t rgb;  // 0xBBGGRR
        int y, cb, cr;
    };
    const Case cases[] = {
        {0x000000, 16, 128, 128},  {0xFFFFFF, 235, 128, 128}, {0x808080, 126, 128, 128},
        {0x0000FF, 81, 90, 240},   {0x00FF00, 145, 54, 34},   {0xFF0000, 41, 240, 110},
        {0xC06030, 96, 177, 100},  // the recording fixture's first colour
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
        std::vector<uint32_t> pixels(static_cast<std::size_t>(kStride * kHeight));
        for (uint32_t& p : pixels)
            p = c.rgb | (random() << 24);
        Planes out(kWidth, kHeight);
        RgbaToYuv420(pixels.data(), kWidth, kHeight, kStride, out.View());
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(out.y[row * out.yStride + x], c.y) << x << "," << row;
        for (int row = 0; row < kHeight / 2; ++row)
            for (int x = 0; x < kWidth / 2; ++x) {
                ASSERT_EQ(out.u[row * out.cStride + x], c.cb) << x << "," << row;
                ASSERT_EQ(out.v[row * out.cStride + x], c.cr) << x << "," << row;
            }
    }
}

// Every luma sample is its pixel's, every chroma sample its 2x2 block's mean
// colour's, rounded to the nearest (within one where the fixed point falls
// on the other side of a half); nothing outside the rows is written.
TEST(RecordYuvTest, RandomPixelsGetTheFormulasValuesAndNothingElseIsWritten)
{
    std::mt19937 random(11);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kStride * kHeight));
    for (uint32_t& p : pixels)
        p = random();
    Planes out(kWidth, kHeight);
    RgbaToYuv420(pixels.data(), kWidth, kHeight, kStride, out.View());

    int samples = 0, exact = 0;
    const auto check = [&](double expected, uint8_t got, int x, int row) {
        const long rounded = std::lround(expected);
        ASSERT_LE(std::abs(rounded - got), 1) << x << "," << row << ": " << expected;
        ++samples;
        exact += rounded == got;
    };
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x)
            check(Luma(Channels(pixels[row * kStride + x])), out.y[row * out.yStride + x], x, row);
        for (int x = kWidth; x < out.yStride; ++x)
            ASSERT_EQ(out.y[row * out.yStride + x], kUntouched) << x << "," << row;
    }
    for (int row = 0; row < kHeight / 2; ++row) {
        for (int x = 0; x < kWidth / 2; ++x) {
            Rgb mean{0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const Rgb c = Channels(pixels[(2 * row + dy) * kStride + 2 * x + dx]);
                    mean = {mean.r + c.r / 4, mean.g + c.g / 4, mean.b + c.b / 4};
                }
            check(Cb(mean), out.u[row * out.cStride + x], x, row);
            check(Cr(mean), out.v[row * out.cStride + x], x, row);
        }
        for (int x = kWidth / 2; x < out.cStride; ++x) {
            ASSERT_EQ(out.u[row * out.cStride + x], kUntouched) << x << "," << row;
            ASSERT_EQ(out.v[row * out.cStride + x], kUntouched) << x << "," << row;
        }
    }
    // Off by one only now and then, not as a bias of the rounding.
    EXPECT_GE(exact * 100, samples * 97) << exact << " of " << samples;
}

}  // namespace
