// The music player on the virtual clock, its sound caught by a capture: what
// comes out is the decoded track at the player's volume, the last buffer
// completed with silence before the player goes idle; playing the current
// track again, looping, restarting, switching tracks; stopping and freeing
// while the player waits on a clock that stands still; null tracks, failed
// loads and the volume's range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Atrac3Music.h"
#include "music_files.h"
#include "psp/audio.h"
#include "psp/display.h"
#include "psp/host/audio.h"
#include "psp/host/display.h"
#include "psp/kernel.h"

namespace {

using music_test::DataPath;
using music_test::DecodeAll;
using music_test::ReadFile;

std::vector<int16_t> Decoded(const char* name)
{
    const std::vector<uint8_t> file = ReadFile(DataPath(name));
    const int id = sceAtracSetDataAndGetID(file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_GE(id, 0);
    std::vector<int16_t> all = DecodeAll(id);
    sceAtracReleaseAtracID(id);
    return all;
}

// Tracks freed whatever way a test ends.
struct TrackFree {
    void operator()(Atrac3Music* track) const { AT3Free(track); }
};
using Track = std::unique_ptr<Atrac3Music, TrackFree>;

Track Load(const char* name)
{
    return Track(AT3Load(DataPath(name).c_str()));
}

std::vector<int16_t> Scaled(std::vector<int16_t> samples, int volume)
{
    for (int16_t& s : samples)
        s = static_cast<int16_t>((s * volume) >> 15);
    return samples;
}

std::vector<int16_t> Frames(const std::vector<int16_t>& s, std::size_t from, std::size_t to)
{
    return std::vector<int16_t>(s.begin() + static_cast<long>(2 * from), s.begin() + static_cast<long>(2 * to));
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const int channel = [] {
            AT3Init();
            for (int c = 0; c < PSP_AUDIO_CHANNEL_MAX; ++c) {
                psp::host::AudioChannelState state;
                if (psp::host::GetAudioChannelState(c, state) && state.reserved)
                    return c;
            }
            return -1;
        }();
        channel_ = channel;
    }

    void SetUp() override
    {
        ASSERT_GE(channel_, 0);
        // Frame steps of a tenth of a second, driven by the test.
        psp::host::SetClock(psp::host::ClockKind::kVirtual, 0.1);
        psp::host::SetAudioOutput(&capture_);
        AT3SetVolume(1.0f);
    }

    void TearDown() override
    {
        AT3Stop();
        psp::host::SetAudioOutput(nullptr);
    }

    static psp::host::AudioChannelState Channel()
    {
        psp::host::AudioChannelState state;
        psp::host::GetAudioChannelState(channel_, state);
        return state;
    }

    // Moves the clock on a frame whenever the player waits for it, until
    // done; false after maxFrames frames, or when the player sleeps through
    // ten seconds of polling.
    static bool Drive(const std::function<bool()>& done, int maxFrames)
    {
        for (int frames = 0, asleep = 0; !done();) {
            if (Channel().outputWaiting) {
                if (++frames > maxFrames)
                    return false;
                sceDisplayWaitVblankStart();
            } else if (AT3PlayerIdle()) {
                if (++asleep > 10000)
                    return false;
                sceKernelDelayThread(1000);
            } else {
                sceKernelDelayThread(50);
            }
        }
        return true;
    }

    bool DriveToFrames(int64_t frames, int maxFrames)
    {
        return Drive([&] { return capture_.Frames() >= frames; }, maxFrames);
    }

    // Leaves the clock standing and waits until the player blocks on it.
    static void AwaitBlockedPlayer()
    {
        while (!Channel().outputWaiting)
            sceKernelDelayThread(100);
    }

    std::vector<int16_t> Stream() const
    {
        std::vector<int16_t> all;
        for (const auto& block : capture_.Blocks())
            all.insert(all.end(), block.samples.begin(), block.samples.end());
        return all;
    }

    static int channel_;
    psp::host::AudioCapture capture_;
};

int PlayerTest::channel_ = -1;

TEST_F(PlayerTest, PlaysTheDecodedTrackAtItsVolumeAndEndsWithSilenceAndIdle)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<int16_t> decoded = Decoded("pspautotests-sample.at3");
    const std::size_t length = decoded.size() / 2;
    const std::size_t buffers = (length + 2047) / 2048;

