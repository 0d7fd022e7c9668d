/*
 * Builds the round trip that the quality tests run. EncodeSignal pads the input with silence to
 * whole blocks and encodes it one block at a time. DecodeBlocks passes each block to libavcodec as
 * its own packet, and Aligned drops the decoder's lead-in so the output lines up with the input.
 * Measure and RangeSnr then compare the aligned output with the input through the Fft here, while
 * DecodeFile and AppendFrame turn any audio file into the same Stereo form.
 */
#pragma once
// The ATRAC3 encoder's tests and benchmark: signals, an encode of a whole
// signal, its decode through libavcodec's own decoder (the reference the
// blocks must satisfy), and the quality measure the encoder is tuned for:
// band SNR, the mean over 1024-sample frames and over 24 Bark-like bands
// below 16 kHz of each band's signal-to-error ratio (Hann window, each
// clamped to [-10, 60] dB), as the shared at3-quality script computes it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "at3_encoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace at3_test {

// size() reads only left; every function here indexes right with the same count, so both channels
// must be the same length.
struct Stereo {
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

struct Encoded {
    std::vector<uint8_t> bytes;  // the blocks one after the other
    int blockBytes = 0;
    std::array<uint8_t, 14> codecData{};
    int delay = 0;
};

// Encodes the signal followed by the encoder's delay in silence, padded to
// whole blocks.
inline Encoded EncodeSignal(at3::Encoder& encoder, const Stereo& in)
{
    Encoded e;
    e.blockBytes = encoder.BlockBytes();
    e.codecData = encoder.CodecData();
    e.delay = encoder.DelaySamples();
    // The delay in silence is encoded as well, so the decoder's lag still leaves every input
    // sample in the output.
    const size_t total = in.size() + e.delay;
    // Rounds up to whole blocks: with N samples per frame, a total of 2N+1 gives 3 blocks.
    const size_t blocks = (total + at3::kFrameSamples - 1) / at3::kFrameSamples;
    // Both buffers are zero-filled past the input, so the delay and the padding are silence.
    std::vector<float> l(blocks * at3::kFrameSamples, 0.0f), r(l.size(), 0.0f);
    std::copy(in.left.begin(), in.left.end(), l.begin());
    std::copy(in.right.begin(), in.right.end(), r.begin());
    e.bytes.resize(blocks * e.blockBytes);
    for (size_t b = 0; b < blocks; ++b)
        encoder.Encode(&l[b * at3::kFrameSamples], &r[b * at3::kFrameSamples], &e.bytes[b * e.blockBytes]);
    return e;
}

struct Decoded {
    Stereo out;
    int errors = 0;  // blocks the decoder refused
};

// Every block through libavcodec's ATRAC3 decoder as a packet.
inline Decoded DecodeBlocks(const Encoded& e)
{
    Decoded d;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ATRAC3);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Raw packets carry no container header, so the channels, rate, block size and bit rate are
    // set by hand; the bit rate is blockBytes*8 bits per frame times frames per second.
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->sample_rate = at3::kSampleRate;
    ctx->block_align = e.blockBytes;
    ctx->bit_rate = static_cast<int64_t>(e.blockBytes) * 8 * at3::kSampleRate / at3::kFrameSamples;
    // Allocated with av_mallocz because avcodec_free_context frees extradata, and padded by
    // AV_INPUT_BUFFER_PADDING_SIZE zero bytes as libavcodec requires.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(e.codecData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(e.codecData.begin(), e.codecData.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(e.codecData.size());
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) != 0) {
        // -1 marks a decoder that would not open, apart from counts of refused blocks.
        d.errors = -1;
    } else {
        // Only whole blocks are sent; trailing bytes short of a block are not.
        for (size_t off = 0; off + e.blockBytes <= e.bytes.size(); off += e.blockBytes) {
            av_new_packet(packet, e.blockBytes);
            std::copy(e.bytes.begin() + off, e.bytes.begin() + off + e.blockBytes, packet->data);
            // A refused block counts once and decoding goes on with the next one.
            if (avcodec_send_packet(ctx, packet) != 0)
                ++d.errors;
            av_packet_unref(packet);
            // Drains every frame the packet produced, reading planes 0 and 1 as float samples.
            while (avcodec_receive_frame(ctx, frame) == 0) {
                const auto* l = reinterpret_cast<const float*>(frame->extended_data[0]);
                const auto* r = reinterpret_cast<const float*>(frame->extended_data[1]);
                d.out.left.insert(d.out.left.end(), l, l + frame->nb_samples);
                d.out.right.insert(d.out.right.end(), r, r + frame->nb_samples);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return d;
}

// The decoded output aligned to the input: samples delay.. of the output.
inline Stereo Aligned(const Stereo& decoded, int delay, size_t length)
{
    Stereo a;
    // Clamped to what was decoded: with 5000 decoded, delay 1024 and length 4096, end is 5000 and
    // 3976 samples are kept; output no longer than the delay gives an empty result.
    const size_t end = std::min(decoded.size(), delay + length);
    if (end > static_cast<size_t>(delay)) {
        a.left.assign(decoded.left.begin() + delay, decoded.left.begin() + end);
        a.right.assign(decoded.right.begin() + delay, decoded.right.begin() + end);
    }
    return a;
}

// In-place radix-2 FFT (n a power of two).
inline void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Bit-reversal reordering: j follows i in reversed bit order by adding one from the top bit,
    // e.g. for n=8, i=1 swaps with 4 and i=3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    // Butterfly stages of growing length, each twiddle step being e^(-2πi/len).
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Quality {
    double snr = 0.0;      // whole signal, dB
    double bandSnr = 0.0;  // dB
};

// ref and test aligned, same length; full scale +-1 (measured as 16-bit).
inline Quality Measure(const Stereo& ref, const Stereo& test)
{
    constexpr int F = 1024;
    const size_t m = std::min(ref.size(), test.size());
    static const double edges[25] = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                     1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                     4400, 5300, 6400, 7700, 9500, 12000, 16000};
    int bins[25];
    for (int k = 0; k < 25; ++k)
        bins[k] = static_cast<int>(edges[k] / 22050.0 * (F / 2));
    std::vector<double> hann(F);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < F; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * pi * i / (F - 1));
    double sigAll = 0.0, errAll = 0.0, bandSum = 0.0;
    long bandCount = 0;
    // The whole-signal SNR adds both channels; the 32768 scaling cancels in the ratio.
    for (size_t i = 0; i < m; ++i) {
        const double s[2] = {ref.left[i] * 32768.0, ref.right[i] * 32768.0};
        const double e[2] = {test.left[i] * 32768.0 - s[0], test.right[i] * 32768.0 - s[1]};
        sigAll += s[0] * s[0] + s[1] * s[1];
        errAll += e[0] * e[0] + e[1] * e[1];
    }
    std::vector<std::complex<double>> sf(F), ef(F);
    // Frames start every F samples, and one is measured only while i+F < m.
    for (size_t i = 0; i + F < m; i += F) {
        double ps = 0.0;
        for (size_t j = i; j < i + F; ++j)
            ps += (ref.left[j] * ref.left[j] + ref.right[j] * ref.right[j]) * 32768.0 * 32768.0;
        // Mean power per sample and channel; frames under 1e-3 of full scale in amplitude (-60 dB)
        // are skipped, so silence adds no bands.
        ps /= 2.0 * F;
        if (ps < (32768.0 * 1e-3) * (32768.0 * 1e-3))
            continue;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& r = ch == 0 ? ref.left : ref.right;
            const std::vector<float>& t = ch == 0 ? test.left : test.right;
            for (int j = 0; j < F; ++j) {
                sf[j] = r[i + j] * 32768.0 * hann[j];
                ef[j] = (t[i + j] - r[i + j]) * 32768.0 * hann[j];
            }
            Fft(sf);
            Fft(ef);
            for (int k = 0; k < 24; ++k) {
                double ss = 0.0, ee = 0.0;
                // If two edges truncated to the same bin, the band would still take that one bin.
                for (int b = bins[k]; b < std::max(bins[k + 1], bins[k] + 1); ++b) {
                    ss += std::norm(sf[b]);
                    ee += std::norm(ef[b]);
                }
                // A band counts only when its energy exceeds 1e3 per bin of width+1, so near-empty
                // bands do not drag the mean; each ratio is clamped to [-10, 60] dB.
                if (ss > 1e3 * (bins[k + 1] - bins[k] + 1)) {
                    bandSum += std::clamp(10.0 * std::log10(ss / std::max(ee, 1e-9)), -10.0, 60.0);
                    ++bandCount;
                }
            }
        }
    }
    Quality q;
    q.snr = 10.0 * std::log10(sigAll / std::max(errAll, 1e-9));
    // 0 when no band qualified, for example with a silent reference.
    q.bandSnr = bandCount ? bandSum / bandCount : 0.0;
    return q;
}

