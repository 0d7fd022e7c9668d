#pragma once
// The program's heap: one block of fixed size, taken at the program's first
// allocation and never growing, as the handheld gives its user programs.
//
// psp::Arena is the allocator that manages such a block. psp::host holds the
// controls of the process-wide heap that the psp_heap library installs in
// place of the C library's malloc family; without that library linked (unit
// tests, the sanitizer build) the controls still link and report "no budget".

#include <cstddef>
#include <cstdint>

namespace psp {

// An allocator over one caller-given memory region. Every block is aligned to
// 16 bytes. Allocation fails by returning null (it never throws and never asks
// for more memory). Freeing a block twice or freeing a pointer the arena did
// not hand out is reported on stderr and aborts the process whenever the
// block's header shows it. Not thread-safe: callers serialise.
class Arena {
public:
    static constexpr std::size_t kAlignment = 16;
    // Bookkeeping an empty arena keeps: over a 16-aligned region of n bytes
    // (n a multiple of 16) a fresh arena has n - kRegionOverhead free bytes.
    static constexpr std::size_t kRegionOverhead = 32;

    // An arena with no memory: every allocation fails.
    constexpr Arena() noexcept = default;
    // Manages [region, region + size). The region must stay valid and
    // untouched by anyone else for the arena's lifetime.
    Arena(void* region, std::size_t size) noexcept;

    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // A block of at least size bytes (size 0 gives a block too), or null.
    void* Allocate(std::size_t size) noexcept;
    // A block of at least size bytes whose address is a multiple of
    // alignment (a power of two), or null, also for a bad alignment.
    void* AllocateAligned(std::size_t alignment, std::size_t size) noexcept;
    // Returns p's block to the arena; null is ignored.
    void Free(void* p) noexcept;
    // Resizes p's block to at least size bytes, keeping its contents up to
    // the smaller of the two sizes. Grows in place when the next block is
    // free, and grows with some room to spare, so that a block growing by a
    // little at a time rarely moves. Null p allocates; size 0 frees p and
    // returns null. On failure returns null and leaves p untouched.
    void* Reallocate(void* p, std::size_t size) noexcept;
    // How many bytes p's block can hold (at least what was asked for).
    std::size_t UsableSize(const void* p) const noexcept;

    // Whether p points into the managed region (says nothing about whether p
    // is a live block).
    bool Contains(const void* p) const noexcept;
    // The bytes all free blocks could hold if each were allocated whole.
    std::size_t FreeBytes() const noexcept { return freeBytes_; }
    // The largest size one Allocate call can succeed with now.
    std::size_t LargestFreeBlock() const noexcept;
    // Walks every block and free list and checks the heap's bookkeeping.
    // Returns false on the first inconsistency found. Linear in the heap.
    bool CheckIntegrity() const noexcept;

private:
    struct Block;

    static constexpr int kSubClassBits = 3;
    static constexpr int kSubClasses = 1 << kSubClassBits;
    static constexpr int kClasses = 64;

    Block* TakeBlock(std::size_t blockSize) noexcept;
    Block* FindFree(std::size_t blockSize) noexcept;
    void InsertFree(Block* block) noexcept;
    void RemoveFree(Block* block) noexcept;
    void Split(Block* block, std::size_t keep) noexcept;
    void Release(Block* block) noexcept;
    Block* CheckedBlock(const void* p, const char* operation) const noexcept;

    char* begin_ = nullptr;  // first block header
    char* end_ = nullptr;    // end fence header
    std::size_t freeBytes_ = 0;
    std::uint64_t classMap_ = 0;
    std::uint32_t subClassMap_[kClasses] = {};
    Block* heads_[kClasses][kSubClasses] = {};
};

namespace host {

// The program's heap budget in bytes when no other is set: the handheld's
// 24 MiB of user memory less the program's own size.
inline constexpr std::size_t kDefaultHeapBudget = 22u * 1024u * 1024u;

// Sets the size of the program's heap. Only possible before the program's
// first allocation (the program starts at its own static initialisation;
// what the run-time libraries allocate while loading is theirs): returns
// false, changing nothing, afterwards, for 0, or when no budget is in force.
bool SetHeapBudget(std::size_t bytes);
// The size of the program's heap, or 0 when no budget is in force.
std::size_t HeapBudget();
// The bytes the program's heap could still hand out, or 0 when no budget is
// in force (check HeapBudget() first).
std::size_t HeapFreeBytes();

// While an instance lives, the current thread's allocations are the
// platform's own (window, audio, decoder): they come from the host's
// allocator and do not count against the program's heap. Scopes nest.
class PlatformScope {
public:
    PlatformScope() noexcept;
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;
};

// Marks the current thread, for the rest of its life, as a platform thread
// whose allocations are all the platform's own. Call first thing on the
// host's window, audio and decoder threads.
void EnterPlatformThread() noexcept;

// Whether the current thread's allocations are the platform's right now.
bool InPlatformScope() noexcept;

namespace detail {
// How many platform scopes the current thread is in; the allocator reads it
// on every allocation, so it must be reachable without allocating.
extern constinit thread_local int platformDepth __attribute__((tls_model("initial-exec")));
}  // namespace detail

}  // namespace host
}  // namespace psp
