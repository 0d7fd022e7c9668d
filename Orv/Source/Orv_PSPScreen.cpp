#include "Orv_PSPScreen.h"

#include <psp/debug_screen.h>
#include <psp/display.h>
#include <psp/gu.h>

#include <cstdint>

#include "Orv_Error.h"
#include "Orv_Memory.h"

namespace {

// A frame buffer: 512 x 272 pixels of 4 bytes; the depth buffer: 512 x 272
// of 2 bytes.
constexpr uint32_t kFrameBufferSize = 0x88000;
constexpr uint32_t kDepthBufferSize = 0x44000;
constexpr int kBufferWidth = 512;
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;

// Where the next activation places its buffers in graphics memory. Graphics
// memory is handed out once per activation and never given back.
uint32_t gGraphicsMemoryOffset = 0;

// The display list every frame is recorded into.
void* gDisplayList = nullptr;

// The graphics library takes buffer addresses as offsets into graphics
// memory.
void* GraphicsAddress(uint32_t offset)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}

}  // namespace

namespace Orv {

void* GetDisplayList()
{
    return gDisplayList;
}

PSPScreen::PSPScreen(const std::string& name) : screenName(name)
{
    this->name = name;
    resolution = Resolution(kScreenWidth, kScreenHeight, 32);
    availableResolutions.push_back(resolution);
}

PSPScreen::~PSPScreen()
{
    if (active)
        Release();
}

void PSPScreen::Activate()
{
    if (active)
        throw UnavailableDrawable("Cannot Activate display twice.");

    const uint32_t drawOffset = gGraphicsMemoryOffset;
    const uint32_t displayOffset = drawOffset + kFrameBufferSize;
    const uint32_t depthOffset = displayOffset + kFrameBufferSize;
    gGraphicsMemoryOffset += kFrameBufferSize + kFrameBufferSize + kDepthBufferSize;

    active = true;

    pspDebugScreenInit();
    pspDebugScreenSetOffset(static_cast<int>(drawOffset));

    sceGuInit();
    // One list serves every activation: it is only read between a frame's
    // start and its finish.
    if (gDisplayList == nullptr)
        gDisplayList = AllocateMemory(kDisplayListSize);

    sceGuStart(GU_DIRECT, gDisplayList);
    sceGuDrawBuffer(GU_PSM_8888, GraphicsAddress(drawOffset), kBufferWidth);
    sceGuDispBuffer(kScreenWidth, kScreenHeight, GraphicsAddress(displayOffset), kBufferWidth);
    sceGuDepthBuffer(GraphicsAddress(depthOffset), kBufferWidth);
    sceGuOffset(2048 - kScreenWidth / 2, 2048 - kScreenHeight / 2);
    sceGuViewport(2048, 2048, kScreenWidth, kScreenHeight);
    // Nearer is larger: the depth test keeps what is greater or equal.
    sceGuDepthRange(65535, 0);
    sceGuScissor(0, 0, kScreenWidth, kScreenHeight);
    sceGuEnable(GU_SCISSOR_TEST);
    sceGuDepthFunc(GU_GEQUAL);
    sceGuEnable(GU_DEPTH_TEST);
    sceGuFrontFace(GU_CW);
    sceGuShadeModel(GU_SMOOTH);
    sceGuEnable(GU_CULL_FACE);
    sceGuEnable(GU_TEXTURE_2D);
    sceGuEnable(GU_CLIP_PLANES);
    sceGuFinish();
    sceGuSync(0, 0);

    sceDisplayWaitVblankStart();
    sceGuDisplay(GU_DISPLAY_ON);
}

void PSPScreen::Release()
{
    if (!active)
        throw UnavailableDrawable("Trying to Release display that has not been Activated.");
    sceGuTerm();
    active = false;
}

Screen* PSPScreen::GetScreen()
{
    return this;
}

void PSPScreen::SetResolution(const Resolution&) {}

void PSPScreen::Flush() {}

void PSPScreen::SetPosition(int, int) {}

PSPScreenManager::PSPScreenManager()
{
    screens.push_back(new PSPScreen("PSP-screen"));
}

PSPScreenManager::~PSPScreenManager()
{
    for (Screen* screen : screens)
        delete screen;
    screens.clear();
}

}  // namespace Orv

Orv::PSPScreenManager* GetScreenManager()
{
    static auto* manager = new Orv::PSPScreenManager;
    return manager;
}