    const Track owned = Load("pspautotests-sample.at3");
    Atrac3Music* track = owned.get();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->size, static_cast<int>(ReadFile(DataPath("pspautotests-sample.at3")).size()));
    EXPECT_EQ(track->maxSamples, 2048);
    EXPECT_EQ(track->playing, 0);
    EXPECT_EQ(track->loop, 0);
    AT3SetVolume(0.5f);
    AT3Play(track);
    EXPECT_EQ(track->playing, 1);
    EXPECT_EQ(Channel().sampleCount, 2048);

    // Played again while it plays: it goes on undisturbed.
    ASSERT_TRUE(DriveToFrames(10 * 2048, 100));
    AT3Play(track);

    ASSERT_TRUE(Drive([&] { return capture_.Frames() >= static_cast<int64_t>(buffers * 2048) && AT3PlayerIdle(); },
                      200));
    for (int i = 0; i < 30; ++i)
        sceDisplayWaitVblankStart();
    const std::vector<int16_t> out = Stream();
    ASSERT_EQ(out.size(), buffers * 2048 * 2);
    EXPECT_TRUE(Frames(out, 0, length) == Scaled(decoded, 0x4000));
    EXPECT_TRUE(Frames(out, length, buffers * 2048) == std::vector<int16_t>((buffers * 2048 - length) * 2, 0));
    const auto blocks = capture_.Blocks();
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].position, blocks[i - 1].position + 2048);

    // Played again when it has ended: one buffer of silence, and idle again.
    AT3Play(track);
    ASSERT_TRUE(Drive([&] { return capture_.Frames() > static_cast<int64_t>(buffers * 2048) && AT3PlayerIdle(); },
                      20));
    for (int i = 0; i < 30; ++i)
        sceDisplayWaitVblankStart();
    const auto after = capture_.Blocks();
    ASSERT_EQ(after.size(), buffers + 1);
    EXPECT_TRUE(after.back().samples == std::vector<int16_t>(2048 * 2, 0));
}

TEST_F(PlayerTest, ALoopingTrackGoesOnFromItsStart)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<int16_t> decoded = Decoded("awaker-snd0.at3");
    const std::size_t length = decoded.size() / 2;
    const Track track = Load("awaker-snd0.at3");
    ASSERT_NE(track, nullptr);
    track->loop = 1;
    AT3Play(track.get());
    ASSERT_TRUE(DriveToFrames(static_cast<int64_t>(length) + 8 * 1024, 400));
    AT3Stop();
    const std::vector<int16_t> out = Stream();
    EXPECT_TRUE(Frames(out, 0, length) == decoded);
    EXPECT_TRUE(Frames(out, length, length + 8 * 1024) == Frames(decoded, 0, 8 * 1024));
}

TEST_F(PlayerTest, RestartSetsThePlayingTrackBackToItsStart)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<int16_t> decoded = Decoded("awaker-snd0.at3");
    const Track track = Load("awaker-snd0.at3");
    ASSERT_NE(track, nullptr);
    AT3Play(track.get());
    ASSERT_TRUE(DriveToFrames(100 * 1024, 400));
    AT3Restart(track.get());
    ASSERT_TRUE(DriveToFrames(capture_.Frames() + 200 * 1024, 400));
    AT3Stop();

    // The output is the track up to some buffer, then the track from its
    // start (its first 100 buffers are not silent).
    const std::vector<int16_t> out = Stream();
    const std::size_t buffers = out.size() / 2048;
    ASSERT_NE(Frames(decoded, 0, 100 * 1024), std::vector<int16_t>(100 * 1024 * 2, 0));
    std::size_t restart = 0;
    for (std::size_t k = 100; k + 100 <= buffers && restart == 0; ++k)
        if (Frames(out, k * 1024, (k + 100) * 1024) == Frames(decoded, 0, 100 * 1024))
            restart = k;
    ASSERT_NE(restart, 0u);
    EXPECT_TRUE(Frames(out, 0, restart * 1024) == Frames(decoded, 0, restart * 1024));
    EXPECT_TRUE(Frames(out, restart * 1024, buffers * 1024) == Frames(decoded, 0, (buffers - restart) * 1024));
}

