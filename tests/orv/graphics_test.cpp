/*
 * Exercises the Orv graphics layer under GoogleTest. It covers how Resolution derives its row
 * length, how Color clamps and converts to bytes, and how Screen scores a list of resolutions to
 * pick the closest one. It also covers the PSP screen manager and screen, the lockable PSPBuffer
 * and PSPOpenGLContext. ListScreen feeds chosen resolution lists into the inherited selection
 * code, and table-driven cases pair each list with the index that should win. Operations expected
 * to abort run in death tests. The final test activates the shared screen, clears one frame
 * through the GU, checks graphics memory and the captured display, then releases the screen.
 */
#include <gtest/gtest.h>

#include <psp/display.h>
#include <psp/gu.h>
#include <psp/host/display.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Orv_Color.h"
#include "Orv_Drawable.h"
#include "Orv_Error.h"
#include "Orv_PSPBuffer.h"
#include "Orv_PSPOpenGLContext.h"
#include "Orv_PSPScreen.h"
#include "Orv_Resolution.h"

namespace {

// The message of the E that f throws, or a note saying what happened instead.
template <typename E, typename F>
std::string ThrownMessage(F&& f)
{
    // f runs once. An E yields its message field, and any other exception or a normal return
    // yields a marker string instead, so a single EXPECT_EQ on the result shows what actually
    // happened.
    try {
        f();
    } catch (const E& error) {
        return error.message;
    } catch (...) {
        return "<another exception>";
    }
    return "<nothing thrown>";
}

// The refresh rate is set after construction because the size constructor leaves it at 0. The
// selection cases treat 0 as a rate the entry does not report.
Orv::Resolution MakeResolution(uint16_t width, uint16_t height, uint8_t bits, float refreshRate)
{
    Orv::Resolution resolution(width, height, bits);
    resolution.SetRefreshRate(refreshRate);
    return resolution;
}

// A screen offering a chosen list of resolutions.
class ListScreen : public Orv::Screen {
public:
    // Only availableResolutions is filled and every other override does nothing, so the inherited
    // FindBestResolution and FindBestResolutionIndex score exactly the given list.
    explicit ListScreen(std::vector<Orv::Resolution> list) { availableResolutions = std::move(list); }
    void Activate() override {}
    void Release() override {}
    Orv::Screen* GetScreen() override { return this; }
    void SetResolution(const Orv::Resolution&) override {}
    void Flush() override {}
    void SetPosition(int, int) override {}
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so results such as 51 / 255 compare equal
// to the literal 0.2.
void ExpectColor(const Orv::Color& color, float red, float green, float blue, float alpha)
{
    EXPECT_FLOAT_EQ(color.GetRed(), red);
    EXPECT_FLOAT_EQ(color.GetGreen(), green);
    EXPECT_FLOAT_EQ(color.GetBlue(), blue);
    EXPECT_FLOAT_EQ(color.GetAlpha(), alpha);
}

TEST(ResolutionTest, SizeConstructorDerivesTheRowLengthInWholeBytes)
{
    const Orv::Resolution screen(480, 272, 32);
    // 480 pixels of 32 bits are 15360 bits, exactly 1920 bytes. The size constructor leaves
    // format, both flags and the refresh rate at zero.
    EXPECT_EQ(screen.GetBytesPerRow(), 1920);
    EXPECT_EQ(screen.GetFormat(), 0);
    EXPECT_EQ(screen.GetFlags1(), 0);
    EXPECT_EQ(screen.GetFlags2(), 0);
    EXPECT_EQ(screen.GetRefreshRate(), 0.0f);
    EXPECT_EQ(Orv::Resolution(3, 1, 12).GetBytesPerRow(), 4);  // 36 bits: 4 whole bytes
    const Orv::Resolution empty;
    // The default constructor must leave width, height, row length and depth all at zero.
    EXPECT_EQ(empty.GetWidth() + empty.GetHeight() + empty.GetBytesPerRow() + empty.GetBitsPerPixel(), 0);
}

TEST(ColorTest, ConstructorsClampAndByteFormsTruncate)
{
    // On construction, components above 1 become 1 and components below 0 become 0.
    const Orv::Color color(2.0f, -1.0f, 0.5f, 1.0f);
    ExpectColor(color, 1.0f, 0.0f, 0.5f, 1.0f);
    uint8_t r = 1, g = 1, b = 1, a = 1;
    color.GetBytes(r, g, b, a);
    // Byte forms multiply by 255 and truncate, so 0.5 x 255 = 127.5 gives 127, not 128. The
    // outputs start at 1 to show that GetBytes overwrites all four.
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({255, 0, 127, 255}));
    EXPECT_EQ(color.GetBlueByte(), 127);

