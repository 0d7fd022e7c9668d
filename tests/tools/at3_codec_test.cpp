// The ATRAC3 encoder against the format's reference decoder (libavcodec's):
// the band-splitting filter inverts the decoder's synthesis; every block at
// every bitrate decodes without error to the input delayed by exactly
// DelaySamples (same polarity), with band SNR above floors a few dB under
// what the encoder reaches on each kind of signal; real music, when the
// files beside the project are there, reaches the quality targets; Encode
// allocates nothing.

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "at3_encoder.h"
#include "at3_qmf.h"
#include "at3_quality.h"
#include "at3_signals.h"
#include "at3_tables.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using namespace at3_test;

constexpr int kRate = 44100;

// The decoder's two-band synthesis (48 taps, the two half-rate signals
// interleaved as sum and difference), written from its description.
class ReferenceSynthesis {
public:
    void Combine(const float* lo, const float* hi, int n, float* out)
    {
        std::vector<float> t(46 + 2 * n);
        std::memcpy(t.data(), delay, sizeof delay);
        for (int i = 0; i < n; ++i) {
            t[46 + 2 * i] = lo[i] + hi[i];
            t[46 + 2 * i + 1] = lo[i] - hi[i];
        }
        float w[48];
        for (int i = 0; i < 24; ++i)
            w[i] = w[47 - i] = 2.0f * at3::kQmfHalf[i];
        for (int j = 0; j < n; ++j) {
            float even = 0.0f, odd = 0.0f;
            for (int i = 0; i < 48; i += 2) {
                even += t[2 * j + i] * w[i];
                odd += t[2 * j + i + 1] * w[i + 1];
            }
            out[2 * j] = odd;
            out[2 * j + 1] = even;
        }
        std::memcpy(delay, t.data() + 2 * n, sizeof delay);
    }

private:
    float delay[46] = {};
};

TEST(At3Analysis, FilterBankInvertsTheDecodersSynthesis)
{
    const Stereo in = PinkNoise(40 * 1024, 0.5f);
    at3::QmfAnalysis analysis;
    ReferenceSynthesis lowPair, highPair, top;
    std::vector<float> out(in.size());
    float bands[1024], low[512], high[512];
    for (size_t f = 0; f < in.size() / 1024; ++f) {
        analysis.Process(&in.left[f * 1024], bands);
        lowPair.Combine(bands, bands + 256, 256, low);
        highPair.Combine(bands + 768, bands + 512, 256, high);
        top.Combine(low, high, 512, &out[f * 1024]);
    }
    constexpr int kFilterDelay = 144;  // the filter bank's part of DelaySamples
    double signal = 0.0, error = 0.0;
    for (size_t i = 1024; i + kFilterDelay < in.size(); ++i) {
        signal += in.left[i] * in.left[i];
        const double e = out[i + kFilterDelay] - in.left[i];
        error += e * e;
    }
    EXPECT_GT(10.0 * std::log10(signal / error), 70.0);
}

// Where the decoded output matches the input best (by correlation) near the
// stated delay, and with which sign.
struct Alignment {
    int lag = 0;
    double correlation = 0.0;  // normalized
};

Alignment BestLag(const Stereo& in, const Stereo& decoded, int delay)
{
    Alignment best;
    for (int lag = delay - 8; lag <= delay + 8; ++lag) {
        double c = 0.0, a = 0.0, b = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            const float x = in.left[i] + in.right[i];
            const float y = decoded.left[i + lag] + decoded.right[i + lag];
            c += x * y;
            a += x * x;
            b += y * y;
        }
        const double n = c / std::sqrt(std::max(a * b, 1e-30));
        if (std::fabs(n) > std::fabs(best.correlation))
            best = {lag, n};
    }
    return best;
}

struct SignalCase {
    const char* name;
    std::function<Stereo()> make;
    double floor132, floor105, floor66;  // band SNR floors, dB
};

