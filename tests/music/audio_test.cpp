// The audio channels: reserving and the argument checks, volumes, where the
// buffers go, the pacing by the real and the virtual clock (no waiting for
// ever when the virtual clock stands still), the audio timeline; and the
// system modules the player can load.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "psp/audio.h"
#include "psp/clock.h"
#include "psp/display.h"
#include "psp/host/audio.h"
#include "psp/host/display.h"
#include "psp/kernel.h"

namespace {

using psp::host::AudioCapture;
using psp::host::AudioChannelState;
using psp::host::ClockKind;

int64_t PlatformMicroseconds()
{
    SceKernelTimeval tv{};
    sceKernelLibcGettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

AudioChannelState StateOf(int channel)
{
    AudioChannelState state;
    EXPECT_TRUE(psp::host::GetAudioChannelState(channel, state));
    return state;
}

// Waits, polling, until an output call blocks on the channel.
void AwaitBlockedOutput(int channel)
{
    while (!StateOf(channel).outputWaiting)
        sceKernelDelayThread(100);
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the virtual clock at a step of 1.0, each sceDisplayWaitVblankStart moves time by a
        // whole second, which is what lets a single vertical blank drain every queued buffer in
        // the tests below.
        psp::host::SetClock(ClockKind::kVirtual, 1.0);
        psp::host::SetAudioOutput(&output_);
        psp::host::SetAudioStallRelease(3600.0);  // only the clock moves time, unless a test says otherwise
    }
    // The host audio settings and channel reservations outlive a test, so everything SetUp changed
    // is put back and every channel Reserve handed out is released. Otherwise the next test could
    // find all channels taken. A channel a test already released just gets an unchecked error
    // here.
    void TearDown() override
    {
        psp::host::SetAudioOutput(nullptr);
        psp::host::SetAudioRecorder(nullptr);
        psp::host::SetAudioStallRelease(0.25);
        for (int channel : reserved_)
            sceAudioChRelease(channel);
    }
    int Reserve(int sampleCount, int format = PSP_AUDIO_FORMAT_STEREO)
    {
        const int channel = sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, sampleCount, format);
        EXPECT_GE(channel, 0);
        reserved_.push_back(channel);
        return channel;
    }

    AudioCapture output_;
    std::vector<int> reserved_;
};

