/*
 * Reads any audio FFmpeg decodes as 44.1 kHz float stereo and writes it out as an ATRAC3 RIFF WAVE
 * file. On the read side, ReadAll loads the whole input into memory and CheckRiffWhole looks for a
 * truncated RIFF chunk list. MemoryInput's callbacks then serve the bytes to libavformat, and
 * Decoder decodes packets and passes frames through a swresample context built from the first
 * frame, appending to the Audio channels. On the write side, Header lays out the fmt, fact,
 * optional smpl and data chunks, and WriteAt3 codes fixed-size blocks into a TemporaryFile that
 * replaces the output only on Commit. gPending holds that temporary file's name for as long as the
 * file exists, so a signal handler can remove it.
 */
#include "at3_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "at3_encoder.h"

namespace at3_file {

namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string SystemError(int code) { return std::strerror(code); }

// Reads four bytes as a little-endian 32-bit value, the way RIFF stores its sizes; for example,
// the bytes 24 00 00 00 give 36.
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A RIFF WAVE file whose chunks run past its end was cut short: FFmpeg
// would read what is there without a word, so it is said here. Sizes that
// writers to a pipe leave (0, all ones) are not checked.
void CheckRiffWhole(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // Only RIFF/WAVE input is checked; anything else, including input under 12 bytes, is left to
    // FFmpeg.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return;
    const uint32_t riff = U32(bytes.data() + 4);
    if (riff == 0 || riff == 0xFFFFFFFFu)
        return;
    std::size_t at = 12;
    // Walks the chunks from byte 12. Each one is an 8-byte header (id, then size) followed by
    // `size` bytes, plus one pad byte when the size is odd.
    while (at < bytes.size()) {
        if (bytes.size() - at < 8)
            throw Error(name + " is cut short: a chunk header at byte " + std::to_string(at) + " of " +
                        std::to_string(bytes.size()) + " is not whole");
        const uint32_t size = U32(bytes.data() + at + 4);
        const std::size_t present = bytes.size() - at - 8;
        const std::string id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        // A data chunk sized 0 or all ones runs to the end of the input, so the walk stops there.
        const bool streamed = id == "data" && (size == 0 || size == 0xFFFFFFFFu);
        if (!streamed && size > present)
            throw Error(name + " is cut short: its '" + id + "' chunk claims " + std::to_string(size) + " bytes, " +
                        std::to_string(present) + " are there");
        if (streamed)
            return;
        // For example, a 'fmt ' chunk of size 16 at byte 12 moves the walk to 12 + 8 + 16 = 36,
        // while a size of 17 moves it to 38.
        at += 8 + static_cast<std::size_t>(size) + (size & 1u);
    }
}

// The input's bytes as libavformat reads them: from memory, seekable.
struct MemoryInput {
    // The whole input; `at` is the read position that Read and Seek share.
    std::vector<uint8_t> bytes;
    std::size_t at = 0;

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* in = static_cast<MemoryInput*>(opaque);
        // Copies up to `size` bytes from the current position. At the end it returns AVERROR_EOF
        // rather than 0.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), in->bytes.size() - in->at);
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, in->bytes.data() + in->at, n);
        in->at += n;
        return static_cast<int>(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* in = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<int64_t>(in->bytes.size());
        int64_t to = 0;
        // AVSEEK_FORCE is a flag and is masked off. AVSEEK_SIZE only asks for the total size and
        // does not move the position.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = static_cast<int64_t>(in->at) + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        // Seeking to exactly the end is allowed, and the next Read then reports EOF; positions
        // before the start or past the end are refused.
        if (to < 0 || to > size)
            return AVERROR(EINVAL);
        in->at = static_cast<std::size_t>(to);
        return to;
    }
};

