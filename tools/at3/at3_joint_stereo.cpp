#include "at3_joint_stereo.h"

namespace at3 {

namespace {

// The decoder's matrix coefficients (a, b) per selector: left = a s + b t.
constexpr float kA[4] = {0.0f, 2.0f, 1.0f, 1.0f};
constexpr float kB[4] = {2.0f, 2.0f, 1.0f, 1.0f};
constexpr int kRamp = 8;

// Whether a selector's second signal is quiet enough to prefer it to the
// difference (selector 3), which is kept unless the gain is clear.
constexpr float kSwitchRatio = 0.5f;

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

void JointStereo::SignalWeights(const std::array<float, kSubbands>& left, const std::array<float, kSubbands>& right,
                                std::array<float, kSubbands>& sum, std::array<float, kSubbands>& second) const
{
    for (int sb = 0; sb < kSubbands; ++sb) {
        const int sel = current[kSubbandStart[sb] / kBandSamples];
        // Errors es, et of the sent signals reach the channels as
        // a es + b et and (2 - a) es - b et.
        const float a = kA[sel], b = kB[sel];
        sum[sb] = a * a * left[sb] + (2.0f - a) * (2.0f - a) * right[sb];
        second[sb] = b * b * (left[sb] + right[sb]);
        // Their cross terms are taken as uncorrelated.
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