TEST_F(PlayerTest, StopPlayAndFreeReturnWhileThePlayerWaitsOnAStillClock)
{
    SKIP_WITHOUT_AUDIO_DATA();
    const std::vector<int16_t> first = Decoded("methane-snd0.at3");
    const std::vector<int16_t> second = Decoded("pspautotests-sample.at3");
    Track ownedA = Load("methane-snd0.at3");
    Track ownedB = Load("pspautotests-sample.at3");
    Atrac3Music* a = ownedA.get();
    Atrac3Music* b = ownedB.get();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // As at the end of a run: frames no longer come, the player waits.
    AT3Play(a);
    ASSERT_TRUE(DriveToFrames(5 * 1024, 100));
    AwaitBlockedPlayer();
    AT3Stop();
    EXPECT_TRUE(AT3PlayerIdle());

    // Played again from idle, it goes on where it stood; another track
    // played meanwhile takes over, with its own buffer size.
    AT3Play(a);
    ASSERT_TRUE(DriveToFrames(capture_.Frames() + 5 * 1024, 100));
    AwaitBlockedPlayer();
    AT3Play(b);
    EXPECT_EQ(a->playing, 0);
    EXPECT_EQ(b->playing, 1);
    EXPECT_EQ(Channel().sampleCount, 2048);
    // The two tracks' buffers, told apart by their sizes.
    auto split = [&](std::size_t frames) {
        std::vector<int16_t> of;
        for (const auto& block : capture_.Blocks())
            if (block.samples.size() == frames * 2)
                of.insert(of.end(), block.samples.begin(), block.samples.end());
        return of;
    };
    ASSERT_TRUE(Drive([&] { return split(2048).size() >= 3 * 2048 * 2; }, 100));
    AwaitBlockedPlayer();
    AT3Free(ownedB.release());
    EXPECT_TRUE(AT3PlayerIdle());
    EXPECT_FALSE(Channel().outputWaiting);
    AT3Free(ownedA.release());

    const std::vector<int16_t> ofA = split(1024);
    const std::vector<int16_t> ofB = split(2048);
    EXPECT_TRUE(ofA == Frames(first, 0, ofA.size() / 2));
    EXPECT_TRUE(ofB == Frames(second, 0, ofB.size() / 2));
}

TEST_F(PlayerTest, NullTracksAndFilesThatDoNotLoadLeaveThePlayerAlone)
{
    AT3Play(nullptr);
    AT3Free(nullptr);
    AT3Restart(nullptr);
    const std::string dir = ::testing::TempDir();
    const std::string noise = dir + "/noise.at3";
    const std::string empty = dir + "/empty.at3";
    std::FILE* f = std::fopen(noise.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 5000; ++i)
        std::fputc((i * 7919) & 0xFF, f);
    std::fclose(f);
    f = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    for (const std::string& path : {dir + "/missing.at3", dir, noise, empty})
        EXPECT_EQ(AT3Load(path.c_str()), nullptr) << path;
    std::remove(noise.c_str());
    std::remove(empty.c_str());

    for (int i = 0; i < 10; ++i)
        sceDisplayWaitVblankStart();
    EXPECT_TRUE(AT3PlayerIdle());
    EXPECT_EQ(capture_.Frames(), 0);
}

TEST_F(PlayerTest, TheVolumeIsHeldWithinRange)
{
    const struct {
        float volume;
        int expected;
    } cases[] = {{1.5f, 0x8000}, {1.0f, 0x8000}, {0.5f, 16384}, {0.3f, 9830}, {0.0f, 0}, {-0.2f, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        AT3SetVolume(c.volume);
        EXPECT_EQ(Channel().leftVolume, c.expected) << c.volume;
        EXPECT_EQ(Channel().rightVolume, c.expected) << c.volume;
    }
}

}  // namespace
