#pragma once
// Gain control against pre-echo. Where a band's block holds an attack, the
// samples before it are raised to the attack's level before the transform,
// so the block is coded as if it were steady; the decoder lowers them again
// by the gain points sent with the block, and the quantization noise that
// the transform spreads over the block is lowered with them instead of
// sounding before the attack.
//
// The decoder's gain curve for a block: before point i's location (in units
// of 8 samples) the level is 2^(4 - level[i]); over the 8 samples from the
// location it ramps geometrically to the next point's level (2^0 after the
// last point), and stays at 1 from there. The next block's first level also
// scales the overlapping half of the next transform.

#include "at3_sound_unit.h"
#include "at3_tables.h"

#include <array>

namespace at3 {

class GainControl {
public:
    // Finds an attack in a band's block (256 samples) and sets its gain
    // points (none when there is no attack worth one).
    void Detect(const float* block, GainPoints& points);

    // The decoder's gain curve of a block's points.
    static void Curve(const GainPoints& points, float* curve);
    // The level the curve starts at.
    static float StartLevel(const GainPoints& points);

private:
    float previousPeak = 0.0f;  // the previous block's peak
};

}  // namespace at3
