// The ATRAC decoder through its calls: the real files decode to their stated
// lengths and to the same samples as a straight demux-and-decode of the file,
// loops replay exactly, ids are limited, and malformed or damaged files are
// refused or played as far as they go, never crashing or hanging. A refused
// file gets one line on stderr saying why; a file that plays, none.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "music_files.h"
#include "psp/atrac.h"

namespace {

using music_test::DecodeAll;
using music_test::ReadFile;
using music_test::RealFile;

// The whole file through the demuxer and the codec, every frame the codec
// puts out, converted to 16 bits by rounding to nearest.
std::vector<int16_t> DemuxAndDecode(const std::string& path)
{
    // An empty result comes back when the file does not open or the codec does not start. The
    // callers' size assertions then fail.
    std::vector<int16_t> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    // Only the first stream is decoded.
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The sample is scaled by 32768, rounded to nearest and clamped. For example, 1.0f gives
    // 32768, clamped to 32767, and -1.0f gives -32768.
    auto toInt16 = [](float x) {
        return static_cast<int16_t>(std::clamp(std::lrintf(x * 32768.0f), -32768L, 32767L));
    };
    if (avcodec_open2(context, codec, nullptr) == 0) {
        while (av_read_frame(format, packet) >= 0) {
            if (avcodec_send_packet(context, packet) == 0) {
                // One packet can yield several frames, so frames are drained until receive stops
                // returning 0.
                while (avcodec_receive_frame(context, frame) == 0) {
                    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
                    const int channels = frame->ch_layout.nb_channels;
                    const auto* l = reinterpret_cast<const float*>(frame->extended_data[0]);
                    // r reads the last channel's plane. For mono that is plane 0 as well, so each
                    // sample is written twice as a stereo pair.
                    const auto* r = reinterpret_cast<const float*>(frame->extended_data[channels - 1]);
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        out.push_back(toInt16(l[i]));
                        out.push_back(toInt16(r[i]));
                    }
                }
            }
            // Each packet is unreferenced after every read, including when the send failed.
            av_packet_unref(packet);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

// s holds interleaved stereo pairs, so frame f starts at element 2f. The result is frames [from,
// to), and both bounds must lie within s.size() / 2.
std::vector<int16_t> Frames(const std::vector<int16_t>& s, int64_t from, int64_t to)
{
    return std::vector<int16_t>(s.begin() + 2 * from, s.begin() + 2 * to);
}

class RealFileTest : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFileTest, DecodesToItsStatedLengthAndToTheSamplesOfAStraightDecode)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const RealFile& f = GetParam();
    const std::vector<uint8_t> file = ReadFile(music_test::DataPath(f.name));
    ASSERT_FALSE(file.empty());

    // A negative result is an error code, printed in hex.
    const int id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_GE(id, 0) << std::hex << id;
    int max = 0;
    ASSERT_EQ(sceAtracGetMaxSample(id, &max), 0);
    EXPECT_EQ(max, f.maxSamples);
    int calls = 0;
    const std::vector<int16_t> ours = DecodeAll(id, &calls);
    EXPECT_EQ(sceAtracReleaseAtracID(id), 0);
    ASSERT_EQ(static_cast<int64_t>(ours.size()), 2 * f.length);
    // Each decode call yields at most max frames, so the count is length divided by max, rounded
    // up. For example, length 2500 with max 1024 takes 3 calls.
    EXPECT_EQ(calls, (f.length + max - 1) / max);

    // The straight decode has the leading frames and the padding too.
    const std::vector<int16_t> reference = DemuxAndDecode(music_test::DataPath(f.name));
    ASSERT_EQ(static_cast<int64_t>(reference.size()), 2 * f.codecFrames);
    EXPECT_TRUE(ours == Frames(reference, f.skip, f.skip + f.length));
}

INSTANTIATE_TEST_SUITE_P(Files, RealFileTest, ::testing::ValuesIn(music_test::kRealFiles),
                         [](const auto& info) {
                             // The test name is the file name up to its first dot, with hyphens
                             // removed: "awaker-snd0.at3" becomes "awakersnd0".
                             std::string name = info.param.name;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// awaker-snd0.at3 with its loop moved, or as it is (the whole track).
std::vector<uint8_t> WithLoop(std::vector<uint8_t> file, uint32_t first, uint32_t last)
{
    const char id[] = "smpl";
    // at is the offset of the first "smpl" tag. After it come the 8-byte chunk header and 36 bytes
    // of fields ahead of the first loop record, whose start and end sit 8 and 12 bytes into that
    // record.
    const auto at = std::search(file.begin(), file.end(), id, id + 4) - file.begin();
    const std::size_t loop = static_cast<std::size_t>(at) + 8 + 36;
    // The loop points are copied in host byte order.
    std::memcpy(&file[loop + 8], &first, 4);
    std::memcpy(&file[loop + 12], &last, 4);
    return file;
}

TEST(AtracLoopTest, LoopsReplayTheLoopExactlyAndThenPlayOnToTheEnd)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<uint8_t> file = ReadFile(music_test::DataPath("awaker-snd0.at3"));
    // The leading frames and the playable length of awaker-snd0.at3. The loop points below are
    // written in file positions, which include the skip.
    const int64_t skip = 1075;
    const int64_t length = 640904;
    int id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_GE(id, 0);
    const std::vector<int16_t> straight = DecodeAll(id);
    ASSERT_EQ(sceAtracReleaseAtracID(id), 0);

    // The file's own loop is the whole track: once more is the track twice.
    id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    // A loop count of 1 plays the loop once more after the first pass.
    ASSERT_EQ(sceAtracSetLoopNum(id, 1), 0);
    std::vector<int16_t> twice = straight;
    twice.insert(twice.end(), straight.begin(), straight.end());
    EXPECT_TRUE(DecodeAll(id) == twice);
    ASSERT_EQ(sceAtracReleaseAtracID(id), 0);

    // A loop in the middle, taken twice: decoding starts again well inside
    // the file, where the codec has to be primed.
    const int64_t first = 300000;
    const int64_t end = 400000;
    // The end point is inclusive, so skip + end - 1 makes the loop cover output frames 300000 to
    // 399999.
    const std::vector<uint8_t> moved = WithLoop(file, static_cast<uint32_t>(skip + first),
                                                static_cast<uint32_t>(skip + end - 1));
    id = sceAtracSetDataAndGetID(moved.data(), static_cast<uint32_t>(moved.size()));
    ASSERT_EQ(sceAtracSetLoopNum(id, 2), 0);
    // Playback runs up to the loop's end, replays the loop once, then replays it again and plays
    // on to the end of the track. That gives 400000 + 100000 + 340904 = 840904 frames.
    std::vector<int16_t> expected = Frames(straight, 0, end);
    for (const auto& part : {Frames(straight, first, end), Frames(straight, first, length)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_TRUE(DecodeAll(id) == expected);
    ASSERT_EQ(sceAtracReleaseAtracID(id), 0);

    // For ever: never an end.
    id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    ASSERT_EQ(sceAtracSetLoopNum(id, -1), 0);
    std::vector<int16_t> buffer(1024 * 2);
    int samples = 0;
    int atEnd = 0;
    int remaining = 0;
    // Three lengths of the track are decoded. Every call must return a full 1024 frames and never
    // report the end.
    for (int64_t delivered = 0; delivered < 3 * length; delivered += samples) {
        ASSERT_EQ(sceAtracDecodeData(id, buffer.data(), &samples, &atEnd, &remaining), 0);
        ASSERT_EQ(samples, 1024);
        ASSERT_EQ(atEnd, 0);
    }
    // -1 means for ever, while -2 is refused.
    EXPECT_EQ(sceAtracSetLoopNum(id, -2), kSceAtracErrorBadArgument);
    ASSERT_EQ(sceAtracReleaseAtracID(id), 0);

    // A file without a loop does not loop.
    const std::vector<uint8_t> plain = ReadFile(music_test::DataPath("pspautotests-sample.at3"));
    id = sceAtracSetDataAndGetID(plain.data(), static_cast<uint32_t>(plain.size()));
    // Asking for a loop from a file without one fails, but a loop count of 0 is accepted.
    EXPECT_EQ(sceAtracSetLoopNum(id, 1), kSceAtracErrorNoLoop);
    EXPECT_EQ(sceAtracSetLoopNum(id, 0), 0);
    ASSERT_EQ(sceAtracReleaseAtracID(id), 0);
}

// A small ATRAC3 file made here: the header of a real one with `blocks`
// blocks of the given bytes.
std::vector<uint8_t> Atrac3File(int blocks, uint8_t fill)
{
    // The fmt body starts at 20. It holds tag 0x0270 at 20, 2 channels at 22, 44100 Hz at 24, a
    // block size of 192 at 32 and 14 extension bytes declared at 36. The data size sits at 56, and
    // the data starts at 60.
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                              'f', 'm', 't', ' ', 32, 0, 0, 0,
                              0x70, 0x02, 2, 0, 0x44, 0xAC, 0, 0, 0x4D, 0x20, 0, 0, 0xC0, 0, 0, 0,
                              14, 0, 1, 0, 0, 0x10, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    // For example, 4 blocks make 768 data bytes. The file is then 828 bytes, and the RIFF size
    // written at 4 is 820.
    const uint32_t data = static_cast<uint32_t>(blocks) * 192;
    std::memcpy(&f[f.size() - 4], &data, 4);
    f.insert(f.end(), data, fill);
    const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
    std::memcpy(&f[4], &riff, 4);
    return f;
}

// The same for ATRAC3plus: an extensible format chunk (sub-format at 44).
std::vector<uint8_t> Atrac3PlusFile(int blocks)
{
    // The fmt body is 52 bytes, with tag 0xFFFE at 20, 44100 Hz at 24, a block size of 376 at 32
    // and 34 extension bytes declared at 36. The data chunk header follows at 72.
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 52, 0, 0, 0,
                              0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0xA0, 0x1F, 0, 0, 0x78, 0x01, 0, 0, 34, 0,
                              0, 8, 3, 0, 0, 0, 0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44, 0xA1, 0x19,
                              0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62, 1, 0, 0x28, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    const uint32_t data = static_cast<uint32_t>(blocks) * 376;
    std::memcpy(&f[f.size() - 4], &data, 4);
    // The blocks are all zeros.
    f.insert(f.end(), data, 0);
    const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
    std::memcpy(&f[4], &riff, 4);
    return f;
}

template <typename T>
void Put(std::vector<uint8_t>& f, std::size_t at, T value)
{
    // The value's bytes are written in host order at offset at, which must leave room for sizeof
    // value bytes.
    std::memcpy(&f[at], &value, sizeof value);
}

// The RIFF chunk's size made that of the file again after an edit.
void FitRiff(std::vector<uint8_t>& f)
{
    Put<uint32_t>(f, 4, static_cast<uint32_t>(f.size() - 8));
}

void Insert(std::vector<uint8_t>& f, std::size_t at, std::initializer_list<uint8_t> chunk)
{
    // The chunk's bytes go in before offset at, moving everything after it back. The RIFF size is
    // then fitted again.
    f.insert(f.begin() + static_cast<long>(at), chunk);
    FitRiff(f);
}

// Sets up a file; err receives what the decoder wrote on stderr meanwhile.
int SetUpCapturing(const void* data, std::size_t size, std::string& err)
{
    // Only what the setup call writes is captured. Decoding output is not caught here.
    testing::internal::CaptureStderr();
    const int id = sceAtracSetDataAndGetID(data, static_cast<uint32_t>(size));
    err = testing::internal::GetCapturedStderr();
    return id;
}

TEST(AtracMalformedTest, BadFilesAreRefusedWithTheirReason)
{
    // Offsets in Atrac3File: fmt body at 20 (32 bytes), data chunk at 52,
    // its 768 bytes at 60.
    const std::vector<uint8_t> good = Atrac3File(4, 0);
    // Seed 7 keeps the random file the same from run to run.
    std::vector<uint8_t> random(4096);
    std::mt19937 rng(7);
    for (uint8_t& b : random)
        b = static_cast<uint8_t>(rng());

    // The line on stderr; where it ends in ": ", its start: the codec's own
    // reason follows.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
        std::string line;
    };
    std::vector<Case> cases;
    // Each edited case starts from a copy of good. The "atrac: " prefix and the newline are added
    // to the expected line here.
    auto edited = [&](const char* what, int expected, const char* line, auto edit) {
        std::vector<uint8_t> f = good;
        edit(f);
        cases.push_back({what, f, expected, std::string("atrac: ") + line + "\n"});
    };
    cases.push_back({"random bytes", random, kSceAtracErrorNotAtrac, "atrac: not a RIFF WAVE file\n"});
    std::vector<uint8_t> plus = Atrac3PlusFile(2);
    // The unedited ATRAC3plus file must be accepted, and its release returns 0. That proves only
    // the sub-format flip below is refused.
    EXPECT_GE(sceAtracReleaseAtracID(sceAtracSetDataAndGetID(plus.data(), static_cast<uint32_t>(plus.size()))), 0);
    plus[44] ^= 1;  // the sub-format
    cases.push_back({"extensible, another sub-format", plus, kSceAtracErrorNotAtrac,
                     "atrac: format tag 0xFFFE with sub-format E923AABE-CB58-4471-A119-FFFA01E4CE62 is not "
                     "ATRAC3plus\n"});
    edited("not WAVE", kSceAtracErrorNotAtrac, "not a RIFF WAVE file", [](auto& f) { f[11] = 'X'; });
    edited("PCM", kSceAtracErrorNotAtrac, "format tag 0x0001 is not ATRAC3 (0x0270) or ATRAC3plus (0xFFFE)",
           [](auto& f) { Put<uint16_t>(f, 20, 1); });
    // The file is cut to 8 bytes, inside the 12-byte RIFF WAVE header.
    edited("cut inside the RIFF header", kSceAtracErrorBadHeader,
           "file truncated: 8 bytes, a RIFF WAVE header takes 12", [](auto& f) { f.resize(8); });
    edited("ATRAC3 without its codec bytes", kSceAtracErrorBadHeader,
           "ATRAC3 'fmt ' chunk has 0 extension bytes (14 expected)", [](auto& f) { Put<uint16_t>(f, 36, 0); });
    edited("codec bytes beyond the chunk", kSceAtracErrorBadHeader,
           "'fmt ' chunk of 32 bytes cannot hold its 40 extension bytes", [](auto& f) { Put<uint16_t>(f, 36, 40); });
    // 0xFFFFFFF0 is 4294967280. 828 bytes less the 20 before the fmt body leaves 808 bytes
    // present.
    edited("format chunk past the file", kSceAtracErrorBadHeader,
           "file truncated: 'fmt ' chunk claims 4294967280 bytes, 808 present",
           [](auto& f) { Put<uint32_t>(f, 16, 0xFFFFFFF0u); });
    // A RIFF size of 20 ends the chunk at byte 28. The fmt body begins at 20, so 8 of its bytes
    // lie inside.
    edited("format chunk past the RIFF chunk", kSceAtracErrorBadHeader,
           "RIFF chunk too short: 'fmt ' chunk claims 32 bytes, 8 present", [](auto& f) { Put<uint32_t>(f, 4, 20); });
    edited("format chunk too short", kSceAtracErrorBadHeader, "'fmt ' chunk of 12 bytes (16 at least)",
           [](auto& f) { Put<uint32_t>(f, 16, 12); });
    edited("no data chunk", kSceAtracErrorBadHeader, "no 'data' chunk", [](auto& f) { f[52] = 'x'; });
    edited("two data chunks", kSceAtracErrorBadHeader, "second 'data' chunk",
           [](auto& f) { Insert(f, 52, {'d', 'a', 't', 'a', 0, 0, 0, 0}); });
    edited("block size 0", kSceAtracErrorBadHeader, "block size 0 not valid for ATRAC3 (1 to 16384 bytes)",
           [](auto& f) { Put<uint16_t>(f, 32, 0); });
    edited("block size too large", kSceAtracErrorUnsupported,
           "block size 16385 not valid for ATRAC3 (1 to 16384 bytes)", [](auto& f) { Put<uint16_t>(f, 32, 16385); });
    // 193 is within the range but the codec refuses it. The line ends in ": ", so only the part
    // before the codec's own reason is compared.
    edited("block size the codec refuses", kSceAtracErrorCodec,
           "the ATRAC3 codec did not start for 2 channel(s), block size 193: ",
           [](auto& f) { Put<uint16_t>(f, 32, 193); });
    edited("three channels", kSceAtracErrorUnsupported, "3 channel(s) (1 or 2 expected)",
           [](auto& f) { Put<uint16_t>(f, 22, 3); });
    edited("48 kHz", kSceAtracErrorUnsupported, "sample rate 48000 Hz (44100 expected)",
           [](auto& f) { Put<uint32_t>(f, 24, 48000); });
    // The file is cut to 60 + 191 = 251 bytes, while the data chunk still claims 768.
    edited("data cut inside the first block", kSceAtracErrorNoData,
           "file truncated: 'data' chunk claims 768 bytes, 191 present", [](auto& f) { f.resize(60 + 191); });
    edited("data chunk smaller than a block", kSceAtracErrorNoData,
           "'data' chunk of 191 bytes holds no whole block of 192", [](auto& f) {
               f.resize(60 + 191);
               Put<uint32_t>(f, 56, 191);
               FitRiff(f);
           });
    // The inserted fact chunk holds 65535 frames to play and 4096 frames to skip. The skip equals
    // the 4 blocks of 1024 frames, so nothing is left to play.
    edited("skip beyond the data", kSceAtracErrorNoData, "'fact' chunk skips 4096 frames, the data holds 4096",
           [](auto& f) { Insert(f, 52, {'f', 'a', 'c', 't', 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0x10, 0, 0}); });
    edited("nothing to play", kSceAtracErrorNoData, "'fact' chunk gives 0 frames to play",
           [](auto& f) { Insert(f, 52, {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0}); });
    edited("truncated fact chunk", kSceAtracErrorBadHeader, "'fact' chunk of 2 bytes (4 at least)",
           [](auto& f) { Insert(f, 52, {'f', 'a', 'c', 't', 2, 0, 0, 0, 1, 0}); });
    // Every cut of the header, up to a file whose data holds no whole block:
    // refused, whatever the reason, with one line.
    for (std::size_t n = 1; n < 60 + 192; ++n)
        cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), 0, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.bytes.size());
        std::string err;
        const int id = SetUpCapturing(c.bytes.data(), c.bytes.size(), err);
        if (c.expected != 0)
            EXPECT_EQ(id, c.expected) << std::hex << id;
        else
            EXPECT_LT(id, 0);
        // An accepted file is released so the limited ids do not run out.
        if (id >= 0)
            sceAtracReleaseAtracID(id);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("atrac: ", 0), 0u) << err;
        if (!c.line.empty()) {
            // If the line ends in ": \n", n drops only the newline, making the comparison a prefix
            // check. Otherwise npos compares the whole line.
            const std::size_t n = c.line.ends_with(": \n") ? c.line.size() - 1 : std::string::npos;
            EXPECT_EQ(err.substr(0, n), c.line.substr(0, n));
        }
    }
    std::string err;
    // A null pointer and a size of 0 are each refused with their own line.
    EXPECT_EQ(SetUpCapturing(nullptr, 100, err), kSceAtracErrorBadArgument);
    EXPECT_EQ(err, "atrac: no file (null pointer)\n");
    EXPECT_EQ(SetUpCapturing(good.data(), 0, err), kSceAtracErrorBadArgument);
    EXPECT_EQ(err, "atrac: empty file (0 bytes)\n");
}

// A file that plays says nothing on stderr, on setting up or decoding: mono
// and stereo of both codecs, a file cut after whole blocks, the real files.
TEST(AtracMalformedTest, FilesThatPlaySayNothing)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"ATRAC3", Atrac3File(4, 0)},
                                                                        {"ATRAC3plus", Atrac3PlusFile(2)}};
    // A copy of the ATRAC3 file made mono: channels 1 at offset 22, and the two coding-mode fields
    // at 44 and 46 set to 0.
    files.push_back({"mono ATRAC3 (no joint stereo)", files[0].second});
    Put<uint16_t>(files.back().second, 22, 1);
    Put<uint16_t>(files.back().second, 44, 0);  // coding modes
    Put<uint16_t>(files.back().second, 46, 0);
    files.push_back({"mono ATRAC3plus", files[1].second});
    Put<uint16_t>(files.back().second, 22, 1);
    // 60 + 2 * 192 + 10 = 454 bytes: two whole blocks and 10 bytes of the third.
    files.push_back({"ATRAC3 cut inside its third block", files[0].second});
    files.back().second.resize(60 + 2 * 192 + 10);
    // The real files are added only when the audio data is present.
    if (music_test::HaveData()) {
        for (const RealFile& f : music_test::kRealFiles)
            files.push_back({f.name, ReadFile(music_test::DataPath(f.name))});
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        const int id = sceAtracSetDataAndGetID(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_GE(id, 0) << std::hex << id;
        if (id >= 0 && bytes.size() < 4096)
            DecodeAll(id);  // the files made here: blocks of zeros, damaged to the codec
        // The release also runs when setup failed, and its result is not checked. Only the
        // EXPECT_GE above reports such a failure.
        sceAtracReleaseAtracID(id);
        // Setup, decoding and release together must write nothing to stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(AtracMalformedTest, CutAndDamagedDataPlaysWhatItHoldsAndEnds)
{
    SKIP_WITHOUT_AUDIO_DATA();
    struct Case {
        const char* name;
        uint32_t dataStart;
        int blockAlign;
        int samplesPerBlock;
        int64_t skip;
    };
    // Each case gives the data chunk's start, the block size, the frames per block and the frames
    // skipped.
    const Case cases[] = {{"pspautotests-sample.at3", 0x60, 376, 2048, 2048}, {"awaker-snd0.at3", 0xA0, 192, 1024, 1075}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = ReadFile(music_test::DataPath(c.name));
        int id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
        const std::vector<int16_t> straight = DecodeAll(id);
        sceAtracReleaseAtracID(id);

        // Cut inside the fourth block: three blocks play, less the skip.
        const std::size_t cut = c.dataStart + 3 * static_cast<std::size_t>(c.blockAlign) + 10;
        id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(cut));
        ASSERT_GE(id, 0);
        // For awaker-snd0.at3, 3 * 1024 - 1075 = 2997 frames. For pspautotests-sample.at3, 3 *
        // 2048 - 2048 = 4096 frames.
        const int64_t frames = 3 * c.samplesPerBlock - c.skip;
        EXPECT_TRUE(DecodeAll(id) == Frames(straight, 0, frames));
        sceAtracReleaseAtracID(id);

        // Damaged blocks: random bytes, all zeros, all ones. Every call
        // returns, the length is kept, the end comes.
        std::mt19937 rng(11);
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<uint8_t> damaged = file;
            // Everything from the data start to the end is overwritten, and the header is kept.
            for (std::size_t i = c.dataStart; i < damaged.size(); ++i)
                damaged[i] = pattern == 0 ? static_cast<uint8_t>(rng()) : pattern == 1 ? 0x00 : 0xFF;
            id = sceAtracSetDataAndGetID(damaged.data(), static_cast<uint32_t>(damaged.size()));
            ASSERT_GE(id, 0);
            // Damaged blocks still give the same number of samples as the straight decode.
            EXPECT_EQ(DecodeAll(id).size(), straight.size()) << "pattern " << pattern;
            sceAtracReleaseAtracID(id);
        }
    }
}

