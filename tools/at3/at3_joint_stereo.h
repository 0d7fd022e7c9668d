#pragma once
// Joint stereo: per QMF band the two channels are sent as a sum and a
// second signal the decoder combines with it by one of its matrices:
//   selector 3 (and 2): left = s + t,       right = s - t
//   selector 1:         left = 2 (s + t),   right = -2 t
//   selector 0:         left = 2 t,         right = 2 (s - t)
// so s = (left + right) / 2 always, and t is (left - right) / 2, -right / 2
// or left / 2, whichever is quietest. The decoder applies the selector sent
// with a block to that block's samples, ramping the matrix over the first 8
// samples when it changes; the matrixing here mirrors the ramp exactly.

#include "at3_psycho.h"
#include "at3_tables.h"

#include <array>
#include <cstdint>

namespace at3 {

class JointStereo {
public:
    // left, right: the channels' 4 QMF bands (1024 samples each); they are
    // replaced by the sum and the second signal.
    void Matrix(float* left, float* right);
    // The selectors this block was matrixed with.
    const std::array<uint8_t, kBands>& Selectors() const { return current; }
    // The noise costs of the two sent signals from the listeners' (left,
    // right) for this block's selectors: a sent signal's noise reaches each
    // channel scaled by its matrix coefficient, and is masked where it is
    // masked in both.
    void SignalCosts(const NoiseCost& left, const NoiseCost& right, NoiseCost& sum, NoiseCost& second) const;
    // The left and right energies of each subband from the sent signals' lines.
    void ChannelEnergies(const float* sumLines, const float* secondLines, std::array<float, kSubbands>& left,
                         std::array<float, kSubbands>& right) const;

private:
    std::array<uint8_t, kBands> previous{3, 3, 3, 3};
    std::array<uint8_t, kBands> current{3, 3, 3, 3};
};

}  // namespace at3