    // Integer literals make the float colour, not the byte one.
    ExpectColor(Orv::Color(0, 0, 0, 1), 0.0f, 0.0f, 0.0f, 1.0f);
    // The byte constructor divides by 255: 51 / 255 = 0.2 and 102 / 255 = 0.4.
    ExpectColor(Orv::Color(uint8_t{255}, uint8_t{0}, uint8_t{51}, uint8_t{102}), 1.0f, 0.0f, 0.2f, 0.4f);
    // The scaling constructor multiplies every component, alpha included, and then clamps. 0.25 x
    // 3 = 0.75 stays, 0.5 x 3 and 1 x 3 clamp to 1, and alpha 0.1 x 3 becomes 0.3.
    ExpectColor(Orv::Color(Orv::Color(0.5f, 0.25f, 1.0f, 0.1f), 3.0f), 1.0f, 0.75f, 1.0f, 0.3f);
    // A NaN component comes out as 0, while the other components pass through unchanged.
    ExpectColor(Orv::Color(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 0.5f), 0.0f, 0.5f, 0.5f, 0.5f);
}

TEST(ColorTest, SettersAndScaling)
{
    Orv::Color color(1.0f, 1.0f, 1.0f, 1.0f);
    color.Set(0.25f, 1.5f, -0.5f);  // three components: alpha 0
    ExpectColor(color, 0.25f, 1.0f, 0.0f, 0.0f);
    color.SetBytes(511, 0, 255, 128);  // low 8 bits of each
    ExpectColor(color, 1.0f, 0.0f, 1.0f, 128.0f / 255.0f);
    // The three-byte SetBytes sets alpha to 0, just as the three-component Set does.
    color.SetBytes(0, 255, 0);
    ExpectColor(color, 0.0f, 1.0f, 0.0f, 0.0f);

    // Scaling leaves the range; the byte forms keep the low 8 bits of the
    // truncated value until Clamp brings the colour back.
    color.Set(0.75f, 0.5f, 0.2f, 1.0f);
    // Unlike the constructors, Scale does not clamp: 0.75 x 2 = 1.5, and alpha 1 x 2 = 2.
    color.Scale(2.0f);
    ExpectColor(color, 1.5f, 1.0f, 0.4f, 2.0f);
    uint8_t r = 0, g = 0, b = 0;
    color.GetBytes(r, g, b);
    // 1.5 x 255 = 382.5 truncates to 382, which keeps 382 & 255 = 126. 0.4 x 255 gives 102, and
    // alpha 2 x 255 = 510 keeps 254.
    EXPECT_EQ(std::vector<int>({r, g, b, color.GetAlphaByte()}), std::vector<int>({382 & 255, 255, 102, 510 & 255}));
    color.Scale(-1.0f);
    // After scaling by -1, green is -1. Its byte is -255 reduced to its low 8 bits, which is 1.
    EXPECT_EQ(color.GetGreenByte(), (-255) & 255);
    color.Set(0.5f, 0.5f, 0.5f, 0.5f);
    color.Scale(4.0f);
    // Clamp brings the components scaled to 2 back down to 1.
    color.Clamp();
    ExpectColor(color, 1.0f, 1.0f, 1.0f, 1.0f);
}

// One table row: the resolutions offered, the requested width, height, depth and refresh rate, and
// the index of the entry expected to win. The what field labels failures.
struct SelectionCase {
    const char* what;
    std::vector<Orv::Resolution> list;
    uint16_t width, height;
    uint8_t bits;
    float refreshRate;
    int expected;
};

TEST(ResolutionSelectionTest, LowestScoreWinsAndTheFirstOfEqualScores)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases pin down the score. Each pixel of width difference costs 1, each row 1.3, each bit
    // of depth 32, and the refresh difference counts twice; an unreported rate of 0 costs twice
    // the requested rate. For example, 16 missing bits cost 512 while 328 extra rows cost 426.4,
    // and 10 extra rows cost 13 while 12 extra columns cost 12. An entry is accepted only while
    // its score stays below 1e10.
    const std::vector<SelectionCase> cases = {
        {"one entry", {MakeResolution(480, 272, 32, 0)}, 480, 272, 32, 60.0f, 0},
        {"equal scores", {MakeResolution(481, 272, 32, 60), MakeResolution(479, 272, 32, 60)}, 480, 272, 32, 60, 0},
        {"a bit of depth weighs 32", {MakeResolution(480, 272, 16, 60), MakeResolution(480, 600, 32, 60)}, 480, 272, 32,
         60, 1},
        {"a row weighs 1.3", {MakeResolution(480, 282, 32, 60), MakeResolution(492, 272, 32, 60)}, 480, 272, 32, 60,
         1},
        // 60 Hz asked of an unreported rate: 2 x 60 = 120.
        {"120 beats 121", {MakeResolution(601, 272, 32, 60), MakeResolution(480, 272, 32, 0)}, 480, 272, 32, 60, 1},
        {"119 beats 120", {MakeResolution(480, 272, 32, 0), MakeResolution(599, 272, 32, 60)}, 480, 272, 32, 60, 1},
        {"NaN is never chosen", {MakeResolution(480, 272, 32, nan), MakeResolution(640, 480, 16, 0)}, 480, 272, 32, 0,
         1},
        {"just below 1e10", {MakeResolution(480, 272, 32, 4999999488.0f)}, 480, 272, 32, 0, 0},
        // The sum is narrowed to float: the 0.001 of refresh is lost at 40000.
        {"narrowed to float",
         {MakeResolution(40480, 272, 32, 60.0005f), MakeResolution(40480, 272, 32, 60)},
         480, 272, 32, 60, 0},
        // 3 rows x 1.3 in float is 3.8999999, below 2 x 1.95 = 3.9000001.
        {"rows weighed in float", {MakeResolution(480, 272, 32, 1.95f), MakeResolution(480, 275, 32, 0)}, 480, 272, 32,
         0, 1},
    };
    // Each list goes into a fresh ListScreen. The index and the returned resolution are both
    // checked, so FindBestResolution must return the entry that the index names.
    for (const SelectionCase& c : cases) {
        ListScreen screen(c.list);
        EXPECT_EQ(screen.FindBestResolutionIndex(c.width, c.height, c.bits, c.refreshRate), c.expected) << c.what;
        const Orv::Resolution best = screen.FindBestResolution(c.width, c.height, c.bits, c.refreshRate);
        EXPECT_EQ(best.GetWidth(), c.list[c.expected].GetWidth()) << c.what;
        EXPECT_EQ(best.GetHeight(), c.list[c.expected].GetHeight()) << c.what;
    }
}