// Everything one read holds, freed in any case.
struct Reading {
    MemoryInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    // Frees the frame, packet, resampler and codec first, then the format context, and last the
    // I/O context it read through. Some members may still be null if the Decoder constructor threw
    // part way.
    ~Reading()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // The buffer is freed through io->buffer, not through the pointer first allocated, because
        // libavformat may have replaced it.
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

class Decoder {
public:
    // Every failure throws Error naming the input, and whatever `r` holds by then is freed by
    // ~Reading.
    Decoder(std::vector<uint8_t> bytes, const std::string& name) : name(name)
    {
        r.input.bytes = std::move(bytes);
        constexpr int kBufferBytes = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        // The context is read-only, with write flag 0 and no write callback, and seekable through
        // MemoryInput::Seek. Its opaque pointer is &r.input, so r.input must stay at this address
        // while io lives.
        r.io = avio_alloc_context(buffer, kBufferBytes, 0, &r.input, MemoryInput::Read, nullptr, MemoryInput::Seek);
        r.format = avformat_alloc_context();
        r.packet = av_packet_alloc();
        r.frame = av_frame_alloc();
        // If the I/O context was not made, nothing owns the buffer yet, so it is freed here;
        // otherwise ~Reading frees it through io->buffer.
        if (!buffer || !r.io || !r.format || !r.packet || !r.frame) {
            if (!r.io)
                av_free(buffer);
            throw Error("out of memory reading " + name);
        }
        r.format->pb = r.io;
        // Marks the I/O as the caller's own, so closing the format context leaves it for ~Reading
        // to free.
        r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The bytes always come through r.io. The name is passed only as a hint, and standard
        // input has none.
        if (const int e = avformat_open_input(&r.format, name == "-" ? "" : name.c_str(), nullptr, nullptr); e < 0)
            throw Error(name + " is not an audio file FFmpeg reads (" + AvError(e) + ")");
        if (const int e = avformat_find_stream_info(r.format, nullptr); e < 0)
            throw Error(name + ": " + AvError(e));
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream == AVERROR_STREAM_NOT_FOUND)
            throw Error(name + " holds no audio (" + r.format->iformat->name + " without an audio stream)");
        // Either the audio stream had no decoder or the call failed in another way. `found` names
        // the stream's codec when there is a stream index, and otherwise falls back to stream 0 if
        // it exists.
        if (stream < 0 || !codec) {
            // The stream found (its index when a decoder was missing), or none.
            const unsigned found = stream >= 0 ? static_cast<unsigned>(stream) : 0u;
            const char* what = found < r.format->nb_streams
                                   ? avcodec_get_name(r.format->streams[found]->codecpar->codec_id)
                                   : "unknown";
            throw Error(name + ": no decoder for its audio (" + what + ")");
        }
        const AVStream* s = r.format->streams[stream];
        r.codec = avcodec_alloc_context3(codec);
        if (!r.codec)
            throw Error("out of memory reading " + name);
        if (const int e = avcodec_parameters_to_context(r.codec, s->codecpar); e < 0)
            throw Error(name + ": " + AvError(e));
        if (const int e = avcodec_open2(r.codec, codec, nullptr); e < 0)
            throw Error(name + ": cannot decode its " + codec->name + " audio (" + AvError(e) + ")");
        audio.sourceRate = r.codec->sample_rate;
        audio.sourceChannels = r.codec->ch_layout.nb_channels;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
        // A lossless codec gets no slack in Read's length check.
        lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS);
        // The header length is used only when it comes from the stream itself, and it is rescaled
        // to samples at the source rate. For example, a duration of 88200 in a 1/44100 time base
        // at 44100 Hz is 88200 samples.
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0 && audio.sourceRate > 0 &&
            r.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM)
            statedSamples = av_rescale_q(s->duration, s->time_base, AVRational{1, audio.sourceRate});
    }

    // Feeds every packet of the chosen stream through the decoder. It then drains the decoder with
    // a null packet and the resampler with null input, so their delayed samples are kept.
    Audio Read()
    {
        int e = 0;
        while ((e = av_read_frame(r.format, r.packet)) >= 0) {
            if (r.packet->stream_index == stream)
                Send(r.packet);
            av_packet_unref(r.packet);
        }
        // Any result from av_read_frame other than end of file is a read failure, reported at the
        // time decoded so far.
        if (e != AVERROR_EOF)
            throw Error(name + ": read error at " + FormatDuration(Seconds()) + " (" + AvError(e) + ")");
        Send(nullptr);
        if (r.resampler)
            Convert(nullptr, 0);
        if (audio.left.empty())
            throw Error(name + " holds no audio samples");
        // A lossless stream ends where its header says; a lossy one about
        // there, give or take its coder's padding.
        const int64_t slack = lossless ? 0 : std::max<int64_t>(8192, statedSamples / 100);
        if (statedSamples > 0 && decodedSamples + slack < statedSamples)
            throw Error(name + " is cut short: " + FormatDuration(Seconds()) + " of audio where its header gives " +
                        FormatDuration(static_cast<double>(statedSamples) / audio.sourceRate));
        return std::move(audio);
    }

