/*
 * Records video and sound into a container file through FFmpeg, with an H.264 picture stream
 * (MPEG-4 Part 2 when libx264 is missing or will not open) and a stereo AAC sound stream. Open
 * sets up the muxer, both encoders, their streams, one reusable picture frame, sound frame and
 * packet, then opens the file and writes its header. EncodePicture and EncodeSoundTo feed frames,
 * and each passes the finished packets to Drain, which writes them interleaved. Finish flushes
 * both encoders and writes the trailer; Abandon only closes the file, and Discard also deletes it.
 */
#include "record_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "psp/host/audio.h"

namespace psp::detail {
namespace {

// Picture timestamps count frames of 1001/60000 s, about 59.94 a second; kFrameRate is the inverse
// of this time base.
constexpr AVRational kFrameTimeBase{1001, 60000};
constexpr AVRational kFrameRate{60000, 1001};
constexpr int kSampleRate = host::kAudioSampleRate;
constexpr int kAudioBitRate = 192000;

// The zeroed buffer keeps the text terminated within its size.
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Removes a file the recorder created; anything but a regular file stays.
void RemoveFile(const std::string& path)
{
    // lstat does not follow links, so a symbolic link at the path is left in place, and so is
    // whatever it points to.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path.c_str());
}

}  // namespace

// Gives the number of sound samples due by picture pts: pts * 1001 * rate / 60000, multiplying
// before dividing so only the final division truncates. With 48000 samples a second, pts 60 gives
// 60 * 1001 * 48000 / 60000 = 48048.
int64_t RecordSamplesAt(int64_t pts)
{
    return pts * kFrameTimeBase.num * kSampleRate / kFrameTimeBase.den;
}

// Handles a partly opened encoder. The free functions take null pointers, and avio_closep nulls
// pb, so a file already closed by Finish, Abandon or Discard is not closed again.
RecordEncoder::~RecordEncoder()
{
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr && format->pb != nullptr)
        avio_closep(&format->pb);
    avformat_free_context(format);
}

// Frees any earlier context, so a failed libx264 attempt can be followed by the MPEG-4 attempt on
// the same member.
bool RecordEncoder::OpenVideo(const AVCodec* codec, bool h264, std::string& error)
{
    avcodec_free_context(&video);
    video = avcodec_alloc_context3(codec);
    if (video == nullptr) {
        error = "out of memory";
        return false;
    }
    video->width = kWidth;
    video->height = kHeight;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = kFrameTimeBase;
    video->framerate = kFrameRate;
    video->gop_size = 120;  // a key frame every two seconds, for seeking
    // One encoding thread, ours: the program keeps the other cores, and no
    // thread the platform did not mark allocates from the program's heap.
    video->thread_count = 1;
    video->sample_aspect_ratio = AVRational{1, 1};
    // What the frame queue's RgbaToYuv420 produces: the SD matrix, video range, each chroma
    // sample at the centre of its 2x2 block.
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_range = AVCOL_RANGE_MPEG;
    video->chroma_sample_location = AVCHROMA_LOC_CENTER;
    // With a global header the codec's setup data goes into the container header rather than into
    // the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (h264) {
        // About 1 ms a frame on one core, a third of the next faster
        // presets' cost. Its pictures keep the scene's textures as well as
        // veryfast at crf 18 did (SSIM 0.969 against 0.967, PSNR 38 dB
        // against 36 on the demo), in files about twice the size (some
        // 8 Mbit/s); CABAC would save 8 % of that for a third more time.
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "20", 0);
    } else {
        // MPEG-4 runs at constant quantiser 3, given in lambda units.
        video->flags |= AV_CODEC_FLAG_QSCALE;
        video->global_quality = FF_QP2LAMBDA * 3;
    }
    // avcodec_open2 takes the options it knows out of the dictionary; whatever is left is freed
    // either way.
    const int rc = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = std::string("cannot open the ") + codec->name + " encoder: " + AvError(rc);
        return false;
    }
    return true;
}

