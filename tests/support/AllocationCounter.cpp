/*
 * Counts the heap allocations a thread makes while an AllocationCounter is alive on it. Depending
 * on VA_SANITIZER_OWNS_LIBC_CALLS, allocations are noticed either through sanitizer hooks or
 * through replacements of the C allocation functions and operator new, which forward to glibc.
 * Both routes end in noteAllocation, which raises a per-thread tally only while that thread's flag
 * is set. Counters read the tally as a difference from their starting value, so it is never reset.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#include "support/InterposedCalls.h"

namespace
{
// Being per thread, the flag and tally need no locking, and allocations on other threads stay out
// of the count.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// Runs inside malloc itself, so it must not allocate: that would re-enter malloc without end.
inline void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

#if VA_SANITIZER_OWNS_LIBC_CALLS
// The sanitizer's allocator serves operator new and the C functions alike and
// calls these hooks on the allocating thread. Replacing operator new here would
// hide new/delete mismatches from AddressSanitizer, so it is left alone.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
void onMalloc (const volatile void*, std::size_t) { noteAllocation(); }
void onFree (const volatile void*) {}

// Both hooks must be given, or the runtime refuses them.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace

#else
extern "C"
{
// glibc's own entry points; forwarding to plain malloc from the replacements below would recurse.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

// Counts one per call, even if the block shrinks or stays in place.
void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    // Failure is reported by the return value, and *out is left untouched.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace
{
// Calls glibc directly, so one new counts once rather than again in malloc. A zero size becomes 1,
// so null can only mean failure.
void* allocate (std::size_t size)
{
    noteAllocation();
    void* p = __libc_malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Plain and aligned blocks both come from glibc's heap, so free releases either kind.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace testing_support
{
// The previous flag is saved before counting starts, so counters can nest: with an outer start of
// 5 and an inner start of 7, a tally of 9 reads as 4 and 2.
AllocationCounter::AllocationCounter() : startCount (allocations), wasActive (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasActive;
}

// Must be called on the thread that built the counter, since the tally read is the caller's own.
std::size_t AllocationCounter::count() const
{
    return allocations - startCount;
}

bool countsCAllocations()
{
#if VA_SANITIZER_OWNS_LIBC_CALLS
    return hooksInstalled;
#else
    return true;
#endif
}
} // namespace testing_support