double FloorAt(const SignalCase& c, int kbps)
{
    return kbps == 132 ? c.floor132 : kbps == 105 ? c.floor105 : c.floor66;
}

const std::vector<SignalCase>& Signals()
{
    static const std::vector<SignalCase> cases = {
        {"sweep", [] { return Sweep(4 * kRate, 0.5f); }, 31.0, 31.0, 22.0},
        // Just above the first QMF band's edge: coded in the second band and
        // its image at the top of the first; at 132 and 105 kbit/s the tone
        // goes as tonal components (without, about 18.7 dB).
        {"6 kHz tone", [] { return Tone(2 * kRate, 6000.0, 0.3f); }, 25.0, 25.0, 16.5},
        {"pink noise", [] { return PinkNoise(4 * kRate, 0.5f); }, 21.5, 20.0, 15.0},
        {"clicks", [] { return Clicks(4 * kRate, 11025); }, 23.0, 22.5, 17.5},
        {"full-scale square", [] { return Square(2 * kRate, 100); }, 26.0, 25.0, 26.0},
        {"music, right silent",
         [] {
             Stereo s = MusicLike(4 * kRate);
             std::fill(s.right.begin(), s.right.end(), 0.0f);
             return s;
         },
         26.0, 24.5, 17.5},
        {"music", [] { return MusicLike(4 * kRate); }, 26.0, 24.5, 15.5},
        {"speech", [] { return SpeechLike(4 * kRate); }, 21.0, 19.5, 20.5},
    };
    return cases;
}

TEST(At3RoundTrip, SignalsDecodeAlignedAboveTheirFloorsAtEveryBitrate)
{
    for (int kbps : {132, 105, 66}) {
        for (const SignalCase& c : Signals()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(kbps));
            const Stereo in = c.make();
            at3::Encoder encoder(kbps);
            const Encoded e = EncodeSignal(encoder, in);
            const Decoded d = DecodeBlocks(e);
            ASSERT_EQ(d.errors, 0);
            ASSERT_EQ(d.out.size(), e.bytes.size() / e.blockBytes * at3::kFrameSamples);
            ASSERT_GE(d.out.size(), in.size() + e.delay);
            const Alignment a = BestLag(in, d.out, e.delay);
            EXPECT_EQ(a.lag, e.delay);
            EXPECT_GT(a.correlation, 0.5);
            const Quality q = Measure(in, Aligned(d.out, e.delay, in.size()));
            std::printf("%-20s %3d kbit/s: band SNR %6.2f dB, SNR %6.2f dB\n", c.name, kbps, q.bandSnr, q.snr);
            EXPECT_GE(q.bandSnr, FloorAt(c, kbps));
        }
    }
}

// Loud content above 5 kHz over quiet low content is coded, not dropped
// for refining the quiet part: its own SNR and the whole signal's stay up.
// (Once whole QMF bands of such blocks went uncoded: the noise hits' SNRs
// were about 1-2 dB, the tone's about 20 dB.)
TEST(At3RoundTrip, LoudHighContentIsCodedAtEveryBitrate)
{
    struct Case {
        const char* name;
        double loHz, hiHz;  // the loud content (equal: a tone)
        // Floors at 132, 105 and 66 kbit/s, dB: the whole signal's SNR and
        // that of the loud content's range.
        double snr[3], rangeSnr[3];
    };
    static const Case kCases[] = {
        {"noise hits at 6-13 kHz", 6000.0, 13000.0, {12.5, 11.0, 5.0}, {12.0, 10.5, 5.0}},
        {"9.5 kHz tone", 9500.0, 9500.0, {30.0, 30.0, 25.0}, {35.0, 33.0, 25.0}},
    };
    static const int kRates[3] = {132, 105, 66};
    for (const Case& c : kCases) {
        const Stereo in = LoudHigh(3 * kRate, c.loHz, c.hiHz, 0.4f);
        const double lo = c.loHz == c.hiHz ? c.loHz - 200.0 : c.loHz, hi = c.loHz == c.hiHz ? c.hiHz + 200.0 : c.hiHz;
        for (int r = 0; r < 3; ++r) {
            const int kbps = kRates[r];
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(kbps));
            at3::Encoder encoder(kbps);
            const Encoded e = EncodeSignal(encoder, in);
            const Decoded d = DecodeBlocks(e);
            ASSERT_EQ(d.errors, 0);
            const Stereo out = Aligned(d.out, e.delay, in.size());
            const double snr = Measure(in, out).snr, range = RangeSnr(in, out, lo, hi);
            std::printf("%-24s %3d kbit/s: SNR %6.2f dB, %5.0f-%5.0f Hz SNR %6.2f dB\n", c.name, kbps, snr, lo, hi, range);
            EXPECT_GE(snr, c.snr[r]);
            EXPECT_GE(range, c.rangeSnr[r]);
        }
    }
}

