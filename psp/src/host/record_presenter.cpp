#include "record_presenter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "display/clock_internal.h"
#include "psp/heap.h"

namespace psp::detail {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr AVRational kFrameTimeBase{1001, 60000};
constexpr AVRational kFrameRate{60000, 1001};
constexpr int kSampleRate = host::kAudioSampleRate;
constexpr int kAudioBitRate = 192000;
// Frames waiting for the encoder before the vertical blank has to wait.
constexpr int kSlots = 4;
// The sound is encoded this many samples behind the end of the newest
// picture: a channel may place a buffer a little behind the clock when its
// producer comes back late to a drained channel.
constexpr int64_t kSoundLag = 2 * kSampleRate;
// Timeline frames the mixing ring holds (a power of two): the lag above, the
// buffers the channels take ahead of the clock, and plenty to spare.
constexpr int64_t kRingFrames = int64_t{1} << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kProgressWidth = 30;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Samples from the start of the recording to the start of picture `pts`.
int64_t SamplesAt(int64_t pts)
{
    return pts * kFrameTimeBase.num * kSampleRate / kFrameTimeBase.den;
}

// Removes a file the recorder created; anything but a regular file stays.
void RemoveFile(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path.c_str());
}

// a / b rounded to the nearest, for b > 0.
int64_t RoundDivide(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

}  // namespace

struct RecordPresenter::State {
    Settings settings;
    std::string filePath;  // settings.path made absolute
    const char* videoCodecName = "H.264";
    bool opened = false;

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;

    // Frames on their way to the encoding thread, and how the run goes.
    std::mutex mutex;
    std::condition_variable changed;
    struct Slot {
        std::vector<uint32_t> pixels;
        int64_t pts = 0;
    };
    std::array<Slot, kSlots> slots;
    int head = 0;    // the oldest queued slot
    int queued = 0;
    bool finishing = false;
    bool failed = false;  // the encoder stopped on an error
    std::string failure;
    bool started = false;        // a frame has been displayed
    int64_t firstFrameTime = 0;  // the platform's time of day then, in microseconds
    int64_t lastQueuedPts = -1;

    // The sound, mixed by audio timeline position: timeline frame p lives in
    // ring slot p mod kRingFrames while ringStart <= p < ringStart + kRingFrames.
    std::mutex ringMutex;
    std::vector<int32_t> ring;  // left, right
    int64_t ringStart = 0;
    bool consuming = false;  // the encoder has begun taking sound from the ring
    int64_t lateFrames = 0;  // timeline frames that came after their place was encoded

    // The encoding thread's own (the finishing thread's after the join).
    std::thread worker;
    int64_t videoOrigin = 0;  // firstFrameTime, copied
    int64_t encodedFrames = 0;
    int64_t lastPts = -1;
    int64_t soundSamples = 0;  // samples of the recording encoded so far
    bool mapped = false;       // the audio timeline's origin is known
    int64_t soundOffset = 0;   // the recording's sample at timeline frame 0
    Steady::time_point encodeStart;
    Steady::time_point lastProgress;
    bool progressShown = false;

    std::mutex finishMutex;
    bool finished = false;
    bool result = true;

    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr && format->pb != nullptr)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }

    bool OpenVideo(const AVCodec* codec, bool h264, std::string& error);
    bool OpenAudio(std::string& error);
    void Run();
    bool EncodePicture(const Slot& slot, std::string& error);
    bool EncodeSoundTo(int64_t target, bool last, std::string& error);
    void MixOut(float* left, float* right, int64_t first, int count);
    void Discard(int64_t from, int64_t to);
    bool Drain(AVCodecContext* codec, AVStream* stream, std::string& error);
    bool Flush(std::string& error);
    void Fail(const std::string& error);  // reports it and stops taking frames
    void ShowProgress(bool last);
};

bool RecordPresenter::State::OpenVideo(const AVCodec* codec, bool h264, std::string& error)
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
    // What the conversion below produces: the SD matrix, video range.
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_range = AVCOL_RANGE_MPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (h264) {
        // About 3 ms a frame on one core, at a quality that keeps the
        // scene's edges; slower presets cost several times that and give
        // files no smaller at this quality.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
    } else {
        video->flags |= AV_CODEC_FLAG_QSCALE;
        video->global_quality = FF_QP2LAMBDA * 3;
    }
    const int rc = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = std::string("cannot open the ") + codec->name + " encoder: " + AvError(rc);
        return false;
    }
    return true;
}

bool RecordPresenter::State::OpenAudio(std::string& error)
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
    const int rc = avcodec_open2(audio, codec, nullptr);
    if (rc < 0) {
        error = "cannot open the AAC encoder: " + AvError(rc);
        return false;
    }
    return true;
}

RecordPresenter::RecordPresenter() : state(std::make_unique<State>()) {}

