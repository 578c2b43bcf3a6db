#pragma once

#include <cstddef>

namespace testing_support
{
/** Counts heap allocations (operator new in all its forms, malloc, calloc,
    realloc, aligned_alloc, posix_memalign) made by the calling thread while an
    instance is alive. Other threads are never counted.

    In a plain build operator new and the C allocation functions are replaced
    here. Under AddressSanitizer or ThreadSanitizer the sanitizer owns them, so
    nothing is replaced: the sanitizer's allocator reports every allocation to a
    hook instead. That sees all of the functions above under AddressSanitizer;
    ThreadSanitizer does not report aligned_alloc and posix_memalign. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasActive;
};

/** True when allocations are seen at all: always in a plain build; under a
    sanitizer, when its runtime accepted the hooks. */
bool countsCAllocations();
} // namespace testing_support
