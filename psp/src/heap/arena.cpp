// The program's heap allocator and the controls of the process-wide heap.
//
// Blocks carry boundary tags: a 16-byte header (size, flags, magic) in front
// of every block, and a footer (the size again) at the end of every free
// block, so that a freed block finds and merges both neighbours at once.
// Free blocks sit in segregated lists, one per size class: powers of two
// split into eight sub-classes each, with a bitmap over the lists so that
// finding a fitting list is a couple of bit scans.
//
// This file must never allocate: the process-wide allocator is built on it.

#include "psp/heap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace psp {

namespace {

using std::size_t;
using std::uintptr_t;

constexpr size_t kHeader = 16;
constexpr size_t kFooter = sizeof(std::uint64_t);
// A free block holds its header, two list links and its footer.
constexpr size_t kMinBlock = 48;
// Blocks below this size fall in the linear classes of class 0.
constexpr size_t kLinearLimit = size_t{8} * Arena::kAlignment;

constexpr std::uint64_t kUsed = 1;
constexpr std::uint64_t kPrevUsed = 2;
constexpr std::uint64_t kFlagMask = Arena::kAlignment - 1;

constexpr std::uint32_t kMagicUsed = 0x5EB1A11Cu;
constexpr std::uint32_t kMagicFree = 0xF4EEB10Cu;
constexpr std::uint32_t kMagicFence = 0xFE9CE5E7u;

constexpr size_t AlignUp(size_t n, size_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

// The magic mixes in the block's address, so that a copied header or a
// stray pattern in user data does not pass for a live block elsewhere.
std::uint32_t Magic(const void* block, std::uint32_t kind)
{
    return kind ^ static_cast<std::uint32_t>(reinterpret_cast<uintptr_t>(block) >> 4);
}

// Writes "psp heap: <operation>(0x...): <problem>" to stderr and aborts.
// Formats by hand: nothing here may allocate.
[[noreturn]] void Fail(const char* operation, const void* p, const char* problem)
{
    char line[256];
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s != '\0' && n < sizeof line)
            line[n++] = *s++;
    };
    put("psp heap: ");
    put(operation);
    put("(0x");
    char digits[2 * sizeof(uintptr_t) + 1];
    uintptr_t value = reinterpret_cast<uintptr_t>(p);
    for (int i = static_cast<int>(sizeof digits) - 2; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789abcdef"[value & 15];
    digits[sizeof digits - 1] = '\0';
    put(digits);
    put("): ");
    put(problem);
    put("\n");
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, n);
    std::abort();
}

struct ClassIndex {
    int cls;
    int sub;
};

// The class whose range holds blockSize.
ClassIndex ClassOf(size_t blockSize)
{
    if (blockSize < kLinearLimit)
        return {0, static_cast<int>(blockSize / Arena::kAlignment)};
    const int log2 = std::bit_width(blockSize) - 1;
    return {log2 - 6, static_cast<int>(blockSize >> (log2 - 3)) - 8};
}

// blockSize rounded up to the start of a class, so that every block in that
// class's list is big enough. Sizes in the linear classes are exact already.
size_t RoundToClass(size_t blockSize)
{
    if (blockSize < kLinearLimit)
        return blockSize;
    const size_t step = size_t{1} << (std::bit_width(blockSize) - 4);
    return (blockSize + step - 1) & ~(step - 1);
}

}  // namespace

struct Arena::Block {
    std::uint64_t sizeFlags;
    std::uint32_t magic;
    std::uint32_t unused;
    // Free blocks only:
    Block* next;
    Block* prev;

    size_t Size() const { return static_cast<size_t>(sizeFlags & ~kFlagMask); }
    bool IsUsed() const { return (sizeFlags & kUsed) != 0; }
    bool IsPrevUsed() const { return (sizeFlags & kPrevUsed) != 0; }
    char* Bytes() { return reinterpret_cast<char*>(this); }
    void* Payload() { return Bytes() + kHeader; }
    Block* Next() { return reinterpret_cast<Block*>(Bytes() + Size()); }
    std::uint64_t& Footer() { return *reinterpret_cast<std::uint64_t*>(Bytes() + Size() - kFooter); }
    // The block before this one; only valid when it is free.
    Block* Prev() { return reinterpret_cast<Block*>(Bytes() - reinterpret_cast<std::uint64_t*>(this)[-1]); }