RecordPresenter::~RecordPresenter()
{
    Finish();
}

bool RecordPresenter::Open(const Settings& settings, std::string& error)
{
    State& s = *state;
    if (s.opened || s.format != nullptr) {
        error = "the recorder is already open";
        return false;
    }
    s.settings = settings;
    // Failures are reported here, with the file's name; FFmpeg's own log
    // would only add its encoders' chatter to the program's output.
    av_log_set_level(AV_LOG_QUIET);
    // The program makes its application directory the current one, and the
    // file is opened again by name when it is finished.
    s.filePath = settings.path;
    if (!s.filePath.empty() && s.filePath[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) {
            error = std::string("cannot tell the current directory: ") + std::strerror(errno);
            return false;
        }
        s.filePath = std::string(here) + "/" + s.filePath;
    }
    // An MP4 file is finished by going back into it: only a regular file
    // will do, and only a regular file is ever removed again.
    struct stat st {};
    if (stat(s.filePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    int rc = avformat_alloc_output_context2(&s.format, nullptr, "mp4", s.filePath.c_str());
    if (rc < 0 || s.format == nullptr) {
        error = "no MP4 writer: " + AvError(rc);
        return false;
    }

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    std::string h264Error = "this FFmpeg has no H.264 encoder";
    if (h264 == nullptr || !s.OpenVideo(h264, true, h264Error)) {
        const AVCodec* mpeg4 = avcodec_find_encoder_by_name("mpeg4");
        if (mpeg4 == nullptr) {
            error = h264Error + ", nor an MPEG-4 one";
            return false;
        }
        if (!s.OpenVideo(mpeg4, false, error))
            return false;
        s.videoCodecName = "MPEG-4 Part 2";
        std::fprintf(stderr, "recording: %s; the pictures are MPEG-4 Part 2 instead of H.264\n", h264Error.c_str());
    }
    if (!s.OpenAudio(error))
        return false;

    s.videoStream = avformat_new_stream(s.format, nullptr);
    s.audioStream = avformat_new_stream(s.format, nullptr);
    if (s.videoStream == nullptr || s.audioStream == nullptr) {
        error = "out of memory";
        return false;
    }
    s.videoStream->time_base = s.video->time_base;
    s.videoStream->avg_frame_rate = kFrameRate;
    s.audioStream->time_base = s.audio->time_base;
    if ((rc = avcodec_parameters_from_context(s.videoStream->codecpar, s.video)) < 0 ||
        (rc = avcodec_parameters_from_context(s.audioStream->codecpar, s.audio)) < 0) {
        error = AvError(rc);
        return false;
    }

    s.picture = av_frame_alloc();
    s.sound = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.picture == nullptr || s.sound == nullptr || s.packet == nullptr) {
        error = "out of memory";
        return false;
    }
    s.picture->format = AV_PIX_FMT_YUV420P;
    s.picture->width = kWidth;
    s.picture->height = kHeight;
    s.sound->format = AV_SAMPLE_FMT_FLTP;
    s.sound->sample_rate = kSampleRate;
    s.sound->nb_samples = s.audio->frame_size;
    av_channel_layout_copy(&s.sound->ch_layout, &s.audio->ch_layout);
    if ((rc = av_frame_get_buffer(s.picture, 0)) < 0 || (rc = av_frame_get_buffer(s.sound, 0)) < 0) {
        error = AvError(rc);
        return false;
    }
    // The display's words are 0xAABBGGRR: bytes R, G, B and an alpha that
    // holds the stencil, which the picture ignores.
    s.scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB0, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) {
        error = "cannot convert the display's pixels";
        return false;
    }

    if ((rc = avio_open(&s.format->pb, s.filePath.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = AvError(rc);
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);  // the index first, for players that stream
    rc = avformat_write_header(s.format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        avio_closep(&s.format->pb);
        RemoveFile(s.filePath);
        error = "cannot write the file's header: " + AvError(rc);
        return false;
    }

    for (State::Slot& slot : s.slots)
        slot.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0u);
    s.ring.assign(static_cast<std::size_t>(kRingFrames) * 2, 0);
    s.opened = true;
    s.worker = std::thread([&s] { s.Run(); });
    return true;
}

const char* RecordPresenter::VideoCodecName() const
{
    return state->videoCodecName;
}

void RecordPresenter::Present(const host::Frame& frame, uint64_t, double displayTime)
{
    State& s = *state;
    if (!s.opened || frame.width != kWidth || frame.height != kHeight ||
        frame.pixels.size() != static_cast<std::size_t>(kWidth) * kHeight)
        return;
    host::PlatformScope platform;
    std::unique_lock lock(s.mutex);
    if (s.finishing || s.failed)
        return;
    if (!s.started) {
        s.started = true;
        s.firstFrameTime = NowMicroseconds() - std::llround(displayTime * 1e6);
    }
    // One picture per display period, placed by its display time.
    int64_t pts = std::llround(displayTime / host::kDisplayPeriod);
    if (pts <= s.lastQueuedPts)
        pts = s.lastQueuedPts + 1;
    s.changed.wait(lock, [&] { return s.queued < kSlots || s.finishing || s.failed; });
    if (s.finishing || s.failed)
        return;
    State::Slot& slot = s.slots[static_cast<std::size_t>((s.head + s.queued) % kSlots)];
    std::copy(frame.pixels.begin(), frame.pixels.end(), slot.pixels.begin());
    slot.pts = pts;
    s.lastQueuedPts = pts;
    ++s.queued;
    lock.unlock();
    s.changed.notify_all();
}

void RecordPresenter::Play(const host::AudioBlock& block)
{
    State& s = *state;
    if (!s.opened || block.samples == nullptr || block.frames <= 0)
        return;
    std::lock_guard lock(s.ringMutex);
    const int64_t end = block.position + block.frames;
    // Before the first picture has been encoded, sound that runs far ahead
    // pushes out the oldest: what played before the first frame is not kept.
    if (!s.consuming && end > s.ringStart + kRingFrames) {
        s.Discard(s.ringStart, end - kRingFrames);
        s.ringStart = end - kRingFrames;
    }
    for (int i = 0; i < block.frames; ++i) {
        const int64_t p = block.position + i;
        if (p < s.ringStart) {
            if (s.consuming)
                ++s.lateFrames;
            continue;
        }
        if (p >= s.ringStart + kRingFrames)
            break;  // far beyond anything displayed yet
        int32_t* mixed = &s.ring[static_cast<std::size_t>(p & (kRingFrames - 1)) * 2];
        mixed[0] += block.samples[2 * i];
        mixed[1] += block.samples[2 * i + 1];
    }
}

void RecordPresenter::State::Discard(int64_t from, int64_t to)
{
    const int64_t count = std::min(to - from, kRingFrames);
    for (int64_t p = from; p < from + count; ++p) {
        int32_t* mixed = &ring[static_cast<std::size_t>(p & (kRingFrames - 1)) * 2];
        mixed[0] = mixed[1] = 0;
    }
}

void RecordPresenter::State::MixOut(float* left, float* right, int64_t first, int count)
{
    if (!mapped) {
        // Timeline frame 0 is at the platform time the first buffer was
        // taken; until then nothing has played.
        const int64_t origin = host::AudioTimelineOrigin();
        if (origin != 0) {
            mapped = true;
            soundOffset = RoundDivide((origin - videoOrigin) * kSampleRate, 1000000);
        }
    }
    if (!mapped) {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }
    const int64_t p0 = first - soundOffset;
    std::lock_guard lock(ringMutex);
    consuming = true;
    if (p0 > ringStart) {
        Discard(ringStart, p0);  // played before the first frame
        ringStart = p0;
    }
    for (int i = 0; i < count; ++i) {
        const int64_t p = p0 + i;
        if (p < ringStart) {
            left[i] = right[i] = 0.0f;
            continue;
        }
        int32_t* mixed = &ring[static_cast<std::size_t>(p & (kRingFrames - 1)) * 2];
        left[i] = std::clamp(static_cast<float>(mixed[0]) / 32768.0f, -1.0f, 1.0f);
        right[i] = std::clamp(static_cast<float>(mixed[1]) / 32768.0f, -1.0f, 1.0f);
        mixed[0] = mixed[1] = 0;
    }
    ringStart = std::max(ringStart, p0 + count);
}

bool RecordPresenter::State::Drain(AVCodecContext* codec, AVStream* stream, std::string& error)
{
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = std::string("encoding: ") + AvError(rc);
            return false;
        }
        if (codec == video && packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        if (rc < 0) {
            error = "writing " + settings.path + ": " + AvError(rc);
            return false;
        }
    }
}