private:
    // Seconds decoded so far at the source rate, or 0 while no rate is known.
    double Seconds() const { return audio.sourceRate > 0 ? static_cast<double>(decodedSamples) / audio.sourceRate : 0; }

    void Send(const AVPacket* packet)
    {
        int e = avcodec_send_packet(r.codec, packet);
        // For a null packet, AVERROR_EOF from the send is accepted and the receive loop still
        // empties the decoder. The loop ends normally on EAGAIN (more input needed) or EOF (fully
        // drained), and any other code falls through to the errors.
        if (e >= 0 || e == AVERROR_EOF) {
            while ((e = avcodec_receive_frame(r.codec, r.frame)) >= 0) {
                Resample(r.frame);
                av_frame_unref(r.frame);
            }
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
                return;
        }
        // A frame that does not decode at the very end was cut.
        if (packet && packet->pos >= 0 && packet->pos + packet->size >= static_cast<int64_t>(r.input.bytes.size()))
            throw Error(name + " is cut short: its last frame, at " + FormatDuration(Seconds()) + ", is not whole (" +
                        AvError(e) + ")");
        throw Error(name + ": damaged audio at " + FormatDuration(Seconds()) + " (" + AvError(e) + ")");
    }

    void Resample(const AVFrame* frame)
    {
        // The resampler is built from the first decoded frame, and every later frame must keep
        // that frame's rate, sample format and channel count.
        if (!r.resampler) {
            inRate = frame->sample_rate;
            inFormat = frame->format;
            AVChannelLayout in{};
            // An unspecified layout gets the default layout for its channel count, so swresample
            // has a layout to mix from.
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            inChannels = in.nb_channels;
            // Mono is kept mono and then put on both channels as it is;
            // more channels are mixed down to two.
            outChannels = inChannels == 1 ? 1 : 2;
            AVChannelLayout out{};
            av_channel_layout_default(&out, outChannels);
            // The output is planar float at the coder's rate; the input is described by the
            // frame's own layout, format and rate.
            const int e = swr_alloc_set_opts2(&r.resampler, &out, AV_SAMPLE_FMT_FLTP, at3::kSampleRate, &in,
                                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                              nullptr);
            // Both layouts are released straight after the call, whether it succeeded or not.
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (e < 0 || swr_init(r.resampler) < 0)
                throw Error(name + ": cannot convert its audio (" + std::to_string(inChannels) + " channels at " +
                            std::to_string(frame->sample_rate) + " Hz) to 44.1 kHz stereo");
        } else if (frame->sample_rate != inRate || frame->format != inFormat ||
                   frame->ch_layout.nb_channels != inChannels) {
            throw Error(name + ": its audio changes format at " + FormatDuration(Seconds()) +
                        " (one rate and channel count expected throughout)");
        }
        // Counts samples at the source rate, before conversion, which is what Read's truncation
        // check compares with the header.
        decodedSamples += frame->nb_samples;
        Convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Converts `samples` samples (none: what the resampler still holds).
    void Convert(const uint8_t** in, int samples)
    {
        for (;;) {
            // Room for what swresample can give back now, plus a margin of 16 samples; the scratch
            // buffers are resized on every pass.
            const int room = swr_get_out_samples(r.resampler, samples) + 16;
            scratchLeft.resize(static_cast<std::size_t>(room));
            scratchRight.resize(static_cast<std::size_t>(room));
            uint8_t* out[2] = {reinterpret_cast<uint8_t*>(scratchLeft.data()),
                               reinterpret_cast<uint8_t*>(scratchRight.data())};
            const int n = swr_convert(r.resampler, out, room, in, samples);
            if (n < 0)
                throw Error(name + ": cannot convert its audio (" + AvError(n) + ")");
            // For mono, the single plane is copied to both channels.
            const float* right = outChannels == 1 ? scratchLeft.data() : scratchRight.data();
            audio.left.insert(audio.left.end(), scratchLeft.data(), scratchLeft.data() + n);
            audio.right.insert(audio.right.end(), right, right + n);
            // With input, one call converts all of it. When draining (null input), the loop
            // repeats until swresample returns no more samples.
            if (in != nullptr || n == 0)
                return;
        }
    }

    std::string name;
    Reading r;
    int stream = -1;
    bool lossless = false;
    // The length from the stream header in source samples, or 0 when unknown or only estimated.
    int64_t statedSamples = 0;
    int64_t decodedSamples = 0;  // at the source's rate
    int inRate = 0;
    // -1 until the first frame sets it.
    int inFormat = -1;
    int inChannels = 0;
    // 1 or 2, set together with the resampler.
    int outChannels = 2;
    std::vector<float> scratchLeft;
    std::vector<float> scratchRight;
    Audio audio;
};

