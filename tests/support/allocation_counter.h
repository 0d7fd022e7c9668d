#pragma once
// Counting the heap allocations a thread makes, for tests that check that a
// per-frame path allocates nothing. Set gCounting on the thread, read
// gAllocations. It replaces the global operator new in builds without the
// address sanitizer, so include it in one source file of a test program only.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Heap allocations made on a thread while it counts: with the address
// sanitizer every allocation (malloc and new) through its hook, otherwise
// those through operator new.
namespace {
std::atomic<long> gAllocations{0};
thread_local bool gCounting = false;
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
namespace {
void CountAllocation(const volatile void*, std::size_t)
{
    if (gCounting)
        ++gAllocations;
}
void IgnoreFree(const volatile void*) {}
const int gHooks = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
}  // namespace
#else
void* operator new(std::size_t size)
{
    if (gCounting)
        ++gAllocations;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
