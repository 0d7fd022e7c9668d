// The program's heap in place of the C library's allocator.
//
// This file defines the malloc family for the whole process (operator new
// and delete reach it through malloc and free). An allocation the program
// makes comes from one arena of the budget's size, mapped at the program's
// first allocation and never growing; an allocation made in platform scope,
// or by the run-time libraries while they load, comes from the C library's
// own allocator. Freeing and resizing go by address, whatever the scope.
//
// Everything here runs inside malloc: it must not allocate, and must cope
// with being called before main and before its own static initialisation
// (all of its state is constant-initialised).

#include "psp/heap.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void __libc_free(void* p) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
}

namespace {

using std::size_t;
using std::uintptr_t;

enum class HeapState { kUnmapped, kReady, kFailed };

pthread_mutex_t heapLock = PTHREAD_MUTEX_INITIALIZER;
// Guarded by heapLock.
constinit psp::Arena arena;
constinit size_t budget = psp::host::kDefaultHeapBudget;
constinit HeapState state = HeapState::kUnmapped;
// The mapping's address range, readable without the lock: set once, before
// any pointer into it exists.
constinit std::atomic<uintptr_t> arenaLow{0};
constinit std::atomic<uintptr_t> arenaHigh{0};
// Set when the program's own initialisation begins; before that, every
// allocation belongs to the run-time libraries loading.
constinit std::atomic<bool> programStarted{false};

// The budget asked for on the command line ("--heap-mb=N", N a whole number
// of MiB from 1 to 1024), read here because the program's own static
// initialisers allocate before main runs. Anything malformed is left to the
// host's option parser, which refuses it before the program starts.
size_t BudgetFromArguments(int argc, char** argv)
{
    constexpr char kOption[] = "--heap-mb=";
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) != 0)
            continue;
        const char* digits = argv[i] + sizeof kOption - 1;
        size_t mb = 0;
        for (; *digits >= '0' && *digits <= '9' && mb <= 1024; ++digits)
            mb = mb * 10 + static_cast<size_t>(*digits - '0');
        if (*digits == '\0' && mb >= 1 && mb <= 1024)
            return mb << 20;
    }
    return 0;
}

// glibc hands ELF constructors the process's arguments.
__attribute__((constructor(101))) void StartProgramHeap(int argc, char** argv, char**)
{
    const size_t asked = BudgetFromArguments(argc, argv);
    if (asked != 0) {
        pthread_mutex_lock(&heapLock);
        if (state == HeapState::kUnmapped)
            budget = asked;
        pthread_mutex_unlock(&heapLock);
    }
    programStarted.store(true, std::memory_order_release);
}