// Reads all of fd; throws Error naming `name` on failure.
std::vector<uint8_t> ReadAll(int fd, const std::string& name)
{
    std::vector<uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        // Grows the buffer whenever less than 64 KiB is free: to 1 MiB at first, then by doubling.
        // For example, with 10 KiB left free in a 1 MiB buffer, it becomes 2 MiB.
        if (bytes.size() - used < (1u << 16))
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 1u << 20));
        const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("cannot read " + name + ": " + SystemError(errno));
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    // Trims the buffer to the bytes actually read.
    bytes.resize(used);
    return bytes;
}

std::filesystem::path Directory(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, which is taken as the current directory.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The name of a new temporary file next to path, as a mkstemp template.
std::string TemporaryTemplate(const std::string& path)
{
    // For example, 'music/song.at3' gives 'music/.song.at3.XXXXXX'. The leading dot hides the
    // file, and keeping it in the same directory keeps the final rename within one file system.
    return (Directory(path) / ("." + std::filesystem::path(path).filename().string() + ".XXXXXX")).string();
}

// Holds the temporary file's name while that file exists and is empty otherwise. It is a plain
// static array, so the signal handler can read it without allocating, and it tracks one temporary
// file at a time.
char gPending[PATH_MAX + 1];

// The file being written, under a temporary name next to its path (which
// PendingTemporaryFile gives meanwhile): removed unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& path) : path(path)
    {
        struct stat st {};
        // A directory at the path is refused before any temporary file is made, since the final
        // rename could not replace it.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw Error("cannot write " + path + ": it is a directory");
        const std::string pattern = TemporaryTemplate(path);
        // The template must fit together with its terminator, because mkstemp rewrites it in
        // place.
        if (pattern.size() >= sizeof gPending)
            throw Error("cannot write " + path + ": the name is too long");
        std::memcpy(gPending, pattern.c_str(), pattern.size() + 1);
        // mkstemp replaces the XXXXXX in gPending itself, so from here on gPending names the new
        // file.
        fd = mkstemp(gPending);
        if (fd < 0) {
            // On failure gPending is cleared, so the signal handler finds nothing to remove.
            gPending[0] = '\0';
            Fail("in " + Directory(path).string());
        }
        name = gPending;
        // The new file gets the permissions of any file the user creates.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        // Without Commit, the file is closed and removed. After Commit, fd is -1 and name is
        // empty, so nothing is removed; gPending is cleared in both cases.
        if (fd >= 0)
            close(fd);
        if (!name.empty())
            unlink(name.c_str());
        gPending[0] = '\0';
    }

    void Write(const std::vector<uint8_t>& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            // Loops over partial writes. A write interrupted by a signal adds nothing and is tried
            // again.
            if (n < 0 && errno != EINTR)
                Fail();
            at += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
    }

    // Puts the file in its place.
    void Commit()
    {
        // The data reaches the disk before the rename makes it visible. EINVAL, a file that cannot
        // be synced, is let through.
        if (fsync(fd) != 0 && errno != EINVAL)
            Fail();
        const int closed = close(fd);
        // fd is dropped before any failure is reported, so the destructor never closes it twice.
        // name is kept, so a failed close or rename still removes the temporary file.
        fd = -1;
        if (closed != 0 || rename(name.c_str(), path.c_str()) != 0)
            Fail();
        // Clearing the name keeps the destructor from unlinking the renamed file.
        name.clear();
    }

private:
    [[noreturn]] void Fail(const std::string& where = "")
    {
        // Reports errno as the failing call left it; `where` adds context such as the directory.
        throw Error("cannot write " + path + ": " + SystemError(errno) + (where.empty() ? "" : " (" + where + ")"));
    }

    std::string path;
    std::string name;
    int fd = -1;
};

}  // namespace