bool RecordEncoder::OpenAudio(std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) {
        error = "this FFmpeg has no AAC encoder";
        return false;
    }
    audio = avcodec_alloc_context3(codec);
    if (audio == nullptr) {
        error = "out of memory";
        return false;
    }
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio->ch_layout, &stereo);
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = kSampleRate;
    audio->bit_rate = kAudioBitRate;
    audio->time_base = AVRational{1, kSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder takes 60 % of the default's time for the same sound.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    const int rc = avcodec_open2(audio, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "cannot open the AAC encoder: " + AvError(rc);
        return false;
    }
    return true;
}

bool RecordEncoder::Open(const std::string& path, const std::string& shownName, const char* container,
                         std::string& error)
{
    filePath = path;
    name = shownName;
    // Failures are reported by the recorder, with the file's name; FFmpeg's
    // own log would only add its encoders' chatter to the program's output.
    av_log_set_level(AV_LOG_QUIET);
    int rc = avformat_alloc_output_context2(&format, nullptr, container, filePath.c_str());
    if (rc < 0 || format == nullptr) {
        error = std::string("no ") + container + " writer: " + AvError(rc);
        return false;
    }

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    std::string h264Error = "this FFmpeg has no H.264 encoder";
    // h264Error keeps the missing-encoder text unless OpenVideo overwrites it with the reason
    // libx264 would not open, so the fallback message says why H.264 was dropped.
    if (h264 == nullptr || !OpenVideo(h264, true, h264Error)) {
        const AVCodec* mpeg4 = avcodec_find_encoder_by_name("mpeg4");
        if (mpeg4 == nullptr) {
            error = h264Error + ", nor an MPEG-4 one";
            return false;
        }
        if (!OpenVideo(mpeg4, false, error))
            return false;
        videoCodecName = "MPEG-4 Part 2";
        std::fprintf(stderr, "recording: %s; the pictures are MPEG-4 Part 2 instead of H.264\n", h264Error.c_str());
    }
    if (!OpenAudio(error))
        return false;

    // The streams are made after the encoders are open, so their parameters, including any global
    // header, can be copied from the contexts.
    videoStream = avformat_new_stream(format, nullptr);
    audioStream = avformat_new_stream(format, nullptr);
    if (videoStream == nullptr || audioStream == nullptr) {
        error = "out of memory";
        return false;
    }
    // These time bases are only requests: the muxer may change them when writing the header, which
    // is why Drain rescales each packet.
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = kFrameRate;
    audioStream->time_base = audio->time_base;
    if ((rc = avcodec_parameters_from_context(videoStream->codecpar, video)) < 0 ||
        (rc = avcodec_parameters_from_context(audioStream->codecpar, audio)) < 0) {
        error = AvError(rc);
        return false;
    }

    picture = av_frame_alloc();
    sound = av_frame_alloc();
    packet = av_packet_alloc();
    if (picture == nullptr || sound == nullptr || packet == nullptr) {
        error = "out of memory";
        return false;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    sound->format = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = kSampleRate;
    // The buffer is sized for a full encoder frame; EncodeSoundTo may later fill only a short
    // final frame of it.
    sound->nb_samples = audio->frame_size;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    if ((rc = av_frame_get_buffer(picture, 0)) < 0 || (rc = av_frame_get_buffer(sound, 0)) < 0) {
        error = AvError(rc);
        return false;
    }
    if ((rc = avio_open(&format->pb, filePath.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = AvError(rc);
        return false;
    }
    AVDictionary* options = nullptr;
    // faststart is a flag of the MP4/MOV muxer and is left out for Matroska.
    if (std::strcmp(container, "matroska") != 0)
        av_dict_set(&options, "movflags", "+faststart", 0);  // the index first, for players that stream
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // The file is already open here, so the partial file is removed; the failures above return
        // before anything is created on disk.
        Discard();
        error = "cannot write the file's header: " + AvError(rc);
        return false;
    }
    return true;
}

// Writes every packet the encoder has ready. EAGAIN (more input needed) and EOF (flushed) both end
// the loop without error.
bool RecordEncoder::Drain(AVCodecContext* codec, AVStream* stream, std::string& error)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = std::string("encoding: ") + AvError(rc);
            return false;
        }
        // A video packet without a duration is given one frame, so the last picture still lasts
        // for a frame in the file.
        if (codec == video && packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        if (rc < 0) {
            error = "writing " + name + ": " + AvError(rc);
            return false;
        }
    }
}

