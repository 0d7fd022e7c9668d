// The chunks of separate triangles that two drawing threads share: how a
// list's draws are laid out in slots, and that each slot is worked out by
// exactly one thread while the other gets what it published.

#include "ge/shared_front_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <algorithm>
#include <vector>


namespace {

using psp::ge::SharedFrontEnd;

// The bytes from a chunk's first array to the end of its last.
struct Extent {
    const uint8_t *begin, *end;
};
Extent ExtentOf(SharedFrontEnd& f, std::size_t offset, int vertices)
{
    const SharedFrontEnd::Chunk c = f.At(offset, vertices);
    return {reinterpret_cast<const uint8_t*>(c.projected.x), reinterpret_cast<const uint8_t*>(c.rows + vertices / 3)};
}

// Places draws of these vertex counts in turn: each one's first slot.
std::vector<int> FirstSlots(const SharedFrontEnd& f, const std::vector<int>& counts)
{
    SharedFrontEnd::Layout layout;
    std::vector<int> slots;
    for (const int count : counts)
        slots.push_back(f.Place(layout, count).slot);
    return slots;
}

TEST(SharedFrontEndTest, DrawsOfSeparateTrianglesGetASlotPerChunk)
{
    // Chunks of 1020, 1020, 960; no whole triangle; one chunk of 6; none;
    // none; 59 chunks; one.
    const std::vector<int> counts = {3000, 2, 7, 0, -9, 60000, 30};
    SharedFrontEnd f;
    f.Reserve();
    EXPECT_EQ(FirstSlots(f, counts), (std::vector<int>{0, -1, 3, -1, -1, 4, 63}));

    // Every chunk's arrays hold it, in order, overlapping nothing.
    std::vector<int> vertices = {1020, 1020, 960, 6};
    for (int k = 0; k < 59; ++k)
        vertices.push_back(k < 58 ? 1020 : 60000 - 58 * 1020);
    vertices.push_back(30);
    SharedFrontEnd::Layout layout;
    std::vector<std::size_t> offsets;
    for (const int count : counts) {
        const SharedFrontEnd::Placement p = f.Place(layout, count);
        if (p.slot < 0)
            continue;
        std::size_t offset = p.offset;
        for (int left = count - count % 3; left > 0; left -= 1020) {
            offsets.push_back(offset);
            offset += SharedFrontEnd::ChunkBytes(std::min(left, 1020));
        }
    }
    ASSERT_EQ(offsets.size(), vertices.size());
    for (std::size_t s = 0; s < vertices.size(); ++s) {
        const int n = vertices[s];
        const SharedFrontEnd::Chunk c = f.At(offsets[s], n);
        const int n4 = (n + 3) / 4 * 4;
        EXPECT_GE(c.projected.y - c.projected.x, n4);
        EXPECT_GE(reinterpret_cast<int32_t*>(c.projected.z) - c.projected.y, n4);
        EXPECT_GE(c.projected.invW - c.projected.z, n4);
        EXPECT_GE(reinterpret_cast<uint8_t*>(c.projected.flags) - reinterpret_cast<uint8_t*>(c.projected.invW), n4 * 4);
        EXPECT_GE(reinterpret_cast<uint8_t*>(c.listed) - c.projected.flags, n4 + 4);
        EXPECT_GE(c.rows - c.listed, n / 3);
        if (s + 1 < vertices.size()) {
            EXPECT_LE(ExtentOf(f, offsets[s], n).end, ExtentOf(f, offsets[s + 1], vertices[s + 1]).begin);
        }
    }

    // With too little memory for the large draw, it is left to each thread;
    // the draws before and after it are still shared.
    SharedFrontEnd small(std::size_t{1} << 20);
    EXPECT_EQ(FirstSlots(small, counts), (std::vector<int>{0, -1, 3, -1, -1, -1, 4}));
    // So are draws beyond the slots there are.
    std::vector<int> many(SharedFrontEnd::kMaxSlots + 1, 3);
    many.push_back(3000);
    const std::vector<int> slots = FirstSlots(f, many);
    EXPECT_EQ(slots[SharedFrontEnd::kMaxSlots - 1], SharedFrontEnd::kMaxSlots - 1);
    EXPECT_EQ(slots[SharedFrontEnd::kMaxSlots], -1);
    EXPECT_EQ(slots.back(), -1);
}

TEST(SharedFrontEndTest, EachSlotIsWorkedOutOnceAndSeenByBoth)
{
    std::vector<int> counts;
    for (int d = 0; d < 300; ++d)
        counts.push_back(3 * (1 + d % 7));
    SharedFrontEnd f;
    f.Reserve();
    // Lists one after another reuse the slots once released.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> claims{0}, wrong{0};
        auto walk = [&] {
            SharedFrontEnd::Layout layout;
            for (const int count : counts) {
                const SharedFrontEnd::Placement p = f.Place(layout, count);
                const int s = p.slot;
                const SharedFrontEnd::Chunk c = f.At(p.offset, count);
                if (f.Claim(s)) {
                    ++claims;
                    c.listed[0] = static_cast<uint32_t>(s * 7 + round);
                    psp::ge::Selection selection;
                    selection.listed = 1;
                    selection.drawn = static_cast<uint64_t>(s + round);
                    f.Publish(s, selection);
                } else if (f.Result(s).drawn != static_cast<uint64_t>(s + round) ||
                           c.listed[0] != static_cast<uint32_t>(s * 7 + round)) {
                    ++wrong;
                }
            }
        };
        std::thread other(walk);
        walk();
        other.join();
        f.Release(300);
        EXPECT_EQ(claims.load(), 300);
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace
