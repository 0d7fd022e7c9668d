/*
 * Tests byte-order helpers, bit packing through a cursor, the packed Vector3 encoding, the seeded
 * random generator, string hashing and the profiler's console output. BitCursor holds a data
 * pointer and a bit position. PackBits writes a value's low bits at that position and advances it,
 * and UnpackBits reads them back in the same order, so a reader must use the same field widths in
 * the same order as the writer. The random tests share one global seed, so each sets it before
 * reading. The profiler tests use a global console and a global tick rate, which their fixture
 * saves before each test and restores afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "Orv_BaseIo.h"
#include "Orv_ByteOrder.h"
#include "Orv_Hash.h"
#include "Orv_Packing.h"
#include "Orv_Profiler.h"
#include "Orv_Random.h"
#include "Orv_Vector.h"

namespace {

using Orv::BitCursor;

// ---------------------------------------------------------------- byte order

TEST(ByteOrderTest, LittleEndianFormsAreIdentities)
{
    // These expect no change, so the native byte order is taken to be little-endian.
    EXPECT_EQ(Orv::LittleEndian16(0x1234), 0x1234);
    EXPECT_EQ(Orv::LittleEndian32(0x12345678u), 0x12345678u);
    EXPECT_EQ(Orv::LittleEndian64(0x0102030405060708ull), 0x0102030405060708ull);
    const Orv::UInt128 value{{1, 2, 3, 4}};
    EXPECT_EQ(Orv::LittleEndian128(value), value);
}

TEST(ByteOrderTest, BigEndianFormsReverseEveryByte)
{
    // Byte reversal: 0x1234 is stored as 34 12, so its big-endian form reads back as 0x3412.
    EXPECT_EQ(Orv::BigEndian16(0x1234), 0x3412);
    EXPECT_EQ(Orv::BigEndian32(0x12345678u), 0x78563412u);
    EXPECT_EQ(Orv::BigEndian64(0x0102030405060708ull), 0x0807060504030201ull);

    // 128 bits: the 16 bytes in memory come out in reverse order.
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    Orv::UInt128 value{};
    // Copying raw bytes in and out means the test does not depend on which UInt128 member holds
    // which bytes.
    std::memcpy(&value, bytes.data(), bytes.size());
    const Orv::UInt128 swapped = Orv::BigEndian128(value);
    std::memcpy(bytes.data(), &swapped, bytes.size());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 15 - i) << "byte " << i;
}

// ---------------------------------------------------------------- bit stream

TEST(BitCursorTest, SetUps)
{
    const BitCursor empty;
    EXPECT_EQ(empty.GetPosition(), 0u);
    EXPECT_EQ(empty.data, nullptr);

    std::array<uint8_t, 4> buffer;
    buffer.fill(0xAA);
    BitCursor onBuffer(buffer.data());
    EXPECT_EQ(onBuffer.data, buffer.data());
    EXPECT_EQ(buffer[0], 0xAA) << "a plain set-up leaves the buffer alone";
    // The position is a bit index: 13 is bit 5 of byte 1.
    onBuffer.SetPosition(13);
    EXPECT_EQ(onBuffer.GetPosition(), 13u);

    // 9 bits clear two bytes and no more.
    const BitCursor cleared(buffer.data(), 9);
    // The clearing length is in bits and is rounded up to whole bytes, but the cursor still starts
    // at bit 0.
    EXPECT_EQ(cleared.GetPosition(), 0u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0x00, 0x00, 0xAA, 0xAA}));
}

// One packing scenario. The buffer is filled with `fill`, the value is written at `position`, and
// all six bytes are compared, so every bit outside the written range must keep the fill.
struct PackBitsCase {
    const char* name;
    uint8_t fill;  // every byte of the buffer before packing
    uint32_t position;
    uint32_t value;
    uint32_t bitLength;
    bool asByte;  // through the 8-bit form
    std::array<uint8_t, 6> expected;
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const PackBitsCase& c, std::ostream* out)
{
    *out << c.name;
}

class PackBitsTest : public testing::TestWithParam<PackBitsCase> {};

TEST_P(PackBitsTest, WritesOnlyItsBitsLeastSignificantFirst)
{
    const PackBitsCase& c = GetParam();
    std::array<uint8_t, 6> buffer;
    buffer.fill(c.fill);
    BitCursor cursor(buffer.data());
    cursor.SetPosition(c.position);
    // The uint8_t overload allows at most 8 bits, against 32 for uint32_t.
    if (c.asByte)
        Orv::PackBits(cursor, static_cast<uint8_t>(c.value), c.bitLength);
    else
        Orv::PackBits(cursor, c.value, c.bitLength);
    EXPECT_EQ(buffer, c.expected);
    // The cursor advances by exactly bitLength, whatever the alignment.
    EXPECT_EQ(cursor.GetPosition(), c.position + c.bitLength);
}

// Worked case FullWidthUnaligned: the low nibble 8 of 0x12345678 fills the top of byte 0 (0x80),
// the next eight bits fill byte 1 (0x67), and so on until the top nibble 1 lands in the low half
// of byte 4. In ClearsOnlyItsRange, 2 is 010: bit 7 of byte 0 stays 1, while bit 6 of byte 0 and
// bit 0 of byte 1 are cleared, giving 0xBF and 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackBitsTest,
    testing::Values(
        // 101 at bit 6: bits 6 and 7 of byte 0 get 1 and 0, bit 0 of byte 1 gets 1.
        PackBitsCase{"FiveInThreeBitsAtSix", 0x00, 6, 5, 3, false, {0x40, 0x01, 0, 0, 0, 0}},
        PackBitsCase{"ClearsOnlyItsRange", 0xFF, 6, 2, 3, false, {0xBF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}},
        PackBitsCase{"FullWidthUnaligned", 0x00, 4, 0x12345678, 32, false,
                     {0x80, 0x67, 0x45, 0x23, 0x01, 0x00}},
        PackBitsCase{"FullWidthAllOnes", 0x00, 0, 0xFFFFFFFF, 32, false,
                     {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        PackBitsCase{"FullWidthZerosKeepNeighbours", 0xFF, 5, 0, 32, false,
                     {0x1F, 0x00, 0x00, 0x00, 0xE0, 0xFF}},
        PackBitsCase{"ByteFullWidthAcrossBytes", 0x00, 12, 0xFF, 8, true, {0, 0xF0, 0x0F, 0, 0, 0}},
        PackBitsCase{"ByteShort", 0xFF, 1, 0x00, 2, true, {0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<PackBitsCase>& info) { return std::string(info.param.name); });

TEST(UnpackBitsTest, ReadsBackAMixedStream)
{
    struct Field {
        uint32_t value;
        uint32_t bitLength;
    };
    // The widths add up to 1 + 13 + 17 + 32 + 7 + 8 = 78 bits. The values include the largest
    // 17-bit value and a full 32-bit value, so an off-by-one mask would show.
    const Field fields[] = {{1, 1}, {0x1ABC, 13}, {0x1FFFF, 17}, {0xDEADBEEF, 32}, {0, 7}, {0x5A, 8}};
    std::array<uint8_t, 11> buffer;
    buffer.fill(0xFF);
    BitCursor writer(buffer.data(), 78);
    for (const Field& f : fields)
        Orv::PackBits(writer, f.value, f.bitLength);
    EXPECT_EQ(writer.GetPosition(), 78u);

    // The reader is made without a length so it leaves the written bytes as they are.
    BitCursor reader(buffer.data());
    for (const Field& f : fields)
        EXPECT_EQ(Orv::UnpackBits(reader, f.bitLength), f.value) << f.bitLength << " bits";
    EXPECT_EQ(reader.GetPosition(), 78u);
}

struct PackBitsDeathCase {
    uint32_t value;
    uint32_t bitLength;
    bool asByte;
    // Matched against the failed assertion's output, which names the condition text and the place
    // that reports it.
    const char* message;  // regular expression
};

TEST(PackBitsDeathTest, RejectsBadLengthsAndValues)
{
    // The three rules are a length above 0, a length no wider than the type, and a value that fits
    // in the length. 8 needs 4 bits, so 3 bits fails, and 0x80 needs 8 bits, so 7 bits fails.
    const PackBitsDeathCase cases[] = {
        {0, 0, false, "\"pBitLength > 0\".*\"Orv/Export/Orv_Packing\", line 125"},
        {0, 0, true, "\"pBitLength > 0\".*\"Orv/Export/Orv_Packing\", line 125"},
        {0, 33, false, "\"pBitLength <= sizeof\\(_UTy\\)\\*8\".*\"Orv/Export/Orv_Packing\", line 126"},
        {0, 9, true, "\"pBitLength <= sizeof\\(_UTy\\)\\*8\".*\"Orv/Export/Orv_Packing\", line 126"},
        {8, 3, false,
         "\"pValue < \\(_UTy\\)\\(\\(_UTy\\)1<<pBitLength\\)\".*\"Orv/Export/Orv_Packing\", line 127"},
        {0x80, 7, true,
         "\"pValue < \\(_UTy\\)\\(\\(_UTy\\)1<<pBitLength\\)\".*\"Orv/Export/Orv_Packing\", line 127"},
    };
    for (const PackBitsDeathCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", " << c.bitLength << " bits");
        std::array<uint8_t, 8> buffer{};
        BitCursor cursor(buffer.data());
        if (c.asByte)
            EXPECT_DEATH(Orv::PackBits(cursor, static_cast<uint8_t>(c.value), c.bitLength), c.message);
        else
            EXPECT_DEATH(Orv::PackBits(cursor, c.value, c.bitLength), c.message);
    }
}

// ---------------------------------------------------------------- vector packing

struct VectorCase {
    Orv::Vector3 input;
    Orv::Vector3 expected;
};

TEST(PackVector3Test, RoundTripKeepsSignClassAndTopMantissaBits)
{
    // Class k stands for 2^(k−2), from 0.25 up to 2^15 at class 17. With all 17 mantissa bits set,
    // the largest magnitude is 2^15·(2 − 2^−17) = 65535.75.
    const float kLargest = 65535.75f;
    // Magnitudes below 0.25, including ±0, come back as 0.25 with their sign kept. Magnitudes
    // above the largest class, including infinity, come back as ±65535.75.
    const VectorCase cases[] = {
        // Exact, below the smallest class, beyond the largest.
        {{1.0f, -0.1f, 100000.0f}, {1.0f, -0.25f, kLargest}},
        {{-3.5f, 0.0f, 65536.0f}, {-3.5f, 0.25f, kLargest}},
        {{-0.0f, 0.25f, -kLargest}, {-0.25f, 0.25f, -kLargest}},
        {{0.2499f, -INFINITY, 32768.0f}, {0.25f, -kLargest, 32768.0f}},
        // The top 17 mantissa bits survive, the low 6 do not.
        {{1.0f + 0x1p-17f, -(1.0f + 0x1p-16f + 0x1p-18f), 2.0f - 0x1p-17f},
         {1.0f + 0x1p-17f, -(1.0f + 0x1p-16f), 2.0f - 0x1p-17f}},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.input.x << ", " << c.input.y << ", " << c.input.z << ")");
        std::array<uint8_t, Orv::kPackedVector3Size> buffer;
        buffer.fill(0xFF);
        BitCursor cursor;
        Orv::PackVector3(cursor, c.input, buffer.data());
        EXPECT_EQ(cursor.data, buffer.data());
        // 67 = 3 sign bits + a 13-bit class code (18³ = 5832 fits below 8192) + 3 × 17 mantissa
        // bits.
        EXPECT_EQ(cursor.GetPosition(), 67u);

        // Preset values show any component that unpacking fails to write.
        Orv::Vector3 output(7.0f, 7.0f, 7.0f);
        BitCursor reader;
        Orv::UnpackVector3(reader, buffer.data(), output);
        EXPECT_EQ(reader.GetPosition(), 67u);
        // Exact comparisons: the signs of the results matter too.
        EXPECT_EQ(output.x, c.expected.x);
        EXPECT_EQ(output.y, c.expected.y);
        EXPECT_EQ(output.z, c.expected.z);
        EXPECT_EQ(std::signbit(output.x), std::signbit(c.expected.x));
    }
}

TEST(PackVector3Test, LayoutIsSignsThenClassCodeThenMantissas)
{
    // Signs 0,1,0; classes 2,0,17 give the code (2 * 18 + 0) * 18 + 17 = 665 at
    // bit 3; the mantissas 0, 0 and 0x1FFFF follow from bit 16; bits 67 to 71
    // are cleared.
    std::array<uint8_t, Orv::kPackedVector3Size> buffer;
    buffer.fill(0xFF);
    BitCursor cursor;
    Orv::PackVector3(cursor, Orv::Vector3(1.0f, -0.1f, 100000.0f), buffer.data());
    // Byte 0 (0xCA) holds the signs 010 in bits 0–2 and the low five bits 11001 of 665. Byte 1
    // holds 665 >> 5 = 0x14. Bits 16–49 are the two zero mantissas. Bits 50–66 are ones, giving
    // 0xFC, 0xFF and 0x07.
    EXPECT_EQ(buffer, (std::array<uint8_t, Orv::kPackedVector3Size>{0xCA, 0x14, 0x00, 0x00, 0x00,
                                                                    0x00, 0xFC, 0xFF, 0x07}));
}

// ---------------------------------------------------------------- random numbers

TEST(RandomTest, GeneratorSteps)
{
    // Each call stores its result as the new seed and returns it.
    Orv::SetRandomSeed(0);
    EXPECT_EQ(Orv::Random(), 2531011);
    EXPECT_EQ(Orv::GetRandomSeed(), 2531011);
    EXPECT_EQ(Orv::Random(), 505908858);

    // Negative seeds and products past 2^31 wrap modulo 2^32.
    Orv::SetRandomSeed(-1);
    EXPECT_EQ(Orv::Random(), 2316998);
    Orv::SetRandomSeed(0x7FFFFFFF);
    // Results are read as signed 32-bit values, so this one is negative.
    EXPECT_EQ(Orv::Random(), -2145166650);
}

TEST(RandomTest, FloatAndDoubleAdvanceTheSeed)
{
    Orv::SetRandomSeed(0);
    // The float form scales by 2^−32, while the double form divides by 2^32 − 1. Each call
    // advances the seed once.
    EXPECT_EQ(Orv::RandomFloat(), 2531011.0f * 0x1p-32f);
    EXPECT_EQ(Orv::GetRandomSeed(), 2531011);
    EXPECT_EQ(Orv::RandomDouble(), 505908858.0 / 4294967295.0);
    EXPECT_EQ(Orv::GetRandomSeed(), 505908858);
}

TEST(RandomTest, UnitConversionsReadTheValueAsUnsigned)
{
    // The argument is read as unsigned: INT32_MIN is 2^31, which gives 0.5.
    EXPECT_EQ(Orv::UnitFloat(0), 0.0f);
    EXPECT_EQ(Orv::UnitFloat(INT32_MIN), 0.5f);
    EXPECT_EQ(Orv::UnitFloat(1), 0x1p-32f);
    // The top values stay below 1.
    EXPECT_EQ(Orv::UnitFloat(-1), std::nextafter(1.0f, 0.0f));
    EXPECT_EQ(Orv::UnitFloat(-128), std::nextafter(1.0f, 0.0f));

    EXPECT_EQ(Orv::UnitDouble(0), 0.0);
    // Dividing by 2^32 − 1 lets the double form reach exactly 1.0.
    EXPECT_EQ(Orv::UnitDouble(-1), 1.0);
    EXPECT_EQ(Orv::UnitDouble(INT32_MIN), 2147483648.0 / 4294967295.0);
}

TEST(RandomTest, RandomFromSeedLeavesTheSeedAlone)
{
    Orv::SetRandomSeed(77);
    // s1 = 2531011, s2 = 505908858: s2 ^ (s1 << 16) modulo 2^32.
    EXPECT_EQ(Orv::RandomFromSeed(0), -2132504966);
    EXPECT_EQ(Orv::GetRandomSeed(), 77);
}

// ---------------------------------------------------------------- string hash

TEST(HashStringTest, KnownHashes)
{
    const struct {
        const char* text;
        int32_t hash;
    } cases[] = {
        {"", 0x7FFFFFFF},
        {"ab", -2147468702},        // 0x7FFFFFFF + 1*47*97 + 2*53*98, wrapped
        {"\xFF", 2147483600},       // the byte counts as -1: 0x7FFFFFFF - 47
        {"\x80" "A", -2147482775},  // -128 * 47 + 2 * 53 * 65, wrapped
        {"aaaaaaaa", -2147268115},  // the eighth byte uses the first prime again
    };
    // From these cases, the hash starts at 0x7FFFFFFF. It adds each signed byte times its 1-based
    // position times a prime from a cycle of seven (47, 53, …), wrapping in 32 bits.
    for (const auto& c : cases)
        EXPECT_EQ(Orv::HashString(c.text), c.hash) << '"' << c.text << '"';
}

// ---------------------------------------------------------------- profiler

// Captures what the console is given, with the console's level set for the
// test and restored afterwards.
class ConsoleCapture : public testing::Test {
protected:
    void SetUp() override
    {
        // The level and tick rate are saved here, and the Flush drops earlier output so Text shows
        // only this test's output.
        savedLevel = gConsole->GetLevel();
        savedTicksPerSecond = gTicksPerSecond;
        gConsole->Flush();
    }
    void TearDown() override
    {
        gConsole->Flush();
        gConsole->SetLevel(savedLevel);
        gTicksPerSecond = savedTicksPerSecond;
    }
    std::string Text() const { return gConsole->GetText(); }

    int savedLevel = 1;
    uint64_t savedTicksPerSecond = 0;
};

// frame 1000 ticks: draw 600 (clip 150), sound 100 (mix 0); then idle 500.
class ProfilerTest : public ConsoleCapture {
protected:
    void SetUp() override
    {
        ConsoleCapture::SetUp();
        gTicksPerSecond = 1000;
        // The fields are {ticks, next sibling, first child, name}. At 1000 ticks per second, 600
        // ticks is 0.6 s.
        clip = {150, nullptr, nullptr, "clip"};
        mix = {0, nullptr, nullptr, "mix"};
        sound = {100, nullptr, &mix, "sound"};
        draw = {600, &sound, &clip, "draw"};
        idle = {500, nullptr, nullptr, "idle"};
        frame = {1000, &idle, &draw, "frame"};
    }

    Orv::ProfileNode frame, draw, clip, sound, mix, idle;
};

TEST_F(ProfilerTest, SecondsOfNodesAndSiblingLists)
{
    EXPECT_DOUBLE_EQ(Orv::GetSeconds(draw), 0.6);
    // Siblings are summed, children are not.
    EXPECT_DOUBLE_EQ(Orv::SumSeconds(&draw), 0.7);
    // frame plus its sibling idle: 1.0 + 0.5. The children draw and sound are not counted.
    EXPECT_DOUBLE_EQ(Orv::SumSeconds(&frame), 1.5);
    EXPECT_EQ(Orv::SumSeconds(nullptr), 0.0);
}

TEST_F(ProfilerTest, PrintsTheTreeAsSharesOfTheRoot)
{
    gConsole->SetLevel(3);
    // Every share is of the root's 1000 ticks. draw's self time is 600 − 150 = 450 (45%), and
    // frame's is 1000 − 600 − 100 = 300 (30%).
    Orv::PrintProfile(&frame);
    // A node whose children add up to no time ("sound") prints as a leaf.
    EXPECT_EQ(Text(),
              "frame: 100.000000% (30.000000% in self)\n"
              "    draw: 60.000000% (45.000000% in self)\n"
              "        clip: 15.000000%\n"
              "    sound: 10.000000%\n"
              "idle: 50.000000%\n");
}

TEST_F(ProfilerTest, ProfileIsALevelThreeMessage)
{
    // A message prints only when its level is at least the console's level, so level 4 hides this
    // level-3 output.
    gConsole->SetLevel(4);
    Orv::PrintProfile(&frame);
    EXPECT_EQ(Text(), "");
}

using SystemInformationTest = ConsoleCapture;

TEST_F(SystemInformationTest, Line)
{
    gConsole->SetLevel(2);
    gTicksPerSecond = 1610612736;  // 1.5 * 2^30
    Orv::PrintSystemInformation();
    // The Ghz figure is the tick rate divided by 2^30, not by 10^9.
    EXPECT_EQ(Text(), "PSP: 1 x PSP @ 1.500000 Ghz, PhysMem: 22 MB, VirtMem: 0 MB.\n");

    gConsole->Flush();
    gConsole->SetLevel(3);
    Orv::PrintSystemInformation();
    EXPECT_EQ(Text(), "") << "a level 2 message";
}

TEST_F(SystemInformationTest, CalibrationFindsNoTickCounter)
{
    gTicksPerSecond = 12345;
    // With no tick counter found, calibration stores 0. TearDown restores the saved rate.
    Orv::CalibrateProfilerClock();
    EXPECT_EQ(gTicksPerSecond, 0u);
}

}  // namespace