bool RecordEncoder::EncodePicture(const YuvPlanes& source, int64_t pts, std::string& error)
{
    int rc = av_frame_make_writable(picture);
    if (rc < 0) {
        error = AvError(rc);
        return false;
    }
    // av_image_copy reads four plane entries; the fourth is unused for YUV420P.
    const uint8_t* planes[4] = {source.y, source.u, source.v, nullptr};
    const int strides[4] = {source.yStride, source.uStride, source.vStride, 0};
    av_image_copy(picture->data, picture->linesize, planes, strides, AV_PIX_FMT_YUV420P, kWidth, kHeight);
    picture->pts = pts;
    if ((rc = avcodec_send_frame(video, picture)) < 0) {
        error = std::string("encoding: ") + AvError(rc);
        return false;
    }
    // The picture counts only once the encoder has taken the frame.
    lastPts = pts;
    ++pictures;
    return Drain(video, videoStream, error);
}

// Sends sound up to sample target in encoder-sized frames, with source filling the left and right
// planes from sample position soundSamples. With a frame size of 1024, soundSamples 0 and target
// 2500, two frames take it to 2048, and the 452 left wait for a later call unless last is set,
// which sends them as one short frame.
bool RecordEncoder::EncodeSoundTo(int64_t target, bool last, const SoundSource& source, std::string& error)
{
    const int frameSize = audio->frame_size;
    while (soundSamples < target) {
        const int count = static_cast<int>(std::min<int64_t>(frameSize, target - soundSamples));
        // Only the very last frame may be short.
        if (count < frameSize && !last)
            return true;
        int rc = av_frame_make_writable(sound);
        if (rc < 0) {
            error = AvError(rc);
            return false;
        }
        sound->nb_samples = count;
        source(reinterpret_cast<float*>(sound->data[0]), reinterpret_cast<float*>(sound->data[1]), soundSamples,
               count);
        sound->pts = soundSamples;
        if ((rc = avcodec_send_frame(audio, sound)) < 0) {
            error = std::string("encoding the sound: ") + AvError(rc);
            return false;
        }
        soundSamples += count;
        if (!Drain(audio, audioStream, error))
            return false;
    }
    return true;
}

bool RecordEncoder::Finish(std::string& error)
{
    // The video encoder is flushed before the sound encoder; a Drain error keeps its own message,
    // and only a failed flush request replaces it.
    int rc = avcodec_send_frame(video, nullptr);
    if (rc < 0 || !Drain(video, videoStream, error)) {
        if (rc < 0)
            error = std::string("encoding: ") + AvError(rc);
        return false;
    }
    rc = avcodec_send_frame(audio, nullptr);
    if (rc < 0 || !Drain(audio, audioStream, error)) {
        if (rc < 0)
            error = std::string("encoding the sound: ") + AvError(rc);
        return false;
    }
    // avio_closep nulls pb, so the destructor does not close the file a second time.
    if ((rc = av_write_trailer(format)) < 0 || (rc = avio_closep(&format->pb)) < 0) {
        error = "finishing " + name + ": " + AvError(rc);
        return false;
    }
    return true;
}

// The partial file stays on disk; Discard is the variant that removes it.
void RecordEncoder::Abandon()
{
    avio_closep(&format->pb);
}

void RecordEncoder::Discard()
{
    avio_closep(&format->pb);
    RemoveFile(filePath);
}

}  // namespace psp::detail