    static Block* Of(const void* payload)
    {
        return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(payload)) - kHeader);
    }
};

static_assert(kHeader % Arena::kAlignment == 0 && 2 * kHeader == Arena::kRegionOverhead);
static_assert(kMinBlock >= kHeader + 2 * sizeof(void*) + kFooter && kMinBlock % Arena::kAlignment == 0);

Arena::Arena(void* region, size_t size) noexcept
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(region);
    if (region == nullptr || size > UINTPTR_MAX - start)
        return;
    const uintptr_t low = AlignUp(start, kAlignment);
    const uintptr_t high = (start + size) & ~uintptr_t{kAlignment - 1};
    if (high <= low || high - low < kMinBlock + kHeader)
        return;

    begin_ = reinterpret_cast<char*>(low);
    end_ = reinterpret_cast<char*>(high - kHeader);

    auto* fence = reinterpret_cast<Block*>(end_);
    fence->sizeFlags = kUsed;
    fence->magic = Magic(fence, kMagicFence);

    auto* first = reinterpret_cast<Block*>(begin_);
    first->sizeFlags = static_cast<std::uint64_t>(end_ - begin_) | kPrevUsed;
    first->magic = Magic(first, kMagicUsed);
    Release(first);
}

bool Arena::Contains(const void* p) const noexcept
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(begin_) && a < reinterpret_cast<uintptr_t>(end_);
}

void Arena::InsertFree(Block* block) noexcept
{
    const ClassIndex at = ClassOf(block->Size());
    Block*& head = heads_[at.cls][at.sub];
    block->prev = nullptr;
    block->next = head;
    if (head != nullptr)
        head->prev = block;
    head = block;
    classMap_ |= std::uint64_t{1} << at.cls;
    subClassMap_[at.cls] |= 1u << at.sub;
    freeBytes_ += block->Size() - kHeader;
}

void Arena::RemoveFree(Block* block) noexcept
{
    const ClassIndex at = ClassOf(block->Size());
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        heads_[at.cls][at.sub] = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;
    if (heads_[at.cls][at.sub] == nullptr) {
        subClassMap_[at.cls] &= ~(1u << at.sub);
        if (subClassMap_[at.cls] == 0)
            classMap_ &= ~(std::uint64_t{1} << at.cls);
    }
    freeBytes_ -= block->Size() - kHeader;
}

Arena::Block* Arena::FindFree(size_t blockSize) noexcept
{
    // Good fit in constant time: the first non-empty list at or above the
    // class that starts at or above blockSize.
    ClassIndex at = ClassOf(RoundToClass(blockSize));
    std::uint32_t subs = at.cls < kClasses ? subClassMap_[at.cls] & (~0u << at.sub) : 0;
    if (subs == 0 && at.cls + 1 < kClasses) {
        const std::uint64_t classes = classMap_ & (~std::uint64_t{0} << (at.cls + 1));
        if (classes != 0) {
            at.cls = std::countr_zero(classes);
            subs = subClassMap_[at.cls];
        }
    }
    if (subs != 0)
        return heads_[at.cls][std::countr_zero(subs)];

    // Nearly full: a block of blockSize's own class may still fit.
    const ClassIndex own = ClassOf(blockSize);
    for (Block* b = heads_[own.cls][own.sub]; b != nullptr; b = b->next)
        if (b->Size() >= blockSize)
            return b;
    return nullptr;
}

// Marks a used block free, merges it with free neighbours and files it.
void Arena::Release(Block* block) noexcept
{
    size_t size = block->Size();
    Block* next = block->Next();
    if (!next->IsUsed()) {
        RemoveFree(next);
        size += next->Size();
    }
    if (!block->IsPrevUsed()) {
        // The header left inside the merged block keeps a free magic, so that
        // freeing it again is still recognised.
        block->magic = Magic(block, kMagicFree);
        Block* prev = block->Prev();
        RemoveFree(prev);
        size += prev->Size();
        block = prev;
    }
    block->sizeFlags = size | (block->sizeFlags & kPrevUsed);
    block->magic = Magic(block, kMagicFree);
    block->Footer() = size;
    block->Next()->sizeFlags &= ~kPrevUsed;
    InsertFree(block);
}