bool RecordPresenter::State::EncodePicture(const Slot& slot, std::string& error)
{
    int rc = av_frame_make_writable(picture);
    if (rc < 0) {
        error = AvError(rc);
        return false;
    }
    const uint8_t* const source[4] = {reinterpret_cast<const uint8_t*>(slot.pixels.data()), nullptr, nullptr,
                                      nullptr};
    const int sourceStride[4] = {kWidth * 4, 0, 0, 0};
    sws_scale(scaler, source, sourceStride, 0, kHeight, picture->data, picture->linesize);
    picture->pts = slot.pts;
    if ((rc = avcodec_send_frame(video, picture)) < 0) {
        error = std::string("encoding: ") + AvError(rc);
        return false;
    }
    lastPts = slot.pts;
    ++encodedFrames;
    return Drain(video, videoStream, error);
}

bool RecordPresenter::State::EncodeSoundTo(int64_t target, bool last, std::string& error)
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
        MixOut(reinterpret_cast<float*>(sound->data[0]), reinterpret_cast<float*>(sound->data[1]), soundSamples,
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

bool RecordPresenter::State::Flush(std::string& error)
{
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
    return true;
}

void RecordPresenter::State::Fail(const std::string& error)
{
    std::fprintf(stderr, "%srecording failed: %s\n", progressShown ? "\n" : "", error.c_str());
    progressShown = false;
    {
        std::lock_guard lock(mutex);
        failed = true;
        failure = error;
    }
    changed.notify_all();
}

void RecordPresenter::State::ShowProgress(bool last)
{
    if (!settings.progress || encodedFrames == 0)
        return;
    const Steady::time_point now = Steady::now();
    if (!last && progressShown && now - lastProgress < kProgressInterval)
        return;
    lastProgress = now;
    progressShown = true;
    const double done = static_cast<double>(lastPts + 1) * host::kDisplayPeriod;
    const double total = settings.expectedSeconds;
    const double elapsed = std::chrono::duration<double>(now - encodeStart).count();
    const double fps = elapsed > 0.0 ? static_cast<double>(encodedFrames) / elapsed : 0.0;
    const double left = fps > 0.0 ? std::max(total - done, 0.0) / host::kDisplayPeriod / fps : 0.0;
    const int filled = static_cast<int>(std::min(done / total, 1.0) * kProgressWidth);
    char bar[kProgressWidth + 1];
    for (int i = 0; i < kProgressWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kProgressWidth] = '\0';
    const long leftSeconds = std::lround(left);
    std::fprintf(stderr, "\rrecording [%s] %5.1f of %.0f s  %4.0f frames/s  %ld:%02ld left ", bar, done, total, fps,
                 leftSeconds / 60, leftSeconds % 60);
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void RecordPresenter::State::Run()
{
    host::EnterPlatformThread();
    for (;;) {
        const Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return queued > 0 || finishing; });
            if (queued == 0)
                return;  // finishing, and every frame is in
            slot = &slots[static_cast<std::size_t>(head)];
            videoOrigin = firstFrameTime;
        }
        if (encodedFrames == 0)
            encodeStart = Steady::now();
        std::string error;
        const bool ok = EncodePicture(*slot, error) && EncodeSoundTo(SamplesAt(slot->pts + 1) - kSoundLag, false, error);
        {
            std::lock_guard lock(mutex);
            head = (head + 1) % kSlots;
            --queued;
        }
        changed.notify_all();
        if (!ok) {
            Fail(error);
            return;
        }
        ShowProgress(false);
    }
}

