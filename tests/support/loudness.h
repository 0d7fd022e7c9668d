#pragma once
// Loudness as ITU-R BS.1770-4 defines it, the way FFmpeg's ebur128 filter
// measures it: K-weighting (a high shelf and a high-pass, their coefficients
// derived for the signal's rate), mean squares over 400 ms blocks every
// 100 ms, integrated over the blocks above -70 LUFS and then above the
// relative gate 10 LU below their loudness. The true peak is the largest
// sample after resampling to 192 kHz with libswresample, as the filter's
// peak=true does. Checked by hand against `ffmpeg -af ebur128=peak=true` on
// the demo's music: the same figures to 0.1 LU and 0.1 dB.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace loudness {

// The two channels' K-weighted squares, summed, per sample.
inline std::vector<double> WeightedPower(const std::vector<float>& left, const std::vector<float>& right, int rate)
{
    const double pi = 3.14159265358979323846;
    // The high shelf (+4 dB above about 1.7 kHz).
    double f0 = 1681.974450955533;
    const double gain = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan(pi * f0 / rate);
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    const double pb[3] = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    // The high-pass (about 38 Hz).
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};

    std::vector<double> power(left.size(), 0.0);
    for (const std::vector<float>* channel : {&left, &right}) {
        double v1[3] = {};
        double v2[3] = {};
        for (std::size_t i = 0; i < channel->size(); ++i) {
            // Two direct-form II sections one after the other.
            v1[0] = (*channel)[i] - pa[1] * v1[1] - pa[2] * v1[2];
            const double shelf = pb[0] * v1[0] + pb[1] * v1[1] + pb[2] * v1[2];
            v1[2] = v1[1];
            v1[1] = v1[0];
            v2[0] = shelf - ra[1] * v2[1] - ra[2] * v2[2];
            const double out = rb[0] * v2[0] + rb[1] * v2[1] + rb[2] * v2[2];
            v2[2] = v2[1];
            v2[1] = v2[0];
            power[i] += out * out;
        }
    }
    return power;
}

inline double Lufs(double meanSquare) { return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-30)); }

// The integrated loudness in LUFS.
inline double Integrated(const std::vector<float>& left, const std::vector<float>& right, int rate)
{
    const std::vector<double> power = WeightedPower(left, right, rate);
    const std::size_t block = static_cast<std::size_t>(rate) * 4 / 10;
    const std::size_t hop = static_cast<std::size_t>(rate) / 10;
    std::vector<double> blocks;
    double sum = 0.0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        sum += power[i];
        if (i >= block)
            sum -= power[i - block];
        if (i + 1 >= block && (i + 1 - block) % hop == 0)
            blocks.push_back(sum / static_cast<double>(block));
    }
    const auto gated = [&](double threshold) {
        double total = 0.0;
        std::size_t n = 0;
        for (const double b : blocks)
            if (Lufs(b) > threshold)
                total += b, ++n;
        return n ? total / static_cast<double>(n) : 0.0;
    };
    const double relative = Lufs(gated(-70.0)) - 10.0;
    return Lufs(gated(std::max(relative, -70.0)));
}

// The K-weighted loudness of the samples in [from, to), ungated: the level
// of a stretch (a section, a window) in LUFS.
inline double Stretch(const std::vector<double>& power, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, power.size()); ++i)
        sum += power[i];
    return Lufs(to > from ? sum / static_cast<double>(to - from) : 0.0);
}

// The true peak in dBFS (negative infinity for silence or when the
// resampler cannot be set up).
inline double TruePeak(const std::vector<float>& left, const std::vector<float>& right, int rate)
{
    constexpr int kRate = 192000;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    double peak = 0.0;
    for (const std::vector<float>* channel : {&left, &right}) {
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_DBL, kRate, &mono, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            return -HUGE_VAL;
        }
        std::vector<double> out(channel->size() * (kRate / rate + 1) + 1024);
        uint8_t* outData[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inData[1] = {reinterpret_cast<const uint8_t*>(channel->data())};
        int n = swr_convert(swr, outData, static_cast<int>(out.size()), inData, static_cast<int>(channel->size()));
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(i)]));
        n = swr_convert(swr, outData, static_cast<int>(out.size()), nullptr, 0);
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(i)]));
        swr_free(&swr);
    }
    return 20.0 * std::log10(peak);
}

}  // namespace loudness
