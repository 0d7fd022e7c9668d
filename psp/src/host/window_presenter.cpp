#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "presenters.h"
#include "psp/host/display.h"
#include "psp/host/kernel.h"
#include "quiet_stderr.h"
#include "sdl_audio_output.h"

namespace psp::detail {
namespace {

// The X window, for the X library's error handlers, which take no context.
// A window destroyed by someone else (a window manager, another client)
// leaves every later request on it failing: the default handlers would end
// the process there and then, under the program's feet.
std::atomic<unsigned long> gXWindow{0};
std::atomic<bool> gXWindowGone{false};

int OnXError(Display* display, XErrorEvent* event)
{
    if (event->resourceid == gXWindow.load()) {
        gXWindowGone = true;
        return 0;
    }
    char text[160];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "window: X error: %s (request %d)\n", text, event->request_code);
    return 0;
}

// The connection to the display is lost: the window is gone with it. The
// program is told as by HOME and ends the process; this thread, which must
// not return to the X library, waits for that.
int OnXConnectionLost(Display*)
{
    gXWindowGone = true;
    host::RequestExit();
    while (true)
        pause();
}

}  // namespace

struct WindowPresenter::State {
    std::string screenshotDirectory;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 frameEvent = 0;
    SdlAudioOutput* sound = nullptr;  // paused with the program; may be null

    std::mutex mutex;  // guards the fields below, written at each vertical blank
    host::Frame latest;
    uint64_t latestNumber = 0;
    bool fresh = false;
    std::atomic<bool> eventQueued{false};
};

WindowPresenter::WindowPresenter(std::string screenshotDirectory) : state(std::make_unique<State>())
{
    state->screenshotDirectory = std::move(screenshotDirectory);
    state->latest.pixels.assign(480u * 272u, 0xFF000000u);
}

WindowPresenter::~WindowPresenter()
{
    if (state->texture != nullptr)
        SDL_DestroyTexture(state->texture);
    if (state->renderer != nullptr)
        SDL_DestroyRenderer(state->renderer);
    if (state->window != nullptr)
        SDL_DestroyWindow(state->window);
}

