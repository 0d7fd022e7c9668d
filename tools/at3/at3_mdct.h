#pragma once
// The forward transform of one band: 512 windowed samples (the previous
// block and this one) to 256 spectral lines, the inverse of the decoder's
// windowed inverse transform with overlap-add. The 512 samples are folded
// to 256 and go through a DCT-IV computed with a 128-point complex FFT.

#include <array>
#include <cstdint>

namespace at3 {

class Mdct {
public:
    Mdct();
    // in: 512 samples; out: 256 lines. reversed: the band's spectrum is sent
    // high line first (the odd bands, which the filter bank inverts).
    void Forward(const float* in, float* out, bool reversed) const;

private:
    static constexpr int kN = 256;
    static constexpr int kHalf = kN / 2;  // FFT size
    std::array<float, 2 * kN> window{};
    std::array<float, kHalf> preCos{}, preSin{};    // exp(-i pi (n + 1/4) / N)
    std::array<float, kHalf> postCos{}, postSin{};  // scale * exp(-i pi k / N)
    std::array<float, kHalf / 2> fftCos{}, fftSin{};  // exp(-2 pi i k / 128)
    std::array<uint8_t, kHalf> bitReverse{};
};

}  // namespace at3
