#include "at3_allocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace at3 {

namespace {

constexpr int kHeaderBitsPerCodedSubband = 6;  // scale factor
constexpr int kSelectorBits = 3;

// Bits a subband costs at a selector, beyond its 3-bit selector.
inline int SubbandBits(const SpectrumQuantizer& q, int sb, int sel, CodingMode mode)
{
    return sel == 0 ? 0 : kHeaderBitsPerCodedSubband + q.ValueBits(sb, sel, mode);
}

// The best plan of one unit at one price per bit, and its noise.
float PlanAt(const UnitInput& unit, float price, UnitPlan& plan)
{
    const SpectrumQuantizer& q = *unit.quantizer;
    const std::array<float, kSubbands>& w = *unit.weight;
    float bestCost = std::numeric_limits<float>::max();
    for (CodingMode mode : {CodingMode::Vlc, CodingMode::Clc}) {
        UnitPlan p;
        p.mode = mode;
        float noise = 0.0f;
        int bits = 0, last = 0;
        for (int sb = 0; sb < kSubbands; ++sb) {
            int best = 0;
            float bestJ = w[sb] * q.Energy(sb);
            for (int sel = 1; sel < kSelectors; ++sel) {
                const float j = w[sb] * q.Error(sb, sel) + price * SubbandBits(q, sb, sel, mode);
                if (j < bestJ) {
                    bestJ = j;
                    best = sel;
                }
            }
            p.selector[sb] = static_cast<uint8_t>(best);
            noise += w[sb] * q.Error(sb, best);
            bits += SubbandBits(q, sb, best, mode);
            if (best != 0)
                last = sb;
        }
        p.subbands = last + 1;
        bits += kSelectorBits * p.subbands;
        const float cost = noise + price * bits;
        if (cost < bestCost) {
            bestCost = cost;
            plan = p;
        }
    }
    float noise = 0.0f;
    for (int sb = 0; sb < kSubbands; ++sb)
        noise += w[sb] * q.Error(sb, plan.selector[sb]);
    return noise;
}

int TotalBits(const UnitInput* units, const UnitPlan* plans, int count)
{
    int bits = 0;
    for (int u = 0; u < count; ++u)
        bits += UnitBits(units[u].kind, plans[u], *units[u].gains, *units[u].quantizer);
    return bits;
}

// Spends the bits left on the upgrades that remove the most noise per bit.
void Refine(const UnitInput* units, UnitPlan* plans, int count, int budgetBits)
{
    int used = TotalBits(units, plans, count);
    for (int round = 0; round < 64; ++round) {
        const int left = budgetBits - used;
        float bestGain = 0.0f;
        int bestUnit = -1, bestSb = 0, bestSel = 0;
        for (int u = 0; u < count; ++u) {
            const SpectrumQuantizer& q = *units[u].quantizer;
            const std::array<float, kSubbands>& w = *units[u].weight;
            const UnitPlan& p = plans[u];
            for (int sb = 0; sb < kSubbands; ++sb) {
                const int cur = p.selector[sb];
                const int curBits = SubbandBits(q, sb, cur, p.mode);
                const int extra = sb >= p.subbands ? kSelectorBits * (sb + 1 - p.subbands) : 0;
                for (int sel = cur + 1; sel < kSelectors; ++sel) {
                    const int delta = SubbandBits(q, sb, sel, p.mode) - curBits + extra;
                    if (delta > left)
                        continue;
                    const float gain = w[sb] * (q.Error(sb, cur) - q.Error(sb, sel)) / std::max(delta, 1);
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestUnit = u;
                        bestSb = sb;
                        bestSel = sel;
                    }
                }
            }
        }
        if (bestUnit < 0)
            return;
        UnitPlan& p = plans[bestUnit];
        const UnitPlan before = p;
        p.selector[bestSb] = static_cast<uint8_t>(bestSel);
        p.subbands = std::max(p.subbands, bestSb + 1);
        const int now = TotalBits(units, plans, count);
        if (now > budgetBits) {  // a new QMF band's gain field did not fit
            p = before;
            return;
        }
        used = now;
    }
}

}  // namespace

int Allocate(const UnitInput* units, UnitPlan* plans, int count, int budgetBits)
{
    // Search the price per bit in the log domain: a higher price buys fewer bits.
    float lo = -40.0f, hi = 40.0f;  // log2 of the price
    std::array<UnitPlan, 2> trial;
    bool found = false;
    for (int iter = 0; iter < 26; ++iter) {
        const float mid = 0.5f * (lo + hi);
        const float price = std::exp2(mid);
        for (int u = 0; u < count; ++u)
            PlanAt(units[u], price, trial[u]);
        if (TotalBits(units, trial.data(), count) <= budgetBits) {
            hi = mid;
            std::copy(trial.begin(), trial.begin() + count, plans);
            found = true;
        } else {
            lo = mid;
        }
    }
    if (!found) {
        // Nothing at all is coded (the headers always fit).
        for (int u = 0; u < count; ++u)
            plans[u] = UnitPlan{};
    }
    Refine(units, plans, count, budgetBits);
    return TotalBits(units, plans, count);
}

}  // namespace at3
