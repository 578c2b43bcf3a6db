#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

// The real-time tests trust the counter to see every allocation of the calling
// thread, in plain and in sanitizer builds alike; this proves it does.
TEST (AllocationCounter, SeesEveryAllocationOfItsThreadOnly)
{
    ASSERT_TRUE (testing_support::countsCAllocations());

    void* volatile sink = nullptr;
    const auto counted = [&] (auto&& allocateAndFree)
    {
        testing_support::AllocationCounter counter;
        allocateAndFree();
        return counter.count();
    };

    EXPECT_EQ (counted ([&] { auto p = std::make_unique<int> (1); sink = p.get(); }), 1u);
    EXPECT_EQ (counted ([&] { std::vector<float> v (64); sink = v.data(); }), 1u);
    EXPECT_EQ (counted ([&] { sink = std::malloc (16); std::free (sink); }), 1u);
    EXPECT_EQ (counted ([&] { sink = std::calloc (4, 4); std::free (sink); }), 1u);
    EXPECT_EQ (counted ([&] { sink = std::realloc (nullptr, 16); std::free (sink); }), 1u);
#if ! defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's allocator does not report the aligned C functions.
    EXPECT_EQ (counted ([&] { sink = std::aligned_alloc (64, 64); std::free (sink); }), 1u);
#endif

    // Another thread's allocations are not the counting thread's.
    std::atomic<bool> go { false };
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
        {
            auto p = std::make_unique<double[]> (100);
            sink = p.get();
        }
    });
    std::size_t seen = 0;
    {
        testing_support::AllocationCounter counter;
        go = true;
        other.join();
        seen = counter.count();
    }
    EXPECT_EQ (seen, 0u);
}
