#include "at3_encoder.h"

#include "at3_allocator.h"
#include "at3_bit_writer.h"
#include "at3_gain_control.h"
#include "at3_joint_stereo.h"
#include "at3_mdct.h"
#include "at3_psycho.h"
#include "at3_qmf.h"
#include "at3_quantizer.h"
#include "at3_sound_unit.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>

namespace at3 {

namespace {

constexpr int kChannels = 2;
// Joint stereo: the second unit's weighting (off: index 7) and matrix
// selectors precede it. With the weighting off the byte they start is never
// 0xF8, the filler the decoder skips before the second unit.
constexpr int kJointSideBits = 1 + 3 + 2 * kBands;
constexpr int kWeightingOff = 7;

int BlockBytesOf(int kbps)
{
    switch (kbps) {
    case 132: return 384;
    case 105: return 304;
    case 66: return 192;
    default: return 0;
    }
}

}  // namespace

bool IsBitrate(int kbps) { return BlockBytesOf(kbps) != 0; }

struct Encoder::State {
    int kbps = 0;
    int blockBytes = 0;
    bool joint = false;

    std::array<QmfAnalysis, kChannels> qmf;
    Mdct mdct;
    PsychoModel psycho;
    at3::JointStereo stereo;

    std::array<std::array<float, kFrameSamples>, kChannels> input{};
    std::array<std::array<float, kFrameSamples>, kChannels> bands{};
    std::array<std::array<float, kFrameSamples>, kChannels> history{};
    std::array<std::array<GainControl, kBands>, kChannels> gainControl{};
    std::array<std::array<float, kFrameSamples>, kChannels> historyCurve{};  // gain curves of history
    std::array<float, kBandSamples> curve{};
    std::array<float, 2 * kBandSamples> window{};
    std::array<std::array<float, kFrameSamples>, kChannels> lines{};
    std::array<SpectrumQuantizer, kChannels> quant;
    std::array<std::array<float, kSubbands>, kChannels> energy{};
    std::array<NoiseCost, kChannels> cost{};
    std::array<UnitSide, kChannels> side{};
    std::array<UnitPlan, kChannels> plans{};
    std::array<NoiseCost, kChannels> listener{};
    std::array<uint8_t, 384> scratch{};

    // Each band's transform covers its previous block and this one, each
    // divided by its gain curve, the previous block also by the level this
    // block's curve starts at (the decoder scales that half back by it).
    void Transform(int ch)
    {
        for (int b = 0; b < kBands; ++b) {
            float* prev = history[ch].data() + b * kBandSamples;
            float* prevCurve = historyCurve[ch].data() + b * kBandSamples;
            const float* cur = bands[ch].data() + b * kBandSamples;
            GainPoints& points = side[ch].gains[b];
            gainControl[ch][b].Detect(cur, points);
            GainControl::Curve(points, curve.data());
            const float start = GainControl::StartLevel(points);
            for (int i = 0; i < kBandSamples; ++i) {
                window[i] = prev[i] / (prevCurve[i] * start);
                window[kBandSamples + i] = cur[i] / curve[i];
            }
            mdct.Forward(window.data(), lines[ch].data() + b * kBandSamples, (b & 1) != 0);
            std::copy(cur, cur + kBandSamples, prev);
            std::copy(curve.begin(), curve.end(), prevCurve);
        }
        // At the joint stereo rate the components' side information costs
        // more than they save (measured on music); there they are not sent.
        if (joint)
            side[ch].tonal.count = 0;
        else
            side[ch].tonal.Extract(lines[ch].data());
        quant[ch].Analyze(lines[ch].data());
    }