TEST_F(AudioTest, ReservingAndEveryCallCheckTheirArguments)
{
    const int16_t samples[64 * 2] = {};
    struct Reservation {
        int channel, sampleCount, format, expected;
    };
    // Channels 8 and -2 are out of range. Sizes 0, 96 and 65536 are refused, and format 0x20 is
    // refused, while 64 with stereo is accepted below.
    const Reservation bad[] = {
        {8, 64, PSP_AUDIO_FORMAT_STEREO, kSceAudioErrorInvalidChannel},
        {-2, 64, PSP_AUDIO_FORMAT_STEREO, kSceAudioErrorInvalidChannel},
        {0, 0, PSP_AUDIO_FORMAT_STEREO, kSceAudioErrorInvalidSize},
        {0, 96, PSP_AUDIO_FORMAT_STEREO, kSceAudioErrorInvalidSize},
        {0, 65536, PSP_AUDIO_FORMAT_STEREO, kSceAudioErrorInvalidSize},
        {0, 64, 0x20, kSceAudioErrorInvalidFormat},
    };
    for (const Reservation& r : bad)
        EXPECT_EQ(sceAudioChReserve(r.channel, r.sampleCount, r.format), r.expected) << r.channel << " " << r.sampleCount;

    // Any free channel: the lowest; then none is left.
    for (int i = 0; i < PSP_AUDIO_CHANNEL_MAX; ++i)
        EXPECT_EQ(Reserve(PSP_AUDIO_SAMPLE_MIN), i);
    // Once the loop has taken every channel, a request for any free one reports that none is left.
    EXPECT_EQ(sceAudioChReserve(PSP_AUDIO_NEXT_CHANNEL, 64, PSP_AUDIO_FORMAT_STEREO), kSceAudioErrorNoFreeChannel);
    // Asking by number for a channel that is already held reports an invalid channel, not "no free
    // channel".
    EXPECT_EQ(sceAudioChReserve(3, 64, PSP_AUDIO_FORMAT_STEREO), kSceAudioErrorInvalidChannel);
    EXPECT_EQ(sceAudioChRelease(3), 0);
    // A second release of the same channel is told apart from a bad channel number.
    EXPECT_EQ(sceAudioChRelease(3), kSceAudioErrorNotReserved);
    // A released channel can be taken again by number, here with the largest sample count and the
    // mono format.
    EXPECT_EQ(sceAudioChReserve(3, PSP_AUDIO_SAMPLE_MAX, PSP_AUDIO_FORMAT_MONO), 3);

    // Each call on a channel checks it.
    for (int channel : {-1, 8}) {
        EXPECT_EQ(sceAudioSetChannelDataLen(channel, 64), kSceAudioErrorInvalidChannel);
        EXPECT_EQ(sceAudioChangeChannelVolume(channel, 0, 0), kSceAudioErrorInvalidChannel);
        EXPECT_EQ(sceAudioOutputBlocking(channel, 0, samples), kSceAudioErrorInvalidChannel);
        EXPECT_EQ(sceAudioChRelease(channel), kSceAudioErrorInvalidChannel);
    }
    // Freeing channel 5 gives a number that is in range but not reserved, so the three calls below
    // must fail on reservation rather than on range.
    ASSERT_EQ(sceAudioChRelease(5), 0);
    EXPECT_EQ(sceAudioSetChannelDataLen(5, 64), kSceAudioErrorNotReserved);
    EXPECT_EQ(sceAudioChangeChannelVolume(5, 0, 0), kSceAudioErrorNotReserved);
    EXPECT_EQ(sceAudioOutputBlocking(5, 0, samples), kSceAudioErrorNotReserved);
    for (int size : {0, 100, 65536})
        EXPECT_EQ(sceAudioSetChannelDataLen(0, size), kSceAudioErrorInvalidSize);
    // -1 and 0x10000 lie just outside the accepted volumes; 0xFFFF is accepted in the next test.
    for (int volume : {-1, 0x10000}) {
        EXPECT_EQ(sceAudioChangeChannelVolume(0, volume, 0), kSceAudioErrorInvalidVolume);
        EXPECT_EQ(sceAudioChangeChannelVolume(0, 0, volume), kSceAudioErrorInvalidVolume);
        EXPECT_EQ(sceAudioOutputBlocking(0, volume, samples), kSceAudioErrorInvalidVolume);
    }
    EXPECT_EQ(sceAudioOutputBlocking(0, 0x8000, nullptr), kSceAudioErrorInvalidAddress);
    // No refused call may deliver frames to the capture.
    EXPECT_EQ(output_.Frames(), 0);
}

