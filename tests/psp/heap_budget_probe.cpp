// Runs the program's heap for real: a small budget, measured the way the demo
// measures its free memory (10240-byte blocks until one fails), with C++
// allocation failing as it must and the platform's allocations outside it.
//
//   heap_budget_probe                   checks a 1 MiB heap; exits 0 when sound
//   heap_budget_probe --default-budget  only counts the blocks the default
//                                       heap holds
//
// Nothing here allocates before the budget is set.

#include "psp/heap.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <thread>

namespace {

constexpr std::size_t kBlock = 10240;
constexpr std::size_t kBudget = std::size_t{1} << 20;
constexpr std::size_t kMaxBlocks = 4096;
void* blocks[kMaxBlocks];

int failures = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "heap_budget_probe: FAILED: %s\n", what);
        ++failures;
    }
}

// Allocates blocks until one fails; the blocks stay allocated.
std::size_t FillWithBlocks()
{
    std::size_t count = 0;
    while (count < kMaxBlocks) {
        void* p = std::malloc(kBlock);
        if (p == nullptr)
            break;
        std::memset(p, 0xA5, kBlock);
        blocks[count++] = p;
    }
    return count;
}

void FreeBlocks(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::free(blocks[i]);
}

bool Aligned(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

int CountDefaultBudget()
{
    const std::size_t budget = psp::host::HeapBudget();
    const std::size_t count = FillWithBlocks();
    const std::size_t left = psp::host::HeapFreeBytes();
    FreeBlocks(count);
    std::printf("budget %zu bytes: %zu blocks of %zu bytes, %zu bytes left\n", budget, count, kBlock, left);
    return count > 0 && count < kMaxBlocks ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--default-budget") == 0)
        return CountDefaultBudget();

    Check(psp::host::SetHeapBudget(kBudget), "the budget can be set before the first allocation");
    Check(psp::host::HeapBudget() == kBudget, "the budget reads back");
    const std::size_t fresh = psp::host::HeapFreeBytes();
    Check(fresh > kBudget - 64 && fresh <= kBudget, "an unused heap is nearly all free");

    errno = 0;
    const std::size_t count = FillWithBlocks();
    Check(errno == ENOMEM, "a failed malloc sets ENOMEM");
    Check(count == kBudget / (kBlock + 16), "the heap holds as many blocks as its size allows");
    Check(psp::host::HeapFreeBytes() < kBlock, "a full heap reports less than a block free");
    Check(!psp::host::SetHeapBudget(2 * kBudget), "the budget is fixed once the heap is in use");
    Check(psp::host::HeapBudget() == kBudget, "a refused budget changes nothing");

    // C++ allocation fails as it must, also with the heap full.
    bool threw = false;
    try {
        char* volatile big = new char[2 * kBudget];
        delete[] big;
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    Check(threw, "new of more than the heap throws std::bad_alloc");

    // The platform's allocations are outside the budget, and may be freed
    // and resized anywhere.
    void* platformBlock;
    {
        psp::host::PlatformScope scope;
        platformBlock = std::malloc(8 << 20);
    }
    Check(platformBlock != nullptr, "a platform allocation of 8 MiB succeeds beside a full heap");
    if (platformBlock != nullptr) {
        std::memset(platformBlock, 0x3C, 8 << 20);
        Check(malloc_usable_size(platformBlock) >= (8 << 20), "the platform block's usable size");
        platformBlock = std::realloc(platformBlock, 9 << 20);
        Check(platformBlock != nullptr, "a platform block resizes outside the platform scope");
        std::free(platformBlock);
    }

    // Everything freed, the heap is whole again: the same count fits.
    FreeBlocks(count);
    Check(psp::host::HeapFreeBytes() == fresh, "freeing every block gives all the heap back");
    const std::size_t again = FillWithBlocks();
    Check(again == count, "the freed heap holds as many blocks again");
    FreeBlocks(again);

    // The rest of the malloc family serves from the heap as well.
    auto* dirty = static_cast<unsigned char*>(std::malloc(50000));
    std::memset(dirty, 0xFF, 50000);
    std::free(dirty);
    auto* zeroed = static_cast<unsigned char*>(std::calloc(500, 100));
    bool allZero = zeroed != nullptr;
    for (std::size_t i = 0; allZero && i < 50000; ++i)
        allZero = zeroed[i] == 0;
    Check(allZero, "calloc zeroes reused memory");
    std::free(zeroed);
    volatile std::size_t hugeCount = SIZE_MAX / 2;
    Check(std::calloc(hugeCount, 4) == nullptr, "calloc refuses an overflowing size");

    void* aligned = std::aligned_alloc(4096, 5000);
    void* viaPosix = nullptr;
    Check(posix_memalign(&viaPosix, 256, 100) == 0 && Aligned(viaPosix, 256), "posix_memalign");
    Check(posix_memalign(&viaPosix, 24, 100) == EINVAL, "posix_memalign refuses a bad alignment");
    auto* overaligned = new (std::align_val_t{512}) char[300];
    Check(aligned != nullptr && Aligned(aligned, 4096) && Aligned(overaligned, 512), "aligned allocation");
    Check(malloc_usable_size(aligned) >= 5000, "usable size of a heap block");
    Check(psp::host::HeapFreeBytes() < fresh - 5000, "aligned blocks come from the heap");
    operator delete[](overaligned, std::align_val_t{512});
    std::free(aligned);
    std::free(viaPosix);
    Check(psp::host::HeapFreeBytes() == fresh, "aligned blocks go back whole");

    // A whole host thread can be the platform's. (Last: creating a thread
    // keeps some of the heap for the thread's bookkeeping.)
    void* threadBlock = nullptr;
    std::thread platformThread([&] {
        psp::host::EnterPlatformThread();
        threadBlock = std::malloc(8 << 20);
    });
    platformThread.join();
    Check(threadBlock != nullptr, "a platform thread allocates outside the budget");
    std::free(threadBlock);

    std::printf("heap_budget_probe: %zu blocks of %zu bytes in a %zu-byte heap; %s\n", count, kBlock, kBudget,
                failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
