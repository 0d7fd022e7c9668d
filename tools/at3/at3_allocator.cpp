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

// The costs in dB alone price a decibel alike in every subband whatever its
// level, so a loud wide subband (dear to code) lost out to refining quiet
// narrow ones: in blocks whose loudest content lies above 5 kHz whole QMF
// bands went uncoded and the block's SNR fell to about 0 dB. So the noise
// energy costs besides, as a share of the block's signal energy (that of all
// the units sharing the budget) times this weight.
constexpr float kBlockNoiseWeight = 400.0f;

// The noise cost of every subband at every selector; blockEnergy: the
// signal energy of the units sharing the budget.
using CostTable = std::array<std::array<float, kSelectors>, kSubbands>;

void NoiseCosts(const UnitInput& unit, float blockEnergy, CostTable& table)
{
    const SpectrumQuantizer& q = *unit.quantizer;
    const NoiseCost& c = *unit.cost;
    const float weight = kBlockNoiseWeight / blockEnergy;
    for (int sb = 0; sb < kSubbands; ++sb)
        for (int sel = 0; sel < kSelectors; ++sel) {
            const float error = q.Error(sb, sel);
            table[sb][sel] = c.importance[sb] * std::log2(std::max(error, c.floor[sb])) + weight * error;
        }
}

// The best plan of one unit at one price per bit.
void PlanAt(const UnitInput& unit, const CostTable& w, float price, UnitPlan& plan)
{
    const SpectrumQuantizer& q = *unit.quantizer;
    float bestCost = std::numeric_limits<float>::max();
    for (CodingMode mode : {CodingMode::Vlc, CodingMode::Clc}) {
        UnitPlan p;
        p.mode = mode;
        float noise = 0.0f;
        int bits = 0, last = -1;
        for (int sb = 0; sb < kSubbands; ++sb) {
            int best = 0;
            float bestJ = w[sb][0];
            for (int sel = 1; sel < kSelectors; ++sel) {
                const float j = w[sb][sel] + price * SubbandBits(q, sb, sel, mode);
                if (j < bestJ) {
                    bestJ = j;
                    best = sel;
                }
            }
            p.selector[sb] = static_cast<uint8_t>(best);
            noise += w[sb][best];
            bits += SubbandBits(q, sb, best, mode);
            if (best != 0)
                last = sb;
        }
        p.subbands = SentSubbands(last);
        bits += kSelectorBits * p.subbands;
        const float cost = noise + price * bits;
        if (cost < bestCost) {
            bestCost = cost;
            plan = p;
        }
    }
}

int TotalBits(const UnitInput* units, const UnitPlan* plans, int count)
{
    int bits = 0;
    for (int u = 0; u < count; ++u)
        bits += UnitBits(units[u].kind, plans[u], *units[u].side, *units[u].quantizer);
    return bits;
}

// Spends the bits left on the upgrades that remove the most noise per bit.
void Refine(const UnitInput* units, const CostTable* costs, UnitPlan* plans, int count, int budgetBits)
{
    int used = TotalBits(units, plans, count);
    for (int round = 0; round < 64; ++round) {
        const int left = budgetBits - used;
        float bestGain = 0.0f;
        int bestUnit = -1, bestSb = 0, bestSel = 0;
        for (int u = 0; u < count; ++u) {
            const SpectrumQuantizer& q = *units[u].quantizer;
            const CostTable& w = costs[u];
            const UnitPlan& p = plans[u];
            for (int sb = 0; sb < kSubbands; ++sb) {
                const int cur = p.selector[sb];
                const int curBits = SubbandBits(q, sb, cur, p.mode);
                const int extra = kSelectorBits * std::max(0, SentSubbands(sb) - p.subbands);
                for (int sel = cur + 1; sel < kSelectors; ++sel) {
                    const int delta = SubbandBits(q, sb, sel, p.mode) - curBits + extra;
                    if (delta > left)
                        continue;
                    const float gain = (w[sb][cur] - w[sb][sel]) / std::max(delta, 1);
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
        p.subbands = std::max(p.subbands, SentSubbands(bestSb));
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
    std::array<CostTable, 2> costs;
    float energy = 1.0f;  // keeps silence finite
    for (int u = 0; u < count; ++u)
        for (int sb = 0; sb < kSubbands; ++sb)
            energy += units[u].quantizer->Energy(sb);
    for (int u = 0; u < count; ++u)
        NoiseCosts(units[u], energy, costs[u]);
    bool found = false;
    for (int iter = 0; iter < 26; ++iter) {
        const float mid = 0.5f * (lo + hi);
        const float price = std::exp2(mid);
        for (int u = 0; u < count; ++u)
            PlanAt(units[u], costs[u], price, trial[u]);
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
    Refine(units, costs.data(), plans, count, budgetBits);
    return TotalBits(units, plans, count);
}

}  // namespace at3
