// A program that draws solid frames and plays a tone through the platform, for
// recordings. Frames 0 to 59 are kColourBefore; from frame 60 on they are
// kColourAfter, and a 441 Hz tone starts on a channel as frame 60 is shown.
// How it ends is chosen by the environment variable RECORD_FIXTURE:
//   exit    after 120 frames, through sceKernelExitGame
//   error   after 90 frames, through the uncaught-error report, then sleeps
//   signal  says "drawing" after 90 frames and draws until the process ends
//   none    ends at once, having shown nothing

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <psp/audio.h>
#include <psp/display.h>
#include <psp/host/session.h>
#include <psp/kernel.h>
#include <psp/module.h>

const SceModuleInfo module_info = {0, 0, 1, "record_fixture"};

namespace {

constexpr uint32_t kColourBefore = 0xFFC06030u;  // 0xAABBGGRR: R 0x30, G 0x60, B 0xC0
constexpr uint32_t kColourAfter = 0xFF2080E0u;   // R 0xE0, G 0x80, B 0x20
constexpr int kSwitchFrame = 60;
constexpr int kToneSamples = 1024;
constexpr double kToneHz = 441.0;

SceUID gStart = -1;    // the tone may start
SceUID gStarted = -1;  // its first buffer has been taken

int ToneThread(SceSize, void*)
{
    static int16_t buffer[kToneSamples * 2];
    const int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, kToneSamples, PSP_AUDIO_FORMAT_STEREO);
    if (channel < 0) {
        std::fprintf(stderr, "no audio channel\n");
        std::exit(3);
    }
    sceKernelWaitSema(gStart, 1, nullptr);
    for (int64_t n = 0;; n += kToneSamples) {
        for (int i = 0; i < kToneSamples; ++i) {
            const double t = static_cast<double>(n + i) / 44100.0;
            const auto v = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * kToneHz * t)));
            buffer[2 * i] = buffer[2 * i + 1] = v;
        }
        sceAudioOutputBlocking(channel, PSP_AUDIO_VOLUME_MAX, buffer);
        if (n == 0)
            sceKernelSignalSema(gStarted, 1);
    }
}

void Fill(uint32_t* pixels, uint32_t colour)
{
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x)
            pixels[y * 512 + x] = colour;
}

int MainThread(SceSize, void*)
{
    const char* env = std::getenv("RECORD_FIXTURE");
    const std::string mode = env != nullptr ? env : "exit";
    if (mode == "none")
        sceKernelExitGame();

    gStart = sceKernelCreateSema("tone start", 0, 0, 1, nullptr);
    gStarted = sceKernelCreateSema("tone started", 0, 0, 1, nullptr);
    const SceUID tone = sceKernelCreateThread("tone", ToneThread, 20, 64 * 1024, 0, nullptr);
    sceKernelStartThread(tone, 0, nullptr);

    auto* pixels = static_cast<uint32_t*>(sceGeEdramGetAddr());
    sceDisplaySetFrameBuf(pixels, 512, SCE_DISPLAY_PIXEL_RGBA8888, 0);
    const int frames = mode == "exit" ? 120 : mode == "error" ? 90 : -1;
    for (int frame = 0; frames < 0 || frame < frames; ++frame) {
        Fill(pixels, frame < kSwitchFrame ? kColourBefore : kColourAfter);
        sceDisplayWaitVblankStart();
        if (frame == kSwitchFrame) {
            // The tone's first buffer is taken while this frame is shown.
            sceKernelSignalSema(gStart, 1);
            sceKernelWaitSema(gStarted, 1, nullptr);
        }
        if (frame == 90 && mode == "signal") {
            std::printf("drawing\n");
            std::fflush(stdout);
        }
    }
    if (mode == "error") {
        std::fprintf(stderr, "an error report\n");
        psp::host::UncaughtErrorReported();
        sceKernelSleepThread();
    }
    sceKernelExitGame();
}

}  // namespace

extern "C" int module_start(SceSize, void*)
{
    const SceUID thread = sceKernelCreateThread("user_main", MainThread, 32, 256 * 1024, 0, nullptr);
    sceKernelStartThread(thread, 0, nullptr);
    return 0;
}
