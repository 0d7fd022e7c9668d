// A program with the real start-up and a stand-in demo sequence, chosen by
// the environment variable STARTUP_FIXTURE:
//   throw   the demo throws Orv::NullPointer
//   loop    the demo says "running" and then works forever
//   oom     the demo allocates checked blocks until the heap is exhausted
//   grow    a container grows until the heap is exhausted
//   frames  the demo shows 120 frames of a moving pattern, then returns
//   text    the demo shows frames of a debug text line on black for ever,
//           saying "frame N" every 60 frames and "clock jumped N ms" when
//           its time of day moved by more than a quarter second between two
//           frames
//   return  the demo returns at once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <psp/clock.h>
#include <psp/debug_screen.h>
#include <psp/display.h>
#include <psp/kernel.h>

#include "Orv_Error.h"
#include "Orv_Memory.h"
#include "Startup.h"

int RunDemo(std::vector<std::string>)
{
    const char* mode = std::getenv("STARTUP_FIXTURE");
    const std::string m = mode != nullptr ? mode : "return";
    if (m == "throw")
        throw Orv::NullPointer("There is no instance of the singleton class Orv::Application");
    if (m == "loop") {
        std::printf("running\n");
        std::fflush(stdout);
        volatile unsigned spin = 0;
        while (true) {
            for (int i = 0; i < 100000; ++i)
                spin = spin + 1;
            sceKernelDelayThread(1000);
        }
    }
    if (m == "oom") {
        while (true)
            std::memset(Orv::AllocateMemory(10240), 1, 10240);
    }
    if (m == "grow") {
        std::vector<std::vector<char>> blocks;
        while (true)
            blocks.emplace_back(10240, '\1');
    }
    if (m == "frames") {
        auto* pixels = static_cast<uint32_t*>(sceGeEdramGetAddr());
        sceDisplaySetFrameBuf(pixels, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1);
        for (uint32_t frame = 0; frame < 120; ++frame) {
            for (uint32_t y = 0; y < 272; ++y)
                for (uint32_t x = 0; x < 480; ++x)
                    pixels[y * 512 + x] = 0xFF000000u | ((x + frame) & 0xFF) | (y << 8) | (frame << 16);
            sceDisplayWaitVblankStart();
        }
    }
    if (m == "text") {
        auto* pixels = static_cast<uint32_t*>(sceGeEdramGetAddr());
        pspDebugScreenInit();
        sceDisplaySetFrameBuf(pixels, 512, SCE_DISPLAY_PIXEL_RGBA8888, 1);
        int64_t before = 0;
        for (uint32_t frame = 1;; ++frame) {
            std::memset(pixels, 0, 512u * 272u * 4u);
            pspDebugScreenSetXY(0, 0);
            pspDebugScreenPrintf("frame %u", frame);
            sceDisplayWaitVblankStart();
            SceKernelTimeval now{};
            sceKernelLibcGettimeofday(&now, nullptr);
            const int64_t micros = int64_t{now.tv_sec} * 1000000 + now.tv_usec;
            if (frame > 10 && micros - before > 250000)
                std::printf("clock jumped %lld ms\n", static_cast<long long>((micros - before) / 1000));
            before = micros;
            if (frame % 60 == 0)
                std::printf("frame %u\n", frame);
            std::fflush(stdout);
        }
    }
    std::printf("returned\n");
    return 0;
}