class HeapLock {
public:
    HeapLock() { pthread_mutex_lock(&heapLock); }
    ~HeapLock() { pthread_mutex_unlock(&heapLock); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
};

bool ForHost()
{
    return psp::host::detail::platformDepth > 0 || !programStarted.load(std::memory_order_acquire);
}

bool InArena(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= arenaLow.load(std::memory_order_acquire) && a < arenaHigh.load(std::memory_order_acquire);
}

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Maps the arena on the first program allocation. Called with the lock held.
bool ArenaReady()
{
    if (state == HeapState::kUnmapped) {
        const size_t page = PageSize();
        const size_t length = (budget + page - 1) & ~(page - 1);
        void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (region == MAP_FAILED) {
            state = HeapState::kFailed;
            return false;
        }
        ::new (&arena) psp::Arena(region, budget);
        arenaHigh.store(reinterpret_cast<uintptr_t>(region) + length, std::memory_order_release);
        arenaLow.store(reinterpret_cast<uintptr_t>(region), std::memory_order_release);
        state = HeapState::kReady;
    }
    return state == HeapState::kReady;
}

void* ProgramAllocate(size_t size)
{
    void* p = nullptr;
    {
        HeapLock lock;
        if (ArenaReady())
            p = arena.Allocate(size);
    }
    if (p == nullptr)
        errno = ENOMEM;
    return p;
}

// alignment: a power of two.
void* AlignedAllocate(size_t alignment, size_t size)
{
    if (ForHost())
        return __libc_memalign(alignment, size);
    void* p = nullptr;
    {
        HeapLock lock;
        if (ArenaReady())
            p = arena.AllocateAligned(alignment, size);
    }
    if (p == nullptr)
        errno = ENOMEM;
    return p;
}

size_t HostUsableSize(void* p)
{
    using UsableSize = size_t (*)(void*);
    static constinit std::atomic<UsableSize> hostUsableSize{nullptr};
    UsableSize function = hostUsableSize.load(std::memory_order_acquire);
    if (function == nullptr) {
        // The C library's own definition, hidden behind the one below. The
        // lookup may allocate: from the host's allocator.
        psp::host::PlatformScope scope;
        function = reinterpret_cast<UsableSize>(dlsym(RTLD_NEXT, "malloc_usable_size"));
        hostUsableSize.store(function, std::memory_order_release);
    }
    return function != nullptr ? function(p) : 0;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
    if (ForHost())
        return __libc_malloc(size);
    return ProgramAllocate(size);
}

void free(void* p) noexcept
{
    if (p == nullptr)
        return;
    if (InArena(p)) {
        HeapLock lock;
        arena.Free(p);
        return;
    }
    __libc_free(p);
}

void* calloc(size_t count, size_t size) noexcept
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    if (ForHost())
        return __libc_calloc(count, size);
    void* p = ProgramAllocate(count * size);
    if (p != nullptr)
        std::memset(p, 0, count * size);
    return p;
}

void* realloc(void* p, size_t size) noexcept
{
    if (p == nullptr)
        return malloc(size);
    if (!InArena(p))
        return __libc_realloc(p, size);
    void* moved;
    {
        HeapLock lock;
        moved = arena.Reallocate(p, size);
    }
    if (moved == nullptr && size != 0)
        errno = ENOMEM;
    return moved;
}

void* memalign(size_t alignment, size_t size) noexcept
{
    // As the C library does: a non-power-of-two alignment is rounded up.
    if (alignment > (SIZE_MAX >> 1) + 1) {
        errno = EINVAL;
        return nullptr;
    }
    return AlignedAllocate(std::bit_ceil(alignment), size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    if (!std::has_single_bit(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return AlignedAllocate(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept
{
    if (!std::has_single_bit(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    const int saved = errno;
    void* p = AlignedAllocate(alignment, size);
    errno = saved;
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc(size_t size) noexcept { return AlignedAllocate(PageSize(), size); }

void* pvalloc(size_t size) noexcept
{
    const size_t page = PageSize();
    if (size > SIZE_MAX - page) {
        errno = ENOMEM;
        return nullptr;
    }
    return AlignedAllocate(page, size == 0 ? page : (size + page - 1) & ~(page - 1));
}

size_t malloc_usable_size(void* p) noexcept
{
    if (p == nullptr)
        return 0;
    if (InArena(p)) {
        HeapLock lock;
        return arena.UsableSize(p);
    }
    return HostUsableSize(p);
}

// Hooks behind psp::host's heap controls.

bool psp_heap_set_budget(size_t bytes)
{
    if (bytes == 0)
        return false;
    HeapLock lock;
    if (state != HeapState::kUnmapped)
        return false;
    budget = bytes;
    return true;
}

size_t psp_heap_budget()
{
    HeapLock lock;
    return budget;
}

size_t psp_heap_free_bytes()
{
    HeapLock lock;
    switch (state) {
    case HeapState::kReady:
        return arena.FreeBytes();
    case HeapState::kFailed:
        return 0;
    case HeapState::kUnmapped:
        break;
    }
    // What the arena will have once mapped (the mapping is page-aligned).
    const size_t extent = budget & ~(psp::Arena::kAlignment - 1);
    return extent > psp::Arena::kRegionOverhead ? extent - psp::Arena::kRegionOverhead : 0;
}

}  // extern "C"