// The signal-to-error ratio (dB) within [loHz, hiHz), over all 1024-sample
// frames of both channels together (Hann window): how well the content
// there survives, whatever else is in the signal.
inline double RangeSnr(const Stereo& ref, const Stereo& test, double loHz, double hiHz)
{
    constexpr int F = 1024;
    const size_t m = std::min(ref.size(), test.size());
    // Hz to bin with truncation: 4000 to 8000 Hz takes bins 92 to 184.
    const int lo = static_cast<int>(loHz / 44100.0 * F), hi = static_cast<int>(hiHz / 44100.0 * F);
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> sf(F), ef(F);
    // Energy adds across all frames and both channels before the single ratio, so loud frames
    // dominate; there is no scaling, since it cancels.
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i + F <= m; i += F) {
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& r = ch == 0 ? ref.left : ref.right;
            const std::vector<float>& t = ch == 0 ? test.left : test.right;
            for (int j = 0; j < F; ++j) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * pi * j / (F - 1));
                sf[j] = r[i + j] * w;
                ef[j] = (t[i + j] - r[i + j]) * w;
            }
            Fft(sf);
            Fft(ef);
            for (int b = lo; b < hi; ++b) {
                signal += std::norm(sf[b]);
                error += std::norm(ef[b]);
            }
        }
    }
    // The floors keep the log finite: identical signals give a very large value, and two silent
    // ones give 0 dB.
    return 10.0 * std::log10(std::max(signal, 1e-30) / std::max(error, 1e-30));
}

