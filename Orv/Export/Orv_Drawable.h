#pragma once
// Things that can be drawn to: screens, windows and pixel buffers, each with
// its current resolution; and the screen manager that lists the screens.
//
// The virtual operations are declared in a fixed order that the platform
// implementations rely on. Operations marked "not used" exist for platforms
// that need them; nothing in this system calls them.

#include <cstdint>
#include <string>
#include <vector>

#include "Orv_Resolution.h"

namespace Orv {

class Screen;

class Drawable {
public:
    Drawable(const Drawable& other);  // not supported: ends the program
    Drawable& operator=(const Drawable&) = delete;

    // Not used: redraws the contents. Not provided by default (ends the
    // program).
    virtual void Redraw();
    // Takes the drawable into use; throws UnavailableDrawable when it cannot.
    virtual void Activate() = 0;
    // Gives up what Activate took.
    virtual void Release() = 0;
    // The screen the drawable lives on (a screen answers itself).
    virtual Screen* GetScreen() = 0;
    // The resolutions GetScreen() offers; throws NullPointer when the
    // drawable has no screen.
    virtual std::vector<Resolution> GetAvailableResolutions();
    virtual void SetResolution(const Resolution& resolution) = 0;
    // Not used: pushes pending drawing out.
    virtual void Flush() = 0;
    // Not used: places the drawable on its screen.
    virtual void SetPosition(int x, int y) = 0;
    virtual ~Drawable();

    bool IsActive() const { return active; }
    // The current resolution.
    const Resolution& GetResolution() const { return resolution; }
    const std::string& GetName() const { return name; }

protected:
    Drawable();

    bool active = false;
    Resolution resolution;
    std::string name;
};

// A block of pixels, optionally tied to a screen. Locks nest: each Lock needs
// its Unlock.
class Buffer : public Drawable {
public:
    // screen may be null.
    explicit Buffer(Screen* screen);
    Buffer(const Buffer& other);  // not supported: ends the program
    Buffer& operator=(const Buffer&) = delete;

    void SetPosition(int x, int y) override;  // does nothing
    ~Buffer() override;

    // Not used: clears the pixels. Not provided by default (ends the
    // program).
    virtual void Clear();
    // Not used: hooks for platforms that keep a copy of the pixels elsewhere
    // (in video memory): send the pixels there, fetch them back, drop the
    // copy, and bracket direct access to the pixels.
    virtual void Upload() = 0;
    virtual void Download() = 0;
    virtual void Invalidate() = 0;
    virtual void BeginAccess() = 0;
    virtual void EndAccess() = 0;
    // The pixels: bytes per row x height bytes, or null before the first
    // SetResolution. Usable whether locked or not.
    virtual void* GetPixels() = 0;
    // Adds a lock; returns the new count.
    virtual int Lock();
    // Takes a lock away and returns the new count; throws LockError
    // "trying to Release() unlocked buffer" when there is none.
    virtual int Unlock();
    virtual bool IsLocked();

    // The channel layout. No platform of this system describes it: all 0.
    uint8_t GetRedBits() const { return redBits; }
    uint8_t GetGreenBits() const { return greenBits; }
    uint8_t GetBlueBits() const { return blueBits; }
    uint8_t GetAlphaBits() const { return alphaBits; }
    uint8_t GetRedShift() const { return redShift; }
    uint8_t GetGreenShift() const { return greenShift; }
    uint8_t GetBlueShift() const { return blueShift; }
    uint8_t GetAlphaShift() const { return alphaShift; }
    uint32_t GetRedMask() const { return redMask; }
    uint32_t GetGreenMask() const { return greenMask; }
    uint32_t GetBlueMask() const { return blueMask; }
    uint32_t GetAlphaMask() const { return alphaMask; }

    int GetLockCount() const { return lockCount; }

protected:
    Screen* screen;
    uint8_t redBits = 0;
    uint8_t greenBits = 0;
    uint8_t blueBits = 0;
    uint8_t alphaBits = 0;
    uint8_t redShift = 0;
    uint8_t greenShift = 0;
    uint8_t blueShift = 0;
    uint8_t alphaShift = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    int lockCount = 0;
};

// A window on a desktop. The handheld has none.
class Window : public Drawable {
public:
    explicit Window(int style);
    ~Window() override;

    int GetStyle() const { return style; }

protected:
    int style;
};

// A display and the resolutions it can show.
class Screen : public Drawable {
public:
    ~Screen() override;

    // A copy of the screen's list.
    std::vector<Resolution> GetAvailableResolutions() override;

    // The available resolution that FindBestResolutionIndex chooses.
    Resolution FindBestResolution(uint16_t width, uint16_t height, uint8_t bitsPerPixel, float refreshRate);
    // The index in GetAvailableResolutions() of the entry closest to the
    // request: each entry scores |bits difference| x 32 + |width difference|
    // + |height difference| x 1.3 + 2 x |refresh difference|, the lowest
    // score below 1e10 wins and the first of equal scores. Throws
    // InvalidResolution when the list is empty or no entry scores below 1e10.
    int FindBestResolutionIndex(uint16_t width, uint16_t height, uint8_t bitsPerPixel, float refreshRate);

protected:
    Screen();

    std::vector<Resolution> availableResolutions;
};

// Lists the screens of the machine; owns them.
class ScreenManager {
public:
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;
    virtual ~ScreenManager();

    // A copy of the list.
    std::vector<Screen*> GetScreens() const { return screens; }

protected:
    ScreenManager();

    std::vector<Screen*> screens;
};

}  // namespace Orv