TEST_F(AudioTest, VolumesScaleTheSamplesAndBothReceiversGetEveryBuffer)
{
    AudioCapture recorder;
    psp::host::SetAudioRecorder(&recorder);
    const int stereo = Reserve(64);
    const int mono = Reserve(64, PSP_AUDIO_FORMAT_MONO);

    // A channel starts at full scale; a changed volume is the
    // channel's until an output call sets both.
    EXPECT_EQ(StateOf(stereo).leftVolume, PSP_AUDIO_VOLUME_MAX);
    ASSERT_EQ(sceAudioChangeChannelVolume(stereo, 0x1000, 0x2000), 0);
    EXPECT_EQ(StateOf(stereo).leftVolume, 0x1000);
    EXPECT_EQ(StateOf(stereo).rightVolume, 0x2000);

    struct Case {
        int volume;
        int16_t in, out;
    };
    // 0x8000 is unity gain. 0x4000 halves and rounds down, so 1001 becomes 500 and -1001 becomes
    // -501 (from -500.5). 0x2000 takes -4 to -1. 0xFFFF nearly doubles, so 20000 would be about
    // 39999 and clamps to 32767, and -20000 clamps to -32768.
    const Case cases[] = {
        {0x8000, 1234, 1234},  {0x8000, -32768, -32768}, {0x4000, 1001, 500},     {0x4000, -1001, -501},
        {0, 32767, 0},         {0x2000, -4, -1},          {0xFFFF, 20000, 32767}, {0xFFFF, -20000, -32768},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> in(64 * 2, c.in);
        output_.Clear();
        recorder.Clear();
        // The mono channel is fed the same vector; its 64 samples come out duplicated on both
        // sides as 128 values.
        ASSERT_EQ(sceAudioOutputBlocking(stereo, c.volume, in.data()), 64);
        ASSERT_EQ(sceAudioOutputBlocking(mono, c.volume, in.data()), 64);
        sceDisplayWaitVblankStart();  // a second goes by: both queues drain
        // The output call replaced the volume set by sceAudioChangeChannelVolume with its own.
        EXPECT_EQ(StateOf(stereo).leftVolume, c.volume);
        const auto blocks = output_.Blocks();
        ASSERT_EQ(blocks.size(), 2u);
        for (const auto& block : blocks) {
            ASSERT_EQ(block.samples.size(), 128u) << "mono comes out on both sides";
            for (int16_t s : block.samples)
                ASSERT_EQ(s, c.out) << "volume " << c.volume << ", in " << c.in;
        }
        const auto recorded = recorder.Blocks();
        ASSERT_EQ(recorded.size(), 2u);
        // The recorder and the output get identical samples, in the order written, so the mono
        // block is second.
        EXPECT_EQ(recorded[0].samples, blocks[0].samples);
        EXPECT_EQ(recorded[1].channel, mono);
    }
}

TEST_F(AudioTest, TheVirtualClockHoldsTheThirdBufferUntilTheFirstHasPlayed)
{
    // At a step of 0.01 each vertical blank moves the virtual clock by 10 ms, against 1024 / 44100
    // ≈ 23.2 ms per buffer.
    psp::host::SetClock(ClockKind::kVirtual, 0.01);
    const int channel = Reserve(1024);  // 23.2 ms
    const std::vector<int16_t> in(1024 * 2, 100);
    const int64_t origin = PlatformMicroseconds();
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    // Under the virtual clock the platform time stands still between frames, so the timeline
    // origin equals the time read just before the first output.
    EXPECT_EQ(psp::host::AudioTimelineOrigin(), origin);
    // Two buffers queue without blocking; the third must wait for room.
    EXPECT_EQ(StateOf(channel).queued, 2);

    std::atomic<bool> returned{false};
    std::thread third([&] {
        EXPECT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
        returned = true;
    });
    // The vertical blanks must come after the thread is blocked, or the third output could pass
    // without waiting.
    AwaitBlockedOutput(channel);
    sceDisplayWaitVblankStart();
    sceDisplayWaitVblankStart();  // 20 ms: the first buffer still plays
    // A real 20 ms pause must not free the call: only the virtual clock counts, since the stall
    // release is an hour.
    sceKernelDelayThread(20000);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(StateOf(channel).outputWaiting);
    sceDisplayWaitVblankStart();  // 30 ms
    // At 30 ms the first buffer (23.2 ms) has played, so the third takes its place and the queue
    // is back to two.
    third.join();
    EXPECT_EQ(StateOf(channel).queued, 2);

    const auto blocks = output_.Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    // Positions count samples on the timeline: 0, 1024 and 2048 for buffers laid end to end.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(blocks[i].position, 1024 * i);
}

TEST_F(AudioTest, AStillVirtualClockHoldsOutputOnlyForTheStallRelease)
{
    // As at the end of a run, when nothing draws frames any more.
    psp::host::SetAudioStallRelease(0.05);
    const int channel = Reserve(64);
    const std::vector<int16_t> in(64 * 2, 0);
    // No vertical blank ever comes, so every output past the queue's room can only get through
    // after the 0.05 s stall release.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 64);
    // All five buffers reach the output: 5 × 64 = 320 frames.
    EXPECT_EQ(output_.Frames(), 5 * 64);
}

