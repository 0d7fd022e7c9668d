#include "at3_psycho.h"

#include <algorithm>
#include <cmath>

namespace at3 {

namespace {

double Bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

// Threshold of hearing in dB SPL.
double QuietDb(double hz)
{
    const double k = std::max(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
}

// A full-scale sine's line amplitude is about 32768; it is taken as 110 dB
// SPL, which keeps quiet passages audible at any listening level.
constexpr double kFullScaleDb = 110.0;
constexpr double kFullScaleLine = 32768.0;

constexpr double kLineHz = 22050.0 / 1024.0;
// Slopes of the spreading function, dB per Bark.
constexpr double kSpreadDown = 27.0;  // towards lower frequencies
constexpr double kSpreadUp = 15.0;    // towards higher frequencies
// Neighbours mask less than the band itself does.
constexpr double kNeighbourDb = 6.0;
// How far under the signal noise stays masked (noise-like signals mask
// more, tones less; this is between).
constexpr double kMaskDb = 40.0;

}  // namespace

PsychoModel::PsychoModel()
{
    std::array<double, kSubbands> bark{};
    for (int sb = 0; sb < kSubbands; ++sb) {
        const double lo = kSubbandStart[sb] * kLineHz, hi = kSubbandStart[sb + 1] * kLineHz;
        const double centre = 0.5 * (lo + hi);
        bark[sb] = Bark(centre);
        importance[sb] = static_cast<float>(Bark(hi) - Bark(lo));
        const int width = kSubbandStart[sb + 1] - kSubbandStart[sb];
        // Take the threshold at the subband's most sensitive point.
        double quietDb = std::min({QuietDb(lo), QuietDb(centre), QuietDb(hi)});
        quiet[sb] = static_cast<float>(width * kFullScaleLine * kFullScaleLine *
                                       std::pow(10.0, (quietDb - kFullScaleDb) / 10.0));
    }
    for (int i = 0; i < kSubbands; ++i)
        for (int j = 0; j < kSubbands; ++j) {
            const double dz = bark[i] - bark[j];
            const double db = kMaskDb + (i == j ? 0.0 : kNeighbourDb + (dz > 0 ? kSpreadUp * dz : -kSpreadDown * dz));
            spread[i][j] = static_cast<float>(std::pow(10.0, -db / 10.0) / (kSubbandStart[j + 1] - kSubbandStart[j]));
        }
}

void PsychoModel::Analyze(const std::array<float, kSubbands>& energy, NoiseCost& cost) const
{
    for (int i = 0; i < kSubbands; ++i) {
        const int width = kSubbandStart[i + 1] - kSubbandStart[i];
        float mask = 0.0f;  // per line
        for (int j = 0; j < kSubbands; ++j)
            mask += spread[i][j] * energy[j];
        cost.floor[i] = std::max({mask * width, quiet[i], 1e-3f});
        cost.importance[i] = importance[i];
    }
}

}  // namespace at3
