#include "psp/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using psp::Arena;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// An arena over a local region of the given size, 16-aligned.
class HeapArenaTest : public ::testing::Test {
protected:
    static constexpr std::size_t kRegionSize = 1 << 20;

    HeapArenaTest() : storage_(new std::byte[kRegionSize + Arena::kAlignment]), arena_(AlignedRegion(), kRegionSize) {}

    std::byte* AlignedRegion()
    {
        const std::uintptr_t a = Address(storage_.get());
        return storage_.get() + ((Arena::kAlignment - a % Arena::kAlignment) % Arena::kAlignment);
    }

    // Frees blocks in an order unlike their addresses.
    void FreeAll(std::vector<void*>& blocks)
    {
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
        for (void* p : blocks)
            arena_.Free(p);
        blocks.clear();
    }

    std::unique_ptr<std::byte[]> storage_;
    Arena arena_;
};

TEST_F(HeapArenaTest, ExhaustionFailsCleanlyAndFreeingEverythingCoalescesBack)
{
    const std::size_t initial = arena_.FreeBytes();
    ASSERT_EQ(initial, kRegionSize - Arena::kRegionOverhead);
    ASSERT_EQ(arena_.LargestFreeBlock(), initial);

    // Requests beyond the region fail and change nothing.
    for (const std::size_t size : {kRegionSize, SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2 + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(arena_.Allocate(size), nullptr);
        EXPECT_EQ(arena_.Reallocate(nullptr, size), nullptr);
        EXPECT_EQ(arena_.AllocateAligned(64, size), nullptr);
    }
    EXPECT_EQ(arena_.FreeBytes(), initial);

    // Fill with blocks of mixed sizes until the arena refuses; it refuses only
    // when no free block is big enough, and its free count only falls.
    std::vector<void*> blocks;
    std::size_t previousFree = initial;
    for (std::size_t size : {1000u, 100u, 1u}) {
        while (void* p = arena_.Allocate(size)) {
            blocks.push_back(p);
            EXPECT_LT(arena_.FreeBytes(), previousFree);
            previousFree = arena_.FreeBytes();
        }
        EXPECT_LT(arena_.LargestFreeBlock(), size);
        EXPECT_LE(arena_.FreeBytes(), initial);
    }
    EXPECT_EQ(arena_.Allocate(0), nullptr);
    EXPECT_EQ(arena_.FreeBytes(), 0u);
    EXPECT_TRUE(arena_.CheckIntegrity());

    // The largest free block is exactly what one allocation can take.
    arena_.Free(blocks[10]);
    arena_.Free(blocks[11]);
    blocks.erase(blocks.begin() + 10, blocks.begin() + 12);
    const std::size_t largest = arena_.LargestFreeBlock();
    EXPECT_GE(largest, 2000u);
    EXPECT_EQ(arena_.Allocate(largest + 1), nullptr);
    void* whole = arena_.Allocate(largest);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(arena_.UsableSize(whole), largest);
    blocks.push_back(whole);

    FreeAll(blocks);
    EXPECT_TRUE(arena_.CheckIntegrity());
    EXPECT_EQ(arena_.FreeBytes(), initial);
    EXPECT_EQ(arena_.LargestFreeBlock(), initial);
}

TEST_F(HeapArenaTest, BlocksHonourTheirAlignment)
{
    std::vector<void*> blocks;
    for (const std::size_t alignment : {1u, 8u, 16u, 32u, 64u, 256u, 4096u, 65536u}) {
        for (const std::size_t size : {0u, 1u, 24u, 100u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << ", size " << size);
            void* p = arena_.AllocateAligned(alignment, size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Address(p) % std::max(alignment, Arena::kAlignment), 0u);
            EXPECT_GE(arena_.UsableSize(p), size);
            std::memset(p, 0x5A, size);
            blocks.push_back(p);
            void* plain = arena_.Allocate(size);
            ASSERT_NE(plain, nullptr);
            EXPECT_EQ(Address(plain) % Arena::kAlignment, 0u);
            blocks.push_back(plain);
        }
    }
    for (const std::size_t bad : {0u, 3u, 48u, 100u})
        EXPECT_EQ(arena_.AllocateAligned(bad, 16), nullptr) << "alignment " << bad;
    EXPECT_TRUE(arena_.CheckIntegrity());

    FreeAll(blocks);
    EXPECT_EQ(arena_.LargestFreeBlock(), kRegionSize - Arena::kRegionOverhead);
}

TEST(HeapArenaRegionTest, UnalignedAndTooSmallRegions)
{
    alignas(16) std::byte region[4096];
    Arena unaligned(region + 3, sizeof region - 3);
    EXPECT_EQ(unaligned.FreeBytes(), sizeof region - 16 - Arena::kRegionOverhead);
    void* p = unaligned.Allocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Address(p) % Arena::kAlignment, 0u);
    EXPECT_TRUE(unaligned.Contains(p));
    EXPECT_FALSE(unaligned.Contains(region + sizeof region));
    // Resizing to nothing frees; freeing nothing does nothing.
    EXPECT_EQ(unaligned.Reallocate(p, 0), nullptr);
    unaligned.Free(nullptr);
    EXPECT_TRUE(unaligned.CheckIntegrity());
    EXPECT_EQ(unaligned.LargestFreeBlock(), sizeof region - 16 - Arena::kRegionOverhead);

    Arena tooSmall(region, 40);
    Arena none(nullptr, sizeof region);
    Arena unset;
    for (Arena* empty : {&tooSmall, &none, &unset}) {
        EXPECT_EQ(empty->Allocate(0), nullptr);
        EXPECT_EQ(empty->AllocateAligned(64, 1), nullptr);
        EXPECT_EQ(empty->FreeBytes(), 0u);
        EXPECT_EQ(empty->LargestFreeBlock(), 0u);
        EXPECT_FALSE(empty->Contains(region));
        EXPECT_TRUE(empty->CheckIntegrity());
    }
}

