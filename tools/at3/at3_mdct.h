#pragma once
// The forward transform of one band: 512 windowed samples (the previous
// block and this one) to 256 spectral lines, the inverse of the decoder's
// windowed inverse transform with overlap-add.

#include <array>

namespace at3 {

class Mdct {
public:
    Mdct();
    // in: 512 samples; out: 256 lines. reversed: the band's spectrum is sent
    // high line first (the odd bands, which the filter bank inverts).
    void Forward(const float* in, float* out, bool reversed) const;

private:
    static constexpr int kN = 256;
    std::array<float, kN * kN> dct{};  // DCT-IV basis, row k
    std::array<float, 2 * kN> window{};
};

}  // namespace at3
