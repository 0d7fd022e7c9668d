// The ATRAC3 encoder on 10 s of a music-like signal at each bitrate; items
// are samples (per channel), so items/s over 44100 is the multiple of real
// time (target: 100 at 132 kbit/s on one core).

#include <benchmark/benchmark.h>

#include "at3_encoder.h"
#include "at3_signals.h"

#include <vector>

namespace {

void BM_Encode(benchmark::State& state)
{
    const int kbps = static_cast<int>(state.range(0));
    static const at3_test::Stereo in = at3_test::MusicLike(10 * at3::kSampleRate);
    const size_t blocks = in.size() / at3::kFrameSamples;
    at3::Encoder encoder(kbps);
    std::vector<uint8_t> out(encoder.BlockBytes());
    for (auto _ : state) {
        for (size_t b = 0; b < blocks; ++b) {
            encoder.Encode(&in.left[b * at3::kFrameSamples], &in.right[b * at3::kFrameSamples], out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    const double samples = static_cast<double>(blocks * at3::kFrameSamples);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    state.counters["x_realtime"] =
        benchmark::Counter(state.iterations() * samples / at3::kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode)->Arg(132)->Arg(105)->Arg(66)->Unit(benchmark::kMillisecond);

}  // namespace
