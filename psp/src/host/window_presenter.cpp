#include <SDL2/SDL.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <utility>

#include "presenters.h"
#include "psp/host/kernel.h"

namespace psp::detail {

struct WindowPresenter::State {
    std::string screenshotDirectory;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 frameEvent = 0;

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = std::string("no desktop video driver (got ") + (driver != nullptr ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    State& s = *state;
    s.window = SDL_CreateWindow("psp-demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480 * 2, 272 * 2,
                                SDL_WINDOW_RESIZABLE);
    if (s.window != nullptr)
        s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer != nullptr) {
        // Whole-factor scaling with the aspect kept; the rest is black.
        SDL_RenderSetLogicalSize(s.renderer, 480, 272);
        SDL_RenderSetIntegerScale(s.renderer, SDL_TRUE);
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
    return true;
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

void WindowPresenter::Run()
{
    State& s = *state;
    host::Frame shown;
    shown.pixels.assign(480u * 272u, 0xFF000000u);
    uint64_t shownNumber = 0;
    bool exitRequested = false;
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
            } else if (event.type == SDL_QUIT ||
                       (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                // The HOME button; asked once, the program takes it from there.
                if (!exitRequested) {
                    exitRequested = true;
                    host::RequestExit();
                }
            } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F12 && !event.key.repeat) {
                char name[40];
                std::snprintf(name, sizeof name, "/screenshot-%06" PRIu64 ".png", shownNumber);
                std::string error;
                const std::string path = s.screenshotDirectory + name;
                if (host::WritePng(shown, path, error))
                    std::fprintf(stderr, "screenshot: %s\n", path.c_str());
                else
                    std::fprintf(stderr, "screenshot failed: %s\n", error.c_str());
            } else if (event.type == SDL_WINDOWEVENT) {
                redraw = true;
            }
        } while (SDL_PollEvent(&event));
        if (redraw) {
            SDL_UpdateTexture(s.texture, nullptr, shown.pixels.data(), 480 * 4);
            SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
            SDL_RenderClear(s.renderer);
            SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
            SDL_RenderPresent(s.renderer);
        }
    }
}

}  // namespace psp::detail