// Shrinks a used block to keep bytes, freeing the rest when it makes a block.
void Arena::Split(Block* block, size_t keep) noexcept
{
    const size_t size = block->Size();
    if (size - keep < kMinBlock)
        return;
    block->sizeFlags = keep | (block->sizeFlags & kFlagMask);
    auto* tail = reinterpret_cast<Block*>(block->Bytes() + keep);
    tail->sizeFlags = (size - keep) | kUsed | kPrevUsed;
    tail->magic = Magic(tail, kMagicUsed);
    Release(tail);
}

Arena::Block* Arena::TakeBlock(size_t blockSize) noexcept
{
    Block* block = FindFree(blockSize);
    if (block == nullptr)
        return nullptr;
    RemoveFree(block);
    block->sizeFlags |= kUsed;
    block->magic = Magic(block, kMagicUsed);
    block->Next()->sizeFlags |= kPrevUsed;
    Split(block, blockSize);
    return block;
}

namespace {

// The block size that holds size bytes, or 0 when no arena of this extent
// could hold it.
size_t BlockSizeFor(size_t size, size_t extent)
{
    if (size > extent)
        return 0;
    return std::max(AlignUp(size + kHeader, Arena::kAlignment), kMinBlock);
}

}  // namespace

void* Arena::Allocate(size_t size) noexcept
{
    const size_t blockSize = BlockSizeFor(size, static_cast<size_t>(end_ - begin_));
    if (blockSize == 0)
        return nullptr;
    Block* block = TakeBlock(blockSize);
    return block != nullptr ? block->Payload() : nullptr;
}

void* Arena::AllocateAligned(size_t alignment, size_t size) noexcept
{
    if (!std::has_single_bit(alignment))
        return nullptr;
    if (alignment <= kAlignment)
        return Allocate(size);
    const size_t extent = static_cast<size_t>(end_ - begin_);
    const size_t blockSize = BlockSizeFor(size, extent);
    if (blockSize == 0 || alignment > extent)
        return nullptr;

    // Take enough to find an aligned address with room for a free block in
    // front of it, then give back what lies before and after.
    Block* block = TakeBlock(blockSize + alignment + kMinBlock);
    if (block == nullptr)
        return nullptr;
    const uintptr_t payload = reinterpret_cast<uintptr_t>(block->Payload());
    uintptr_t aligned = AlignUp(payload, alignment);
    if (aligned != payload) {
        if (aligned - payload < kMinBlock)
            aligned += alignment;
        const size_t lead = aligned - payload;
        auto* rest = reinterpret_cast<Block*>(block->Bytes() + lead);
        rest->sizeFlags = (block->Size() - lead) | kUsed;
        rest->magic = Magic(rest, kMagicUsed);
        block->sizeFlags = lead | (block->sizeFlags & kFlagMask);
        Release(block);
        block = rest;
    }
    Split(block, blockSize);
    return block->Payload();
}

Arena::Block* Arena::CheckedBlock(const void* p, const char* operation) const noexcept
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (!Contains(p) || a % kAlignment != 0 || a < reinterpret_cast<uintptr_t>(begin_) + kHeader)
        Fail(operation, p, "pointer not from this heap");
    Block* block = Block::Of(p);
    if (block->magic == Magic(block, kMagicFree))
        Fail(operation, p, "block already freed (double free)");
    if (block->magic != Magic(block, kMagicUsed) || !block->IsUsed())
        Fail(operation, p, "pointer not from this heap, or its block header was overwritten");
    const size_t size = block->Size();
    if (size < kMinBlock || size > static_cast<size_t>(end_ - block->Bytes()) || !block->Next()->IsPrevUsed())
        Fail(operation, p, "block header overwritten");
    return block;
}

void Arena::Free(void* p) noexcept
{
    if (p == nullptr)
        return;
    Release(CheckedBlock(p, "free"));
}

size_t Arena::UsableSize(const void* p) const noexcept
{
    if (p == nullptr)
        return 0;
    return CheckedBlock(p, "usable size")->Size() - kHeader;
}