bool RecordPresenter::Finish()
{
    State& s = *state;
    host::PlatformScope platform;
    std::lock_guard finishLock(s.finishMutex);
    if (s.finished || !s.opened)
        return s.result;
    s.finished = true;
    {
        std::lock_guard lock(s.mutex);
        s.finishing = true;
    }
    s.changed.notify_all();
    s.worker.join();

    bool failed = false;
    {
        std::lock_guard lock(s.mutex);
        failed = s.failed;  // and reported
    }
    if (!failed && s.encodedFrames == 0) {
        avio_closep(&s.format->pb);
        RemoveFile(s.filePath);
        std::fprintf(stderr, "recording: no frame was displayed; nothing was recorded\n");
        return s.result = true;
    }
    if (!failed) {
        // The sound up to the end of the last picture, what the encoders
        // still hold, and the file's index.
        std::string error;
        int rc = 0;
        if (!s.EncodeSoundTo(SamplesAt(s.lastPts + 1), true, error) || !s.Flush(error)) {
            failed = true;
        } else if ((rc = av_write_trailer(s.format)) < 0 || (rc = avio_closep(&s.format->pb)) < 0) {
            failed = true;
            error = "finishing " + s.settings.path + ": " + AvError(rc);
        }
        if (failed)
            s.Fail(error);
    }
    if (failed) {
        avio_closep(&s.format->pb);
        std::fprintf(stderr, "recording: %s is incomplete\n", s.settings.path.c_str());
        return s.result = false;
    }
    s.ShowProgress(true);
    std::fprintf(stderr, "recording: %" PRId64 " frames (%.2f s) of %s and AAC written to %s\n", s.encodedFrames,
                 static_cast<double>(s.lastPts + 1) * host::kDisplayPeriod, s.videoCodecName, s.settings.path.c_str());
    int64_t late = 0;
    {
        std::lock_guard lock(s.ringMutex);
        late = s.lateFrames;
    }
    if (late > 0)
        std::fprintf(stderr, "recording: %.3f s of sound came after its place had been recorded and is missing\n",
                     static_cast<double>(late) / kSampleRate);
    return s.result = true;
}

}  // namespace psp::detail
