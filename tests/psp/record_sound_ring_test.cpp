// The recorder's sound ring: buffers mixed by their place on the audio
// timeline, taken by the encoder, and what comes too late.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/record_sound_ring.h"

namespace {

using psp::detail::RecordSoundRing;

// A block of `frames` stereo frames at `position`, every sample `value`.
struct Block {
    Block(int64_t position, int frames, int16_t value) : samples(static_cast<std::size_t>(frames) * 2, value)
    {
        block.position = position;
        block.frames = frames;
        block.samples = samples.data();
    }
    std::vector<int16_t> samples;
    psp::host::AudioBlock block;
};

struct Taken {
    std::vector<float> left;
    std::vector<float> right;
};

Taken Take(RecordSoundRing& ring, int64_t first, int count)
{
    Taken t{std::vector<float>(static_cast<std::size_t>(count), -9.0f),
            std::vector<float>(static_cast<std::size_t>(count), -9.0f)};
    ring.Take(t.left.data(), t.right.data(), first, count);
    return t;
}

TEST(RecordSoundRingTest, MixesByTimelinePlaceClampsAndEmptiesWhatIsTaken)
{
    RecordSoundRing ring;
    const Block a(100, 4, 8192);
    const Block b(102, 4, 30000);
    ring.Mix(a.block);
    ring.Mix(b.block);
    const Taken t = Take(ring, 99, 8);
    const std::vector<float> expected{0.0f, 0.25f, 0.25f, 1.0f, 1.0f, 30000.0f / 32768.0f, 30000.0f / 32768.0f, 0.0f};
    EXPECT_EQ(t.left, expected);
    EXPECT_EQ(t.right, expected);
    EXPECT_EQ(ring.LateFrames(), 0);
    // Taken places are empty again, and what comes after them is kept.
    const Block c(107, 2, 16384);
    ring.Mix(c.block);
    EXPECT_EQ(Take(ring, 107, 2).left, (std::vector<float>{0.5f, 0.5f}));
}

TEST(RecordSoundRingTest, SoundBehindWhatWasTakenIsLateOnlyOnceTakingBegan)
{
    RecordSoundRing ring;
    // Before the encoder takes anything, sound far ahead pushes out the
    // oldest without counting it late.
    const Block early(0, 4, 1000);
    const Block far(RecordSoundRing::kFrames + 10, 4, 1000);
    const Block behind(5, 2, 1000);  // now behind what the ring holds
    ring.Mix(early.block);
    ring.Mix(far.block);
    ring.Mix(behind.block);
    EXPECT_EQ(ring.LateFrames(), 0);
    EXPECT_EQ(Take(ring, 11, 3).left, (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // Once it does, a block that straddles the taken edge is late in part.
    const Block straddling(12, 4, 1000);
    ring.Mix(straddling.block);
    EXPECT_EQ(ring.LateFrames(), 2);
    EXPECT_EQ(Take(ring, 14, 2).left, (std::vector<float>{1000.0f / 32768.0f, 1000.0f / 32768.0f}));
}

}  // namespace
