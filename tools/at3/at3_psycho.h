#pragma once
// The psychoacoustic model: for each subband of a sound unit, what its
// quantization noise costs. Noise is masked by the signal in the same
// critical band and, less, by its neighbours (a spreading function over the
// Bark scale), and nothing under the threshold of hearing is audible: noise
// below the masking threshold costs nothing more. Above it, noise costs in
// proportion to its level in dB times the subband's importance, which grows
// with the part of a critical band it spans (low subbands, a few lines
// wide, each carry a good part of a critical band; wide high ones, little
// per line).

#include "at3_tables.h"

#include <array>

namespace at3 {

struct NoiseCost {
    std::array<float, kSubbands> importance{};  // per dB of noise
    std::array<float, kSubbands> floor{};       // masking threshold, energy
};

class PsychoModel {
public:
    PsychoModel();
    // energy: per subband, the signal energy (sum of squared lines) a
    // listener hears in it.
    void Analyze(const std::array<float, kSubbands>& energy, NoiseCost& cost) const;
    const std::array<float, kSubbands>& Importance() const { return importance; }

private:
    std::array<float, kSubbands> importance{};
    std::array<float, kSubbands> quiet{};  // threshold of hearing, energy
    std::array<std::array<float, kSubbands>, kSubbands> spread{};  // [maskee][masker], per line
};

}  // namespace at3
