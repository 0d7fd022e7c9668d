// at3-encode run as the built program: the files it writes, as the player's
// parser and decoder and as FFmpeg read them, at every bitrate; the input
// formats it takes; and bad input, refused with one line and status, with
// nothing left behind and nothing already there lost.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "at3_encoder.h"
#include "at3_file.h"
#include "audio/atrac_riff.h"
#include "child_process.h"
#include "music_files.h"
#include "psp/atrac.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;

// A fresh directory, removed with everything in it.
class Dir {
public:
    // Creates the directory from the pattern below; mkdtemp rewrites the trailing XXXXXX in place,
    // so on success the array holds the new directory's name. On failure the path stays empty and
    // the destructor removes nothing.
    Dir()
    {
        char pattern[] = "/tmp/at3-encode-test-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~Dir()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
    // Joins a name under the directory and returns it as a string, so tests can write dir /
    // "in.wav" wherever the tool or the file helpers want a path.
    std::string operator/(const std::string& name) const { return (path / name).string(); }

    // Every file (hidden ones too) with its size and a hash of its content:
    // short enough to print when two listings differ.
    std::map<std::string, std::string> Files() const
    {
        // Keyed by the path relative to the directory, so two listings taken at different times
        // compare equal exactly when the same files hold the same bytes; the bad-input and
        // interrupt tests compare such listings taken before and after a run.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            std::string& summary = files[fs::relative(entry.path(), path).string()];
            if (entry.is_regular_file()) {
                const std::string content = ReadText(entry.path());
                summary = std::to_string(content.size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>{}(content));
            } else {
                summary = "directory";
            }
        }
        return files;
    }

    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    static std::string ReadText(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path path;
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Test audio, samples interleaved: on each channel noise with most of its
// energy low (where every bitrate keeps it) and a tone, so that the decoded
// track correlates with it clearly at one lag only.
std::vector<float> Signal(int channels, int samples, unsigned seed = 1)
{
    // A fixed seed makes every call with the same arguments return the same samples, so a test can
    // rebuild its input.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> s(static_cast<std::size_t>(channels) * static_cast<std::size_t>(samples));
    for (int c = 0; c < channels; ++c) {
        float low = 0.0f;
        for (int i = 0; i < samples; ++i) {
            // A one-pole low-pass of uniform noise (each value half the last plus half a new
            // draw), which keeps most of the noise's energy at low frequencies.
            low = 0.5f * low + 0.5f * uniform(random);
            // Channel 0 gets 440 Hz and channel 1 gets 660 Hz, so the two channels differ and a
            // swap would show in the correlations.
            const double tone = std::sin(2.0 * M_PI * (440.0 + 220.0 * c) * i / kRate);
            // Interleaved: sample i of channel c sits at i * channels + c. The peak is at most 0.4
            // + 0.2 = 0.6, so the 16-bit conversions below never reach full scale.
            s[static_cast<std::size_t>(i * channels + c)] = 0.4f * low + 0.2f * static_cast<float>(tone);
        }
    }
    return s;
}

// A RIFF WAVE file of 16-bit samples (or 32-bit floats).
std::string Wav(int channels, int rate, const std::vector<float>& samples, bool floats = false)
{
    // Float samples go out as they are; 16-bit ones are clamped to [-1, 1] and rounded to the
    // nearest step of 1/32767.
    const int bytesPerSample = floats ? 4 : 2;
    std::string data;
    for (const float x : samples) {
        if (floats) {
            data.append(reinterpret_cast<const char*>(&x), 4);
        } else {
            const auto v = static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
            data.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    std::string f;
    // Little-endian writers, low byte first, as the RIFF format stores its integers.
    const auto u16 = [&](uint32_t v) { f.push_back(static_cast<char>(v)), f.push_back(static_cast<char>(v >> 8)); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    f += "RIFF";
    // The RIFF size counts everything after its own 8-byte chunk header: "WAVE" (4), the fmt chunk
    // header (8) and body (16), and the data chunk header (8) plus the samples. The whole file is
    // therefore 44 bytes plus the data.
    u32(static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    f += "WAVEfmt ";
    u32(16);
    // Format tag 3 marks IEEE floats and tag 1 marks integer PCM.
    u16(floats ? 3 : 1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * bytesPerSample));
    u16(static_cast<uint32_t>(channels * bytesPerSample));
    u16(static_cast<uint32_t>(8 * bytesPerSample));
    f += "data";
    u32(static_cast<uint32_t>(data.size()));
    return f + data;
}

// A FLAC file of 16-bit samples, written with libavcodec's encoder.
bool WriteFlac(const std::string& path, int channels, const std::vector<float>& samples)
{
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "flac", path.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = kRate;
    av_channel_layout_default(&context->ch_layout, channels);
    // Each step runs only if the ones before it succeeded. Opening the codec sets frame_size,
    // which the loop below uses as its block length.
    bool ok = avcodec_open2(context, codec, nullptr) == 0 &&
              avcodec_parameters_from_context(stream->codecpar, context) >= 0 &&
              avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    // Writes out every packet the encoder has ready. A failed write clears ok, and once ok is
    // cleared it stays cleared.
    const auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            ok = av_interleaved_write_frame(format, packet) >= 0 && ok;
        }
    };
    const int total = static_cast<int>(samples.size()) / channels;
    for (int at = 0; ok && at < total; at += context->frame_size) {
        // The last frame is shorter when the sample count is not a multiple of the encoder's frame
        // size.
        frame->nb_samples = std::min(context->frame_size, total - at);
        frame->format = context->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        auto* out = reinterpret_cast<int16_t*>(frame->data[0]);
        // The samples are already interleaved, so they copy straight into the one packed S16
        // plane.
        for (int i = 0; ok && i < frame->nb_samples * channels; ++i)
            out[i] = static_cast<int16_t>(std::lrint(samples[static_cast<std::size_t>(at * channels + i)] * 32767.0f));
        frame->pts = at;
        ok = ok && avcodec_send_frame(context, frame) == 0;
        av_frame_unref(frame);
        drain();
    }
    // A null frame flushes the encoder, and the drain that follows collects its last packets
    // before the trailer is written.
    avcodec_send_frame(context, nullptr);
    drain();
    ok = ok && av_write_trailer(format) >= 0;
    avio_closep(&format->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return ok;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunChild(const std::string& program, std::vector<std::string> arguments, long fileSizeLimit = 0)
{
    // The last argument is passed to the child as its file size limit; the disk-full case uses it.
    test_support::Child child(program, std::move(arguments), {}, fileSizeLimit);
    const int status = child.Wait(120.0);
    EXPECT_FALSE(child.timedOut);
    // Exit codes come back as they are. Any other end, such as death by a signal, maps to 1000
    // plus the raw status, so it can never equal the 0, 1 or 2 the tests expect.
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status, child.out, child.err};
}

ToolRun Encode(std::vector<std::string> arguments, long fileSizeLimit = 0)
{
    return RunChild(AT3_ENCODE_PATH, std::move(arguments), fileSizeLimit);
}

// The standard input read from a file, through the shell.
ToolRun EncodeStdin(const std::string& input, const std::string& output)
{
    // The shell gets the tool's path as $0, the output as $1 and the input as $2, and the input is
    // redirected onto standard input. The tool is given "-" as its input, and exec replaces the
    // shell, so the status and the output streams are the tool's own.
    return RunChild("/bin/sh", {"-c", "exec \"$0\" - \"$1\" < \"$2\"", AT3_ENCODE_PATH, output, input});
}

struct Parsed {
    // The bytes are kept beside the parsed header because the player's decoder takes the whole
    // file, not the parsed fields.
    std::vector<uint8_t> bytes;
    psp::detail::AtracFile file;
};

// The file as the player's parser reads it (which must take it).
Parsed Parse(const std::string& path)
{
    Parsed p{music_test::ReadFile(path), {}};
    std::string why;
    EXPECT_EQ(psp::detail::ParseAtracFile(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), p.file, why), 0)
        << why;
    return p;
}

// The whole track through the player's decoder: 16-bit stereo.
std::vector<int16_t> PlayerDecode(const std::vector<uint8_t>& bytes)
{
    // A negative id means the player refused the data; the test has already failed at that point,
    // so the function returns no samples.
    const int id = sceAtracSetDataAndGetID(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_GE(id, 0);
    if (id < 0)
        return {};
    std::vector<int16_t> all = music_test::DecodeAll(id);
    // Releasing the id is checked too, so a failed release does not pass unnoticed.
    EXPECT_EQ(sceAtracReleaseAtracID(id), 0);
    return all;
}

// The normalised correlation of a decoded channel with the input's channel,
// the decoded samples taken `lag` later, over input samples [from, to).
double Correlation(const std::vector<int16_t>& decoded, const std::vector<float>& input, int inputChannels,
                   int channel, int lag, int from, int to)
{
    double xy = 0, xx = 0, yy = 0;
    // The decoded track is interleaved 16-bit stereo, so it holds half as many frames as samples.
    const int decodedSamples = static_cast<int>(decoded.size() / 2);
    // Starting at the largest of from, -lag and 0 keeps both indices non-negative for negative
    // lags. The loop also stops where the decoded track runs out, so a large positive lag only
    // shortens the sum.
    for (int i = std::max({from, -lag, 0}); i < to && i + lag < decodedSamples; ++i) {
        // With mono input, clamping the channel to the last one compares both decoded channels
        // against the single input channel.
        const double x = input[static_cast<std::size_t>(i * inputChannels + std::min(channel, inputChannels - 1))];
        const double y = decoded[static_cast<std::size_t>(2 * (i + lag) + channel)] / 32768.0;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    // When either side has no energy the result is 0 rather than a division by zero.
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The decoded track follows the input on both channels best at lag 0, at no
// other lag near it or near the coder's delay; not inverted, and to its last
// samples.
void ExpectAligned(const std::vector<int16_t>& decoded, const std::vector<float>& input, int inputChannels,
                   int delay)
{
    const int samples = static_cast<int>(input.size()) / inputChannels;
    // Besides every lag within 64 samples, the list checks whole-block offsets and plus or minus
    // the coder's delay, where a mistake in skipping the delay would show up.
    std::vector<int> lags = {-2048, -1024, -delay, delay, 1024, 2048};
    for (int lag = -64; lag <= 64; ++lag)
        lags.push_back(lag);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const double atZero = Correlation(decoded, input, inputChannels, channel, 0, 0, samples);
        EXPECT_GT(atZero, 0.7);
        double best = -1.0;
        int bestLag = 0;
        for (const int lag : lags) {
            // Lag 0 is kept out of the search by giving it -1, so best is the strongest lag other
            // than 0 and must stay below the lag-0 correlation.
            const double c = lag == 0 ? -1.0 : Correlation(decoded, input, inputChannels, channel, lag, 0, samples);
            if (c > best) {
                best = c;
                bestLag = lag;
            }
        }
        EXPECT_LT(best, atZero) << "at lag " << bestLag;
        // Only the last 2048 input samples are checked here, so a track that drifts or ends early
        // fails even when the whole-track correlation is high.
        EXPECT_GT(Correlation(decoded, input, inputChannels, channel, 0, samples - 2048, samples), 0.7)
            << "the track's end";
    }
}

struct FfmpegRead {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
    int errors = 0;
    int64_t samples = 0;
};

// The file through libavformat and libavcodec.
FfmpegRead FfmpegDecode(const std::string& path)
{
    FfmpegRead read;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return read;
    // Opened is true only when the stream info was found and the file holds exactly one stream.
    read.opened = avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1;
    const AVCodecParameters* p = format->streams[0]->codecpar;
    read.codec = p->codec_id;
    read.channels = p->ch_layout.nb_channels;
    read.rate = p->sample_rate;
    read.blockAlign = p->block_align;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0)
            read.samples += frame->nb_samples;
    };
    if (avcodec_parameters_to_context(context, p) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
        read.opened = false;
    } else {
        while (av_read_frame(format, packet) >= 0) {
            // Counts the packets the decoder rejects; every frame it still produces adds its
            // samples to the total.
            read.errors += avcodec_send_packet(context, packet) < 0;
            receive();
            av_packet_unref(packet);
        }
        // A null packet drains the decoder, so the frames it is still holding are counted.
        avcodec_send_packet(context, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return read;
}

// -- The files written, at every bitrate --------------------------------------

struct BitrateCase {
    int kbps;
    int blockBytes;
    bool loop;
};

class At3EncodeFileTest : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(At3EncodeFileTest, PlayerAndFfmpegReadTheTrackWholeAndInStep)
{
    const BitrateCase c = GetParam();
    const at3::Encoder encoder(c.kbps);
    // 66150 samples at 44100 Hz is 1.5 s, which the tool's message prints as 0:01.5.
    const int samples = 66150;  // 1.5 s
    const std::vector<float> input = Signal(2, samples);
    const Dir dir;
    WriteBytes(dir / "in.wav", Wav(2, kRate, input));
    std::vector<std::string> arguments = {"--bitrate=" + std::to_string(c.kbps), dir / "in.wav", dir / "out.at3"};
    if (c.loop)
        arguments.insert(arguments.begin(), "--loop");
    const ToolRun run = Encode(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // One line, and no progress bar when stderr is not a terminal.
    const std::string head = "at3-encode: 0:01.5 of audio at " + std::to_string(c.kbps) + " kbit/s written to " +
                             (dir / "out.at3") + " in ";
    double seconds = -1.0;
    double speed = -1.0;
    char tail[32] = {};
    EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    // Expects "N s (Mx real time" followed by the rest of the line. The %31[^\n] captures whatever
    // follows, up to 31 characters, and it must be exactly ")"; three conversions must succeed.
    // Taking the minimum of the two lengths keeps the pointer inside the string when the line is
    // shorter than the expected head.
    EXPECT_EQ(std::sscanf(run.err.c_str() + std::min(head.size(), run.err.size()), "%lf s (%lfx real time%31[^\n]",
                          &seconds, &speed, tail),
              3)
        << run.err;
    EXPECT_STREQ(tail, ")");
    EXPECT_GE(seconds, 0.0);
    EXPECT_GT(speed, 0.0);
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(test_support::Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(fs::status(dir / "out.at3").permissions() & fs::perms::owner_read, fs::perms::owner_read);

    const Parsed parsed = Parse(dir / "out.at3");
    const psp::detail::AtracFile& f = parsed.file;
    EXPECT_EQ(f.codec, psp::detail::AtracCodec::kAtrac3);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sampleRate, kRate);
    EXPECT_EQ(f.blockAlign, c.blockBytes);
    // The header's bit rate may differ from the nominal rate by up to 1%.
    EXPECT_NEAR(static_cast<double>(f.bitRate), c.kbps * 1000.0, 0.01 * c.kbps * 1000.0);
    const std::array<uint8_t, 14> codecData = encoder.CodecData();
    EXPECT_EQ(f.extradata, std::vector<uint8_t>(codecData.begin(), codecData.end()));
    // The header's skip is the coder's delay, so the player drops exactly the delay's samples
    // before the track.
    EXPECT_EQ(f.skip, encoder.DelaySamples());
    EXPECT_EQ(f.length, samples);
    // Just the blocks that hold the delay and the track, and nothing after.
    EXPECT_EQ(f.blocks, (encoder.DelaySamples() + samples + 1023) / 1024);
    EXPECT_EQ(parsed.bytes.size(), f.dataOffset + static_cast<std::size_t>(f.blocks) * c.blockBytes);
    EXPECT_EQ(f.hasLoop, c.loop);
    if (c.loop) {
        EXPECT_EQ(f.loopStart, 0);
        EXPECT_EQ(f.loopEnd, samples);
    }

    const std::vector<int16_t> decoded = PlayerDecode(parsed.bytes);
    // The player skips the delay and stops at the length, so exactly 1.5 s of stereo comes out.
    ASSERT_EQ(decoded.size(), 2u * samples);
    ExpectAligned(decoded, input, 2, encoder.DelaySamples());

    const FfmpegRead ffmpeg = FfmpegDecode(dir / "out.at3");
    ASSERT_TRUE(ffmpeg.opened);
    EXPECT_EQ(ffmpeg.codec, AV_CODEC_ID_ATRAC3);
    EXPECT_EQ(ffmpeg.channels, 2);
    EXPECT_EQ(ffmpeg.rate, kRate);
    EXPECT_EQ(ffmpeg.blockAlign, c.blockBytes);
    EXPECT_EQ(ffmpeg.errors, 0);
    // FFmpeg decodes every block in full, delay included, so its count is the block count times
    // 1024.
    EXPECT_EQ(ffmpeg.samples, int64_t{f.blocks} * 1024);  // FFmpeg skips nothing
}

INSTANTIATE_TEST_SUITE_P(Bitrates, At3EncodeFileTest,
                         ::testing::Values(BitrateCase{132, 384, true}, BitrateCase{105, 304, false},
                                           BitrateCase{66, 192, true}),
                         [](const auto& info) {
                             // The test names come out as 132Loop, 105 and 66Loop.
                             return std::to_string(info.param.kbps) + (info.param.loop ? "Loop" : "");
                         });

// The header of a real 66 kbit/s file with a loop, made again from its
// format, length and skip: the same bytes, but for the loop chunk's count of
// sampler bytes after the loop, which that file gives as 24 where there are
// none.
TEST(At3FileHeaderTest, IsLaidOutAsTheHandheldsOwnFiles)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<uint8_t> real = music_test::ReadFile(music_test::DataPath("awaker-snd0.at3"));
    at3_file::Format format;
    format.bitrate = 66;
    format.blockBytes = 192;
    format.delaySamples = 1075;
    // The 14 bytes of codec data are taken from the real file, at the offset where the header also
    // holds them; the test therefore checks only the layout around them.
    std::copy_n(real.begin() + 0x26, 14, format.codecData.begin());
    std::vector<uint8_t> header = at3_file::Header(format, 640904, true);
    // With a loop the header is 0x90 bytes. The generated header has 0 in the byte that the
    // comment above describes, and the test patches it to the real file's 24 before comparing
    // whole headers.
    ASSERT_EQ(header.size(), 0x90u);
    EXPECT_EQ(header[0x6C], 0);
    header[0x6C] = 24;
    EXPECT_TRUE(std::equal(header.begin(), header.end(), real.begin()));
    // Without the loop, the same chunks but that one.
    const std::vector<uint8_t> plain = at3_file::Header(format, 640904, false);
    ASSERT_EQ(plain.size(), 0x90u - 68);
    // The plain header is 68 bytes shorter. Its part from 0x44 onward must equal the real file's
    // from 0x44 + 68, so the 68 bytes of loop data sit just before that point in the looped
    // header. The first 0x44 bytes are not compared, so fields there may differ between the two
    // headers.
    EXPECT_TRUE(std::equal(plain.begin() + 0x44, plain.end(), real.begin() + 0x44 + 68));
}

// -- Input formats ---------------------------------------------------------------

struct InputCase {
    const char* name;
    int channels;
    int rate;
    // None of the lengths below is a multiple of 1024, so each track ends partway through a block.
    int samples;
    // Writes the input into the directory; returns the tool's arguments.
    std::function<std::vector<std::string>(const Dir&, const std::vector<float>&)> make;
    // When set, the first returned argument is fed to the tool on standard input and the second is
    // the output path.
    bool viaStdin = false;
};

std::vector<std::string> WavInput(const Dir& dir, int channels, int rate, const std::vector<float>& s, bool floats)
{
    WriteBytes(dir / "in.wav", Wav(channels, rate, s, floats));
    return {dir / "in.wav", dir / "out.at3"};
}

const InputCase kInputs[] = {
    {"WavMono", 1, kRate, 30000,
     [](const Dir& d, const std::vector<float>& s) { return WavInput(d, 1, kRate, s, false); }},
    {"WavFloat", 2, kRate, 30001,
     [](const Dir& d, const std::vector<float>& s) { return WavInput(d, 2, kRate, s, true); }},
    {"Wav48kHz", 2, 48000, 48000,
     [](const Dir& d, const std::vector<float>& s) { return WavInput(d, 2, 48000, s, false); }},
    {"Flac", 2, kRate, 30002,
     [](const Dir& d, const std::vector<float>& s) {
         EXPECT_TRUE(WriteFlac(d / "in.flac", 2, s));
         return std::vector<std::string>{d / "in.flac", d / "out.at3"};
     }},
    {"Stdin", 2, kRate, 30003,
     [](const Dir& d, const std::vector<float>& s) { return WavInput(d, 2, kRate, s, false); }, true},
};

class At3EncodeInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(At3EncodeInputTest, ArrivesAs44kHzStereoOfTheSameLength)
{
    const InputCase& c = GetParam();
    const Dir dir;
    const std::vector<float> input = Signal(c.channels, c.samples);
    const std::vector<std::string> arguments = c.make(dir, input);
    const ToolRun run = c.viaStdin ? EncodeStdin(arguments[0], arguments[1]) : Encode(arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    const Parsed parsed = Parse(dir / "out.at3");
    // The expected length is the input length resampled to 44.1 kHz, rounded to the nearest
    // sample. For example, 48000 samples at 48 kHz give (48000 * 44100 + 24000) / 48000 = 44100.
    const int64_t expected = (int64_t{c.samples} * kRate + c.rate / 2) / c.rate;
    // At 44.1 kHz the length must match exactly; a resampled input may be off by one sample.
    EXPECT_NEAR(static_cast<double>(parsed.file.length), static_cast<double>(expected), c.rate == kRate ? 0 : 1);
    const std::vector<int16_t> decoded = PlayerDecode(parsed.bytes);
    ASSERT_EQ(static_cast<int64_t>(decoded.size()), 2 * parsed.file.length);
    // Alignment is checked only without resampling, since resampling would shift the input's
    // samples against the decoded ones.
    if (c.rate == kRate)
        ExpectAligned(decoded, input, c.channels, at3::Encoder(132).DelaySamples());
    if (c.channels == 1) {
        // The same track as from a stereo file with the input on both
        // channels: put on both as it is, at its own level.
        std::vector<float> both;
        for (const float x : input)
            both.insert(both.end(), {x, x});
        WriteBytes(dir / "both.wav", Wav(2, kRate, both));
        const ToolRun stereo = Encode({dir / "both.wav", dir / "both.at3"});
        ASSERT_EQ(stereo.status, 0) << stereo.err;
        // The two decoded tracks must be equal sample for sample, so mono input is copied to both
        // channels at its own level, with no scaling.
        EXPECT_TRUE(PlayerDecode(Parse(dir / "both.at3").bytes) == decoded);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, At3EncodeInputTest, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// -- Bad input -------------------------------------------------------------------

struct BadCase {
    const char* name;
    // Prepares the directory; returns the tool's arguments.
    std::function<std::vector<std::string>(const Dir&)> make;
    int status;
    const char* message;  // in the error line
    // When nonzero, this is the child's file size limit in bytes.
    long fileSizeLimit = 0;
};

// A valid second of audio, and an OUTPUT that holds a file already.
std::vector<std::string> GoodInput(const Dir& d, const std::string& output = "")
{
    WriteBytes(d / "in.wav", Wav(2, kRate, Signal(2, kRate)));
    // The old contents let a test see whether a failed run replaced or deleted an output that was
    // already there.
    WriteBytes(d / "out.at3", "the previous file");
    return {d / "in.wav", output.empty() ? d / "out.at3" : output};
}

std::vector<std::string> BadInput(const Dir& d, const std::string& bytes)
{
    WriteBytes(d / "in.wav", bytes);
    WriteBytes(d / "out.at3", "the previous file");
    return {d / "in.wav", d / "out.at3"};
}

const BadCase kBadCases[] = {
    {"MissingInput", [](const Dir& d) { return std::vector<std::string>{d / "none.wav", d / "out.at3"}; }, 1,
     "error: cannot read /tmp/at3-encode-test-"},
    {"EmptyInput", [](const Dir& d) { return BadInput(d, ""); }, 1, "in.wav is empty"},
    {"TextInput", [](const Dir& d) { return BadInput(d, "title: a song\nlength: 2:03\n"); }, 1,
     "in.wav is not an audio file FFmpeg reads"},
    {"TruncatedWav",
     [](const Dir& d) {
         const std::string wav = Wav(2, kRate, Signal(2, kRate));
         // Half the file: the one-second stereo WAV is 44 + 176400 bytes, so half of it is 88222
         // bytes, which leaves 88178 bytes of data after the header, as the expected message says.
         return BadInput(d, wav.substr(0, wav.size() / 2));
     },
     1, "in.wav is cut short: its 'data' chunk claims 176400 bytes, 88178 are there"},
    {"TruncatedFlac",
     [](const Dir& d) {
         EXPECT_TRUE(WriteFlac(d / "in.flac", 2, Signal(2, kRate)));
         fs::resize_file(d / "in.flac", fs::file_size(d / "in.flac") / 2);
         WriteBytes(d / "out.at3", "the previous file");
         return std::vector<std::string>{d / "in.flac", d / "out.at3"};
     },
     1, "in.flac is cut short: its last frame, at 0:00."},
    {"WavCutInItsHeader", [](const Dir& d) { return BadInput(d, Wav(2, kRate, Signal(2, kRate)).substr(0, 30)); }, 1,
     "in.wav is cut short: its 'fmt ' chunk claims 16 bytes"},
    {"InputIsADirectory", [](const Dir& d) { return std::vector<std::string>{d.path.string(), d / "out.at3"}; }, 1,
     "it is a directory"},
    {"OutputIsADirectory",
     [](const Dir& d) {
         fs::create_directory(d / "sub");
         return GoodInput(d, d / "sub");
     },
     1, "sub: it is a directory"},
    {"OutputDirectoryMissing", [](const Dir& d) { return GoodInput(d, d / "none/out.at3"); }, 1,
     "none/out.at3: No such file or directory"},
    {"OutputDirectoryNotWritable", [](const Dir& d) { return GoodInput(d, "/proc/out.at3"); }, 1,
     "error: cannot write /proc/out.at3"},
    {"DiskFull", [](const Dir& d) { return GoodInput(d); }, 1, "out.at3: File too large", 8192},
    {"UnknownBitrate",
     [](const Dir& d) {
         std::vector<std::string> a = GoodInput(d);
         a.insert(a.begin(), "--bitrate=77");
         return a;
     },
     2, "error: unknown bitrate '77' (132, 105 or 66 kbit/s)"},
    {"MissingArguments", [](const Dir& d) { return std::vector<std::string>{GoodInput(d)[0]}; }, 2,
     "error: an INPUT and an OUTPUT file are needed"},
    {"UnknownOption",
     [](const Dir& d) {
         std::vector<std::string> a = GoodInput(d);
         a.push_back("--fast");
         return a;
     },
     2, "error: unknown option '--fast'"},
};

class At3EncodeBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(At3EncodeBadInputTest, SaysWhyAndLeavesEverythingAsItWas)
{
    const BadCase& c = GetParam();
    const Dir dir;
    const std::vector<std::string> arguments = c.make(dir);
    // The listing is taken after the case has prepared the directory, so it includes the input and
    // the previous output that the run must leave as they are.
    const std::map<std::string, std::string> before = dir.Files();
    const ToolRun run = Encode(arguments, c.fileSizeLimit);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = test_support::Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // Only the first line is checked for the error prefix and the case's message; for usage errors
    // the usage follows on a second line.
    EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << run.err;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << run.err;
    // A usage error shows the usage; any other failure is one line.
    EXPECT_EQ(lines.size(), c.status == 2 ? 2u : 1u) << run.err;
    if (c.status == 2) {
        EXPECT_EQ(lines.back().rfind("usage: at3-encode ", 0), 0u) << run.err;
    }
    // Standard output stays empty on every failure.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // No output, no temporary file, the previous output untouched.
    EXPECT_EQ(dir.Files(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, At3EncodeBadInputTest, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped while it writes: the file it was writing goes, the previous one
// stays.
TEST(At3EncodeInterruptTest, LeavesEverythingAsItWas)
{
    const Dir dir;
    // Sixty seconds of input keeps the run going long enough to be stopped partway through
    // writing.
    WriteBytes(dir / "in.wav", Wav(2, kRate, Signal(2, 60 * kRate)));
    WriteBytes(dir / "out.at3", "the previous file");
    const std::map<std::string, std::string> before = dir.Files();
    test_support::Child child(AT3_ENCODE_PATH, {dir / "in.wav", dir / "out.at3"});
    const auto writing = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            // The error_code form of file_size is used because the file can disappear between the
            // listing and the size query.
            std::error_code error;
            // The tool is taken to be writing once a file whose name starts with ".out.at3."
            // exists in the directory and is no longer empty.
            if (entry.path().filename().string().rfind(".out.at3.", 0) == 0 && entry.file_size(error) > 0)
                return true;
        }
        return false;
    };
    // Polls every millisecond until writing has begun or the child has ended.
    while (child.Running() && !writing())
        usleep(1000);
    ASSERT_TRUE(child.Running()) << "the run ended before it could be stopped";
    child.Signal(SIGTERM);
    const int status = child.Wait(60.0);
    // The tool must die by the signal itself, not exit, and the listing must match the one taken
    // before the run: the partly written file is gone and the previous output is unchanged.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << test_support::DescribeStatus(status);
    EXPECT_EQ(dir.Files(), before);
}

TEST(At3EncodeUsageTest, HelpIsTheUsageOnStdout)
{
    for (const char* option : {"-h", "--help"}) {
        const ToolRun run = Encode({option});
        EXPECT_EQ(run.status, 0);
        // Help prints the usage on standard output, exits with status 0 and writes nothing to
        // standard error, unlike a usage error, which goes to standard error with status 2.
        EXPECT_EQ(run.out.rfind("usage: at3-encode [--bitrate=132|105|66] [--loop] INPUT OUTPUT.at3\n", 0), 0u)
            << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

}  // namespace
