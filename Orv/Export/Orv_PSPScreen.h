#pragma once
// The handheld's one screen: 480 x 272 pixels of 32 bits, shown from a pair of
// frame buffers in graphics memory with a depth buffer beside them.
// Activating it sets up the display, the graphics library and the debug text
// screen; frames are then recorded into the display list it allocates.

#include <string>

#include "Orv_Drawable.h"

namespace Orv {

class PSPScreen : public Screen {
public:
    // Named `name`; its one resolution is 480 x 272 x 32 (1920 bytes per
    // row, refresh rate not reported).
    explicit PSPScreen(const std::string& name);
    // Releases the display when still active.
    ~PSPScreen() override;

    // Places the draw, display and depth buffers in graphics memory after
    // those of any earlier activation, points the debug text screen at the
    // draw buffer, starts the graphics library with the fixed render state
    // and turns the display on. Throws UnavailableDrawable "Cannot Activate
    // display twice." when already active.
    void Activate() override;
    // Ends the graphics library. Throws UnavailableDrawable when not active.
    void Release() override;
    Screen* GetScreen() override;                               // itself
    void SetResolution(const Resolution& resolution) override;  // does nothing: one mode only
    void Flush() override;                                      // does nothing
    void SetPosition(int x, int y) override;                    // does nothing

    const std::string& GetScreenName() const { return screenName; }

private:
    std::string screenName;
};

// The handheld's screen manager: one screen, "PSP-screen".
class PSPScreenManager : public ScreenManager {
public:
    PSPScreenManager();
    // Deletes the screens.
    ~PSPScreenManager() override;
};

// The display list of the activated screen: 0x400000 bytes that every frame
// is recorded into (sceGuStart with GU_DIRECT). Null before the first
// activation.
void* GetDisplayList();

// Size in bytes of the display list.
constexpr unsigned int kDisplayListSize = 0x400000;

}  // namespace Orv

// The process-wide screen manager, created on the first call and never
// deleted.
Orv::PSPScreenManager* GetScreenManager();