// Hits out of silence: the noise the coding of a hit spreads before it
// (pre-echo) from 1024 to 128 samples before each hit (closer, the filter
// bank's own spread dominates), against the hit's own first 512 samples, in
// dB: about -70 dB (without gain control it would be about -35 dB).
TEST(At3RoundTrip, LittlePreEchoBeforeAttacks)
{
    constexpr int kPeriod = 11025;
    const Stereo in = Clicks(4 * kRate, kPeriod, 0.0f);
    for (int kbps : {132, 105, 66}) {
        SCOPED_TRACE(kbps);
        at3::Encoder encoder(kbps);
        const Encoded e = EncodeSignal(encoder, in);
        const Stereo out = Aligned(DecodeBlocks(e).out, e.delay, in.size());
        double hits = 0.0, echo = 0.0;
        for (size_t hit = kPeriod; hit < in.size(); hit += kPeriod)
            for (size_t i = 0; i < 512; ++i)
                hits += in.left[hit + i] * in.left[hit + i];
        for (size_t hit = kPeriod; hit < in.size(); hit += kPeriod)
            for (size_t i = hit - 1024; i < hit - 128; ++i)
                echo += out.left[i] * out.left[i];
        const double level = 10.0 * std::log10(echo / hits);
        std::printf("pre-echo at %d kbit/s: %.2f dB\n", kbps, level);
        EXPECT_LT(level, -55.0);
    }
}

TEST(At3RoundTrip, SilenceStaysSilentAtEveryBitrate)
{
    for (int kbps : {132, 105, 66}) {
        SCOPED_TRACE(kbps);
        at3::Encoder encoder(kbps);
        const Decoded d = DecodeBlocks(EncodeSignal(encoder, Silence(kRate)));
        ASSERT_EQ(d.errors, 0);
        for (size_t i = 0; i < d.out.size(); ++i)
            ASSERT_EQ(d.out.left[i] + 0.0f, 0.0f) << i;
    }
}

// Input beyond full scale is clipped, infinities too, and NaN is silence:
// the blocks still decode, to finite samples within full scale.
TEST(At3Encoder, OutOfRangeInputStillDecodes)
{
    Stereo in = MusicLike(kRate);
    for (size_t i = 0; i < in.size(); ++i) {
        in.left[i] *= 10.0f;
        if (i % 1000 == 0)
            in.right[i] = std::numeric_limits<float>::quiet_NaN();
        else if (i % 1000 == 500)
            in.right[i] = (i / 1000) % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    for (int kbps : {132, 105, 66}) {
        SCOPED_TRACE(kbps);
        at3::Encoder encoder(kbps);
        const Decoded d = DecodeBlocks(EncodeSignal(encoder, in));
        ASSERT_EQ(d.errors, 0);
        for (size_t i = 0; i < d.out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(d.out.left[i]) && std::isfinite(d.out.right[i])) << i;
            ASSERT_LT(std::fabs(d.out.left[i]), 1.5f) << i;
        }
    }
}