void* Arena::Reallocate(void* p, size_t size) noexcept
{
    if (p == nullptr)
        return Allocate(size);
    Block* block = CheckedBlock(p, "realloc");
    if (size == 0) {
        Release(block);
        return nullptr;
    }
    const size_t blockSize = BlockSizeFor(size, static_cast<size_t>(end_ - begin_));
    if (blockSize == 0)
        return nullptr;
    // Growth takes room to spare, up to the next eighth of a power of two.
    const size_t roomy = RoundToClass(blockSize);
    const size_t current = block->Size();
    if (blockSize <= current) {
        Split(block, std::min(current, roomy));
        return p;
    }

    Block* next = block->Next();
    if (!next->IsUsed() && current + next->Size() >= blockSize) {
        const size_t merged = current + next->Size();
        RemoveFree(next);
        block->sizeFlags = merged | (block->sizeFlags & kFlagMask);
        block->Next()->sizeFlags |= kPrevUsed;
        Split(block, std::min(merged, roomy));
        return p;
    }

    Block* moved = TakeBlock(roomy);
    if (moved == nullptr)
        moved = TakeBlock(blockSize);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved->Payload(), p, current - kHeader);
    Release(block);
    return moved->Payload();
}

size_t Arena::LargestFreeBlock() const noexcept
{
    if (classMap_ == 0)
        return 0;
    const int cls = std::bit_width(classMap_) - 1;
    const int sub = std::bit_width(subClassMap_[cls]) - 1;
    size_t largest = 0;
    for (const Block* b = heads_[cls][sub]; b != nullptr; b = b->next)
        largest = std::max(largest, b->Size());
    return largest - kHeader;
}

bool Arena::CheckIntegrity() const noexcept
{
    if (begin_ == nullptr)
        return freeBytes_ == 0 && classMap_ == 0;

    size_t freeBlocks = 0;
    size_t freeTotal = 0;
    bool prevUsed = true;
    auto* block = reinterpret_cast<Block*>(begin_);
    while (block->Bytes() != end_) {
        const size_t size = block->Size();
        if (size < kMinBlock || size % kAlignment != 0 || size > static_cast<size_t>(end_ - block->Bytes()))
            return false;
        if (block->IsPrevUsed() != prevUsed)
            return false;
        if (block->IsUsed()) {
            if (block->magic != Magic(block, kMagicUsed))
                return false;
        } else {
            if (!prevUsed || block->magic != Magic(block, kMagicFree) || block->Footer() != size)
                return false;
            ++freeBlocks;
            freeTotal += size - kHeader;
        }
        prevUsed = block->IsUsed();
        block = block->Next();
    }
    if (!block->IsUsed() || block->IsPrevUsed() != prevUsed || block->magic != Magic(block, kMagicFence))
        return false;

    size_t listed = 0;
    for (int cls = 0; cls < kClasses; ++cls) {
        if (((classMap_ >> cls) & 1) != (subClassMap_[cls] != 0 ? 1u : 0u))
            return false;
        for (int sub = 0; sub < kSubClasses; ++sub) {
            const Block* head = heads_[cls][sub];
            if (((subClassMap_[cls] >> sub) & 1) != (head != nullptr ? 1u : 0u))
                return false;
            const Block* prev = nullptr;
            for (const Block* b = head; b != nullptr; prev = b, b = b->next) {
                if (b->IsUsed() || b->prev != prev || !Contains(b))
                    return false;
                const ClassIndex at = ClassOf(b->Size());
                if (at.cls != cls || at.sub != sub || ++listed > freeBlocks)
                    return false;
            }
        }
    }
    return listed == freeBlocks && freeTotal == freeBytes_;
}

}  // namespace psp

// ---------------------------------------------------------------------------
// Controls of the process-wide heap. The psp_heap library, when linked,
// provides the hooks; without it they stay null and the controls report that
// no budget is in force.

extern "C" {
bool psp_heap_set_budget(std::size_t bytes) __attribute__((weak));
std::size_t psp_heap_budget() __attribute__((weak));
std::size_t psp_heap_free_bytes() __attribute__((weak));
}

namespace psp::host {

namespace detail {
constinit thread_local int platformDepth __attribute__((tls_model("initial-exec"))) = 0;
}

bool SetHeapBudget(std::size_t bytes)
{
    return psp_heap_set_budget != nullptr && psp_heap_set_budget(bytes);
}

std::size_t HeapBudget()
{
    return psp_heap_budget != nullptr ? psp_heap_budget() : 0;
}

std::size_t HeapFreeBytes()
{
    return psp_heap_free_bytes != nullptr ? psp_heap_free_bytes() : 0;
}

PlatformScope::PlatformScope() noexcept { ++detail::platformDepth; }

PlatformScope::~PlatformScope() { --detail::platformDepth; }

void EnterPlatformThread() noexcept { ++detail::platformDepth; }

bool InPlatformScope() noexcept { return detail::platformDepth > 0; }

}  // namespace psp::host