// Appends a decoded frame's first two channels (one channel: both) as float;
// float and 16-bit samples, planar or interleaved.
inline void AppendFrame(const AVFrame& frame, Stereo& out)
{
    const int channels = frame.ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // For mono, channel 0 is read for right as well.
    const int right = channels > 1 ? 1 : 0;
    auto sample = [&](int ch, int i) -> float {
        const uint8_t* base = frame.extended_data[planar ? ch : 0];
        // Planar formats have one plane per channel; interleaved ones put channel ch of sample i
        // at i*channels+ch.
        const int index = planar ? i : i * channels + ch;
        switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(base)[index];
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(base)[index] / 32768.0f;
        // Other sample formats give zeros rather than failing.
        default: return 0.0f;
        }
    };
    for (int i = 0; i < frame.nb_samples; ++i) {
        out.left.push_back(sample(0, i));
        out.right.push_back(sample(right, i));
    }
}

// Decodes a whole audio file (any format libavformat reads) to stereo float.
inline Stereo DecodeFile(const std::string& path)
{
    Stereo out;
    AVFormatContext* format = nullptr;
    // A file that cannot be opened gives an empty Stereo.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    // Only the first stream is decoded.
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        while (av_read_frame(format, packet) >= 0) {
            // A refused packet is skipped and reading goes on.
            if (avcodec_send_packet(ctx, packet) == 0) {
                while (avcodec_receive_frame(ctx, frame) == 0)
                    AppendFrame(*frame, out);
            }
            av_packet_unref(packet);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return out;
}

}  // namespace at3_test
