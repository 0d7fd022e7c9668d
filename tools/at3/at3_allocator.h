#pragma once
// Bit allocation: picks each subband's word length and each unit's coding
// mode so that the noise cost (the psychoacoustic model's importance times
// the noise level in dB above the masking threshold, plus a weight times the
// noise energy's share of the block's signal energy) is least for the bits
// there are. One price per bit (a Lagrange multiplier) is shared by all the units
// that share a budget; it is searched for the smallest price whose choices
// fit, and the bits left over then buy the best remaining improvements.

#include "at3_psycho.h"
#include "at3_sound_unit.h"

#include <array>

namespace at3 {

struct UnitInput {
    const SpectrumQuantizer* quantizer;
    const NoiseCost* cost;
    const UnitSide* side;
    UnitKind kind;
};

// Fills plans[0..count) so that the units' bits together stay within
// budgetBits (count is 1 or 2). Returns the bits used.
int Allocate(const UnitInput* units, UnitPlan* plans, int count, int budgetBits);

}  // namespace at3
