/*
 * Wraps one libavcodec ATRAC3 or ATRAC3plus decoder. Open builds the codec context from a parsed
 * AtracFile, Decode feeds one block as a packet and drains every frame it yields into interleaved
 * 16-bit stereo, and Flush resets the codec between seeks. A process-wide log callback, installed
 * on the first Open, drops libavcodec's messages, except that while avcodec_open2 runs on the same
 * thread the first error line is kept as the reason for refusing. After a failed Open the context
 * is freed, so every Decode returns false with silence until an Open succeeds.
 */
#include "atrac_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

namespace psp::detail {

namespace {

// libavcodec's messages are not shown: the layer reports trouble through its
// own results. While a codec opens on this thread, its first error message
// is kept here, as the reason it refuses a format.
thread_local std::string* tOpenError = nullptr;

// This runs as the log callback for every thread. Outside Open's window tOpenError is null and the
// message is dropped. Only messages at error level or more severe (a lower level number) count,
// and only the first is kept.
void KeepOpenError(void* object, int level, const char* format, va_list args)
{
    std::string* keep = tOpenError;
    if (keep == nullptr || level > AV_LOG_ERROR || !keep->empty())
        return;
    char line[256];
    int printPrefix = 0;  // without "[codec @ address]"
    av_log_format_line(object, level, format, args, line, sizeof line, &printPrefix);
    *keep = line;
    // Trailing newlines, full stops and spaces are stripped, so "Invalid data found.\n" is kept as
    // "Invalid data found".
    while (!keep->empty() && (keep->back() == '\n' || keep->back() == '.' || keep->back() == ' '))
        keep->pop_back();
}

int16_t FromFloat(float x)
{
    // Rounded to nearest, held within 16 bits.
    const long v = std::lrintf(x * 32768.0f);
    // 1.0f scales to 32768 and is clamped to 32767; -1.0f gives exactly -32768.
    return static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
}

// Copies frames [0, n) of a decoded frame into out, interleaved stereo.
bool Convert(const AVFrame& frame, int n, int16_t* out)
{
    const int channels = frame.ch_layout.nb_channels;
    if (channels < 1)
        return false;
    // For mono, right is 0, so the single channel goes to both sides; channels beyond the second
    // are ignored.
    const int right = channels > 1 ? 1 : 0;
    switch (frame.format) {
    // Planar formats keep each channel in its own plane. Packed formats interleave all channels,
    // hence the stride of channels below.
    case AV_SAMPLE_FMT_FLTP: {
        const auto* l = reinterpret_cast<const float*>(frame.extended_data[0]);
        const auto* r = reinterpret_cast<const float*>(frame.extended_data[right]);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = FromFloat(l[i]);
            out[2 * i + 1] = FromFloat(r[i]);
        }
        return true;
    }
    case AV_SAMPLE_FMT_FLT: {
        const auto* p = reinterpret_cast<const float*>(frame.data[0]);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = FromFloat(p[i * channels]);
            out[2 * i + 1] = FromFloat(p[i * channels + right]);
        }
        return true;
    }
    case AV_SAMPLE_FMT_S16P: {
        const auto* l = reinterpret_cast<const int16_t*>(frame.extended_data[0]);
        const auto* r = reinterpret_cast<const int16_t*>(frame.extended_data[right]);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = l[i];
            out[2 * i + 1] = r[i];
        }
        return true;
    }
    case AV_SAMPLE_FMT_S16: {
        const auto* p = reinterpret_cast<const int16_t*>(frame.data[0]);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = p[i * channels];
            out[2 * i + 1] = p[i * channels + right];
        }
        return true;
    }
    // Any other sample format counts as failure, which Decode reports as a damaged block.
    default:
        return false;
    }
}

}  // namespace

AtracBlockDecoder::~AtracBlockDecoder()
{
    Close();
}