bool WindowPresenter::Open(std::string& error)
{
    // Only a desktop display counts: a console or off-screen video driver
    // would "open" a window nobody sees.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    // Ctrl-C and SIGTERM are the HOME button, served by the platform.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The display the environment names, and no other: without it SDL would
    // go on to an off-screen driver.
    const bool useX11 = x11 != nullptr && *x11 != '\0';
    SDL_SetHint(SDL_HINT_VIDEODRIVER, useX11 ? "x11" : "wayland");
    int failed = 0;
    {
        const QuietStderr quiet;
        failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (failed != 0) {
        // Say which display was tried: the user may have a stale one set.
        error = useX11 ? std::string("cannot reach the X display '") + x11 + "' (DISPLAY): "
                       : std::string("cannot reach the Wayland display '") + wayland + "' (WAYLAND_DISPLAY): ";
        error += SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = std::string("no desktop video driver (got ") + (driver != nullptr ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    State& s = *state;
    // Hidden until the renderer is made: making it may replace the window
    // with one of another kind, and only the final one should be seen.
    s.window = SDL_CreateWindow("psp-demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480 * 2, 272 * 2,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (s.window != nullptr)
        s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer != nullptr) {
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, 480, 272);
        // The alpha byte holds the stencil, not coverage.
        if (s.texture != nullptr)
            SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
    }
    s.frameEvent = SDL_RegisterEvents(1);
    if (s.texture == nullptr || s.frameEvent == static_cast<Uint32>(-1)) {
        error = SDL_GetError();
        return false;
    }
    SDL_ShowWindow(s.window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(s.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        gXWindow = info.info.x11.window;
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXConnectionLost);
        // The window's destruction arrives as the system's own event.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

bool WindowPresenter::WindowGone(const SDL_Event& event)
{
    if (event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event.syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == gXWindow.load())
            gXWindowGone = true;
    }
    return gXWindowGone.load();
}

void WindowPresenter::Present(const host::Frame& frame, uint64_t frameNumber, double)
{
    State& s = *state;
    {
        std::lock_guard lock(s.mutex);
        std::memcpy(s.latest.pixels.data(), frame.pixels.data(), frame.pixels.size() * sizeof(uint32_t));
        s.latestNumber = frameNumber;
        s.fresh = true;
    }
    // One wake-up at a time: the window thread takes the newest frame.
    if (!s.eventQueued.exchange(true)) {
        SDL_Event event{};
        event.type = s.frameEvent;
        SDL_PushEvent(&event);
    }
}

void WindowPresenter::SetSound(SdlAudioOutput* sound)
{
    state->sound = sound;
}

void WindowPresenter::Run()
{
    State& s = *state;
    host::Frame shown;
    shown.pixels.assign(480u * 272u, 0xFF000000u);
    uint64_t shownNumber = 0;
    bool exitRequested = false;
    bool paused = false;
    // The HOME button; asked once, the program takes it from there (and a
    // paused program must be able to).
    auto home = [&] {
        if (exitRequested)
            return;
        exitRequested = true;
        if (paused)
            Pause(false);
        host::RequestExit();
    };
    while (true) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event))
            continue;
        bool redraw = false;
        do {
            if (event.type == s.frameEvent) {
                s.eventQueued = false;
                std::lock_guard lock(s.mutex);
                if (s.fresh) {
                    std::swap(shown.pixels, s.latest.pixels);
                    shownNumber = s.latestNumber;
                    s.fresh = false;
                    redraw = true;
                }
            } else if (event.type == SDL_QUIT || WindowGone(event)) {
                home();
            } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE) {
                    home();
                } else if (key == SDLK_SPACE && !exitRequested) {
                    paused = !paused;
                    Pause(paused);
                } else if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0)) {
                    const bool full = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                    SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    redraw = true;
                } else if (key == SDLK_TAB) {
                    host::SetDebugTextShown(!host::DebugTextShown());
                } else if (key == SDLK_F12) {
                    SaveScreenshot(shown, shownNumber);
                }
            } else if (event.type == SDL_WINDOWEVENT) {
                redraw = true;
            }
        } while (SDL_PollEvent(&event));
        if (!exitRequested && gXWindowGone.load())
            home();
        if (redraw && !gXWindowGone.load())
            Draw(shown);
    }
}

void WindowPresenter::Pause(bool paused)
{
    State& s = *state;
    host::SetPaused(paused);
    if (s.sound != nullptr)
        s.sound->SetPaused(paused);
    SDL_SetWindowTitle(s.window, paused ? "psp-demo (paused)" : "psp-demo");
}

void WindowPresenter::SaveScreenshot(const host::Frame& frame, uint64_t frameNumber)
{
    char name[40];
    std::snprintf(name, sizeof name, "/screenshot-%06" PRIu64 ".png", frameNumber);
    std::string error;
    const std::string path = state->screenshotDirectory + name;
    if (host::WritePng(frame, path, error))
        std::fprintf(stderr, "screenshot: %s\n", path.c_str());
    else
        std::fprintf(stderr, "screenshot failed: %s\n", error.c_str());
}

void WindowPresenter::Draw(const host::Frame& frame)
{
    State& s = *state;
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(s.renderer, &width, &height) != 0 || width <= 0 || height <= 0)
        return;
    // The aspect kept, scaled by a whole factor where one fits; the rest is
    // black.
    double scale = std::min(width / 480.0, height / 272.0);
    if (scale >= 1.0)
        scale = std::floor(scale);
    SDL_Rect target;
    target.w = std::max(1, static_cast<int>(480.0 * scale));
    target.h = std::max(1, static_cast<int>(272.0 * scale));
    target.x = (width - target.w) / 2;
    target.y = (height - target.h) / 2;
    SDL_UpdateTexture(s.texture, nullptr, frame.pixels.data(), 480 * 4);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, &target);
    SDL_RenderPresent(s.renderer);
}

}  // namespace psp::detail
