// The graphics value types and the defaults of the abstract drawables and
// the rendering context.

#include <cmath>
#include <cstdint>

#include "Orv_Color.h"
#include "Orv_Context.h"
#include "Orv_Diagnostics.h"
#include "Orv_Drawable.h"
#include "Orv_Error.h"
#include "Orv_Resolution.h"

namespace {

constexpr const char* kSourcePath = "Orv/Source/Orv_Graphics";

// 0..1; NaN becomes 0 so that the range holds whatever comes in.
float Clamped(float value)
{
    // A NaN fails both comparisons and becomes 0. For example, 1.7 gives 1 and -0.2 gives 0.
    if (value > 0.0f)
        return value < 1.0f ? value : 1.0f;
    return 0.0f;
}

float FromByte(int value)
{
    // Only the low 8 bits count: 256 becomes 0, and -1 becomes 255, which maps to 1.0.
    return Clamped(static_cast<float>(value & 255) / 255.0f);
}

// component x 255 truncated towards zero, low 8 bits. A scaled colour may be
// negative, huge or NaN: those are reduced without undefined conversions.
uint8_t ToByte(float component)
{
    const float scaled = component * 255.0f;
    // The range test is written so that NaN also fails it. Within ±9e18 the value fits int64_t
    // without overflow.
    if (!(scaled > -9.0e18f && scaled < 9.0e18f))
        return 0;
    // The value is truncated, then masked. For example, 0.5 gives 127.5, which becomes 127; -0.5
    // gives -127, which masks to 129.
    return static_cast<uint8_t>(static_cast<int64_t>(scaled) & 255);
}

}  // namespace

