#pragma once
// The psychoacoustic model: for each subband of a sound unit, how much a unit
// of quantization noise there costs. Noise is masked by the signal in the
// same critical band and, less, by its neighbours (a spreading function over
// the Bark scale), and nothing under the threshold of hearing is audible.
// The cost of a subband's noise is its share of a critical band divided by
// the masking threshold: wide high subbands count about as much as the
// narrow low ones that span a critical band.

#include "at3_tables.h"

#include <array>

namespace at3 {

class PsychoModel {
public:
    PsychoModel();
    // energy: per subband, the signal energy (sum of squared lines) each
    // listener hears in it; returns into weight the cost per unit of noise
    // energy.
    void Weights(const std::array<float, kSubbands>& energy, std::array<float, kSubbands>& weight) const;

private:
    std::array<float, kSubbands> bark{};        // centre, in Bark
    std::array<float, kSubbands> criticalShare{};  // Bark width
    std::array<float, kSubbands> quiet{};       // threshold of hearing, energy
    std::array<std::array<float, kSubbands>, kSubbands> spread{};  // [maskee][masker]
};

}  // namespace at3