TEST(ResolutionSelectionTest, FailsWithoutAnAcceptableEntry)
{
    // An empty list fails before any scoring, with a message of its own.
    ListScreen empty({});
    EXPECT_EQ(ThrownMessage<Orv::InvalidResolution>([&] { empty.FindBestResolution(480, 272, 32, 60); }),
              "No available resolutions returned by GetAvailableResolutions");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // 2 x 5e9 is exactly 1e10: not below it.
    ListScreen poor({MakeResolution(480, 272, 32, nan), MakeResolution(480, 272, 32, 5e9f),
                     MakeResolution(480, 272, 32, infinity)});
    // Every entry is rejected: a NaN rate never passes the limit and an infinite rate exceeds it.
    // The index search and the resolution search therefore both throw the same message.
    EXPECT_EQ(ThrownMessage<Orv::InvalidResolution>([&] { poor.FindBestResolutionIndex(480, 272, 32, 0); }),
              "Very poor selection of resolutions!");
    EXPECT_EQ(ThrownMessage<Orv::InvalidResolution>([&] { poor.FindBestResolution(480, 272, 32, 0); }),
              "Very poor selection of resolutions!");
}

TEST(PSPScreenTest, TheManagerHoldsOneScreenOfOneResolution)
{
    // Every call returns the same manager, so its single screen is shared by the tests below,
    // including the activation test.
    Orv::PSPScreenManager* manager = GetScreenManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetScreenManager(), manager);
    const std::vector<Orv::Screen*> screens = manager->GetScreens();
    ASSERT_EQ(screens.size(), 1u);
    Orv::Screen* screen = screens[0];
    EXPECT_EQ(screen->GetName(), "PSP-screen");
    // The static_cast relies on the manager's screen being a PSPScreen, whose own name getter must
    // agree with the Screen interface.
    EXPECT_EQ(static_cast<Orv::PSPScreen*>(screen)->GetScreenName(), "PSP-screen");
    // For a screen, GetScreen returns the object itself.
    EXPECT_EQ(screen->GetScreen(), screen);
    EXPECT_FALSE(screen->IsActive());
    EXPECT_EQ(screen->GetAvailableResolutions().size(), 1u);

    // The demo's request: 480 x 272, 32 bits, 60 Hz.
    screen->SetResolution(screen->FindBestResolution(480, 272, 32, 60.0f));
    // Asking again after SetResolution finds the same single mode. It is 480 x 272 at 32 bits with
    // 1920 bytes per row and no reported rate, so the 60 Hz request costs 120 but nothing competes
    // with it.
    const Orv::Resolution best = screen->FindBestResolution(480, 272, 32, 60.0f);
    EXPECT_EQ(best.GetWidth(), 480);
    EXPECT_EQ(best.GetHeight(), 272);
    EXPECT_EQ(best.GetBitsPerPixel(), 32);
    EXPECT_EQ(best.GetBytesPerRow(), 1920);
    EXPECT_EQ(best.GetRefreshRate(), 0.0f);

    // One mode only: SetResolution changes nothing.
    screen->SetResolution(Orv::Resolution(640, 480, 16));
    EXPECT_EQ(screen->GetResolution().GetWidth(), 480);
    EXPECT_EQ(screen->GetResolution().GetBytesPerRow(), 1920);
}