// These free functions accept null and reset the pointer to null, so Close may run repeatedly or
// on a decoder never opened.
void AtracBlockDecoder::Close()
{
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool AtracBlockDecoder::Open(const AtracFile& file, std::string* why)
{
    static std::once_flag quiet;
    // The callback is process-wide, so it is installed only once.
    std::call_once(quiet, [] { av_log_set_callback(KeepOpenError); });
    // Every refusal frees whatever was allocated so far, leaving the decoder closed.
    auto refuse = [&](std::string reason) {
        if (why != nullptr)
            *why = std::move(reason);
        Close();
        return false;
    };

    // Reopening discards the previous codec entirely, so the decoder starts with no state from
    // earlier blocks.
    Close();
    blockAlign_ = file.blockAlign;
    samplesPerBlock_ = file.samplesPerBlock;
    // Any codec value other than kAtrac3Plus selects ATRAC3.
    const AVCodec* codec =
        avcodec_find_decoder(file.codec == AtracCodec::kAtrac3Plus ? AV_CODEC_ID_ATRAC3P : AV_CODEC_ID_ATRAC3);
    if (codec == nullptr)
        return refuse("libavcodec has no decoder for it");
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr)
        return refuse("out of memory");
    context_->sample_rate = file.sampleRate;
    av_channel_layout_default(&context_->ch_layout, file.channels);
    context_->block_align = file.blockAlign;
    context_->bit_rate = file.bitRate;
    if (!file.extradata.empty()) {
        const std::size_t n = file.extradata.size();
        // libavcodec reads extradata with AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after it,
        // which av_mallocz provides.
        context_->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context_->extradata == nullptr)
            return refuse("out of memory");
        std::memcpy(context_->extradata, file.extradata.data(), n);
        context_->extradata_size = static_cast<int>(n);
    }
    std::string reason;
    // The callback writes into reason only during this call. The pointer is cleared afterwards, so
    // later messages on this thread are dropped.
    tOpenError = &reason;
    const int result = avcodec_open2(context_, codec, nullptr);
    tOpenError = nullptr;
    if (result < 0) {
        // When the codec logged nothing, the result code's generic text becomes the reason.
        if (reason.empty()) {
            char text[AV_ERROR_MAX_STRING_SIZE];
            av_strerror(result, text, sizeof text);
            reason = text;
        }
        return refuse(std::move(reason));
    }
    return true;
}

void AtracBlockDecoder::Flush()
{
    if (context_ != nullptr)
        avcodec_flush_buffers(context_);
}

bool AtracBlockDecoder::Decode(const uint8_t* block, int16_t* out)
{
    int done = 0;
    bool ok = context_ != nullptr;
    if (ok) {
        // Not reference-counted: the codec takes its own padded copy.
        packet_->data = const_cast<uint8_t*>(block);
        packet_->size = blockAlign_;
        // Even when the send fails, the loop below still drains any queued frames, so none are
        // carried into the next block; the block is still reported damaged.
        ok = avcodec_send_packet(context_, packet_) >= 0;
        av_packet_unref(packet_);
    }
    while (context_ != nullptr) {
        const int result = avcodec_receive_frame(context_, frame_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            ok = false;
            break;
        }
        // One block is one frame of samplesPerBlock frames; anything else is damage.
        const int n = std::min(frame_->nb_samples, samplesPerBlock_ - done);
        // Once ok is false, later frames are drained but no longer converted. A frame shorter than
        // what remains, such as 1000 of 1024, fails the size check, so the block is damaged even
        // if a later frame would fill it. A frame after a full block gives n = 0 and also fails.
        if (ok)
            ok = Convert(*frame_, n, out + 2 * done) && frame_->nb_samples == samplesPerBlock_ - done;
        done += n;
        av_frame_unref(frame_);
    }
    // Any failure, or fewer than samplesPerBlock frames in all, silences the whole block (4 bytes
    // per stereo frame), so no partial output reaches the caller.
    if (!ok || done != samplesPerBlock_) {
        std::memset(out, 0, static_cast<std::size_t>(samplesPerBlock_) * 4);
        return false;
    }
    return true;
}

}  // namespace psp::detail
