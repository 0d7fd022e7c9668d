#include "at3_qmf.h"

#include "at3_tables.h"

#include <algorithm>

namespace at3 {

namespace {

// The synthesis window's taps (the mirrored half, doubled) with the gain
// that makes analysis and synthesis together unity.
struct Taps {
    std::array<float, 48> w{};
    Taps()
    {
        for (int i = 0; i < 24; ++i)
            w[i] = w[47 - i] = kQmfHalf[i] * 2.0f;
        // Analysis is the transpose of synthesis; their product is a pure
        // delay times the filter's power, which is divided out here.
        double power = 0.0;
        for (float t : w)
            power += static_cast<double>(t) * t;
        for (float& t : w)
            t = static_cast<float>(t / power);
    }
};

const Taps& TheTaps()
{
    static const Taps taps;
    return taps;
}

}  // namespace

QmfSplitter::QmfSplitter() { buf.fill(0.0f); }

void QmfSplitter::Split(const float* in, int n, float* lo, float* hi)
{
    const std::array<float, 48>& w = TheTaps().w;
    std::copy(in, in + 2 * n, buf.begin() + kHistory);
    // x[t] is buf[kHistory + t]; output k takes x[2k - 2m - 1] (even taps)
    // and x[2k - 2m - 2] (odd taps), m = 0..23, i.e. the 48 samples before
    // position 2k. The first output needs 48 samples of history: the
    // splitter runs one output behind, which the delay accounts for.
    for (int k = 0; k < n; ++k) {
        const float* x = buf.data() + kHistory + 2 * k - 2;  // x[2k - 2]
        float even = 0.0f, odd = 0.0f;
        for (int m = 0; m < 24; ++m) {
            even += w[2 * m] * x[1 - 2 * m];
            odd += w[2 * m + 1] * x[-2 * m];
        }
        lo[k] = even + odd;
        hi[k] = even - odd;
    }
    std::copy(buf.begin() + 2 * n, buf.begin() + 2 * n + kHistory, buf.begin());
}

void QmfAnalysis::Process(const float* in, float* out)
{
    top.Split(in, 512, half.data(), half.data() + 512);
    low.Split(half.data(), 256, out, out + 256);
    high.Split(half.data() + 512, 256, out + 768, out + 512);
}

}  // namespace at3