namespace Orv {

// ---------------------------------------------------------------------------
// Resolution

Resolution::Resolution(uint16_t width, uint16_t height, uint8_t bitsPerPixel)
    : width(width),
      height(height),
      bytesPerRow(static_cast<uint16_t>(width * bitsPerPixel / 8)),
      bitsPerPixel(bitsPerPixel)
{
}

Resolution::~Resolution() = default;

// ---------------------------------------------------------------------------
// Color

Color::Color(float red, float green, float blue, float alpha)
{
    // Every component passes through Clamped, so a new colour always lies within 0..1.
    Set(red, green, blue, alpha);
}

Color::Color(const Color& color, float factor)
{
    // Each product is clamped separately: a component of 0.8 with a factor of 2 becomes 1.
    Set(color.red * factor, color.green * factor, color.blue * factor, color.alpha * factor);
}

Color::~Color() = default;

void Color::Set(float r, float g, float b, float a)
{
    red = Clamped(r);
    green = Clamped(g);
    blue = Clamped(b);
    alpha = Clamped(a);
}

void Color::Set(float r, float g, float b)
{
    // The three-component form sets alpha to 0, not 1.
    Set(r, g, b, 0.0f);
}

void Color::SetBytes(int r, int g, int b, int a)
{
    red = FromByte(r);
    green = FromByte(g);
    blue = FromByte(b);
    alpha = FromByte(a);
}

void Color::SetBytes(int r, int g, int b)
{
    // As with Set, the three-component form makes alpha 0.
    SetBytes(r, g, b, 0);
}

void Color::Get(float& r, float& g, float& b, float& a) const
{
    r = red;
    g = green;
    b = blue;
    a = alpha;
}

void Color::Get(float& r, float& g, float& b) const
{
    r = red;
    g = green;
    b = blue;
}

void Color::GetBytes(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const
{
    GetBytes(r, g, b);
    a = ToByte(alpha);
}

void Color::GetBytes(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    r = ToByte(red);
    g = ToByte(green);
    b = ToByte(blue);
}

uint8_t Color::GetRedByte() const { return ToByte(red); }
uint8_t Color::GetGreenByte() const { return ToByte(green); }
uint8_t Color::GetBlueByte() const { return ToByte(blue); }
uint8_t Color::GetAlphaByte() const { return ToByte(alpha); }

void Color::Scale(float factor)
{
    // Scale does not clamp, so components may leave 0..1 until Clamp is called. ToByte copes with
    // such values in the meantime.
    red *= factor;
    green *= factor;
    blue *= factor;
    alpha *= factor;
}

void Color::Clamp()
{
    // Re-clamps by passing the current components back through Set.
    Set(red, green, blue, alpha);
}

// ---------------------------------------------------------------------------
// Drawable

Drawable::Drawable() = default;

Drawable::Drawable(const Drawable&)
{
    Unimplemented(kSourcePath, 52);
}

Drawable::~Drawable() = default;

void Drawable::Redraw()
{
    Unimplemented(kSourcePath, 56);
}

std::vector<Resolution> Drawable::GetAvailableResolutions()
{
    // Resolutions come from the drawable's screen. A drawable without one throws instead of
    // returning an empty list.
    Screen* screen = GetScreen();
    if (screen == nullptr)
        throw NullPointer("Drawable without a screen has no available resolutions");
    return screen->GetAvailableResolutions();
}

// ---------------------------------------------------------------------------
// Buffer

Buffer::Buffer(Screen* screen) : screen(screen) {}

Buffer::Buffer(const Buffer&) : Drawable(), screen(nullptr)
{
    Unimplemented(kSourcePath, 196);
}

Buffer::~Buffer() = default;

void Buffer::SetPosition(int, int) {}

void Buffer::Clear()
{
    Unimplemented(kSourcePath, 201);
}

int Buffer::Lock()
{
    // Locks nest: each Lock raises the count and needs a matching Unlock.
    return ++lockCount;
}

int Buffer::Unlock()
{
    // Unlocking more often than locking throws LockError and leaves the count at zero.
    if (lockCount <= 0)
        throw LockError("trying to Release() unlocked buffer");
    return --lockCount;
}

bool Buffer::IsLocked()
{
    return lockCount != 0;
}

// ---------------------------------------------------------------------------
// Window

Window::Window(int style) : style(style) {}

Window::~Window() = default;

// ---------------------------------------------------------------------------
// Screen

Screen::Screen() = default;

Screen::~Screen() = default;

std::vector<Resolution> Screen::GetAvailableResolutions()
{
    // Returns a copy of the list. The resolution search below calls this method, so an override
    // changes what it chooses from.
    return availableResolutions;
}

Resolution Screen::FindBestResolution(uint16_t width, uint16_t height, uint8_t bitsPerPixel, float refreshRate)
{
    // FindBestResolutionIndex throws rather than return -1. The list is fetched a second time for
    // this lookup.
    const int index = FindBestResolutionIndex(width, height, bitsPerPixel, refreshRate);
    return GetAvailableResolutions()[static_cast<std::size_t>(index)];
}

int Screen::FindBestResolutionIndex(uint16_t width, uint16_t height, uint8_t bitsPerPixel, float refreshRate)
{
    const std::vector<Resolution> resolutions = GetAvailableResolutions();
    if (resolutions.empty())
        throw InvalidResolution("No available resolutions returned by GetAvailableResolutions");

    // Any score below this starting value can win.
    float best = 10000000000.0f;
    int index = -1;
    // Weights: a bits-per-pixel step costs 32, a width pixel 1, a height pixel 1.3 and a hertz 2.
    // For a request of 480x272, 32 bits, 60 Hz, an entry of 512x272x32 at 60 Hz scores 32, while
    // 480x272x16 at 60 Hz scores 512, so the width mismatch wins.
    for (std::size_t i = 0; i < resolutions.size(); ++i) {
        const Resolution& entry = resolutions[i];
        // The geometric part in float; the refresh part is added in double
        // and the sum narrowed back to float.
        const float shape = static_cast<float>(std::abs(entry.GetBitsPerPixel() - bitsPerPixel)) * 32.0f +
                            static_cast<float>(std::abs(entry.GetWidth() - width)) +
                            static_cast<float>(std::abs(entry.GetHeight() - height)) * 1.3f;
        const float refreshDifference = entry.GetRefreshRate() - refreshRate;
        const auto score =
            static_cast<float>(static_cast<double>(shape) + 2.0 * std::fabs(static_cast<double>(refreshDifference)));
        // The strict comparison keeps the earliest entry on a tie, and a NaN score never wins.
        if (score < best) {
            best = score;
            index = static_cast<int>(i);
        }
    }
    // Reached only when no score fell below the starting value, for example when every score is
    // NaN or at least 1e10.
    if (index == -1)
        throw InvalidResolution("Very poor selection of resolutions!");
    return index;
}

// ---------------------------------------------------------------------------
// ScreenManager

ScreenManager::ScreenManager() = default;

ScreenManager::~ScreenManager() = default;

// ---------------------------------------------------------------------------
// Context

Context::Context(Drawable* drawable, int option) : drawable(drawable), option(option) {}

// A copy shares the drawable pointer, not the drawable itself, and starts with reserved at 0.
Context::Context(const Context& other) : reserved(0), drawable(other.drawable), option(other.option) {}

Context& Context::operator=(const Context& other)
{
    // Assignment likewise zeroes reserved instead of copying it.
    reserved = 0;
    drawable = other.drawable;
    option = other.option;
    return *this;
}

Context::~Context() = default;

void Context::Reset()
{
    Unimplemented(kSourcePath, 331);
}

}  // namespace Orv
