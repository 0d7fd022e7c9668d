/*
 * Fills a Recording by opening the file with libavformat, reading each stream's parameters, then
 * decoding every packet. Each packet goes to its own stream's decoder, and one shared frame drains
 * the decoder's output. Video frames add a time and, through CentreColour, the colour of their
 * centre pixel; planar float audio adds its first plane. After the last packet each decoder is
 * flushed with a null packet, and all contexts are freed on every path once the file has opened.
 */
#pragma once
// Reading a recorded MP4 back for tests: its streams as the file states them,
// every picture's time and centre colour, and the left channel of the sound,
// decoded with FFmpeg's libraries.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace test_support {

// What a recording holds, decoded.
struct Recording {
    std::string container;  // as FFmpeg's reader names it, e.g. "matroska,webm"
    int videoStreams = 0;
    int audioStreams = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    AVRational frameRate{0, 1};  // the video stream's average
    int audioRate = 0;
    int audioChannels = 0;
    double videoSeconds = 0.0;  // as the file states the streams' lengths
    double audioSeconds = 0.0;
    std::vector<double> frameTimes;                // seconds
    std::vector<std::array<int, 3>> frameColours;  // RGB at the centre
    double audioStart = 0.0;
    std::vector<float> left;  // the decoded left channel
};

// Takes luma at the centre and chroma at half coordinates, so it expects an 8-bit planar 4:2:0
// frame. Example: Y=235, U=V=128 gives 1.164 × 219 ≈ 255 in each channel, which is white after
// clamping.
inline std::array<int, 3> CentreColour(const AVFrame& f)
{
    // Video-range SD matrix, as recorded.
    const int x = f.width / 2;
    const int y = f.height / 2;
    const double Y = f.data[0][y * f.linesize[0] + x] - 16.0;
    const double U = f.data[1][(y / 2) * f.linesize[1] + x / 2] - 128.0;
    const double V = f.data[2][(y / 2) * f.linesize[2] + x / 2] - 128.0;
    auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {c(1.164 * Y + 1.596 * V), c(1.164 * Y - 0.392 * U - 0.813 * V), c(1.164 * Y + 2.017 * U)};
}

// Decodes every packet of the file's streams. Returns an empty message or
// what went wrong.
inline std::string ReadRecording(const std::string& path, Recording& r)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return "cannot open " + path;
    std::string problem;
    r.container = format->iformat->name;
    // Indexed by stream index, so a packet's stream_index picks its decoder directly.
    std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
    if (avformat_find_stream_info(format, nullptr) < 0)
        problem = "no stream information";
    // Stops at the first stream that cannot be decoded, and its problem also skips the packet
    // loop. With several streams of one kind, the last one's fields are the ones kept.
    for (unsigned i = 0; problem.empty() && i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++r.videoStreams;
            r.videoCodec = par->codec_id;
            r.videoSeconds = seconds;
            r.frameRate = stream->avg_frame_rate;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++r.audioStreams;
            r.audioSeconds = seconds;
            r.audioCodec = par->codec_id;
            r.audioRate = par->sample_rate;
            r.audioChannels = par->ch_layout.nb_channels;
        }
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoders[i] = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (decoders[i] == nullptr || avcodec_parameters_to_context(decoders[i], par) < 0 ||
            avcodec_open2(decoders[i], codec, nullptr) < 0)
            problem = "cannot decode stream " + std::to_string(i);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // audioStart becomes the timestamp of the first planar float audio frame decoded.
    bool firstAudio = true;
    auto receive = [&](unsigned index) {
        AVCodecContext* d = decoders[index];
        const AVRational tb = format->streams[index]->time_base;
        // Takes every frame the decoder has ready, ending when it needs more input or has reached
        // its end.
        while (avcodec_receive_frame(d, frame) == 0) {
            const double t = frame->best_effort_timestamp * av_q2d(tb);
            if (d->codec_type == AVMEDIA_TYPE_VIDEO) {
                r.frameTimes.push_back(t);
                r.frameColours.push_back(CentreColour(*frame));
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                if (firstAudio)
                    r.audioStart = t;
                firstAudio = false;
                const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
                r.left.insert(r.left.end(), samples, samples + frame->nb_samples);
            }
        }
    };
    // End of file or a read error ends the loop. A packet that fails to send stops further
    // reading, but frames already waiting are still collected.
    while (problem.empty() && av_read_frame(format, packet) >= 0) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (avcodec_send_packet(decoders[index], packet) < 0)
            problem = "a packet does not decode";
        av_packet_unref(packet);
        receive(index);
    }
    // A null packet makes each decoder give up the frames it still holds, such as reordered video
    // pictures, before reporting its end.
    for (unsigned i = 0; problem.empty() && i < format->nb_streams; ++i) {
        avcodec_send_packet(decoders[i], nullptr);
        receive(i);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    for (AVCodecContext*& d : decoders)
        avcodec_free_context(&d);
    avformat_close_input(&format);
    return problem;
}

}  // namespace test_support