// Arrays grown by one 12-byte vertex per call, a thousand times, as a mesh's
// arrays grow: their contents survive and they rarely move, whether a block
// grows alone (into its free neighbour) or beside others growing in step
// (whose blocks keep taking its neighbours).
TEST_F(HeapArenaTest, GrowingByLittleStepsRarelyMoves)
{
    constexpr int kSteps = 1000;
    constexpr std::size_t kStep = 12;
    auto expected = [](std::size_t array, std::size_t i) { return static_cast<unsigned char>(i * 7 + i / 256 + array); };
    for (const std::size_t arrays : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << arrays << " arrays");
        std::vector<unsigned char*> data(arrays);
        for (auto& d : data) {
            d = static_cast<unsigned char*>(arena_.Allocate(kStep));
            ASSERT_NE(d, nullptr);
        }
        int moves = 0;
        for (int step = 1; step <= kSteps; ++step) {
            const std::size_t used = kStep * static_cast<std::size_t>(step);
            for (std::size_t a = 0; a < arrays; ++a) {
                for (std::size_t i = used - kStep; i < used; ++i)
                    data[a][i] = expected(a, i);
                auto* grown = static_cast<unsigned char*>(arena_.Reallocate(data[a], used + kStep));
                ASSERT_NE(grown, nullptr);
                moves += grown != data[a];
                data[a] = grown;
                ASSERT_GE(arena_.UsableSize(grown), used + kStep);
            }
        }
        for (std::size_t a = 0; a < arrays; ++a)
            for (std::size_t i = 0; i < kStep * kSteps; ++i)
                ASSERT_EQ(data[a][i], expected(a, i)) << "array " << a << ", byte " << i;
        std::printf("[ moves    ] %zu array(s): %d moves in %zu reallocations\n", arrays, moves, arrays * kSteps);
        if (arrays == 1)
            EXPECT_EQ(moves, 0);
        else
            EXPECT_LT(static_cast<std::size_t>(moves), arrays * kSteps / 10);
        std::vector<void*> blocks(data.begin(), data.end());
        FreeAll(blocks);
        EXPECT_EQ(arena_.FreeBytes(), kRegionSize - Arena::kRegionOverhead);
    }

    // A block boxed in by its neighbour has to move to grow; it takes room to
    // spare along, so that its next small steps stay in place.
    void* boxed = arena_.Allocate(1000);
    void* neighbour = arena_.Allocate(16);
    ASSERT_EQ(static_cast<char*>(neighbour), static_cast<char*>(boxed) + arena_.UsableSize(boxed) + 16);
    void* moved = arena_.Reallocate(boxed, 1012);
    EXPECT_NE(moved, boxed);
    EXPECT_GE(arena_.UsableSize(moved), 1012u + 1012u / 16);
    arena_.Free(moved);
    arena_.Free(neighbour);
}