TEST(PSPScreenTest, ReleasingAnInactiveScreenFails)
{
    // A screen built from a name alone starts inactive, so Release throws rather than releasing
    // anything.
    Orv::PSPScreen screen("spare");
    EXPECT_EQ(ThrownMessage<Orv::UnavailableDrawable>([&] { screen.Release(); }),
              "Trying to Release display that has not been Activated.");
}

// Each test gets a fresh default PSPBuffer, which holds no pixels and no screen until
// SetResolution is called.
class PSPBufferTest : public ::testing::Test {
protected:
    Orv::PSPBuffer buffer;
};

TEST_F(PSPBufferTest, SetResolutionSizesThePixelsByTheRowLength)
{
    EXPECT_EQ(buffer.GetPixels(), nullptr);
    EXPECT_EQ(buffer.GetScreen(), nullptr);

    Orv::Resolution packed(10, 3, 24);
    packed.SetBytesPerRow(0);  // 0: derived from the width
    buffer.SetResolution(packed);
    // With 0, the row length is derived: 10 pixels x 24 bits = 240 bits = 30 bytes. The memset
    // writes every byte of the 30 x 3 allocation.
    EXPECT_EQ(buffer.GetResolution().GetBytesPerRow(), 30);
    ASSERT_NE(buffer.GetPixels(), nullptr);
    std::memset(buffer.GetPixels(), 0xAB, 30 * 3);

    Orv::Resolution padded(10, 3, 24);
    // A larger explicit row length is kept as given, and the pixels grow to 64 x 3 bytes.
    padded.SetBytesPerRow(64);
    buffer.SetResolution(padded);
    EXPECT_EQ(buffer.GetResolution().GetBytesPerRow(), 64);
    std::memset(buffer.GetPixels(), 0xCD, 64 * 3);

    // Too short a row is refused and the buffer keeps what it had.
    void* const pixels = buffer.GetPixels();
    Orv::Resolution cramped(10, 3, 24);
    // 29 is one byte short of the 30 that 10 pixels of 24 bits need.
    cramped.SetBytesPerRow(29);
    EXPECT_EQ(ThrownMessage<Orv::InvalidResolution>([&] { buffer.SetResolution(cramped); }),
              "Resolution passed to Buffer::SetResolution has an invalid number of bytes per row.");
    EXPECT_EQ(buffer.GetPixels(), pixels);
    EXPECT_EQ(buffer.GetResolution().GetBytesPerRow(), 64);

    // A derived row that does not fit 16 bits is refused as well.
    Orv::Resolution wide(20000, 1, 32);
    // 20000 x 32 bits is 80000 bytes per row, more than the 65535 that 16 bits can hold.
    wide.SetBytesPerRow(0);
    EXPECT_EQ(ThrownMessage<Orv::InvalidResolution>([&] { buffer.SetResolution(wide); }),
              "Resolution passed to Buffer::SetResolution has an invalid number of bytes per row.");
}

