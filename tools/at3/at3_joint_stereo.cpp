#include "at3_joint_stereo.h"

#include <algorithm>

namespace at3 {

namespace {

// The decoder's matrix coefficients (a, b) per selector: left = a s + b t.
// Selector 2 ramps towards (0, 0) when it is switched to; it is never sent.
constexpr float kA[4] = {0.0f, 2.0f, 0.0f, 1.0f};
constexpr float kB[4] = {2.0f, 2.0f, 0.0f, 1.0f};
constexpr int kRamp = 8;

// Selectors 0 and 1 double both signals' noise on the way out (the noise
// power four times), so their second signal must be that much quieter than
// the difference, and a margin more, before they pay.
constexpr float kSwitchRatio = 1.0f / 16.0f;

}  // namespace

void JointStereo::Matrix(float* left, float* right)
{
    previous = current;
    for (int band = 0; band < kBands; ++band) {
        float* l = left + band * kBandSamples;
        float* r = right + band * kBandSamples;
        double diff = 0.0, el = 0.0, er = 0.0;
        for (int i = 0; i < kBandSamples; ++i) {
            const double d = l[i] - r[i];
            diff += d * d;
            el += static_cast<double>(l[i]) * l[i];
            er += static_cast<double>(r[i]) * r[i];
        }
        uint8_t sel = 3;
        if (er < kSwitchRatio * diff && er <= el)
            sel = 1;
        else if (el < kSwitchRatio * diff)
            sel = 0;
        current[band] = sel;
        const int from = previous[band];
        for (int i = 0; i < kBandSamples; ++i) {
            float a = kA[sel], b = kB[sel];
            if (i < kRamp && from != sel) {
                a = kA[from] + i * 0.125f * (kA[sel] - kA[from]);
                b = kB[from] + i * 0.125f * (kB[sel] - kB[from]);
            }
            const float s = 0.5f * (l[i] + r[i]);
            const float t = (l[i] - a * s) / b;
            l[i] = s;
            r[i] = t;
        }
    }
}

void JointStereo::SignalCosts(const NoiseCost& left, const NoiseCost& right, NoiseCost& sum,
                              NoiseCost& second) const
{
    for (int sb = 0; sb < kSubbands; ++sb) {
        const int sel = current[kSubbandStart[sb] / kBandSamples];
        // Errors es, et of the sent signals reach the channels as
        // a es + b et and (2 - a) es - b et.
        const float a = kA[sel], b = kB[sel];
        float sumFloor = std::min(a > 0.0f ? left.floor[sb] / (a * a) : right.floor[sb],
                                  a < 2.0f ? right.floor[sb] / ((2.0f - a) * (2.0f - a)) : left.floor[sb]);
        sum.floor[sb] = sumFloor;
        second.floor[sb] = std::min(left.floor[sb], right.floor[sb]) / (b * b);
        sum.importance[sb] = second.importance[sb] = std::max(left.importance[sb], right.importance[sb]);
    }
}

void JointStereo::ChannelEnergies(const float* s, const float* t, std::array<float, kSubbands>& left,
                                  std::array<float, kSubbands>& right) const
{
    for (int sb = 0; sb < kSubbands; ++sb) {
        const int sel = current[kSubbandStart[sb] / kBandSamples];
        const float a = kA[sel], b = kB[sel];
        float el = 0.0f, er = 0.0f;
        for (int i = kSubbandStart[sb]; i < kSubbandStart[sb + 1]; ++i) {
            const float l = a * s[i] + b * t[i];
            const float r = (2.0f - a) * s[i] - b * t[i];
            el += l * l;
            er += r * r;
        }
        left[sb] = el;
        right[sb] = er;
    }
}

}  // namespace at3
