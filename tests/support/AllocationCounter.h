#pragma once

#include <cstddef>

namespace testing_support
{
/** Counts heap allocations (operator new in all its forms, malloc, calloc,
    realloc, aligned_alloc, posix_memalign) made by the calling thread while an
    instance is alive. Other threads are never counted. Under a sanitizer the
    C allocation functions belong to the sanitizer and only operator new is
    counted. */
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

/** True when malloc and friends are counted too (no sanitizer build). */
bool countsCAllocations();
} // namespace testing_support