    void EncodeApart(uint8_t* block)
    {
        const int unitBytes = blockBytes / kChannels;
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int sb = 0; sb < kSubbands; ++sb)
                energy[ch][sb] = quant[ch].Energy(sb);
            psycho.Analyze(energy[ch], cost[ch]);
            const UnitInput in{&quant[ch], &cost[ch], &side[ch], UnitKind::Full};
            const int bits = Allocate(&in, &plans[ch], 1, unitBytes * 8);
            BitWriter out(block + ch * unitBytes, unitBytes);
            WriteUnit(out, UnitKind::Full, plans[ch], side[ch], quant[ch]);
            assert(!out.Overflowed() && out.Position() == bits);
            (void)bits;
        }
    }

    void EncodeJoint(uint8_t* block)
    {
        stereo.ChannelEnergies(lines[0].data(), lines[1].data(), energy[0], energy[1]);
        psycho.Analyze(energy[0], listener[0]);
        psycho.Analyze(energy[1], listener[1]);
        stereo.SignalCosts(listener[0], listener[1], cost[0], cost[1]);
        const UnitInput in[2] = {{&quant[0], &cost[0], &side[0], UnitKind::Full},
                                 {&quant[1], &cost[1], &side[1], UnitKind::JointSecond}};
        // Each unit ends on a byte boundary: keep 7 bits of slack for each.
        const int budget = blockBytes * 8 - kJointSideBits - 14;
        Allocate(in, plans.data(), 2, budget);

        BitWriter first(block, blockBytes);
        WriteUnit(first, UnitKind::Full, plans[0], side[0], quant[0]);
        BitWriter second(scratch.data(), blockBytes);
        second.Put(0, 1);
        second.Put(kWeightingOff, 3);
        for (uint8_t sel : stereo.Selectors())
            second.Put(sel, 2);
        WriteUnit(second, UnitKind::JointSecond, plans[1], side[1], quant[1]);
        const int firstBytes = (first.Position() + 7) / 8;
        const int secondBytes = (second.Position() + 7) / 8;
        assert(!first.Overflowed() && !second.Overflowed() && firstBytes + secondBytes <= blockBytes);
        (void)firstBytes;
        // The second unit is stored backwards from the block's end.
        for (int i = 0; i < secondBytes; ++i)
            block[blockBytes - 1 - i] = scratch[i];
    }
};

Encoder::Encoder(int kbps) : state(std::make_unique<State>())
{
    if (!IsBitrate(kbps))
        throw std::invalid_argument("at3::Encoder: no bitrate of " + std::to_string(kbps) +
                                    " kbit/s (132, 105 or 66)");
    state->kbps = kbps;
    state->blockBytes = BlockBytesOf(kbps);
    state->joint = kbps == 66;
    for (auto& c : state->historyCurve)
        c.fill(1.0f);
}

Encoder::~Encoder() = default;

int Encoder::Bitrate() const { return state->kbps; }
int Encoder::BlockBytes() const { return state->blockBytes; }
bool Encoder::JointStereo() const { return state->joint; }

int Encoder::DelaySamples() const { return kDelaySamples; }

std::array<uint8_t, 14> Encoder::CodecData() const
{
    const uint8_t joint = state->joint ? 1 : 0;
    // version 1; samples per channel of the codec's frame group (4096);
    // the coding mode twice; the frame factor 1; a reserved zero.
    return {1, 0, 0x00, 0x10, 0, 0, joint, 0, joint, 0, 1, 0, 0, 0};
}

void Encoder::Encode(const float* left, const float* right, uint8_t* block)
{
    State& s = *state;
    const float* in[kChannels] = {left, right};
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int i = 0; i < kFrameSamples; ++i) {
            const float x = in[ch][i];
            s.input[ch][i] = x == x ? std::clamp(x, -1.0f, 1.0f) : 0.0f;  // NaN: silence
        }
        s.qmf[ch].Process(s.input[ch].data(), s.bands[ch].data());
    }
    if (s.joint)
        s.stereo.Matrix(s.bands[0].data(), s.bands[1].data());
    for (int ch = 0; ch < kChannels; ++ch)
        s.Transform(ch);
    std::fill(block, block + s.blockBytes, 0);
    if (s.joint)
        s.EncodeJoint(block);
    else
        s.EncodeApart(block);
}

}  // namespace at3