TEST(At3Encoder, BitratesBlockSizesAndCodecData)
{
    struct Row {
        int kbps, blockBytes;
        bool joint;
    };
    for (const Row& r : {Row{132, 384, false}, Row{105, 304, false}, Row{66, 192, true}}) {
        at3::Encoder encoder(r.kbps);
        EXPECT_EQ(encoder.Bitrate(), r.kbps);
        EXPECT_EQ(encoder.BlockBytes(), r.blockBytes);
        EXPECT_EQ(encoder.JointStereo(), r.joint);
        EXPECT_EQ(encoder.DelaySamples(), at3::kDelaySamples);
        const std::array<uint8_t, 14> data = encoder.CodecData();
        EXPECT_EQ(data[0], 1);
        EXPECT_EQ(data[6], r.joint ? 1 : 0);
        EXPECT_EQ(data[8], r.joint ? 1 : 0);
        EXPECT_EQ(data[10], 1);
    }
    for (int bad : {77, 0, -132, 128, 64})
        EXPECT_THROW(at3::Encoder{bad}, std::invalid_argument) << bad;
    EXPECT_FALSE(at3::IsBitrate(77));
}

TEST(At3Encoder, EncodeAllocatesNothing)
{
    const Stereo in = MusicLike(8 * 1024);
    for (int kbps : {132, 66}) {
        at3::Encoder encoder(kbps);
        std::vector<uint8_t> block(encoder.BlockBytes());
        encoder.Encode(in.left.data(), in.right.data(), block.data());
        gAllocations = 0;
        gCounting = true;
        for (int f = 1; f < 8; ++f)
            encoder.Encode(&in.left[f * 1024], &in.right[f * 1024], block.data());
        gCounting = false;
        EXPECT_EQ(gAllocations, 0) << kbps;
    }
}

// Real music, decoded from the files beside the project: up to the first
// 20 s of each, re-encoded at every bitrate. The floors at 132 and 66 kbit/s
// on the first file are the quality targets.
TEST(At3RealMusic, ReachesTheQualityTargets)
{
    const std::filesystem::path dir = AT3_AUDIO_DATA;
    struct Target {
        const char* file;
        int kbps;
        double bandSnr;
        double snr;  // whole signal: loud blocks coded whole (once about 11 dB on the second file)
    };
    static const Target kTargets[] = {
        {"methane-snd0.at3", 132, 22.1, 21.5}, {"methane-snd0.at3", 105, 21.5, 18.5},
        {"methane-snd0.at3", 66, 21.6, 21.5},  {"awaker-snd0.at3", 132, 22.1, 18.5},
        {"awaker-snd0.at3", 105, 21.0, 17.0},  {"awaker-snd0.at3", 66, 16.0, 16.0},
    };
    std::string loaded;
    Stereo in;
    for (const Target& t : kTargets) {
        const std::filesystem::path path = dir / t.file;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "no real music file " << path;
        SCOPED_TRACE(std::string(t.file) + " at " + std::to_string(t.kbps));
        if (loaded != t.file) {
            in = DecodeFile(path.string());
            ASSERT_GT(in.size(), 10u * kRate);
            const size_t length = std::min<size_t>(in.size(), 20 * kRate);
            in.left.resize(length);
            in.right.resize(length);
            loaded = t.file;
        }
        at3::Encoder encoder(t.kbps);
        const Encoded e = EncodeSignal(encoder, in);
        const Decoded d = DecodeBlocks(e);
        ASSERT_EQ(d.errors, 0);
        const Quality q = Measure(in, Aligned(d.out, e.delay, in.size()));
        std::printf("%-20s %3d kbit/s: band SNR %6.2f dB, SNR %6.2f dB\n", t.file, t.kbps, q.bandSnr, q.snr);
        EXPECT_GE(q.bandSnr, t.bandSnr);
        EXPECT_GE(q.snr, t.snr);
    }
}

}  // namespace