TEST_F(PSPBufferTest, LocksNestAndBlockResizing)
{
    buffer.SetResolution(Orv::Resolution(4, 4, 32));
    // Lock and Unlock return the new count. Locks nest, and each Unlock undoes one Lock.
    EXPECT_EQ(buffer.Lock(), 1);
    EXPECT_EQ(buffer.Lock(), 2);
    EXPECT_EQ(buffer.Unlock(), 1);
    EXPECT_TRUE(buffer.IsLocked());
    EXPECT_NE(buffer.GetPixels(), nullptr);  // readable while locked
    // Resizing while any lock is held throws LockError and keeps the 4 x 4 resolution.
    EXPECT_EQ(ThrownMessage<Orv::LockError>([&] { buffer.SetResolution(Orv::Resolution(8, 8, 32)); }),
              "trying to SetResolution() with locked buffer");
    EXPECT_EQ(buffer.GetResolution().GetWidth(), 4);
    EXPECT_EQ(buffer.Unlock(), 0);
    EXPECT_FALSE(buffer.IsLocked());
    // Unlocking at count 0 throws, and the count stays at 0 instead of going below it.
    EXPECT_EQ(ThrownMessage<Orv::LockError>([&] { buffer.Unlock(); }), "trying to Release() unlocked buffer");
    EXPECT_EQ(buffer.GetLockCount(), 0);
    // Once the buffer is fully unlocked, resizing works again.
    buffer.SetResolution(Orv::Resolution(8, 8, 32));
    EXPECT_EQ(buffer.GetResolution().GetWidth(), 8);
}

TEST_F(PSPBufferTest, ReleaseOnlyWarns)
{
    buffer.SetResolution(Orv::Resolution(2, 2, 32));
    buffer.Lock();
    void* const pixels = buffer.GetPixels();
    // On a locked buffer, Release only prints a warning to standard output; the pixels and the
    // lock count survive.
    testing::internal::CaptureStdout();
    buffer.Release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-------\nCALLING BUFFER::RELEASE INSTEAD OF UNLOCK IS BAD BAD BAD!\n--------\n");
    EXPECT_EQ(buffer.GetPixels(), pixels);
    EXPECT_EQ(buffer.GetLockCount(), 1);
}

TEST_F(PSPBufferTest, ResolutionsComeFromTheScreenItHasNot)
{
    // A buffer has no screen, so asking for its resolutions throws NullPointer instead of
    // returning an empty list.
    EXPECT_THROW(buffer.GetAvailableResolutions(), Orv::NullPointer);
}

TEST(ContextTest, CopyKeepsTheDrawableAndTheOption)
{
    Orv::PSPScreen screen("context");
    // The option value is not interpreted here; the test only checks that it survives the copy.
    Orv::PSPOpenGLContext context(&screen, 3);
    // Initialize, MakeCurrent, ReleaseCurrent and Shutdown must all run on an inactive screen
    // without throwing.
    context.Initialize();
    context.MakeCurrent();
    context.ReleaseCurrent();
    context.Shutdown();
    // The copy keeps the same drawable pointer and the same option.
    const Orv::PSPOpenGLContext copy(context);
    EXPECT_EQ(copy.GetDrawable(), &screen);
    EXPECT_EQ(copy.GetOption(), 3);
}

using GraphicsDeathTest = ::testing::Test;

TEST(GraphicsDeathTest, CopiesAndUnusedOperationsAreUnimplemented)
{
    struct Case {
        std::function<void()> run;
        const char* report;
    };
    // Each case runs in a child process and is expected to print its Unimplemented report and exit
    // with status 255. Copying a screen or buffer, Redraw, Clear and Reset are all covered.
    const std::vector<Case> cases = {
        {[] {
             Orv::PSPScreen screen("original");
             Orv::PSPScreen copy(screen);
         },
         "Unimplemented Orv/Source/Orv_Graphics:52!"},
        {[] {
             Orv::PSPBuffer buffer;
             Orv::PSPBuffer copy(buffer);
         },
         "Unimplemented Orv/Source/Orv_Graphics:196!"},
        {[] { Orv::PSPScreen("screen").Redraw(); }, "Unimplemented Orv/Source/Orv_Graphics:56!"},
        {[] { Orv::PSPBuffer().Redraw(); }, "Unimplemented Orv/Source/Orv_Graphics:56!"},
        {[] { Orv::PSPBuffer().Clear(); }, "Unimplemented Orv/Source/Orv_Graphics:201!"},
        {[] { Orv::PSPOpenGLContext(nullptr, 3).Reset(); }, "Unimplemented Orv/Source/Orv_Graphics:331!"},
    };
    // EXPECT_EXIT treats each report string as a regular expression and matches it against what
    // the child wrote to standard error.
    for (const Case& c : cases) {
        // The report goes to the standard output; send it where the check reads.
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                c.run();
            },
            ::testing::ExitedWithCode(255), c.report);
    }
}

