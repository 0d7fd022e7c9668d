// The music: the ATRAC decoder's speed as a multiple of real time on each of
// the real files, and the player's processor use while it plays in real time
// (no sound device, the real clock), as the process's CPU time over the wall
// time. The files are read from beside the repository.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Atrac3Music.h"
#include "psp/atrac.h"
#include "psp/host/audio.h"
#include "psp/host/display.h"
#include "psp/kernel.h"

namespace {

std::string DataPath(const char* name)
{
    return std::string(MUSIC_AUDIO_DATA) + "/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double ProcessSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Sets up the file and decodes it to the end through the decoder's calls.
void Decode(benchmark::State& state, const char* name)
{
    const std::vector<uint8_t> file = ReadFile(DataPath(name));
    if (file.empty()) {
        state.SkipWithError("no audio files beside the repository");
        return;
    }
    std::vector<int16_t> out(2048 * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        const int id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
        int samples = 0;
        int end = 0;
        int remaining = 0;
        while (end == 0 && id >= 0) {
            sceAtracDecodeData(id, out.data(), &samples, &end, &remaining);
            frames += samples;
        }
        benchmark::DoNotOptimize(out.data());
        sceAtracReleaseAtracID(id);
    }
    // Seconds of sound per second of processor time.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void BM_DecodeAtrac3Plus(benchmark::State& state) { Decode(state, "pspautotests-sample.at3"); }
void BM_DecodeAtrac3(benchmark::State& state) { Decode(state, "awaker-snd0.at3"); }
BENCHMARK(BM_DecodeAtrac3Plus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAtrac3)->Unit(benchmark::kMillisecond);

// Plays the long ATRAC3 file and the ATRAC3plus one for a few seconds each.
void Play(benchmark::State& state, const char* name)
{
    static const bool started = [] {
        psp::host::SetClock(psp::host::ClockKind::kReal);
        psp::host::SetAudioOutput(nullptr);
        AT3Init();
        return true;
    }();
    (void)started;
    Atrac3Music* track = AT3Load(DataPath(name).c_str());
    if (track == nullptr) {
        state.SkipWithError("no audio files beside the repository");
        return;
    }
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const double cpu0 = ProcessSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        AT3Play(track);
        sceKernelDelayThread(4000000);
        AT3Stop();
        cpu += ProcessSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    AT3Free(track);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}

void BM_PlayerRealTimeAtrac3Plus(benchmark::State& state) { Play(state, "pspautotests-sample.at3"); }
void BM_PlayerRealTimeAtrac3(benchmark::State& state) { Play(state, "methane-snd0.at3"); }
BENCHMARK(BM_PlayerRealTimeAtrac3Plus)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerRealTimeAtrac3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
