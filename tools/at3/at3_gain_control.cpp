#include "at3_gain_control.h"

#include <algorithm>
#include <cmath>

namespace at3 {

namespace {

constexpr int kSegment = 8;                        // samples per location unit
constexpr int kSegments = kBandSamples / kSegment;  // 32
constexpr int kUnityLevel = 4;                      // level code of gain 1
// An attack: a segment this much louder than everything before it.
constexpr float kAttackRatio = 4.0f;
// The most the samples before an attack are raised, as a power of two: the
// largest level code (15) allows. Blocks whose high bands are coded coarsely
// need all of it to keep their noise out of the silence before a hit.
constexpr int kMaxStep = 11;
// Below this level (in line units of the band signal) nothing is audible
// enough to need gain control.
constexpr float kQuiet = 1e-4f;

float Level(int code) { return std::exp2(static_cast<float>(kUnityLevel - code)); }

}  // namespace

void GainControl::Detect(const float* block, GainPoints& points)
{
    points.count = 0;
    std::array<float, kSegments> peak{};
    for (int s = 0; s < kSegments; ++s) {
        float p = 0.0f;
        for (int i = 0; i < kSegment; ++i)
            p = std::max(p, std::fabs(block[s * kSegment + i]));
        peak[s] = p;
    }
    // The previous block is the transform's first half and is raised with
    // the samples before an attack: all of it counts as before (its end
    // alone let a loud block raised by up to 2^11 drown the attack in its
    // noise).
    float before = std::max(previousPeak, kQuiet);
    previousPeak = *std::max_element(peak.begin(), peak.end());
    for (int s = 1; s < kSegments; ++s) {
        if (peak[s] > kAttackRatio * before) {
            // Raise everything before the attack by 2^step; the ramp fills
            // the segment before it, its j-th sample raised by
            // 2^(step (8 - j) / 8). That segment is the first, not counted
            // before, when the attack is in the second: no sample of it may
            // be raised above the attack either.
            float after = 0.0f;
            for (int t = s; t < kSegments; ++t)
                after = std::max(after, peak[t]);
            float limit = std::log2(after / before);
            const float* ramp = block + (s - 1) * kSegment;
            for (int j = 0; j < kSegment; ++j)
                if (std::fabs(ramp[j]) > before)
                    limit = std::min(limit, std::log2(after / std::fabs(ramp[j])) * kSegment / (kSegment - j));
            const int step = std::min(static_cast<int>(std::floor(limit)), kMaxStep);
            if (step < 1)
                return;
            points.count = 1;
            points.level[0] = static_cast<uint8_t>(kUnityLevel + step);
            points.location[0] = static_cast<uint8_t>(s - 1);
            return;
        }
        before = std::max(before, peak[s]);
    }
}

void GainControl::Curve(const GainPoints& points, float* curve)
{
    int pos = 0;
    for (int i = 0; i < points.count; ++i) {
        const int location = points.location[i] * kSegment;
        float level = Level(points.level[i]);
        const int next = i + 1 < points.count ? points.level[i + 1] : kUnityLevel;
        const float step = std::exp2(-static_cast<float>(next - points.level[i]) / kSegment);
        for (; pos < location; ++pos)
            curve[pos] = level;
        for (; pos < location + kSegment; ++pos) {
            curve[pos] = level;
            level *= step;
        }
    }
    for (; pos < kBandSamples; ++pos)
        curve[pos] = 1.0f;
}

float GainControl::StartLevel(const GainPoints& points)
{
    return points.count > 0 ? Level(points.level[0]) : 1.0f;
}

}  // namespace at3