uint32_t PixelAt(uint32_t offset)
{
    uint32_t pixel = 0;
    // memcpy reads the four bytes without an unaligned or type-punned load, and the value is
    // compared in native byte order.
    std::memcpy(&pixel, static_cast<const uint8_t*>(sceGeEdramGetAddr()) + offset, sizeof pixel);
    return pixel;
}

uint16_t DepthAt(uint32_t offset)
{
    uint16_t depth = 0;
    // Same as PixelAt, but for a 16-bit depth value.
    std::memcpy(&depth, static_cast<const uint8_t*>(sceGeEdramGetAddr()) + offset, sizeof depth);
    return depth;
}

// Activation takes graphics memory for the rest of the process: this is the
// only test that activates a screen.
TEST(PSPScreenActivationTest, ActivateSetsUpTheBuffersForTheFrameCycle)
{
    // The shared screen must still be inactive when this test starts, because Activate throws the
    // second time.
    Orv::Screen* screen = GetScreenManager()->GetScreens()[0];
    screen->Activate();
    EXPECT_TRUE(screen->IsActive());
    // Activation creates the display list that sceGuStart uses below.
    ASSERT_NE(Orv::GetDisplayList(), nullptr);
    // A second Activate throws but leaves the screen active.
    EXPECT_EQ(ThrownMessage<Orv::UnavailableDrawable>([&] { screen->Activate(); }), "Cannot Activate display twice.");
    EXPECT_TRUE(screen->IsActive());

    // One frame as the demo draws it: the draw buffer is at offset 0, the
    // display buffer 0x88000 after it and the depth buffer 0x88000 further.
    Orv::PSPOpenGLContext context(screen, 3);
    context.Initialize();
    // The list runs in GU_DIRECT mode, and the memory reads below come straight after sceGuFinish.
    sceGuStart(GU_DIRECT, Orv::GetDisplayList());
    context.MakeCurrent();
    sceGuClearColor(0xFF336699u);
    sceGuClearDepth(0x1234);
    sceGuClear(GU_COLOR_BUFFER_BIT | GU_DEPTH_BUFFER_BIT);
    sceGuFinish();
    // The last visible pixel is in row 271, column 479. Rows lie 512 pixels apart in memory, so
    // its index is 271 x 512 + 479 = 139231, at 4 bytes each for colour and 2 for depth.
    const uint32_t lastPixel = 271u * 512u + 479u;
    EXPECT_EQ(PixelAt(0), 0xFF336699u);
    EXPECT_EQ(PixelAt(lastPixel * 4u), 0xFF336699u);
    // Nothing draws into the display buffer, so it must not hold the clear colour yet.
    EXPECT_NE(PixelAt(0x88000), 0xFF336699u);
    // 0x110000 is 2 x 0x88000, the start of the depth buffer.
    EXPECT_EQ(DepthAt(0x110000), 0x1234);
    EXPECT_EQ(DepthAt(0x110000 + lastPixel * 2u), 0x1234);

    // The swap waits for the vertical blank first: the drawn frame shows
    // from the next one.
    context.SwapBuffers();
    psp::host::Frame frame;
    ASSERT_TRUE(psp::host::CaptureDisplay(frame));
    EXPECT_NE(frame.pixels[0], 0xFF336699u);
    sceDisplayWaitVblankStart();
    ASSERT_TRUE(psp::host::CaptureDisplay(frame));
    EXPECT_EQ(frame.pixels[0], 0xFF336699u);
    // The captured frame stores 480 pixels per row, not the 512-pixel stride of memory, so the
    // last pixel is at 271 x 480 + 479.
    EXPECT_EQ(frame.pixels[271u * 480u + 479u], 0xFF336699u);

    // Shutdown comes before Release, the reverse of setup. After Release the screen is inactive,
    // and a second Release throws.
    context.Shutdown();
    screen->Release();
    EXPECT_FALSE(screen->IsActive());
    EXPECT_EQ(ThrownMessage<Orv::UnavailableDrawable>([&] { screen->Release(); }),
              "Trying to Release display that has not been Activated.");
}

}  // namespace