std::string FormatDuration(double seconds)
{
    // Rounds to tenths, then prints M:SS.t, or H:MM:SS.t from one hour on. For example, 3725.46 s
    // is 37255 tenths, which prints 1:02:05.5, and 59.96 s rounds up to 1:00.0.
    const auto tenths = static_cast<long long>(seconds * 10.0 + 0.5);
    const long long s = tenths / 10;
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", s / 60, s % 60, tenths % 10);
    return text;
}

Audio ReadAudio(const std::string& path)
{
    // '-' reads standard input to its end, and 'standard input' is the name used in messages.
    if (path == "-") {
        std::vector<uint8_t> bytes = ReadAll(STDIN_FILENO, "standard input");
        if (bytes.empty())
            throw Error("standard input is empty");
        return ReadAudioBytes(std::move(bytes), "standard input");
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("cannot read " + path + ": " + SystemError(errno));
    struct stat st {};
    // A directory can be opened read-only but holds no audio, so it is refused here with its own
    // message.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw Error("cannot read " + path + ": it is a directory");
    }
    std::vector<uint8_t> bytes;
    // The descriptor is closed on every way out, including a throw from ReadAll.
    try {
        bytes = ReadAll(fd, path);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    if (bytes.empty())
        throw Error(path + " is empty");
    return ReadAudioBytes(std::move(bytes), path);
}

Audio ReadAudioBytes(std::vector<uint8_t> bytes, const std::string& name)
{
    // The RIFF check runs on the raw bytes before FFmpeg sees them.
    CheckRiffWhole(bytes, name);
    Decoder decoder(std::move(bytes), name);
    return decoder.Read();
}

int64_t BlockCount(const Format& format, int64_t samples)
{
    // The number of blocks that hold the coder's delay plus the samples, rounded up. One sample
    // past a multiple of kFrameSamples costs a whole extra block.
    return (format.delaySamples + samples + at3::kFrameSamples - 1) / at3::kFrameSamples;
}

std::vector<uint8_t> Header(const Format& format, int64_t samples, bool loop)
{
    // The fmt body is the 18-byte extended format header plus 14 bytes of codec data. The smpl
    // body is 36 bytes of sampler fields plus one 24-byte loop.
    constexpr uint32_t kFormatBytes = 18 + 14;
    constexpr uint32_t kFactBytes = 8;
    constexpr uint32_t kSamplerBytes = 36 + 24;
    const int64_t dataBytes = BlockCount(format, samples) * format.blockBytes;
    // The file size is the 12-byte RIFF header, then each chunk's 8-byte header and body, then the
    // data.
    const int64_t fileBytes = 12 + 8 + kFormatBytes + 8 + kFactBytes + (loop ? 8 + kSamplerBytes : 0) + 8 + dataBytes;
    // An empty track is refused. The other two limits keep every 32-bit field written below,
    // including the loop's last sample, within range.
    if (samples <= 0 || format.delaySamples + samples > 0xFFFFFFFFll || fileBytes > 0xFFFFFFFFll)
        throw Error("a track of " + std::to_string(samples) + " samples does not fit an ATRAC3 file");

    std::vector<uint8_t> h;
    h.reserve(128);
    const auto u16 = [&](uint32_t v) {
        h.push_back(static_cast<uint8_t>(v));
        h.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&](uint64_t v) {
        u16(static_cast<uint32_t>(v & 0xFFFF));
        u16(static_cast<uint32_t>(v >> 16 & 0xFFFF));
    };
    const auto id = [&](const char* name) { h.insert(h.end(), name, name + 4); };

    id("RIFF");
    // The RIFF size counts everything after this field, so it is 8 less than the file size.
    u32(static_cast<uint64_t>(fileBytes - 8));
    id("WAVE");

    id("fmt ");
    u32(kFormatBytes);
    u16(0x0270);  // ATRAC3
    u16(2);
    u32(at3::kSampleRate);
    // Average bytes per second, rounded as the handheld's own files have it.
    u32(static_cast<uint64_t>((int64_t{format.blockBytes} * at3::kSampleRate + at3::kFrameSamples / 2) /
                              at3::kFrameSamples));
    u16(static_cast<uint32_t>(format.blockBytes));
    u16(0);  // bits per sample: none for a coded format
    // kFormatBytes counts 14 bytes of codec data, so codecData must be exactly that long for the
    // chunk size to hold.
    u16(14);
    h.insert(h.end(), format.codecData.begin(), format.codecData.end());

    id("fact");
    u32(kFactBytes);
    // The fact chunk gives the track's sample count, then the coder's delay in samples.
    u32(static_cast<uint64_t>(samples));
    u32(static_cast<uint64_t>(format.delaySamples));

    if (loop) {
        // Sampler data: manufacturer, product, sample period (ns), unity
        // note, pitch fraction, SMPTE format and offset, one loop, no extra
        // data; the loop: cue id, forward, first and last sample (inclusive,
        // counted from the first coded sample), fraction, for ever.
        id("smpl");
        u32(kSamplerBytes);
        // The sample period in nanoseconds, rounded to the nearest: at 44.1 kHz, (1000000000 +
        // 22050) / 44100 = 22676.
        for (const uint64_t v : std::initializer_list<uint64_t>{0, 0, (1000000000ull + at3::kSampleRate / 2) / at3::kSampleRate, 60ull, 0ull,
                                 0ull, 0ull, 1ull, 0ull})
            u32(v);
        // The loop runs from the first real sample, just after the delay, to the last one: from
        // delay to delay + samples - 1.
        const auto first = static_cast<uint64_t>(format.delaySamples);
        for (const uint64_t v : std::initializer_list<uint64_t>{0, 0, first, first + static_cast<uint64_t>(samples) - 1, 0ull, 0ull})
            u32(v);
    }

    id("data");
    u32(static_cast<uint64_t>(dataBytes));
    return h;
}

// Making a temporary file and dropping it at once shows the directory takes new files and the path
// is not a directory. The probe's destructor removes it.
void CheckWritable(const std::string& path) { TemporaryFile probe(path); }

// Returns an empty string when no temporary file exists.
const char* PendingTemporaryFile() { return gPending; }

int64_t WriteAt3(const std::string& path, const Audio& audio, int bitrate, bool loop, const Progress& progress)
{
    at3::Encoder encoder(bitrate);
    Format format;
    // The header is built from the encoder's own rate, block size, delay and codec data, so the
    // file and the blocks agree.
    format.bitrate = encoder.Bitrate();
    format.blockBytes = encoder.BlockBytes();
    format.delaySamples = encoder.DelaySamples();
    format.codecData = encoder.CodecData();
    // The header waits in `out` and is written together with the first batch of blocks.
    std::vector<uint8_t> out = Header(format, audio.Samples(), loop);
    const int64_t headerBytes = static_cast<int64_t>(out.size());
    const int64_t blocks = BlockCount(format, audio.Samples());

    // The temporary file is made only after Header has checked the track's size, so a track that
    // is too long fails before anything is created.
    TemporaryFile file(path);
    constexpr int64_t kBlocksPerWrite = 256;
    std::vector<float> left(at3::kFrameSamples);
    std::vector<float> right(at3::kFrameSamples);
    std::vector<uint8_t> block(static_cast<std::size_t>(format.blockBytes));
    // Blocks are coded in order, running past the end of the input until the coder's delay is
    // covered.
    for (int64_t b = 0; b < blocks; ++b) {
        // The input, then silence for the coder's delay.
        const int64_t first = b * at3::kFrameSamples;
        // The samples left for this block, 0 once the input is used up; the rest of the block is
        // filled with silence.
        const auto n = static_cast<std::size_t>(std::clamp<int64_t>(audio.Samples() - first, 0, at3::kFrameSamples));
        if (n > 0) {
            std::copy_n(audio.left.data() + first, n, left.data());
            std::copy_n(audio.right.data() + first, n, right.data());
        }
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
        encoder.Encode(left.data(), right.data(), block.data());
        out.insert(out.end(), block.begin(), block.end());
        // Output goes to the file 256 blocks at a time. Progress is reported after each write, and
        // for the last time with done equal to total.
        if ((b + 1) % kBlocksPerWrite == 0 || b + 1 == blocks) {
            file.Write(out);
            out.clear();
            if (progress)
                progress(b + 1, blocks);
        }
    }
    // Only a complete file replaces OUTPUT. A throw before this point leaves any old file in place
    // and removes the temporary one.
    file.Commit();
    // The total file size: the header plus every block.
    return headerBytes + blocks * format.blockBytes;
}

}  // namespace at3_file
