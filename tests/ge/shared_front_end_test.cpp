// The chunks of separate triangles that two drawing threads share: how a
// list's draws are laid out in slots, and that each slot is worked out by
// exactly one thread while the other gets what it published.

#include "ge/shared_front_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ge/commands.h"
#include "psp/gu.h"

namespace {

using psp::ge::Op;
using psp::ge::SharedFrontEnd;

void RecordDraw(psp::ge::Recorder& list, int primitive, int count)
{
    list.Begin(Op::kDraw, 5);
    list.Int(primitive);
    list.Int(GU_TEXTURE_32BITF | GU_NORMAL_32BITF | GU_VERTEX_32BITF);
    list.Int(count);
    list.Pointer(&list);  // never read here
}

// The bytes from a slot's first array to the end of its last.
struct Extent {
    const uint8_t *begin, *end;
};
Extent ExtentOf(const SharedFrontEnd& f, int slot, int vertices)
{
    const SharedFrontEnd::Chunk c = f.At(slot);
    return {reinterpret_cast<const uint8_t*>(c.projected.x), reinterpret_cast<const uint8_t*>(c.rows + vertices / 3)};
}

TEST(SharedFrontEndTest, DrawsOfSeparateTrianglesGetASlotPerChunk)
{
    psp::ge::Recorder list;
    list.Reset();
    list.Begin(Op::kEnable, 1);
    list.Int(GU_CULL_FACE);
    RecordDraw(list, GU_TRIANGLES, 3000);        // 0: chunks of 1020, 1020, 960
    RecordDraw(list, GU_TRIANGLE_STRIP, 3000);   // not numbered
    RecordDraw(list, GU_TRIANGLES, 2);           // 1: no whole triangle
    RecordDraw(list, GU_TRIANGLES, 7);           // 2: one chunk of 6
    RecordDraw(list, GU_TRIANGLES, 0);           // 3
    RecordDraw(list, GU_TRIANGLES, -9);          // 4
    RecordDraw(list, GU_TRIANGLES, 60000);       // 5: 59 chunks
    RecordDraw(list, GU_TRIANGLES, 30);          // 6

    SharedFrontEnd f;
    f.Prepare(list.Words());
    const int expected[] = {0, -1, 3, -1, -1, 4, 63, -1};
    for (int ordinal = 0; ordinal < 8; ++ordinal)
        EXPECT_EQ(f.FirstSlot(ordinal), expected[ordinal]) << "draw " << ordinal;
    EXPECT_EQ(f.FirstSlot(-1), -1);

    // Every slot's arrays hold its chunk, in order, overlapping nothing.
    std::vector<int> vertices = {1020, 1020, 960, 6};
    for (int k = 0; k < 59; ++k)
        vertices.push_back(k < 58 ? 1020 : 60000 - 58 * 1020);
    vertices.push_back(30);
    for (std::size_t s = 0; s < vertices.size(); ++s) {
        const int n = vertices[s];
        const SharedFrontEnd::Chunk c = f.At(static_cast<int>(s));
        const int n4 = (n + 3) / 4 * 4;
        EXPECT_GE(c.projected.y - c.projected.x, n4);
        EXPECT_GE(reinterpret_cast<int32_t*>(c.projected.z) - c.projected.y, n4);
        EXPECT_GE(c.projected.invW - c.projected.z, n4);
        EXPECT_GE(reinterpret_cast<uint8_t*>(c.projected.flags) - reinterpret_cast<uint8_t*>(c.projected.invW), n4 * 4);
        EXPECT_GE(reinterpret_cast<uint8_t*>(c.listed) - c.projected.flags, n4 + 4);
        EXPECT_GE(c.rows - c.listed, n / 3);
        if (s + 1 < vertices.size()) {
            EXPECT_LE(ExtentOf(f, static_cast<int>(s), n).end, ExtentOf(f, static_cast<int>(s) + 1, vertices[s + 1]).begin);
        }
    }

    // With too little memory for the large draw, it is left to each thread;
    // the draws before and after it are still shared.
    SharedFrontEnd small(std::size_t{1} << 20);
    small.Prepare(list.Words());
    EXPECT_EQ(small.FirstSlot(0), 0);
    EXPECT_EQ(small.FirstSlot(2), 3);
    EXPECT_EQ(small.FirstSlot(5), -1);
    EXPECT_EQ(small.FirstSlot(6), 4);
}

TEST(SharedFrontEndTest, EachSlotIsWorkedOutOnceAndSeenByBoth)
{
    psp::ge::Recorder list;
    list.Reset();
    for (int d = 0; d < 300; ++d)
        RecordDraw(list, GU_TRIANGLES, 3 * (1 + d % 7));
    SharedFrontEnd f;
    // Lists one after another reuse the slots.
    for (int round = 0; round < 20; ++round) {
        f.Prepare(list.Words());
        std::atomic<int> claims{0}, wrong{0};
        auto walk = [&] {
            for (int s = 0; s < 300; ++s) {
                const SharedFrontEnd::Chunk c = f.At(s);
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
        EXPECT_EQ(claims.load(), 300);
        EXPECT_EQ(wrong.load(), 0);
    }
}

}  // namespace