TEST_F(AudioTest, TheRealClockPacesInRealTime)
{
    psp::host::SetClock(ClockKind::kReal);
    const int channel = Reserve(1024);
    const std::vector<int16_t> in(1024 * 2, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    // The sixth waits until the fourth has played.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(int64_t{4} * 1024 * 1000000 / 44100));
    const auto blocks = output_.Blocks();
    // Under the real clock the buffers lie end to end, each 1024 samples after the last.
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].position, blocks[i - 1].position + 1024);
}

TEST_F(AudioTest, BuffersFollowOnUnlessTheProducerCameBackLate)
{
    // Frame steps of a whole second: each vertical blank plays out every
    // queued buffer at once.
    const int channel = Reserve(1024);
    const std::vector<int16_t> in(1024 * 2, 0);
    // With two buffers queued, one vertical blank moves the clock to one second and plays both
    // out.
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    sceDisplayWaitVblankStart();
    // Straight on: the clock jumped, the producer did not fall behind.
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    sceDisplayWaitVblankStart();
    // The clock now stands at two seconds, and the producer stays away for a real 200 ms before
    // writing again.
    sceKernelDelayThread(200000);
    // Back after a pause: where the clock is, two seconds in.
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    const auto blocks = output_.Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    // The third buffer follows on at 2048 although the clock had reached 44100.
    EXPECT_EQ(blocks[2].position, 2048);
    // The fourth starts where the clock is, 2 × 44100 = 88200, instead of at 3072.
    EXPECT_EQ(blocks[3].position, 2 * 44100);

    // Choosing the clock again starts a new timeline.
    psp::host::SetClock(ClockKind::kVirtual, 1.0);
    // Setting the clock clears the timeline origin and empties each queue, so the next buffer is
    // placed at position 0.
    EXPECT_EQ(psp::host::AudioTimelineOrigin(), 0);
    EXPECT_EQ(StateOf(channel).queued, 0);
    ASSERT_EQ(sceAudioOutputBlocking(channel, 0x8000, in.data()), 1024);
    EXPECT_EQ(output_.Blocks().back().position, 0);
}

TEST(SystemModulesTest, SystemModulesLoadAndStartOnce)
{
    SceKernelLMOption option{};
    option.size = sizeof option;
    option.textPartition = 2;
    option.dataPartition = 2;
    // A module under flash0:/kd/ loads and gets a positive id.
    const SceUID id = sceKernelLoadModule("flash0:/kd/libatrac3plus.prx", 0, &option);
    ASSERT_GT(id, 0);
    int status = -1;
    EXPECT_EQ(sceKernelStartModule(id, 0, nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, 0);
    // A module starts only once; a second start is refused.
    EXPECT_EQ(sceKernelStartModule(id, 0, nullptr, &status, nullptr), kSceKernelErrorModuleStarted);
    // A second module gets an id above the first one.
    EXPECT_GT(sceKernelLoadModule("flash0:/kd/audiocodec.prx", 0, nullptr), id);
    // The paths are outside flash0:/kd/, a bare directory, a subdirectory and a non-.prx name;
    // each is reported as not found.
    for (const char* path : {"ms0:/PSP/GAME/x.prx", "flash0:/kd/", "flash0:/kd/sub/x.prx", "flash0:/kd/x.elf"})
        EXPECT_EQ(sceKernelLoadModule(path, 0, nullptr), kSceKernelErrorModuleNotFound) << path;
    EXPECT_EQ(sceKernelLoadModule(nullptr, 0, nullptr), kSceKernelErrorIllegalArgument);
    // An id that was never handed out is an unknown module.
    EXPECT_EQ(sceKernelStartModule(id + 1000, 0, nullptr, nullptr, nullptr), kSceKernelErrorUnknownModule);
}

}  // namespace