// Random allocations, frees and resizes against a model of what each block
// holds: contents survive, blocks never overlap, a request fails only when no
// free block could hold it, and the bookkeeping stays consistent.
TEST_F(HeapArenaTest, RandomisedAgainstAModel)
{
    struct Live {
        unsigned char* p;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto randomSize = [&] {
        // Mostly small, sometimes large enough to run the region out.
        const int bits = static_cast<int>(pick(pick(8) == 0 ? 17 : 11));
        return pick(std::size_t{1} << bits) + pick(2);
    };
    auto intact = [](const Live& b, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (b.p[i] != b.fill)
                return false;
        return true;
    };
    int failures = 0;
    unsigned char nextFill = 1;

    for (int op = 0; op < 40000; ++op) {
        const std::size_t kind = live.empty() ? 0 : pick(10);
        if (kind < 4) {
            const std::size_t size = randomSize();
            const std::size_t alignment = pick(4) == 0 ? std::size_t{16} << pick(6) : 0;
            auto* p = static_cast<unsigned char*>(alignment != 0 ? arena_.AllocateAligned(alignment, size)
                                                                 : arena_.Allocate(size));
            if (p == nullptr) {
                ++failures;
                // Aligned requests take room to align the block in.
                const std::size_t room = alignment != 0 ? alignment + 64 : 0;
                ASSERT_LT(arena_.LargestFreeBlock(), std::max<std::size_t>(size, 1) + room) << "op " << op;
                continue;
            }
            if (alignment != 0) {
                ASSERT_EQ(Address(p) % alignment, 0u);
            }
            std::memset(p, nextFill, size);
            live.push_back({p, size, nextFill++});
        } else if (kind < 7) {
            const std::size_t i = pick(live.size());
            ASSERT_TRUE(intact(live[i], live[i].size)) << "op " << op;
            arena_.Free(live[i].p);
            live[i] = live.back();
            live.pop_back();
        } else {
            Live& b = live[pick(live.size())];
            const std::size_t size = std::max<std::size_t>(1, pick(3) == 0 ? randomSize() : b.size + pick(64));
            auto* p = static_cast<unsigned char*>(arena_.Reallocate(b.p, size));
            if (p == nullptr) {
                ++failures;
                ASSERT_TRUE(intact(b, b.size)) << "a failed resize changed the block, op " << op;
                continue;
            }
            ASSERT_TRUE(intact({p, b.size, b.fill}, std::min(size, b.size))) << "op " << op;
            b.p = p;
            b.size = size;
            std::memset(p, b.fill, size);
        }

        if (op % 500 == 0) {
            ASSERT_TRUE(arena_.CheckIntegrity()) << "op " << op;
            std::vector<Live> sorted = live;
            std::sort(sorted.begin(), sorted.end(), [](const Live& a, const Live& b) { return a.p < b.p; });
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                ASSERT_TRUE(intact(sorted[i], sorted[i].size));
                ASSERT_GE(arena_.UsableSize(sorted[i].p), sorted[i].size);
                ASSERT_TRUE(arena_.Contains(sorted[i].p + sorted[i].size - (sorted[i].size != 0)));
                if (i + 1 < sorted.size()) {
                    ASSERT_LE(Address(sorted[i].p + arena_.UsableSize(sorted[i].p)), Address(sorted[i + 1].p));
                }
            }
        }
    }
    EXPECT_GT(failures, 0) << "the run never filled the region";

    for (const Live& b : live) {
        ASSERT_TRUE(intact(b, b.size));
        arena_.Free(b.p);
    }
    EXPECT_TRUE(arena_.CheckIntegrity());
    EXPECT_EQ(arena_.FreeBytes(), kRegionSize - Arena::kRegionOverhead);
}

using HeapArenaDeathTest = HeapArenaTest;

TEST_F(HeapArenaDeathTest, MisuseIsReportedNotAbsorbed)
{
    void* a = arena_.Allocate(64);
    void* b = arena_.Allocate(64);
    void* c = arena_.Allocate(64);
    ASSERT_NE(c, nullptr);
    arena_.Free(a);
    // b's block merges with the free block before it once freed; freeing it
    // again must still be caught.
    arena_.Free(b);
    int local = 0;

    EXPECT_DEATH(arena_.Free(a), "free\\(0x[0-9a-f]+\\): block already freed \\(double free\\)");
    EXPECT_DEATH(arena_.Free(b), "double free");
    EXPECT_DEATH(arena_.Reallocate(a, 100), "realloc.*double free");
    EXPECT_DEATH(arena_.Free(static_cast<char*>(c) + 16), "not from this heap");
    EXPECT_DEATH(arena_.Free(&local), "pointer not from this heap");
    EXPECT_DEATH(arena_.UsableSize(static_cast<char*>(c) + 1), "pointer not from this heap");
    // A header overwritten by a stray write is not trusted.
    std::memset(static_cast<char*>(c) - 16, 0, 16);
    EXPECT_DEATH(arena_.Free(c), "not from this heap");
}

// In the test programs the process keeps the host's allocator: the heap
// controls link and report that no budget is in force.
TEST(HeapControlsTest, WithoutTheProgramHeapNoBudgetIsInForce)
{
    EXPECT_EQ(psp::host::HeapBudget(), 0u);
    EXPECT_EQ(psp::host::HeapFreeBytes(), 0u);
    EXPECT_FALSE(psp::host::SetHeapBudget(1 << 20));

    EXPECT_FALSE(psp::host::InPlatformScope());
    {
        psp::host::PlatformScope outer;
        {
            psp::host::PlatformScope inner;
            EXPECT_TRUE(psp::host::InPlatformScope());
        }
        EXPECT_TRUE(psp::host::InPlatformScope());
    }
    EXPECT_FALSE(psp::host::InPlatformScope());
}

}  // namespace