TEST(AtracIdTest, AtMostSixIdsAndEveryCallChecksItsId)
{
    const std::vector<uint8_t> file = Atrac3File(8, 0);
    // Every one of the kSceAtracMaxIds ids is taken. The message below counts 6.
    int ids[kSceAtracMaxIds];
    for (int& id : ids) {
        id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
        ASSERT_GE(id, 0);
    }
    std::string err;
    EXPECT_EQ(SetUpCapturing(file.data(), file.size(), err), kSceAtracErrorNoFreeId);
    EXPECT_EQ(err, "atrac: no free id: 6 files are set up\n");
    ASSERT_EQ(sceAtracReleaseAtracID(ids[2]), 0);
    // The released id is the one handed out next.
    const int again = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(again, ids[2]);

    int max = 0;
    int16_t out[2048 * 2];
    int samples = 0;
    int end = 0;
    int remaining = 0;
    // A null output buffer, a null end flag and a null max are each refused.
    EXPECT_EQ(sceAtracDecodeData(ids[0], nullptr, &samples, &end, &remaining), kSceAtracErrorBadArgument);
    EXPECT_EQ(sceAtracDecodeData(ids[0], out, &samples, nullptr, &remaining), kSceAtracErrorBadArgument);
    EXPECT_EQ(sceAtracGetMaxSample(ids[0], nullptr), kSceAtracErrorBadArgument);
    for (int id : ids)
        EXPECT_EQ(sceAtracReleaseAtracID(id), 0);
    // -1 and kSceAtracMaxIds lie out of range, and ids[0] was already released.
    for (int bad : {-1, kSceAtracMaxIds, ids[0]}) {
        EXPECT_EQ(sceAtracReleaseAtracID(bad), kSceAtracErrorBadId);
        EXPECT_EQ(sceAtracGetMaxSample(bad, &max), kSceAtracErrorBadId);
        EXPECT_EQ(sceAtracSetLoopNum(bad, 0), kSceAtracErrorBadId);
        // 77 is stored in all three outputs so that any write by a refused call would show.
        samples = end = remaining = 77;
        EXPECT_EQ(sceAtracDecodeData(bad, out, &samples, &end, &remaining), kSceAtracErrorBadId);
        EXPECT_EQ(samples + end + remaining, 3 * 77);  // nothing written
    }
}

}  // namespace
