#pragma once
// The analysis side of the band-splitting filter bank: the transpose of the
// decoder's 48-tap synthesis, so that synthesis after analysis gives the
// input back (delayed) to within the filter's small ripple.

#include <array>

namespace at3 {

// Splits a signal into its lower and upper half-band, each at half the rate.
class QmfSplitter {
public:
    QmfSplitter();
    // in: 2 * n samples; lo, hi: n samples each. n <= 512.
    void Split(const float* in, int n, float* lo, float* hi);

private:
    static constexpr int kHistory = 48;
    std::array<float, kHistory + 1024> buf{};
};

// The whole four-band tree as the decoder recombines it: band 0 is the lowest
// quarter; bands 1 and 3 come out of the filter frequency-inverted.
class QmfAnalysis {
public:
    // in: 1024 samples; out: 4 bands of 256 samples one after the other.
    void Process(const float* in, float* out);

private:
    QmfSplitter top, low, high;
    std::array<float, 1024> half{};
};

}  // namespace at3
